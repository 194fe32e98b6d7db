/*
 * Checks how usage figures are read from JSON, shown as text and written as CSV. Small builders
 * make a valid summary, amounts and entries; the tests change single fields and hand the result to
 * UsageSummary, which takes it over or throws TypeError. The CSV tests pass such a summary on to
 * usageCsv, so they also depend on the reading rules.
 */
#include "app/data/errors.h"
#include "app/data/usage/usage_csv.h"
#include "app/data/usage/usage_format.h"
#include "app/data/usage/usage_summary.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <limits>

using namespace vudozor;

namespace {

Json amount(int64_t input, int64_t output, int64_t cacheRead, int64_t cacheWrite, int64_t total,
            int64_t unavailable = 0) {
    return Json{{"tokens", {{"input", input}, {"output", output}, {"cacheRead", cacheRead}, {"cacheWrite", cacheWrite}}},
                {"total", total},
                {"unavailable", unavailable}};
}

// Builds a flat entry: the amounts object is the base, and the identity fields are added beside
// its counts. No date is set; a test that needs one adds it.
Json entry(Json entity, const char* nodeId, const char* nodeName, Json amounts) {
    Json out = std::move(amounts);
    out["entity"] = std::move(entity);
    out["nodeId"] = nodeId;
    out["nodeName"] = nodeName;
    return out;
}

// A period and totals, with no days, routines, conversations or rows.
Json summaryJson() {
    return Json{{"from", "2026-01-01"}, {"to", "2026-01-30"}, {"totals", amount(1, 2, 3, 4, 10)}};
}

} // namespace

