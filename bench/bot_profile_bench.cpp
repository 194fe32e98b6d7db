/*
 * Makes a complete profile window in each iteration, times it up to its paint and deletes it again
 * outside the measured span. Profile supplies the fakes, the host window and the services with
 * their page factories, and answerAll refills the relay before each open. timeOpens does the
 * measuring for our widget and for the Qt peer alike, so both go through the same layout, settling
 * and repaint steps.
 */
#include "app/features/automation/automation_services.h"
#include "app/features/automation/routine_list.h"
#include "app/features/settings/bot_details.h"
#include "app/features/settings/desktop_control_tile.h"
#include "app/features/settings/model_information.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "bench/ratio_reporter.h"
#include "tests/app/features/page_service_fakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

// A bot's profile window opened in an offscreen window of 420 × 760, timed from the moment it is
// made until the window has painted it, with every remote answer already at hand (a node that
// answers at once): the header, the four tabs and the details tab with the role, the model block,
// the sessions and learning rows and a list of 12 routines.
//   - open: the window as the home page's side panel shows it;
//   - settings: the same window, then its settings tab (the bot's Hermes profile of 40 settings
//     with the model, desktop control, credentials and voice tiles);
//   - peer: Qt's own widgets for the same content: a QTabWidget whose first tab holds the texts
//     as QLabels and the rows and routines as a QListWidget.
// Opening within 100 ms is the goal. Printed: our open against the peer's.

using vudozor::Json;

namespace {

// Sets the length of the list that both our window and the Qt peer show.
constexpr int kRoutines = 12;

// Fills the opener that the page services require; each request to open a link is answered with
// false.
class NoLinks final : public vudozor::UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// Serves as the node's snapshot entry, as the record handed to BotDetails and as the source of the
// peer's labels, so displayName, handle and role must stay present as strings.
Json bot() {
    return Json::parse(R"({"botId":"b1","displayName":"Mia","handle":"mia",
        "role":"Keeps the books, answers the team's questions about invoices and writes the weekly report.",
        "sourceId":"oauth:orbit","model":"orbit-1","modelSettings":{"contextLength":null},
        "avatar":{"shape":"bear","color":"#E8603C"},"archived":false})");
}

// Odd entries are webhooks and even ones are schedules, which makes six of each among the 12.
Json routines() {
    Json list = Json::array();
    for (int i = 0; i < kRoutines; ++i)
        list.push_back(Json{{"routineId", "r" + std::to_string(i)},
                            {"botId", "b1"},
                            {"name", "Weekly report " + std::to_string(i)},
                            {"trigger", i % 2 ? "webhook" : "schedule"},
                            {"schedule", "0 9 * * 1"},
                            {"enabled", true}});
    return list;
}

// Spreads 40 boolean settings over seven groups by i % 7, so the first five groups get six
// settings and the last two get five. For example, i = 9 gives "memory.setting_9" with the value
// false.
Json settings() {
    static const char* const groups[] = {"model", "tools", "memory", "security", "voice", "run", "other"};
    Json fields = Json::array();
    for (int i = 0; i < 40; ++i) {
        const std::string key = std::string(groups[i % 7]) + ".setting_" + std::to_string(i);
        fields.push_back(Json{{"key", key}, {"type", "boolean"}, {"group", groups[i % 7]}, {"category", groups[i % 7]},
                              {"value", i % 2 == 0}, {"editable", true}});
    }
    return Json{{"fields", fields}};
}

// Members are destroyed in reverse order, so window and the widgets in it go first, while the
// fakes, clock and links they were given still exist.
struct Profile {
    vudozor::test::VirtualClock clock;
    vudozor::PlatformLook look;
    vudozor::test::PageServiceFakes fakes{clock};
    NoLinks links;
    QWidget window;

