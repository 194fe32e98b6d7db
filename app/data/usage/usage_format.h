#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace vudozor {

// A day as year-month-day, the year padded to at least four digits ("0999-03-05").
QString usageDate(QDate date);
// The calendar day of a date-time as it is (local time gives its local day), without conversion.
QString usageDate(const QDateTime& dateTime);
// An integer with "," between groups of three digits ("1,234,567", "-1,234").
QString usageNumber(int64_t value);

} // namespace vudozor
