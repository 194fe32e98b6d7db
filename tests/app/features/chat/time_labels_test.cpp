/*
 * Checks the wording of chat dividers, the counting of days and the parsing of timestamps. Both
 * moments and the zone are passed in, so the results depend neither on the current time nor on the
 * machine's zone. Days are counted as calendar dates in the given zone, which the clock-change
 * cases tell apart from counting elapsed hours.
 */
#include "app/features/chat/time_labels.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

// Parses the text and then keeps just its date and time fields, placing them in the given zone.
// Nothing is converted: "09:05" stays 09:05 in whichever zone is passed.
QDateTime at(const char* text, const QTimeZone& zone) {
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
    return QDateTime(t.date(), t.time(), zone);
}

TEST(TimeLabelsTest, DividerNamesTodayYesterdayOrTheDate) {
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        const char* time;
        const char* now;
        const char* zh;
        const char* en;
    };
    // The second row is two minutes apart but crosses midnight, so it reads as yesterday. The last
    // row is two days apart, and the change of year alone brings the year into the label.
    const std::vector<Case> cases = {
        {"2026-03-10T09:05:00", "2026-03-10T18:00:00", "今天 09:05", "Today 09:05"},
        {"2026-03-09T23:59:00", "2026-03-10T00:01:00", "昨天 23:59", "Yesterday 23:59"},
        {"2026-03-04T22:15:00", "2026-03-10T08:00:00", "3月4日 22:15", "Mar 4 22:15"},
        {"2025-12-31T07:00:00", "2026-01-02T08:00:00", "2025年12月31日 07:00", "Dec 31, 2025 07:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(time_labels::dividerTime(true, at(c.time, utc), at(c.now, utc), utc), QString::fromUtf8(c.zh));
        EXPECT_EQ(time_labels::dividerTime(false, at(c.time, utc), at(c.now, utc), utc), QString::fromUtf8(c.en));
    }
}

TEST(TimeLabelsTest, DaysCountCalendarDatesAcrossAClockChange) {
    const QTimeZone berlin("Europe/Berlin");
    // Without the zone data of the system the cases below would mean nothing, so the test stops
    // here.
    ASSERT_TRUE(berlin.isValid());
    // 29 March 2026 has 23 hours in Berlin: late on the 28th to early on the 30th is two dates,
    // though less than 48 hours.
    EXPECT_EQ(time_labels::daysAgo(at("2026-03-28T23:30:00", berlin), at("2026-03-30T00:10:00", berlin), berlin), 2);
    // Just 22 hours and 40 minutes pass between these two moments, yet the date has changed once.
    EXPECT_EQ(
        time_labels::dividerTime(false, at("2026-03-29T00:30:00", berlin), at("2026-03-30T00:10:00", berlin), berlin),
        QStringLiteral("Yesterday 00:30"));
    // 25 October 2026 has 25 hours: 23:50 on the 25th is still "today" at 23:55.
    EXPECT_EQ(
        time_labels::dividerTime(false, at("2026-10-25T00:05:00", berlin), at("2026-10-25T23:55:00", berlin), berlin),
        QStringLiteral("Today 00:05"));
    // Here 25 hours and 3 minutes pass because of the repeated hour, and the label is still
    // yesterday.
    EXPECT_EQ(
        time_labels::dividerTime(false, at("2026-10-24T23:55:00", berlin), at("2026-10-25T23:58:00", berlin), berlin),
        QStringLiteral("Yesterday 23:55"));
    // The clock reads local time.
    EXPECT_EQ(time_labels::clock(QDateTime::fromString(QStringLiteral("2026-07-01T20:15:00Z"), Qt::ISODate), berlin),
              QStringLiteral("22:15"));
}

TEST(TimeLabelsTest, ATimeThatDoesNotParseCountsAsNone) {
    EXPECT_FALSE(time_labels::parseTime(QString()));
    EXPECT_FALSE(time_labels::parseTime(QStringLiteral("yesterday")));
    EXPECT_FALSE(time_labels::parseTime(QStringLiteral("2026-13-45T99:00:00Z")));
    // Guards the dereference on the next line, where the fraction .250 must survive as 250
    // milliseconds.
    ASSERT_TRUE(time_labels::parseTime(QStringLiteral("2026-03-10T09:05:00.250Z")));
    EXPECT_EQ(time_labels::parseTime(QStringLiteral("2026-03-10T09:05:00.250Z"))->toMSecsSinceEpoch() % 1000, 250);
}

} // namespace
} // namespace vudozor
