/*
 * Builds a complete settings page on fakes and measures how long a 24 px scroll step takes to
 * reach a painted frame, next to the same step in a plain Qt scroll area. One fixture holds the
 * clock, the look, the fakes, the window and the page; the page benchmark scrolls it, while the
 * peer benchmark reads its text count and column height to size its own column. Both take scroll
 * positions from one helper and hand their step to bench::timeFrames, which repaints and reports
 * the time. Queued work has to be settled before stepping starts, and main needs the application
 * and theme in place before a page is built.
 */
#include "app/features/settings/settings_page.h"
#include "app/local/local_runtime_control.h"
#include "app/platform/url_opener.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "app/ui/text_label.h"
#include "bench/ratio_reporter.h"
#include "bench/search_keystrokes.h"
#include "tests/app/features/page_service_fakes.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

// The settings page with all four sections and its side navigation, open in an offscreen window
// of 900 × 420, timed from one scroll step until the window has painted: the column moves by 24 px
// (one wheel notch), down to the end and back up again, and the scroll spy places the active
// section after every step (the highlight moves four times each way).
//   - peer: Qt's plain scroll area over as many labels as the page has texts, in a column as tall, stepped
//     the same way without a spy.
// A step under a frame (16 ms) keeps up. Printed: our step against the peer's.

namespace {

constexpr int kStep = 24;

class NoLinks final : public vudozor::UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// A runtime that is always online and idle, with its location, user and node set. Its tasks finish
// without changing anything, so the state the page sees stays the same between steps. The getters
// return references to members, so the object has to outlive the page that gets its address.
class SignedInRuntime final : public vudozor::LocalRuntimeControl {
public:
    const vudozor::LocalSupport& support() const override { return support_; }
    vudozor::LocalPhase phase() const override { return vudozor::LocalPhase::online; }
    const QString& error() const override { return error_; }
    const std::vector<vudozor::LocalStep>& steps() const override { return steps_; }
    const std::optional<vudozor::LocalLocation>& location() const override { return location_; }
    const std::optional<QString>& userId() const override { return user_; }
    const std::optional<QString>& nodeId() const override { return node_; }
    bool running() const override { return true; }
    bool working() const override { return false; }
    QCoro::Task<void> setup(vudozor::LocalLocation) override { co_return; }
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    void cancelSetup() override {}

private:
    vudozor::LocalSupport support_{vudozor::LocalPlatform::linux};
    QString error_;
    std::vector<vudozor::LocalStep> steps_;
    std::optional<vudozor::LocalLocation> location_ =
        vudozor::LocalLocation(QStringLiteral("/srv/rt"), QStringLiteral("/srv/data"));
    // The same id as the userId in the account record that Page sets up, so the runtime and the
    // session name one user.
    std::optional<QString> user_ = QStringLiteral("u1");
    std::optional<QString> node_ = QStringLiteral("n1");
};

// Answers each request at once with an empty JSON object, so no network time enters the
// measurement.
class Account final : public vudozor::SettingsAccount {
public:
    QString notificationStatus() const override { return QStringLiteral("通知已开启"); }
    QString notificationFailure() const override { return {}; }
    QCoro::Task<vudozor::Json> request(QString, QString, vudozor::Json) override { co_return vudozor::Json::object(); }
    QCoro::Task<void> clearSession() override { co_return; }
};

// Alternates the virtual clock with Qt's event queue, so work that one of them queues for the
// other still gets a turn in a later round.
void settle() {
    for (int i = 0; i < 3; ++i) {
        vudozor::test::VirtualClock::flush();
        QCoreApplication::processEvents();
    }
}

// The next value of a column bouncing between its ends.
int bounce(QScrollBar* bar, int& direction) {
    // Turns before a step would leave the range, so the ends are reached only when they fall on a
    // step. With a maximum of 100, 96 + 24 = 120 is too far, the direction flips and the result is
    // 72; at 0 going up the column, -24 flips to 24. With a maximum under 24 the result can lie
    // outside the range, and QScrollBar clamps it.
    if (bar->value() + direction * kStep > bar->maximum() || bar->value() + direction * kStep < 0)
        direction = -direction;
    return bar->value() + direction * kStep;
}

// Member order matters: the window is declared after the clock, look, fakes, links and runtime, so
// it is destroyed before them and takes the page, its child, along while they still exist.
struct Page {
    vudozor::test::VirtualClock clock;
    vudozor::PlatformLook look;
    vudozor::test::PageServiceFakes fakes{clock};
    NoLinks links;
    SignedInRuntime runtime;
    QWidget window;
    vudozor::SettingsPage* page;

