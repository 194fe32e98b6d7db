/*
 * Checks how DesktopHost ties the stored preferences, the window, the tray and the stop hook
 * together. Most tests run on the fakes, whose shared journal shows the order of calls across
 * window, tray and hook; those about real widgets pass a QtWindowHost to start() instead. Time
 * comes from a virtual clock, so delayed size writes and slow hooks move on when a test advances
 * it. A quit asks the hook first, then runs the optional after-stop step, and after that gives up
 * the tray and the window.
 */
#include "app/data/errors.h"
#include "app/data/one_shot.h"
#include "app/platform/desktop_host.h"
#include "app/platform/qt_window_host.h"
#include "app/ui/window_chrome.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"

#include <QAbstractButton>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::CallLog;
using test::FakePlatform;
using test::runTask;
using test::VirtualClock;

// Stop hooks are coroutines with their state as parameters, handed to the host by plain lambdas:
// a lambda coroutine keeps its captures in the lambda object, which can go while it waits.
QCoro::Task<bool> countedAnswer(int* asked, bool answer) {
    ++*asked;
    co_return answer;
}

// Holds a quit open at the question until the test completes the signal. Both pointers refer to
// locals of the test, so the signal has to be completed before that test returns.
QCoro::Task<bool> answerWhenSignalled(int* asked, Signal* answer) {
    ++*asked;
    co_await *answer;
    co_return true;
}

// The local agent takes a moment to stop.
QCoro::Task<bool> slowStop(CallLog log, VirtualClock* clock) {
    log->append(QStringLiteral("hook"));
    co_await clock->sleep(10);
    log->append(QStringLiteral("hook done"));
    co_return true;
}

// The host is not built in SetUp: a test first fills the preferences or makes the tray
// unavailable, then calls start().
class DesktopHostTest : public ::testing::Test {
protected:
    // Builds the host on the fake window unless another is given, and runs its initialisation to
    // the end. Stored sizes and the maximised flag must be in the preferences before this call, or
    // the window opens with the defaults.
    void start(WindowHost* window = nullptr) {
        host = std::make_unique<DesktopHost>(fake.preferences, window ? *window : fake.window, fake.tray, clock);
        runTask(host->initialize());
    }

    // A key that was not written reads as null; the tests use that to show that no write has
    // happened yet.
    Json stored(const char* key) { return fake.preferences.get(QString::fromLatin1(key)); }

    // Declared before the host, so that the preferences, window, tray and clock it was built on
    // are still there when it is destroyed.
    FakePlatform fake;
    VirtualClock clock;
    std::unique_ptr<DesktopHost> host;
};

TEST_F(DesktopHostTest, FirstStartOpensTheDefaultFramelessWindow) {
    QtWindowHost qt;
    start(&qt);
    QWidget* window = qt.window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(1180, 800));
    EXPECT_EQ(window->minimumSize(), QSize(390, 600));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("vudozor"));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window->isMaximized());
    EXPECT_TRUE(host->focused());
    // Nothing is written just by starting.
    EXPECT_TRUE(fake.preferences.keys().isEmpty());
}

TEST_F(DesktopHostTest, StartsMaximisedWhenItWasMaximised) {
    fake.preferences.set(QStringLiteral("window-maximized"), true);
    QtWindowHost qt;
    start(&qt);
    EXPECT_TRUE(qt.window()->isMaximized());
    EXPECT_TRUE(qt.window()->isVisible());
}

TEST_F(DesktopHostTest, StoredSizesAreRestoredAndBadOnesGiveWayToDefaults) {
    struct Case {
        Json width, height;
        QSize expected;
    };
    // Whole numbers count as well as fractions, and 650.4 comes out as 650. A string, null, a
    // boolean or an array is no size and gives 1180 x 800. Numbers out of range are brought to the
    // nearest limit instead: 100 x 100 becomes 390 x 600, and 1e12 becomes 16384.
    const Case cases[] = {
        {900.0, 700.0, {900, 700}},
        {Json(1000), Json(650.4), {1000, 650}},
        {"wide", nullptr, {1180, 800}},
        {true, Json::array(), {1180, 800}},
        {100.0, 100.0, {390, 600}},        // below the minimum
        {1e12, 5e11, {16384, 16384}},      // beyond any screen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width.dump() + " x " + c.height.dump());
        // A platform for each case, so that sizes stored for one cannot reach the next.
        FakePlatform local;
        local.preferences.set(QStringLiteral("window-width"), c.width);
        local.preferences.set(QStringLiteral("window-height"), c.height);
        DesktopHost h(local.preferences, local.window, local.tray, clock);
        runTask(h.initialize());
        EXPECT_EQ(local.window.options.size, c.expected);
    }
}

