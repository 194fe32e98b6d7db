/*
 * Checks the usage statistics from the request to the drawn widget. In the controller tests
 * FakeUsageService holds each request open until the test answers or refuses it by its index in
 * calls, so a test can look at the state in between and let loads end out of order. Starting a
 * load is followed by VirtualClock::flush, which lets it get as far as its next request. The
 * calendar, bar and breakdown are tested alone, mostly by the colours they draw, and the last test
 * joins it all in the page.
 */
#include "app/data/errors.h"
#include "app/data/usage/usage_summary.h"
#include "app/features/usage/statistics_controller.h"
#include "app/features/usage/statistics_page.h"
#include "app/features/usage/usage_breakdown.h"
#include "app/features/usage/usage_calendar.h"
#include "app/features/usage/usage_proportion_bar.h"
#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/platform_look.h"
#include "tests/app/features/automation/usage_fakes.h"
#include "tests/app/features/page_service_fakes.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::FakeUsageService;
using test::usageAnswer;
using test::VirtualClock;

// The widget drawn alone on transparent ground.
QImage drawn(QWidget* widget) {
    widget->ensurePolished();
    // A widget that was never laid out may have no size, and there would be nothing to draw.
    if (widget->size().isEmpty()) widget->resize(widget->sizeHint());
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The flags leave out the window background, so what the widget does not paint itself keeps
    // alpha 0. The calendar test relies on this to tell blank cells from filled ones.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.convertToFormat(QImage::Format_ARGB32);
}