    Profile() {
        fakes.node()->snapshot(Json{{"bots", Json::array({bot()})},
                                    {"groups", Json::array()},
                                    {"conversations", Json::array()},
                                    {"latest", Json::array()},
                                    {"node", Json{{"name", "Studio"}, {"host", "desktop"}}},
                                    {"headSeq", 4}});
        new QVBoxLayout(&window);
        window.layout()->setContentsMargins(0, 0, 0, 0);
        window.resize(420, 760);
        // Shown and settled here, so that creating and first painting the empty host window isn't
        // charged to the first open.
        window.show();
        settle();
    }
    // Every answer the window asks for, at once, as many times as it asks.
    void answerAll() {
        // Each method gets two equal answers. Assigning replaces what an earlier open left over,
        // so each iteration starts from the same state.
        auto& answers = fakes.relay.answers;
        const Json model = Json{{"model", "orbit-1"}, {"effectiveContext", 131072}, {"detectedMaxOutput", 8192}};
        answers[QStringLiteral("models.info")] = {model, model};
        answers[QStringLiteral("routines.list")] = {Json{{"routines", routines()}}, Json{{"routines", routines()}}};
        answers[QStringLiteral("hermes.settings.get")] = {settings(), settings()};
        answers[QStringLiteral("bots.desktopControl")] = {Json{{"enabled", true}}, Json{{"enabled", true}}};
        answers[QStringLiteral("desktop.status")] = {Json{{"desktopControl", Json{{"installed", true}, {"ready", true}}}},
                                                     Json{{"desktopControl", Json{{"installed", true}, {"ready", true}}}}};
    }
    vudozor::BotDetailsPageServices services() {
        const vudozor::MotionContext motion{clock, look};
        // The callbacks start out empty here and the ones this benchmark needs are filled in
        // below.
        vudozor::BotDetailsPageServices s{
            vudozor::BotDetailsServices{fakes.nodes, fakes.session, fakes.relay}, motion, {}, {}, {}, {}, {}, {}, {}};
        const vudozor::ModelPageServices models{fakes.relay, fakes.session, fakes.nodes, clock, motion, links};
        // Captures models by value, since the factory is called after this function has returned
        // and its locals are gone.
        s.makeSettings = [models](QString botId, vudozor::HermesExtras extras) -> QWidget* {
            return new vudozor::HermesSettings(models, std::move(botId), std::nullopt, std::move(extras));
        };
        s.makeModelInformation = [models](QString botId) {
            return new vudozor::ModelInformation(models, std::move(botId));
        };
        // Captures this, unlike the factories above, so the Profile must outlive the returned
        // services and whatever still holds a copy of them.
        s.makeDesktopControl = [this](QString botId, QObject* parent) {
            return new vudozor::DesktopControlController(
                vudozor::DesktopControlServices{fakes.relay, fakes.session, fakes.nodes, {}}, std::move(botId), parent);
        };
        // One empty titled page stands behind the four links set below, whose targets aren't part
        // of what is measured.
        const auto page = [](QString) -> QWidget* { return new vudozor::AppPage(QStringLiteral("page")); };
        s.links.sessions = page;
        s.links.learning = page;
        s.links.credentials = page;
        s.links.voice = page;
        const vudozor::AutomationServices automation{fakes.relay, fakes.session, fakes.nodes, fakes.drafts, clock,
                                                     motion,      links,         {},          {},           {}};
        s.links.routines = [automation](QString, Json list, std::function<void()> reload) -> QWidget* {
            return new vudozor::RoutineList(automation, std::move(list), std::move(reload));
        };
        return s;
    }
    // Static so that timeOpens and the Qt peer, which has no Profile, can use it too. Repeated
    // because one round of events may post the next.
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            vudozor::test::VirtualClock::flush();
            QCoreApplication::processEvents();
        }
    }
};

