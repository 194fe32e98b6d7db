#pragma once

#include <QString>
#include <QStringView>

namespace vudozor {

// White space as the system trims it: Unicode White_Space plus U+FEFF (the byte-order mark that
// pasted text often starts with). QString::trimmed() keeps U+FEFF and so differs.
bool isRtSpace(char16_t unit);

// The text without leading and trailing white space of the set above.
QString trimRt(QStringView text);

} // namespace vudozor
