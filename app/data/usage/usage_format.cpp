/*
 * Turns dates and counts into fixed text built digit by digit, without consulting a locale, so the
 * same value reads the same on every computer.
 */
#include "app/data/usage/usage_format.h"

namespace vudozor {

QString usageDate(QDate date) {
    const int year = date.year();
    // The sign is set apart before padding, so year -5 gives "-0005" and not "00-5".
    QString text = year < 0 ? QStringLiteral("-") + QString::number(-qint64(year)).rightJustified(4, QLatin1Char('0'))
                            : QString::number(year).rightJustified(4, QLatin1Char('0'));
    text += QLatin1Char('-') + QString::number(date.month()).rightJustified(2, QLatin1Char('0'));
    text += QLatin1Char('-') + QString::number(date.day()).rightJustified(2, QLatin1Char('0'));
    return text;
}

QString usageDate(const QDateTime& dateTime) {
    return usageDate(dateTime.date());
}

QString usageNumber(int64_t value) {
    const QString digits = QString::number(value);
    const qsizetype lead = value < 0 ? 1 : 0;
    const qsizetype count = digits.size() - lead;
    QString out;
    out.reserve(digits.size() + count / 3);
    out += digits.left(lead);
    for (qsizetype i = 0; i < count; ++i) {
        // A comma goes in wherever a multiple of three digits remains: 1234567 gets one with six
        // left and one with three left. The sign is not counted, so -123 gets none.
        if (i > 0 && (count - i) % 3 == 0) out += QLatin1Char(',');
        out += digits[lead + i];
    }
    return out;
}

} // namespace vudozor