// Open must return a new heap widget each time, because the loop deletes it after measuring. The
// window must already have a layout.
template <typename Open>
void timeOpens(benchmark::State& state, QWidget& window, Open open) {
    double worst = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QWidget* shown = open();
        // Makes the widget a child of a window that is already visible. The layout then shows it
        // through a posted call, so the events have to run before the repaint for it to appear.
        window.layout()->addWidget(shown);
        Profile::settle();
        // Paints at once instead of posting an update, so the timer read on the next line includes
        // the painting.
        window.repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        worst = std::max(worst, ms);
        // Manual time is given in seconds: 25,000,000 ns become 25 ms above and 0.025 s here.
        state.SetIterationTime(ms / 1e3);
        // The iteration's time is already recorded; pausing also keeps the teardown out of the
        // library's own clocks.
        state.PauseTiming();
        // Deleting the widget also takes it out of the layout, so the next iteration starts with
        // an empty window. Settling afterwards lets leftover events run before the next timer
        // starts.
        delete shown;
        Profile::settle();
        state.ResumeTiming();
    }
    state.counters["worst_ms"] = worst;
}

void BM_BotProfileOpen(benchmark::State& state) {
    Profile p;
    timeOpens(state, p.window, [&]() -> QWidget* {
        p.answerAll();
        return new vudozor::BotDetails(p.services(), bot(), [] {});
    });
}
BENCHMARK(BM_BotProfileOpen)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BotProfileSettingsTab(benchmark::State& state) {
    Profile p;
    timeOpens(state, p.window, [&]() -> QWidget* {
        p.answerAll();
        auto* details = new vudozor::BotDetails(p.services(), bot(), [] {});
        // Switched before timeOpens puts the widget into the window, so a single time covers
        // construction, the change of tab and the first paint.
        details->setTab(vudozor::BotDetails::Tab::settings);
        return details;
    });
}
BENCHMARK(BM_BotProfileSettingsTab)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QtTabWidgetProfile(benchmark::State& state) {
    QWidget window;
    new QVBoxLayout(&window);
    window.resize(420, 760);
    window.show();
    Profile::settle();
    // Both outlive the lambda that captures them by reference, since timeOpens runs it only during
    // its own call.
    const Json record = bot();
    const Json list = routines();
    timeOpens(state, window, [&]() -> QWidget* {
        // Made without a parent: timeOpens puts it into the window and deletes it, and the labels,
        // list and tabs go with it.
        auto* tabs = new QTabWidget;
        auto* details = new QWidget;
        auto* column = new QVBoxLayout(details);
        column->addWidget(new QLabel(QString::fromStdString(record["displayName"].get<std::string>())));
        column->addWidget(new QLabel(QStringLiteral("@") + QString::fromStdString(record["handle"].get<std::string>())));
        auto* role = new QLabel(QString::fromStdString(record["role"].get<std::string>()));
        role->setWordWrap(true);
        column->addWidget(role);
        // The two numbers repeat the context and output sizes that answerAll gives for the model.
        for (const char* line : {"orbit-1", "131072", "8192", "Sessions", "Learning journey"})
            column->addWidget(new QLabel(QString::fromLatin1(line)));
        auto* rows = new QListWidget;
        for (const Json& routine : list) rows->addItem(QString::fromStdString(routine["name"].get<std::string>()));
        // The stretch factor gives the list the height that the labels leave over.
        column->addWidget(rows, 1);
        tabs->addTab(details, QStringLiteral("Details"));
        // These tabs stay empty, as only the first one is on screen when the window is painted.
        for (const char* title : {"Memory", "Files", "Settings"}) tabs->addTab(new QWidget, QString::fromLatin1(title));
        return tabs;
    });
}
BENCHMARK(BM_QtTabWidgetProfile)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // QApplication reads this while it is constructed, so it has to be set first; a value from
    // outside wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vudozor::setApplicationTheme(vudozor::appTheme(vudozor::Brightness::light));
    // The names must include the iteration and manual-time suffixes exactly as registered. The
    // settings tab benchmark belongs to no pair and so has no ratio.
    return bench::runWithRatios(argc, argv,
                                {{"profile window open / Qt tab widget",
                                  {"BM_BotProfileOpen/iterations:40/manual_time",
                                   "BM_QtTabWidgetProfile/iterations:40/manual_time"}}});
}
