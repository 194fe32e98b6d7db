#pragma once

#include <QString>
#include <QStringView>

namespace vudozor {

// A message text without what only the delivery of its files needed: lines of the form
// "MEDIA: <path>" are removed with their line break, a Markdown image of a local file is dropped
// and a link to a local file becomes its label; links to web pages stay. The result is trimmed.
//
// Scanned by hand rather than with a pattern: bot text may hold lone surrogates, which make a
// regular-expression subject invalid.
QString withoutDeliveries(QStringView text);

} // namespace vudozor
