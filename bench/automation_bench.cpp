/*
 * Builds the real pages on fake services and a virtual clock, then changes one thing per step and
 * lets bench::timeFrames measure it. Window holds everything a page needs and lays the page out.
 * Each benchmark puts its relay answer in place before it makes the page, so the first load is
 * over when the timed steps begin. The two routine benchmarks share timePoll and differ only in
 * whether the answer changes between ticks.
 */
#include "app/features/automation/automation_services.h"
#include "app/features/automation/bot_sessions_page.h"
#include "app/features/automation/routine_page.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "app/ui/text_field.h"
#include "bench/ratio_reporter.h"
#include "bench/search_keystrokes.h"
#include "tests/app/features/page_service_fakes.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

// The sessions and routine pages in an offscreen window of 900 × 760, timed from the change until
// the window has painted:
//   - sessions keystroke: a search over 5,000 native sessions, typing "trip 4" and taking it back a
//     character at a time, so the matches go from all to a handful and back;
//   - peer: Qt's own way for it, a QSortFilterProxyModel over a QStandardItemModel of the same
//     5,000 rows (title and id) in a QListView with a fixed-string, case-insensitive filter;
//   - routine poll: a routine with 200 executions and 200 receipts, polled with an answer equal
//     to the last one (what every 5-second tick of an idle routine brings);
//   - routine rebuild: the same routine with one execution's state changed at every poll, the
//     work the poll avoids when nothing changed.
// A step under a frame (16 ms) keeps up. Printed: the keystroke against the peer's, the unchanged
// poll against the rebuild.

using vudozor::Json;

namespace {

// Given to both search benchmarks, so the page and the Qt filter work through the same query.
const QString kTyped = QStringLiteral("trip 4");

// Fills the opener the services ask for and reports each link as not opened.
class NoLinks final : public vudozor::UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// The word follows i % 8: 40 gives "Trip 40 for week 40", which "trip 4" matches, while 4 gives
// "Plan 4 for week 4", which it doesn't. The words must stay free of % markers, because each arg()
// call replaces the lowest marker left in the text.
QString sessionTitle(int i) {
    static const char* const words[] = {"Trip", "Budget", "Report", "Notes", "Plan", "Review", "Draft", "Call"};
    return QStringLiteral("%1 %2 for week %3").arg(QString::fromLatin1(words[i % 8])).arg(i).arg(i % 52);
}

Json sessions() {
    Json list = Json::array();
    for (int i = 0; i < 5000; ++i) {
        Json session = Json::object();
        // Padded to five digits, so i = 1 becomes "sess-00001", the id named below as the current
        // session.
        session["session_id"] = QStringLiteral("sess-%1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
        session["title"] = sessionTitle(i).toStdString();
        session["message_count"] = i % 97;
        // Marks 20 of the 5,000 sessions: 0, 250, 500 and so on up to 4750.
        if (i % 250 == 0) session["source"] = "cron";
        list.push_back(std::move(session));
    }
    return Json{{"sessions", list}, {"currentSessionId", "sess-00001"}};
}

// Passing -1 matches no index and leaves all executions done; 0 to 199 makes that one fail. Going
// from routine(4) to routine(5) therefore alters two entries: exec-4 returns to done and exec-5
// fails.
Json routine(int changed) {
    Json executions = Json::array();
    Json receipts = Json::array();
    for (int i = 0; i < 200; ++i) {
        const std::string id = "exec-" + std::to_string(i);
        executions.push_back(Json{{"executionId", id},
                                  {"state", i == changed ? "failed" : "done"},
                                  {"updatedAt", "2026-12-15T10:00:00Z"},
                                  {"requestId", "order-" + std::to_string(i)},
                                  {"sessionId", "cron-" + std::to_string(i)},
                                  {"text", "Order **#" + std::to_string(i) + "** confirmed."}});
        // Carries the same requestId and executionId as the execution built just above, so each
        // receipt has its counterpart.
        receipts.push_back(Json{{"status", 202},
                                {"receivedAt", "2026-12-15T10:00:00Z"},
                                {"requestId", "order-" + std::to_string(i)},
                                {"body", Json{{"ok", true}, {"executionId", id}}}});
    }
    // This part doesn't depend on the argument, and neither do the receipts, so two answers differ
    // in execution states alone.
    Json record = Json::parse(R"({"routineId":"r1","botId":"b1","name":"Orders","description":"Answers orders.",
        "prompt":"Order: {__raw__}","trigger":"both","enabled":true,"granted":true,"url":"https://h.test/r",
        "events":["order.created"],"skills":[],"cronJobId":"cron-1",
        "native":{"schedule":{"enabled":true,"schedule_display":"Every hour"},"runs":[{"cron_status":"ok","id":"run-1"}]}})");
    return Json{{"routine", record}, {"receipts", receipts}, {"executions", executions}};
}

// The member order matters: fakes is built from clock, and window, declared last, is destroyed
// first, so a page inside it goes while the clock, fakes and links it was given still exist.
struct Window {
    vudozor::test::VirtualClock clock;
    vudozor::PlatformLook look;
    vudozor::test::PageServiceFakes fakes{clock};
    NoLinks links;
    QWidget window;