QColor centre(QWidget* widget) {
    const QImage image = drawn(widget);
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

class StatisticsTest : public ::testing::Test {
protected:
    void TearDown() override { VirtualClock::flush(); }

    std::unique_ptr<StatisticsController> controller() {
        return std::make_unique<StatisticsController>(
            usage, clock,
            [this](QByteArray bytes, QString name) -> QCoro::Task<bool> {
                // The file is recorded before the failure is raised, so saved also grows on an
                // export that fails.
                saved.emplace_back(std::move(name), std::move(bytes));
                if (failSave) throw RelayError(QStringLiteral("disk full"));
                co_return true;
            },
            [] { return QStringLiteral("Europe/Berlin"); });
    }
    void answer(size_t index, Json value) {
        // at() throws when the request was never made, instead of reading past the end. The flush
        // then lets the waiting load take up its answer.
        usage.calls.at(index)->answer.complete(std::move(value));
        VirtualClock::flush();
    }
    void refuse(size_t index, std::exception_ptr error) {
        usage.calls.at(index)->answer.fail(std::move(error));
        VirtualClock::flush();
    }

    VirtualClock clock;
    FakeUsageService usage;
    std::vector<std::pair<QString, QByteArray>> saved;
    bool failSave = false;
};

TEST_F(StatisticsTest, QueryOfAPeriod) {
    // Both ends count, so seven days up to 3 March reach back six: with 28 days in February 2023
    // that is 25 February.
    const Json week = StatisticsController::query(QDate(2023, 3, 3), 7, QStringLiteral("Europe/Berlin"), std::nullopt);
    EXPECT_EQ(json::dump(week), R"({"from":"2023-02-25","to":"2023-03-03","timezone":"Europe/Berlin"})");
    // A span of 0 means all time and sends from as null. nodeId is present only when a computer
    // was chosen; the query above has none.
    const Json all = StatisticsController::query(QDate(2024, 3, 1), 0, QStringLiteral("Asia/Shanghai"),
                                                 QStringLiteral("n2"));
    EXPECT_EQ(json::dump(all), R"({"from":null,"to":"2024-03-01","timezone":"Asia/Shanghai","nodeId":"n2"})");
    // Thirty days up to 1 March 2024 go back 29. The leap day makes that 1 February; in an
    // ordinary year it would be 31 January.
    const Json leap = StatisticsController::query(QDate(2024, 3, 1), 30, QStringLiteral("UTC"), std::nullopt);
    EXPECT_EQ(json::at(leap, "from"), "2024-02-01");
}

TEST_F(StatisticsTest, RefreshThenQueryAndTheNotSyncedNotice) {
    auto c = controller();
    // There is nothing to export before the first summary.
    EXPECT_FALSE(c->exportEnabled());
    test::start(c->load(true));
    VirtualClock::flush();
    ASSERT_EQ(usage.calls.size(), 1u);
    EXPECT_EQ(usage.calls[0]->path, QStringLiteral("/usage/refresh"));
    EXPECT_EQ(json::dump(usage.calls[0]->body), "{}");
    EXPECT_TRUE(c->loading());
    EXPECT_FALSE(c->refreshEnabled());
    // One computer that is not synced is enough for the notice. The load goes on to its query all
    // the same, and the notice outlives that answer.
    answer(0, Json{{"nodes", Json::array({Json{{"nodeId", "a"}, {"synced", true}}, Json{{"nodeId", "b"}, {"synced", false}}})}});
    EXPECT_EQ(c->message(), StatisticsMessage::notSynced);
    ASSERT_EQ(usage.calls.size(), 2u);
    EXPECT_EQ(usage.calls[1]->path, QStringLiteral("/usage/query"));
    answer(1, usageAnswer("2025-12-07", "2026-01-05", {{"2026-01-04", 10}}));
    ASSERT_TRUE(c->summary());
    EXPECT_EQ(c->message(), StatisticsMessage::notSynced);
    EXPECT_FALSE(c->loading());
    EXPECT_TRUE(c->exportEnabled());

    // A chosen computer goes into both bodies; a passing connection failure of the refresh is silent.
    test::start(c->chooseNode(QStringLiteral("n1")));
    VirtualClock::flush();
    // Choosing a computer starts a plain load, so this call is the query itself. It is left
    // unanswered, and the refreshing load below overtakes it as call 3.
    EXPECT_EQ(json::at(usage.calls[2]->body, "nodeId"), "n1");
    test::start(c->load(true));
    VirtualClock::flush();
    EXPECT_EQ(json::dump(usage.calls[3]->body), R"({"nodeId":"n1"})");
    // A connection failure of the refresh does not stop the load: the query still follows as call
    // 4. A refusal by the relay does end it, as FailuresKeepTheSummary shows.
    refuse(3, std::make_exception_ptr(SocketException(QStringLiteral("refused"))));
    ASSERT_EQ(usage.calls.size(), 5u);
    EXPECT_EQ(usage.calls[4]->path, QStringLiteral("/usage/query"));
    EXPECT_EQ(c->message(), StatisticsMessage::none);
}

TEST_F(StatisticsTest, FailuresKeepTheSummary) {
    auto c = controller();
    test::start(c->load());
    VirtualClock::flush();
    answer(0, usageAnswer("2025-12-07", "2026-01-05", {{"2026-01-04", 10}}));
    const auto first = c->summary();
    ASSERT_TRUE(first);

    // Three answers that cannot become a summary: a missing part, a period that ends before it
    // begins, and a number far beyond any 64-bit integer.
    Json noTotals = usageAnswer("2025-12-07", "2026-01-05");
    noTotals.erase("totals");
    Json reversed = usageAnswer("2026-02-07", "2026-01-05");
    Json huge = usageAnswer("2025-12-07", "2026-01-05");
    huge["totals"]["total"] = 1e300;
    for (Json bad : {noTotals, reversed, huge}) {
        test::start(c->load());
        VirtualClock::flush();
        // Each pass adds one request, so the newest is always the last in calls.
        answer(usage.calls.size() - 1, bad);
        EXPECT_EQ(c->message(), StatisticsMessage::loadFailed);
        EXPECT_EQ(c->summary(), first);
        EXPECT_FALSE(c->loading());
    }
    // A refused refresh ends the load as a failure.
    test::start(c->load(true));
    VirtualClock::flush();
    refuse(usage.calls.size() - 1, std::make_exception_ptr(RelayError(QStringLiteral("nope"), QStringLiteral("bad"), 400)));
    EXPECT_EQ(c->message(), StatisticsMessage::loadFailed);
    EXPECT_EQ(c->summary(), first);
}

TEST_F(StatisticsTest, AnOverTakenLoadChangesNothing) {
    auto c = controller();
    // The 7-day load becomes call 0 and stays open; the all-time load becomes call 1. Only the
    // later choice may set the summary, whichever answer comes first.
    test::start(c->chooseSpan(7));
    VirtualClock::flush();
    test::start(c->chooseSpan(0));
    VirtualClock::flush();
    ASSERT_EQ(usage.calls.size(), 2u);
    EXPECT_TRUE(json::at(usage.calls[1]->body, "from").is_null());
    answer(1, usageAnswer("2024-06-01", "2026-01-05", {{"2025-03-01", 5}}));
    ASSERT_TRUE(c->summary());
    // The year shown starts at the last of the period, here 2026. Since the period begins in 2024,
    // two steps back are possible and the third is ignored.
    EXPECT_EQ(c->year(), 2026);
    EXPECT_TRUE(c->previousYearEnabled());
    EXPECT_FALSE(c->nextYearEnabled());
    c->previousYear();
    c->previousYear();
    EXPECT_EQ(c->year(), 2024);
    EXPECT_FALSE(c->previousYearEnabled());
    c->previousYear();
    EXPECT_EQ(c->year(), 2024);
    const auto newest = c->summary();
    // The 7-day load ends after the newer one: nothing changes.
    answer(0, usageAnswer("2025-12-30", "2026-01-05"));
    EXPECT_EQ(c->summary(), newest);
    refuse(0, std::make_exception_ptr(RelayError(QStringLiteral("late"))));
    EXPECT_EQ(c->message(), StatisticsMessage::none);

    // While the newest runs the progress stays, however the older ones end.
    test::start(c->chooseSpan(30));
    VirtualClock::flush();
    test::start(c->chooseSpan(90));
    VirtualClock::flush();
    // Call 2 belongs to the 30-day load, already overtaken by call 3. Its answer must neither
    // replace the summary nor end the progress, which belongs to the newest load.
    answer(2, usageAnswer("2025-12-07", "2026-01-05"));
    EXPECT_TRUE(c->loading());
    EXPECT_EQ(c->summary(), newest);
    answer(3, usageAnswer("2025-10-08", "2026-01-05"));
    EXPECT_FALSE(c->loading());
    EXPECT_EQ(c->summary()->from, QDate(2025, 10, 8));
}

TEST_F(StatisticsTest, ExportWritesTheCsvUnderItsName) {
    auto c = controller();
    test::start(c->load());
    VirtualClock::flush();
    answer(0, usageAnswer("2025-12-07", "2026-01-05"));
    test::start(c->exportCsv());
    VirtualClock::flush();
    ASSERT_EQ(saved.size(), 1u);
    // The name is built from the first and last day of the summary shown.
    EXPECT_EQ(saved[0].first, QStringLiteral("vudozor-2025-12-07-2026-01-05.csv"));
    // The file opens with the UTF-8 byte order mark, EF BB BF, followed at once by the quoted
    // header.
    EXPECT_TRUE(saved[0].second.startsWith("\xEF\xBB\xBF\"date\""));
    EXPECT_EQ(c->message(), StatisticsMessage::none);
    failSave = true;
    test::start(c->exportCsv());
    VirtualClock::flush();
    EXPECT_EQ(c->message(), StatisticsMessage::exportFailed);
}

TEST(UsageCalendar, ShadesAndRanges) {
    // 2026-01-07 is a Wednesday.
    const UsageSummary summary(usageAnswer("2026-01-07", "2026-01-13",
                                           {{"2026-01-08", 400}, {"2026-01-09", 100}, {"2026-01-12", 0}}));
    UsageCalendar calendar(summary, std::nullopt, QStringLiteral("some missing"));
    // The period runs from a Wednesday to the Tuesday after it. Whole weeks are shown, so the grid
    // begins on Monday the 5th and needs two columns, from the 5th and from the 12th.
    EXPECT_EQ(calendar.firstMonday(), QDate(2026, 1, 5));
    EXPECT_EQ(calendar.weeks(), 2);
    auto cell = [&](const char* key) {
        auto* found = calendar.findChild<QWidget*>(QStringLiteral("usage-day-") + QLatin1String(key));
        EXPECT_TRUE(found) << key;
        return found;
    };
    // The 5th and 6th fill up the first week but lie before the period, so they stay unpainted.
    EXPECT_EQ(centre(cell("2026-01-05")).alpha(), 0);
    EXPECT_EQ(centre(cell("2026-01-06")).alpha(), 0);
    const QColor busiest = centre(cell("2026-01-08"));
    EXPECT_EQ(busiest.alpha(), 255);
    EXPECT_EQ(busiest.rgb() & 0xFFFFFF, 0x347BDDu);
    // A day with a quarter of the busiest day's usage gets 0.6, well above its plain share of
    // 0.25, so quiet days remain visible. The tolerance covers rounding to an 8-bit alpha.
    EXPECT_NEAR(centre(cell("2026-01-09")).alpha(), 0.6 * 255, 2);
    // In range without usage: the neutral fill.
    const QColor empty = centre(cell("2026-01-12"));
    EXPECT_EQ(empty.alpha(), 255);
    EXPECT_EQ(empty.rgb(), toneOf(cell("2026-01-12")).selected.rgb());
    // The 14th is in the second week but after the period. It has a cell that draws nothing,
    // unlike the 12th, which had zero usage and is filled.
    EXPECT_EQ(centre(cell("2026-01-14")).alpha(), 0);
    EXPECT_EQ(cell("2026-01-09")->toolTip(), QStringLiteral("2026-01-09\n100 Token"));
    // With a maximum of zero no share can be formed, and the answer is the fixed 0.2.
    EXPECT_DOUBLE_EQ(UsageCalendar::opacity(5, 0), 0.2);

    // A shown year before the last runs to its end; the year of `to` ends at `to`.
    const UsageSummary history(usageAnswer("2024-06-01", "2026-01-13"));
    UsageCalendar earlier(history, 2025, QString());
    EXPECT_EQ(earlier.lastDay(), QDate(2025, 12, 31));
    // 1 January 2025 is a Wednesday, so the first column begins in the old year.
    EXPECT_EQ(earlier.firstMonday(), QDate(2024, 12, 30));
    UsageCalendar last(history, 2026, QString());
    EXPECT_EQ(last.lastDay(), QDate(2026, 1, 13));
    // Month labels stand over the column whose Monday is in the month's first week.
    UsageCalendar year2025(history, 2025, QString());
    // Each month has exactly one Monday among its first seven days, which gives twelve labels. The
    // first column, from 30 December, has none: January's stands over the 6th. The other columns
    // hold empty labels, which are not counted.
    int labelled = 0;
    for (auto* label : year2025.findChildren<QLabel*>())
        if (!label->text().isEmpty()) ++labelled;
    EXPECT_EQ(labelled, 12);
}

TEST(UsageCharts, ProportionBarAndBreakdownColours) {
    Json split = usageAnswer("2026-01-01", "2026-01-01")["totals"];
    // 300 of 400 tokens on a bar 400 pixels wide makes one pixel for each token. The border lies
    // at x = 300, and the samples at 290 and 310 stand on either side of it.
    split["tokens"] = {{"input", 300}, {"output", 100}, {"cacheRead", 0}, {"cacheWrite", 0}};
    split["total"] = 400;
    UsageProportionBar bar{UsageAmount(split)};
    bar.resize(400, 12);
    const QImage image = drawn(&bar);
    EXPECT_EQ(image.pixelColor(100, 6).rgb(), QColor(0x347BDD).rgb());
    EXPECT_EQ(image.pixelColor(290, 6).rgb(), QColor(0x347BDD).rgb());
    EXPECT_EQ(image.pixelColor(310, 6).rgb(), QColor(0xEE6B38).rgb());
    Json zero = split;
    // The token parts are still 300 and 100, so it is the total of zero that turns the bar
    // neutral.
    zero["total"] = 0;
    UsageProportionBar neutral{UsageAmount(zero)};
    neutral.resize(400, 12);
    EXPECT_EQ(drawn(&neutral).pixelColor(200, 6).rgb(), toneOf(&neutral).selected.rgb());

    auto entry = [](Json avatars) {
        Json e = usageAnswer("2026-01-01", "2026-01-01")["totals"];
        e["entity"] = Json{{"kind", "bot"}, {"id", "b"}, {"name", "B"}, {"avatars", std::move(avatars)}};
        e["nodeId"] = "n1";
        e["nodeName"] = "Desk";
        e["percent"] = 50;
        return UsageEntry(e);
    };
    EXPECT_EQ(UsageBreakdown::barColor(entry(Json::array({Json{{"color", "#E25C4B"}, {"shape", "bunny"}}}))).rgb(),
              QColor(0xE25C4B).rgb());
    // Eight digits carry the alpha first, so FF is the alpha and 123456 the colour.
    EXPECT_EQ(UsageBreakdown::barColor(entry(Json::array({Json{{"color", "#FF123456"}}}))).rgb(), QColor(0x123456).rgb());
    EXPECT_EQ(UsageBreakdown::barColor(entry(Json::array())).rgb(), QColor(0x347BDD).rgb());
    // QColor itself would know the name "teal". The breakdown does not take it and falls back to
    // the same blue as for a bot without avatars.
    EXPECT_EQ(UsageBreakdown::barColor(entry(Json::array({Json{{"color", "teal"}}}))).rgb(), QColor(0x347BDD).rgb());
}

TEST_F(StatisticsTest, PageShowsTheSummary) {
    NodeRegistry nodes;
    test::FakeSession session(nodes);
    session.accountRecord = AccountRecord(Json{{"nodes", Json::array({Json{{"nodeId", "n1"}, {"name", "Desk"}}})}});
    PlatformLook look;
    // The empty braces stand where the save callback goes; this test never exports.
    StatisticsServices services{usage, session, clock, MotionContext{clock, look}, {}, [] { return QStringLiteral("UTC"); }};
    // Declared last so that it is destroyed first, before the services, look and session it uses.
    StatisticsPage page(services);
    page.resize(1000, 800);
    // The page begins its first load by itself, which makes request 0.
    VirtualClock::flush();
    auto* exportButton = page.findChild<Button*>(QStringLiteral("usage-export"));
    ASSERT_TRUE(exportButton);
    EXPECT_FALSE(exportButton->isEnabled());
    EXPECT_TRUE(page.findChild<QProgressBar*>(QStringLiteral("usage-progress"))->isVisibleTo(&page));
    // One bot entry built on the totals of an empty answer, hence "0 Token" below. Setting
    // unavailable to 1 adds the tip's last line about calls without usage.
    Json conversations = Json::array({[] {
        Json e = usageAnswer("2026-01-01", "2026-01-01")["totals"];
        e["entity"] = Json{{"kind", "bot"}, {"id", "b1"}, {"name", "Mia"}, {"avatars", Json::array()}};
        e["nodeId"] = "n1";
        e["nodeName"] = "Desk";
        e["percent"] = 12.5;
        e["unavailable"] = 1;
        return e;
    }()});
    answer(0, usageAnswer("2025-12-07", "2026-01-05", {{"2026-01-04", 1234567}}, conversations));
    EXPECT_TRUE(exportButton->isEnabled());
    auto* row = page.findChild<QWidget*>(QStringLiteral("usage-row-n1-b1"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->toolTip(), QStringLiteral("Desk\nMia\n0 Token\nSome calls did not report usage"));
    // Entries were given only for the conversations, so the routines part must show its empty
    // state.
    EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("usage-routines"))->findChild<QWidget*>(QStringLiteral("usage-breakdown-empty")));
    EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("usage-total"))->text(), QStringLiteral("1,234,567"));

    // A failed load keeps the summary and says so.
    page.findChild<Button*>(QStringLiteral("usage-span-7"))->click();
    VirtualClock::flush();
    refuse(1, std::make_exception_ptr(RelayError(QStringLiteral("down"))));
    EXPECT_EQ(page.findChild<ErrorNotice*>(QStringLiteral("usage-message"))->text(),
              QStringLiteral("Could not load statistics"));
    EXPECT_TRUE(page.findChild<QWidget*>(QStringLiteral("usage-row-n1-b1")));
}

} // namespace
} // namespace vudozor
