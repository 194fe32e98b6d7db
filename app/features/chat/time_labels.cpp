/*
 * Turns message timestamps into short labels in Chinese or English. The zone and the current time
 * are passed in, so the results depend only on the arguments, except in the last overload, which
 * takes them from the session, the clock and the system.
 */
#include "app/features/chat/time_labels.h"

#include "app/data/clock.h"
#include "app/data/session_info.h"

namespace vudozor::time_labels {

std::optional<QDateTime> parseTime(const QString& createdAt) {
    if (createdAt.isEmpty()) return std::nullopt;
    QDateTime time = QDateTime::fromString(createdAt, Qt::ISODateWithMs);
    // Second try for texts the first format rejects.
    if (!time.isValid()) time = QDateTime::fromString(createdAt, Qt::ISODate);
    if (!time.isValid()) return std::nullopt;
    return time;
}

int daysAgo(const QDateTime& time, const QDateTime& now, const QTimeZone& zone) {
    // 23:50 to 00:10 the next day gives 1, though only 20 minutes passed; a time on a later date
    // than now gives a negative number.
    return int(time.toTimeZone(zone).date().daysTo(now.toTimeZone(zone).date()));
}

QString clock(const QDateTime& time, const QTimeZone& zone) {
    const QTime local = time.toTimeZone(zone).time();
    return QStringLiteral("%1:%2")
        .arg(local.hour(), 2, 10, QLatin1Char('0'))
        .arg(local.minute(), 2, 10, QLatin1Char('0'));
}

QString date(bool zh, const QDateTime& time, const QDateTime& now, const QTimeZone& zone) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The time must be valid: an invalid date has month 0, and the month table is read at month -
    // 1.
    const QDate day = time.toTimeZone(zone).date();
    // Both years are taken in the zone, so the year appears by local date around New Year.
    const bool otherYear = day.year() != now.toTimeZone(zone).date().year();
    if (zh) {
        const QString out = QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
        return otherYear ? QStringLiteral("%1年").arg(day.year()) + out : out;
    }
    const QString out = QStringLiteral("%1 %2").arg(QLatin1String(kMonths[day.month() - 1])).arg(day.day());
    return otherYear ? out + QStringLiteral(", %1").arg(day.year()) : out;
}

QString dividerTime(bool zh, const QDateTime& time, const QDateTime& now, const QTimeZone& zone) {
    // Only 0 and 1 have words; older days and future ones (negative) show the date.
    const int days = daysAgo(time, now, zone);
    QString part;
    if (days == 0)
        part = zh ? QStringLiteral("今天") : QStringLiteral("Today");
    else if (days == 1)
        part = zh ? QStringLiteral("昨天") : QStringLiteral("Yesterday");
    else
        part = date(zh, time, now, zone);
    return part + QLatin1Char(' ') + clock(time, zone);
}

QString dividerTime(const SessionInfo& session, const Clock& clock, const QDateTime& time) {
    return dividerTime(session.zh(), time, clock.now(), QTimeZone::systemTimeZone());
}

} // namespace vudozor::time_labels