TEST_F(DesktopHostTest, InitialisationShowsFocusesAndBuildsTheTrayMenu) {
    start();
    EXPECT_EQ(*fake.log, (QStringList{"window.ready", "window.show", "window.focus", "tray.install"}));
    // With this set, a close request is only reported, and the host decides between hiding and
    // quitting.
    EXPECT_TRUE(fake.window.preventClose());
    EXPECT_EQ(fake.window.options.title, QStringLiteral("vudozor"));
    EXPECT_TRUE(fake.window.options.titleBarHidden);
    EXPECT_EQ(fake.tray.options.tooltip, QStringLiteral("vudozor"));
    EXPECT_FALSE(fake.tray.options.icon.isNull());
    ASSERT_EQ(fake.tray.options.menu.size(), 3u);
    EXPECT_EQ(fake.tray.options.menu[0].text, QStringLiteral("打开 / Open vudozor"));
    EXPECT_TRUE(fake.tray.options.menu[1].separator);
    EXPECT_EQ(fake.tray.options.menu[2].text, QStringLiteral("退出 / Quit"));
    EXPECT_EQ(host->menuItems().size(), 3u);
}

// A drag reports many sizes. Both reports here fall at the same virtual time; nothing is stored
// one millisecond before the delay ends, and then the last size, 1010 x 710, is written.
TEST_F(DesktopHostTest, ResizingStoresTheSizeOnceItSettles) {
    start();
    fake.window.userResize({1000, 700});
    fake.window.userResize({1010, 710});
    clock.advance(DesktopHost::kSizeWriteDelayMs - 1);
    EXPECT_TRUE(stored("window-width").is_null());
    clock.advance(1);
    EXPECT_EQ(stored("window-width"), Json(1010.0));
    EXPECT_EQ(stored("window-height"), Json(710.0));
    // The JSON comparison takes 1010 and 1010.0 as equal, so the checks above would also pass for
    // an integer; the stored type needs a check of its own.
    EXPECT_TRUE(stored("window-width").is_number_float());
}

// The stored size is the one to return to after maximising, so neither the 1920 x 1080 the fake
// reports by itself nor a later 1500 x 900 may replace it. The maximised flag, in contrast, is
// written at once in both directions.
TEST_F(DesktopHostTest, ResizingWhileMaximisedKeepsTheStoredSize) {
    fake.preferences.set(QStringLiteral("window-width"), 900.0);
    fake.preferences.set(QStringLiteral("window-height"), 650.0);
    start();
    fake.window.maximize();  // also reports the full-screen size
    EXPECT_EQ(stored("window-maximized"), Json(true));
    fake.window.userResize({1500, 900});
    clock.advance(1000);
    EXPECT_EQ(stored("window-width"), Json(900.0));
    EXPECT_EQ(stored("window-height"), Json(650.0));
    fake.window.unmaximize();
    EXPECT_EQ(stored("window-maximized"), Json(false));
}

// The full-screen size can arrive before the news that the window is maximised. The write is then
// already waiting and has to be dropped, or 1920 x 1080 would be stored as the normal size.
TEST_F(DesktopHostTest, ASizeReportedJustBeforeMaximisingIsDropped) {
    start();
    fake.window.userResize({1920, 1080});
    fake.window.maximize();
    clock.advance(1000);
    EXPECT_TRUE(stored("window-width").is_null());
}

// The same rule with a real widget. The second half also proves the wait: after unmaximising, 1000
// ms are enough for 1001 to be stored, so the unchanged 900 before it is not just a write that was
// still to come.
TEST_F(DesktopHostTest, RealWindowResizedWhileMaximisedKeepsTheStoredSize) {
    fake.preferences.set(QStringLiteral("window-maximized"), true);
    fake.preferences.set(QStringLiteral("window-width"), 900.0);
    fake.preferences.set(QStringLiteral("window-height"), 650.0);
    QtWindowHost qt;
    start(&qt);
    ASSERT_TRUE(qt.window()->isMaximized());
    qt.window()->resize(700, 640);
    clock.advance(1000);
    EXPECT_EQ(stored("window-width"), Json(900.0));
    qt.unmaximize();
    qt.window()->resize(1001, 702);
    clock.advance(1000);
    EXPECT_EQ(stored("window-width"), Json(1001.0));
    EXPECT_EQ(stored("window-maximized"), Json(false));
}