TEST(UsageFormat, NumbersAndDates) {
    // Groups are counted from the right and a sign gets no comma, so -999 stays whole while -1234
    // becomes -1,234. The 64-bit minimum is included because its positive counterpart does not fit
    // in int64_t, so negating it first would overflow.
    const std::pair<int64_t, const char*> numbers[] = {
        {1234567, "1,234,567"}, {-1234, "-1,234"}, {999, "999"},    {0, "0"},      {1000, "1,000"},
        {-999, "-999"},         {100000, "100,000"}, {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"}};
    for (const auto& [value, text] : numbers) EXPECT_EQ(usageNumber(value), QString::fromLatin1(text)) << value;

    EXPECT_EQ(usageDate(QDate(999, 3, 5)), QStringLiteral("0999-03-05"));
    EXPECT_EQ(usageDate(QDate(2026, 12, 31)), QStringLiteral("2026-12-31"));
    // A date-time gives its own calendar day, without conversion.
    EXPECT_EQ(usageDate(QDateTime(QDate(2026, 1, 1), QTime(23, 30), QTimeZone(-5 * 3600))),
              QStringLiteral("2026-01-01"));
}

TEST(UsageSummary, ReadsTheAnswer) {
    Json json = summaryJson();
    // In UTC this moment is 04:30 on 2 January; the date expected below is 1 January, so the day
    // is taken as written.
    json["from"] = "2026-01-01T23:30:00-05:00";
    json["days"] = Json::array({amount(1, 0, 0, 0, 1), amount(2, 0, 0, 0, 2), amount(3, 0, 0, 0, 3)});
    json["days"][0]["date"] = "2026-01-02";
    json["days"][1]["date"] = "2026-01-03";
    json["days"][2]["date"] = "2026-01-02";
    Json routine = entry({{"kind", "routine"}, {"id", "r1"}, {"name", "Daily"}, {"ownerName", "Pim"}}, "n1", "Desk",
                         amount(0, 0, 0, 0, 13));
    // A count with a fraction loses it, 12.9 giving 12, while percent goes the other way: the
    // integer 12 is read as a double.
    routine["tokens"]["input"] = 12.9;
    routine["percent"] = 12;
    json["routines"] = Json::array({routine});
    json["conversations"] = Json::array({entry({{"kind", "bot"}, {"id", "b1"}, {"name", "Pim"}, {"group", true}},
                                                "n1", "Desk", amount(0, 0, 0, 0, 0))});
    const UsageSummary summary(json);

    EXPECT_EQ(usageDate(summary.from), QStringLiteral("2026-01-01"));
    EXPECT_EQ(usageDate(summary.to), QStringLiteral("2026-01-30"));
    EXPECT_EQ(summary.totals.count(TokenKind::cacheWrite), 4);
    // A repeated day keeps its place and takes the later value.
    ASSERT_EQ(summary.days.size(), 2);
    EXPECT_EQ(summary.days.begin()->first, QStringLiteral("2026-01-02"));
    EXPECT_EQ(summary.days.begin()->second.total, 3);
    ASSERT_EQ(summary.routines.size(), 1u);
    EXPECT_EQ(summary.routines[0].amount.count(TokenKind::input), 12);
    EXPECT_DOUBLE_EQ(summary.routines[0].percent, 12.0);
    // An entry with an owner is titled owner, middle dot, name; the bot below has no ownerName and
    // shows its name alone.
    EXPECT_EQ(summary.routines[0].title(), QStringLiteral("Pim \u00B7 Daily"));
    EXPECT_EQ(summary.conversations[0].title(), QStringLiteral("Pim"));
    EXPECT_TRUE(summary.conversations[0].isGroup());
    EXPECT_DOUBLE_EQ(summary.conversations[0].percent, 0.0);
    // The JSON has no rows key, and a missing list reads as an empty one.
    EXPECT_TRUE(summary.rows.empty());
}

TEST(UsageSummary, RefusesWhatItCannotRead) {
    // Each case edits its own fresh copy, so faults do not add up, and the text beside it names
    // what should make the reading fail.
    const auto broken = [](const std::function<void(Json&)>& edit) {
        Json json = summaryJson();
        edit(json);
        return json;
    };
    const std::pair<const char*, Json> cases[] = {
        {"no totals", broken([](Json& j) { j.erase("totals"); })},
        {"no from", broken([](Json& j) { j.erase("from"); })},
        {"a date that is none", broken([](Json& j) { j["to"] = "2026-02-30"; })},
        {"from after to", broken([](Json& j) { j["from"] = "2026-02-01"; })},
        {"a missing token kind", broken([](Json& j) { j["totals"]["tokens"].erase("cacheRead"); })},
        {"a count as text", broken([](Json& j) { j["totals"]["total"] = "10"; })},
        {"a count past 64 bits", broken([](Json& j) { j["totals"]["total"] = 1e19; })},
        {"an unsigned count past 64 bits", broken([](Json& j) { j["totals"]["unavailable"] = uint64_t(1) << 63; })},
        {"a count far below", broken([](Json& j) { j["totals"]["tokens"]["input"] = -1e300; })},
        {"a day without date", broken([](Json& j) { j["days"] = Json::array({amount(0, 0, 0, 0, 0)}); })},
        {"a list element that is no object", broken([](Json& j) { j["rows"] = Json::array({1}); })},
        {"an entry without nodeName",
         broken([](Json& j) {
             Json row = entry({{"id", "b"}}, "n1", "Desk", amount(0, 0, 0, 0, 0));
             row.erase("nodeName");
             j["rows"] = Json::array({row});
         })},
        {"an entry without entity",
         broken([](Json& j) {
             Json row = entry({{"id", "b"}}, "n1", "Desk", amount(0, 0, 0, 0, 0));
             row.erase("entity");
             j["conversations"] = Json::array({row});
         })},
    };
    for (const auto& [name, json] : cases) EXPECT_THROW(UsageSummary{json}, TypeError) << name;

    // The edges of the range still read.
    Json edge = summaryJson();
    // The double -0x1p63 is exactly -2^63, the lowest int64_t. The upper edge is given as an
    // integer, since INT64_MAX has no exact double and would round up to 2^63, which is out of
    // range.
    edge["totals"]["total"] = -0x1p63;
    edge["totals"]["unavailable"] = INT64_MAX;
    const UsageSummary read(edge);
    EXPECT_EQ(read.totals.total, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(read.totals.unavailable, INT64_MAX);
}

TEST(UsageCsv, GoldenBytes) {
    Json json = summaryJson();
    Json first = entry({{"kind", "bot"}, {"id", "b1"}, {"name", "say \"hi\""}}, "n1", "书房", amount(1, 2, 3, 4, 10, 0));
    first["date"] = "2026-01-02";
    // Exercises the cell rules: the numeric id 7 becomes text, a missing date becomes an empty
    // cell, and cells starting with =, +, - or a tab get an apostrophe in front, so -5 is written
    // as '-5.
    Json second = entry({{"kind", "routine"}, {"id", 7}, {"name", "=1+1"}, {"ownerName", "\tPim"}}, "n2", "+desk",
                        amount(-5, 0, 0, 0, -5, 1));
    json["rows"] = Json::array({first, second});
    // Conversations do not reach the CSV: this one adds no line to the expected bytes.
    json["conversations"] = Json::array({first});
    const QByteArray csv = usageCsv(UsageSummary(json));
    // Compared byte for byte: the UTF-8 mark first, fields in quotes, CRLF after each line. An
    // inner quote is doubled, and the first row's missing owner comes out as the word null.
    const QByteArray expected =
        "\xEF\xBB\xBF"
        "\"date\",\"node_id\",\"node\",\"kind\",\"entity_id\",\"owner\",\"name\",\"input\",\"output\",\"cache_read\","
        "\"cache_write\",\"total\",\"unavailable\"\r\n"
        "\"2026-01-02\",\"n1\",\"\xE4\xB9\xA6\xE6\x88\xBF\",\"bot\",\"b1\",\"null\",\"say \"\"hi\"\"\",\"1\",\"2\","
        "\"3\",\"4\",\"10\",\"0\"\r\n"
        "\"\",\"n2\",\"'+desk\",\"routine\",\"7\",\"'\tPim\",\"'=1+1\",\"'-5\",\"0\",\"0\",\"0\",\"'-5\",\"1\"\r\n";
    EXPECT_EQ(csv, expected);
    EXPECT_EQ(usageCsvFileName(UsageSummary(json)), QStringLiteral("vudozor-2026-01-01-2026-01-30.csv"));
}

TEST(UsageCsv, NoRowsGivesTheHeaderOnly) {
    const QByteArray csv = usageCsv(UsageSummary(summaryJson()));
    EXPECT_TRUE(csv.startsWith("\xEF\xBB\xBF\"date\","));
    EXPECT_TRUE(csv.endsWith("\"unavailable\"\r\n"));
    EXPECT_EQ(csv.count("\r\n"), 1);
}
