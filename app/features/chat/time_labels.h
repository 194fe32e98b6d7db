#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>
#include <optional>

namespace vudozor {

class Clock;
class SessionInfo;

namespace time_labels {

// A message's createdAt as an instant; a text that does not parse counts as no time at all.
std::optional<QDateTime> parseTime(const QString& createdAt);

// Whole calendar days between the local dates of time and now (a day with a clock change has
// 23 or 25 hours, so this counts dates, not 24-hour spans).
int daysAgo(const QDateTime& time, const QDateTime& now, const QTimeZone& zone);
// "09:05", 24-hour clock, in the zone.
QString clock(const QDateTime& time, const QTimeZone& zone);
// "3月7日" / "Mar 7", with the year when it differs from now's.
QString date(bool zh, const QDateTime& time, const QDateTime& now, const QTimeZone& zone);
// The timeline divider: "今天 09:05" / "Today 09:05", "昨天 …" / "Yesterday …", else the date.
QString dividerTime(bool zh, const QDateTime& time, const QDateTime& now, const QTimeZone& zone);
// The same for the session's language and the clock's now, in the system's zone.
QString dividerTime(const SessionInfo& session, const Clock& clock, const QDateTime& time);

// Two entries this far apart or more are parted by a divider.
inline constexpr qint64 kDividerGapMs = 30 * 60 * 1000;

} // namespace time_labels
} // namespace vudozor