// With a tray, closing means hiding, both from the drawn close button and from a close request to
// the widget itself. The tray's menu entry and a click on its icon each bring the window back.
TEST_F(DesktopHostTest, CloseHidesAndTheTrayBringsTheWindowBack) {
    QtWindowHost qt;
    start(&qt);
    QWidget* window = qt.window();
    window->activateWindow();
    auto* chrome = new WindowChrome(new QWidget, &qt, window);
    chrome->resize(window->size());
    auto* close = chrome->findChild<QAbstractButton*>(QStringLiteral("window-close"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_NE(qt.window(), nullptr);  // hidden, not destroyed

    ASSERT_TRUE(fake.tray.trigger(QStringLiteral("tray-open")));
    EXPECT_TRUE(window->isVisible());
    // A real window becomes active through events, some time after the request, so this waits
    // where the visibility check above can be immediate.
    EXPECT_TRUE(test::waitFor([&] { return window->isActiveWindow(); }));

    window->close();  // the window manager's close request
    EXPECT_FALSE(window->isVisible());
    fake.tray.click();
    EXPECT_TRUE(window->isVisible());
}

// Without a tray a hidden window could not be reached again, so a close request starts a quit. The
// journal has no window.hide: the window stays until the hook is done, 10 ms later.
TEST_F(DesktopHostTest, WithoutATrayCloseQuitsThroughTheStopHook) {
    fake.tray.available = false;
    start();
    fake.log->clear();
    bool finished = false;
    QObject::connect(host.get(), &DesktopHost::finished, [&] { finished = true; });
    host->setBeforeQuit([this] { return slowStop(fake.log, &clock); });
    fake.window.close();
    // The quit runs within close() as far as the hook's sleep; tray and window are untouched until
    // the clock moves.
    EXPECT_EQ(*fake.log, (QStringList{"window.close", "hook"}));
    clock.advance(10);
    test::VirtualClock::flush();
    EXPECT_EQ(*fake.log, (QStringList{"window.close", "hook", "hook done", "tray.release", "window.destroy"}));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(host->isTornDown());
}

TEST_F(DesktopHostTest, WithoutATrayTheCloseButtonOfARealWindowQuits) {
    fake.tray.available = false;
    QtWindowHost qt;
    start(&qt);
    int asked = 0;
    bool finished = false;
    QObject::connect(host.get(), &DesktopHost::finished, [&] { finished = true; });
    host->setBeforeQuit([&asked] { return countedAnswer(&asked, true); });
    QWidget* window = qt.window();
    auto* chrome = new WindowChrome(new QWidget, &qt, window);
    chrome->resize(window->size());
    auto* close = chrome->findChild<QAbstractButton*>(QStringLiteral("window-close"));
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_TRUE(test::waitFor([&] { return finished; }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(qt.window(), nullptr);
}

// The close request was held back and only reported, so when the hook answers no there is nothing
// to undo and the window is still visible.
TEST_F(DesktopHostTest, WithoutATrayAStopHookThatSaysNoKeepsTheWindow) {
    fake.tray.available = false;
    start();
    int asked = 0;
    host->setBeforeQuit([&asked] { return countedAnswer(&asked, false); });
    fake.window.close();
    test::VirtualClock::flush();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(host->isTornDown());
    EXPECT_TRUE(fake.window.isVisible());
    EXPECT_FALSE(fake.window.destroyed());
}

// The connection is made after start(), so the focus gained while starting is not in the list; it
// holds the loss from blur() and the return through reveal().
TEST_F(DesktopHostTest, FocusFollowsTheWindow) {
    start();
    std::vector<bool> seen;
    QObject::connect(host.get(), &DesktopHost::focusedChanged, [&](bool f) { seen.push_back(f); });
    fake.window.blur();
    EXPECT_FALSE(host->focused());
    host->reveal();
    EXPECT_TRUE(host->focused());
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
}

// A hook that answers no and a hook that throws have the same effect: the quit ends quietly and
// window and tray stay. The exception does not reach the caller of quit().
TEST_F(DesktopHostTest, ARefusingHookLeavesWindowAndTray) {
    start();
    int asked = 0;
    host->setBeforeQuit([&asked] { return countedAnswer(&asked, false); });
    runTask(host->quit());
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(fake.tray.isInstalled());
    EXPECT_FALSE(fake.window.destroyed());
    EXPECT_EQ(host->menuItems().size(), 3u);
    EXPECT_FALSE(host->isTornDown());

    // The co_return is not reached, but it makes the lambda a coroutine, so the exception is kept
    // in the task and comes out when the host awaits it. It captures nothing, so no captures can
    // go while it runs.
    host->setBeforeQuit([]() -> QCoro::Task<bool> {
        throw std::runtime_error("stop failed");
        co_return true;
    });
    runTask(host->quit());
    EXPECT_TRUE(fake.tray.isInstalled());
    EXPECT_FALSE(fake.window.destroyed());
}

TEST_F(DesktopHostTest, QuitRunsHookThenAfterStopThenTrayThenWindow) {
    start();
    fake.log->clear();
    bool finished = false;
    QObject::connect(host.get(), &DesktopHost::finished, [&] { finished = true; });
    host->setBeforeQuit([this] { return slowStop(fake.log, &clock); });
    // The task is held rather than awaited, because the quit stops at the hook's sleep and the
    // test itself has to move the clock on.
    auto task = host->quit([log = fake.log] { return test::logStep(log, QStringLiteral("afterStop")); });
    EXPECT_EQ(*fake.log, QStringList{"hook"});
    clock.advance(10);
    test::VirtualClock::flush();
    EXPECT_EQ(*fake.log, (QStringList{"hook", "hook done", "afterStop", "tray.release", "window.destroy"}));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(host->menuItems().empty());
    EXPECT_TRUE(host->isTornDown());
}

// Both triggers return true because the menu entry exists and was run; the count shows that the
// second did not ask the hook again while the first answer was open.
TEST_F(DesktopHostTest, TheTrayQuitItemQuitsAndASecondQuitWhileAskingDoesNothing) {
    start();
    int asked = 0;
    Signal answer;
    host->setBeforeQuit([&asked, &answer] { return answerWhenSignalled(&asked, &answer); });
    ASSERT_TRUE(fake.tray.trigger(QStringLiteral("tray-quit")));
    ASSERT_TRUE(fake.tray.trigger(QStringLiteral("tray-quit")));
    EXPECT_EQ(asked, 1);
    answer.complete(Done{});
    EXPECT_TRUE(test::waitFor([&] { return host->isTornDown(); }));
    EXPECT_TRUE(fake.window.destroyed());
    EXPECT_FALSE(fake.tray.isInstalled());
}

// Unlike a failing hook, a failing after-stop step is passed on to the caller, who asked for that
// step. It runs before the tray and window are given up, so the program is still whole afterwards.
TEST_F(DesktopHostTest, AFailingAfterStopReachesTheCallerAndTearsNothingDown) {
    start();
    EXPECT_THROW(runTask(host->quit([]() -> QCoro::Task<void> {
                     throw StateError(QStringLiteral("installer missing"));
                     co_return;
                 })),
                 StateError);
    EXPECT_TRUE(fake.tray.isInstalled());
    EXPECT_FALSE(fake.window.destroyed());
    // A failed quit must not leave the host marked as quitting, or this second attempt would do
    // nothing.
    runTask(host->quit());
    EXPECT_TRUE(fake.window.destroyed());
}

// The clock is not advanced, so the delayed write has not run by itself; the quit has to store the
// waiting size before it ends.
TEST_F(DesktopHostTest, APendingSizeIsWrittenAtQuit) {
    start();
    fake.window.userResize({800, 640});
    runTask(host->quit());
    EXPECT_EQ(stored("window-width"), Json(800.0));
}

} // namespace
} // namespace vudozor

namespace vudozor {
namespace {

// The button is a child of the window, so deleting the window inside quit() would delete the
// button while its click is still being delivered. The host lets go of the window at once, and the
// widget is deleted later.
TEST_F(DesktopHostTest, QuittingFromAButtonInsideTheWindowDeletesItAfterTheClick) {
    QtWindowHost qt;
    start(&qt);
    QPointer<QWidget> window = qt.window();
    auto* button = new QPushButton(QStringLiteral("Quit"), window);
    // Dropping the task does not cancel the quit, as a QCoro task runs on without its handle. With
    // no hook set it is finished before click() returns.
    QObject::connect(button, &QPushButton::clicked, host.get(), [this] { auto t = host->quit(); });
    button->click();  // the button must survive its own click
    EXPECT_TRUE(host->isTornDown());
    EXPECT_EQ(qt.window(), nullptr);
    EXPECT_FALSE(window.isNull());
    // No event loop runs here, and deferred deletions are not handled by themselves, so this
    // delivers them by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
} // namespace vudozor
