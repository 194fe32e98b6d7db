#pragma once

#include <QByteArray>
#include <QString>

namespace vudozor {

struct UsageSummary;

// The CSV file of a summary's detailed rows: UTF-8 with a byte order mark, a header of 13
// cells, every cell quoted, a cell a spreadsheet would read as a formula led by an apostrophe,
// CR LF after every row.
QByteArray usageCsv(const UsageSummary& summary);
// The file name offered for it: "vudozor-<from>-<to>.csv".
QString usageCsvFileName(const UsageSummary& summary);

} // namespace vudozor