    Page() {
        fakes.session.chinese = true;
        fakes.session.accountRecord = vudozor::AccountRecord(
            vudozor::Json{{"user", {{"userId", "u1"}, {"email", "ab@example.org"}}}, {"nodes", vudozor::Json::array()}});
        // Set before the page is built, so it starts out with reduced motion.
        look.forceReducedMotion(true);
        vudozor::SettingsPageServices services{
            fakes.session,
            fakes.relay,
            fakes.preferences,
            std::make_shared<Account>(),
            &runtime,
            {clock, look},
            vudozor::ModelPageServices{fakes.relay, fakes.session, fakes.nodes, clock, {clock, look}, links}};
        // This local name hides the member, which is why the page is reached through this-> below.
        const auto page = []() -> QWidget* { return new QWidget; };
        services.links.statistics = page;
        services.links.userMemory = page;
        services.links.extensions = page;
        services.links.updates = page;
        services.links.localPanel = [] {
            auto* panel = new QWidget;
            // A bare widget would add no height of its own; this adds at least 160 px to the
            // column if the panel is shown in it.
            panel->setMinimumHeight(160);
            return panel;
        };
        services.links.quit = []() -> QCoro::Task<void> { co_return; };
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        this->page = new vudozor::SettingsPage(services);
        layout->addWidget(this->page);
        window.resize(900, 420);
        window.show();
        // The benchmarks read the scroll range and the active section right after construction, so
        // pending layout work has to run here.
        settle();
    }
};

void BM_SettingsScrollStep(benchmark::State& state) {
    Page p;
    QScrollBar* bar = p.page->scroller()->verticalScrollBar();
    int direction = 1;
    int changes = 0;
    QString active = p.page->activeSection();
    // The step number is ignored because the position lives in the bar and the direction in the
    // captured variable. Reading the active section happens inside the timed step, so its cost
    // counts towards the page.
    bench::timeFrames(state, p.window, [&](int) {
        bar->setValue(bounce(bar, direction));
        if (p.page->activeSection() != active) {
            active = p.page->activeSection();
            ++changes;
        }
    });
    // The scroll range, not the full height: a 1,620 px column in a 420 px viewport gives 1,200.
    state.counters["column_px"] = double(bar->maximum());
    state.counters["highlight_moves"] = double(changes);
}
// Manual time is needed because timeFrames reports each step through SetIterationTime. The fixed
// 200 iterations give both benchmarks the same number of steps, and both settings become part of
// the name that main looks up.
BENCHMARK(BM_SettingsScrollStep)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_QtScrollAreaStep(benchmark::State& state) {
    // Built only to be measured, and already settled by its constructor, so the count and height
    // below are those of the laid-out page.
    Page reference;
    const int rows = int(reference.page->scroller()->widget()->findChildren<vudozor::TextLabel*>().size());
    const int height = reference.page->scroller()->widget()->height();
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    for (int i = 0; i < rows; ++i) column->addWidget(new QLabel(QStringLiteral("设置 %1").arg(i)));
    // A resizable scroll area would otherwise size the content from its labels and viewport; the
    // minimum keeps the column at least as tall as the page's, so the scroll ranges are
    // comparable.
    content->setMinimumHeight(height);
    area->setWidget(content);
    layout->addWidget(area);
    window.resize(900, 420);
    window.show();
    settle();
    QScrollBar* bar = area->verticalScrollBar();
    int direction = 1;
    bench::timeFrames(state, window, [&](int) { bar->setValue(bounce(bar, direction)); });
    state.counters["column_px"] = double(bar->maximum());
}
BENCHMARK(BM_QtScrollAreaStep)->Iterations(200)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin when constructed. A
    // non-empty value from the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vudozor::setApplicationTheme(vudozor::appTheme(vudozor::Brightness::light));
    // The names must match the registered ones exactly, including the iterations and manual_time
    // suffixes, so a changed iteration count has to be changed here too.
    return bench::runWithRatios(argc, argv,
                                {{"settings scroll step with spy / Qt scroll area step",
                                  {"BM_SettingsScrollStep/iterations:200/manual_time",
                                   "BM_QtScrollAreaStep/iterations:200/manual_time"}}});
}