    Window() {
        // The node knows bot b1 before a page for that bot is made.
        fakes.node()->snapshot(Json{{"bots", Json::array({Json{{"botId", "b1"}, {"displayName", "Mia"}, {"archived", false}}})},
                                    {"groups", Json::array()},
                                    {"conversations", Json::array()},
                                    {"latest", Json::array()},
                                    {"headSeq", 1}});
        new QVBoxLayout(&window);
        window.resize(900, 760);
    }
    vudozor::AutomationServices services() {
        return vudozor::AutomationServices{fakes.relay, fakes.session, fakes.nodes, fakes.drafts, clock, {clock, look}, links,
                                           {}, [](const QString&) {}, [](QString) -> QWidget* { return nullptr; }};
    }
    // Adding the page to the layout makes it a child of the window, which then owns and deletes
    // it. Settling here keeps the first load and paint out of the timed steps.
    void show(QWidget* page) {
        window.layout()->addWidget(page);
        window.show();
        settle();
    }
    // Work done in one round can post events or timers for the next, so one pass may not be
    // enough; the fixed count keeps this from running on for ever.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            vudozor::test::VirtualClock::flush();
            QCoreApplication::processEvents();
        }
    }
};

void BM_SessionsSearchKeystroke(benchmark::State& state) {
    Window w;
    w.fakes.relay.answers[QStringLiteral("sessions.list")] = {sessions()};
    auto* page = new vudozor::BotSessionsPage(w.services(), QStringLiteral("b1"));
    w.show(page);
    auto* search = w.window.findChild<vudozor::TextField*>(QStringLiteral("native-session-search"));
    // SkipWithError only marks the run as failed and doesn't leave the function, hence the return
    // before search is used.
    if (!search) {
        state.SkipWithError("no search field");
        return;
    }
    bench::timeFrames(state, w.window, [&](int n) { search->setText(bench::searchTextAt(kTyped, n)); });
    state.counters["sessions"] = double(page->controller().rows().size());
}
BENCHMARK(BM_SessionsSearchKeystroke)->Iterations(120)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QtProxyFilterSessions(benchmark::State& state) {
    QStandardItemModel rows;
    // Copied into a value, because operator[] yields a reference into a temporary object that is
    // gone after this statement.
    const Json list = sessions()["sessions"];
    for (const Json& session : list)
        rows.appendRow(new QStandardItem(QString::fromStdString(session["title"].get<std::string>()) + QLatin1Char(' ') +
                                         QString::fromStdString(session["session_id"].get<std::string>())));
    bench::timeQtProxyFilter(state, rows, kTyped, {.window = QSize(900, 760)});
}
BENCHMARK(BM_QtProxyFilterSessions)->Iterations(120)->UseManualTime()->Unit(benchmark::kMillisecond);

void timePoll(benchmark::State& state, bool change) {
    Window w;
    // The starting answer has no failed execution, so even step 0, which asks for routine(0),
    // brings a change.
    w.fakes.relay.answers[QStringLiteral("routines.get")] = {routine(-1)};
    auto* page = new vudozor::RoutinePage(w.services(), QStringLiteral("b1"), QStringLiteral("r1"));
    w.show(page);
    bench::timeFrames(state, w.window, [&](int n) {
        // Replaced before the tick, so that the poll already meets the new answer. The remainder
        // keeps the index within the 200 executions.
        if (change) w.fakes.relay.answers[QStringLiteral("routines.get")] = {routine(n % 200)};
        page->controller().tick();
    });
    // Taken from the page itself; comparing these counters between the two benchmarks shows how
    // much building the unchanged polls save.
    state.counters["builds"] = double(page->answerBuilds());
    state.counters["rows"] = double(page->rowBuilds());
}

void BM_RoutinePollUnchanged(benchmark::State& state) {
    timePoll(state, false);
}
BENCHMARK(BM_RoutinePollUnchanged)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RoutinePollChanged(benchmark::State& state) {
    timePoll(state, true);
}
BENCHMARK(BM_RoutinePollChanged)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A platform
    // set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vudozor::setApplicationTheme(vudozor::appTheme(vudozor::Brightness::light));
    return bench::runWithRatios(
        argc, argv,
        {{"sessions search keystroke / Qt proxy filter, 5,000 sessions",
          {"BM_SessionsSearchKeystroke/iterations:120/manual_time", "BM_QtProxyFilterSessions/iterations:120/manual_time"}},
         {"unchanged routine poll / changed routine rebuild, 200 executions and receipts",
          {"BM_RoutinePollUnchanged/iterations:60/manual_time", "BM_RoutinePollChanged/iterations:20/manual_time"}}});
}
