/*
 * Runs the application view against a fake desktop platform and a fake service, and checks which
 * page, dialog or notification follows from each start, sign-in, window or quit event. The fixture
 * builds the parts in the entry point's order: window and tray, client, local runtime, then the
 * view, which takes references to the ones before it. Tests prepare the account, the keyring, the
 * preferences and the page factories before start(), then wait on a condition, because replies
 * arrive through the event loop. The fakes and the runtime append to one shared log, from which
 * the order of the quitting steps is read. Timers follow a virtual clock that the tests move by
 * hand.
 */
#include "app/data/local_content.h"
#include "app/data/vudozor_client.h"
#include "app/local/local_runtime.h"
#include "app/platform/app_lifecycle.h"
#include "app/platform/desktop_host.h"
#include "app/platform/platform_exception.h"
#include "app/features/settings/settings_page_services.h"
#include "app/shell/feature_services.h"
#include "app/shell/native_notifications.h"
#include "app/ui/platform_look.h"
#include "app/ui/alert_dialog.h"
#include "app/ui/client_notice_sources.h"
#include "app/ui/connection_notice.h"
#include "app/ui/foreground_notice.h"
#include "app/ui/content_refresh_scope.h"
#include "app/ui/loading_text_scope.h"
#include "app/shell/vudozor_app.h"
#include "app/ui/window_chrome.h"
#include "app/ui/app_page.h"
#include "app/ui/error_notice.h"
#include "app/ui/menus.h"
#include "app/ui/navigator.h"
#include "tests/app/features/composer/fake_composer_platform.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"
#include "tools/fake_service/fake_auth.h"
#include "tools/fake_service/fake_service.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using fake::FakeService;
using fake::HttpResponse;
using test::runTask;
using test::VirtualClock;
using test::waitFor;

// Has to be the key under which the client looks for its session token. With another key the tests
// that store a session would end at the sign-in page.
const QString kTokenKey = QStringLiteral("gdpmgvg-fywjwah");

// A local runtime whose agent can be made busy, recording its stop.
class BusyRuntime final : public LocalRuntime {
public:
    // The log is the one the platform fakes write to, so the runtime's entries stand in sequence
    // with those of the tray and the window.
    BusyRuntime(VudozorClient& client, test::CallLog log) : LocalRuntime(client), log_(std::move(log)) {}
    bool working() const override { return busy; }
    // Logged before the base class runs, so the entry appears even for a start that does not
    // complete.
    QCoro::Task<void> initialize() override {
        log_->append(QStringLiteral("runtime.initialize"));
        co_await LocalRuntime::initialize();
    }
    // Does not call the base class: it records the stop and clears the flag, so working() is false
    // from here on. A flag that is still set therefore shows a test that no stop took place.
    QCoro::Task<void> stop() override {
        log_->append(QStringLiteral("runtime.stop"));
        busy = false;
        co_return;
    }
    bool busy = false;

private:
    test::CallLog log_;
};

class VudozorAppFixture : public test::UiTest {
protected:
    // Listening from construction on gives the clients a usable origin. A constructor cannot hold
    // an ASSERT, which would have to return from it, so this is an EXPECT.
    VudozorAppFixture() { EXPECT_TRUE(service.listen()); }
    void TearDown() override {
        // The view disposes the client, whose last flush is queued on the folder: it is let
        // reach the disk, so that no write and no waiting task outlives the test.
        const std::shared_ptr<LocalContent> content = client ? client->contentHandle() : nullptr;
        // A test may have deleted the view already, or the window may have taken it along. The
        // QPointer is null then, and deleting null does nothing.
        delete app.data();
        VirtualClock::flush();
        // The handle taken above keeps the content alive past the view, so its last write can
        // still be awaited here.
        if (content) runTask(content->settled());
        VirtualClock::flush();
        test::UiTest::TearDown();
    }
    // The runtime and the notice sources were built on the client and go before it. Releasing them
    // by hand lets the queued work run while the service, the host and the fakes still exist.
    ~VudozorAppFixture() override {
        runtime.reset();
        foregroundNotices.reset();
        connectionStatus.reset();
        client.reset();
        VirtualClock::flush();
    }

    // The account's token "t1" is the one storeToken() puts into the keyring, and "n1" is the node
    // that payload() names.
    void signedUpWithNode() {
        service.addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        service.addNode(QStringLiteral("n1"), QStringLiteral("Studio"));
    }
    void storeToken() { runTask(fake.secrets.write(kTokenKey, QStringLiteral("t1"))); }

    // Starts with a stored session whose account is not cached; the answer of /me is held.
    void startWhileTheAccountIsAskedFor() {
        signedUpWithNode();
        storeToken();
        // Queued before start(), so that the first account request of the run is the one held. The
        // lambda is called on the spot and just builds the answer.
        service.failNextHttp(QStringLiteral("/api/me"), [] {
            HttpResponse held;
            held.hold = true;
            return held;
        }());
        start();
        // A failed ASSERT leaves this helper but not the test that called it, which is why callers
        // wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));
    }

    // The entry point's order: window and tray, client, local runtime, application view.
    void start() {
        // The steps cannot be swapped: the runtime is built on the client, and showApp()
        // dereferences the host, the lifecycle and the client.
        startHost();
        client = makeClient();
        runtime = std::make_unique<BusyRuntime>(*client, fake.log);
        showApp();
    }

    // The window and tray with the application's lifecycle over them.
    void startHost() {
        host = std::make_unique<DesktopHost>(fake.preferences, fake.window, fake.tray, clock);
        runTask(host->initialize());
        lifecycle = std::make_unique<AppLifecycle>(fake.window);
    }

    // The view over the current client, filling the 1180 x 800 window, shown.
    void showApp() {
        QWidget* window = fake.window.window();
        window->resize(1180, 800);
        app = makeApp(window);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(app);
        window->show();
    }

    // The view over the current client, with the notice sources the entry point makes for it.
    VudozorApp* makeApp(QWidget* parent) {
        // Both sources belong to the current client and are replaced for each new view. The view
        // before it must be gone by then, since it was given references to the old ones.
        connectionStatus = std::make_unique<ClientConnectionStatus>(*client);
        foregroundNotices = std::make_unique<ClientForegroundNotices>(*client);
        // The runtime pointer is null in tests that do without a local agent and call startHost()
        // themselves. Page factories are handed over here, so a test fills them in before the view
        // is made.
        return new VudozorApp(*client, *host, *lifecycle, fake.exitRequests, fake.notifier, runtime.get(), fake.urls,
                              composerPlatform, routes, *connectionStatus, *foregroundNotices, motion(), {}, factories, parent);
    }

    std::unique_ptr<VudozorClient> makeClient() { return makeClient(fake.secrets); }
    std::unique_ptr<VudozorClient> makeClient(SecretStore& secrets) {
        // Clients made in one test share the preferences and the temporary support folder. That is
        // how a later client finds what an earlier one left behind.
        ClientServices services{service.origin(), fake.preferences, secrets, clock};
        services.supportDir = supportDir.path();
        return std::make_unique<VudozorClient>(services);
    }

    bool waitForPage(VudozorApp::Page page) {
        // The view can disappear while the wait runs, so the pointer is checked on every turn.
        return waitFor([&] { return app && app->page() == page; });
    }
    // The page's title: the scaffold's, the sign-in form's heading or the home page's computer.
    QString title() const {
        if (auto* page = qobject_cast<AppPage*>(app->pageWidget())) return page->title();
        // The sign-in form's heading, or the computer the home page's picker names.
        for (const char* key : {"auth-title", "node-name"})
            if (auto* label = app->pageWidget()->findChild<QLabel*>(QString::fromLatin1(key))) return label->text();
        return QString();
    }
    // Signed in with a computer, notifications already allowed: the home page, notifications ready.
    void startAtHomeWithNotifications() {
        signedUpWithNode();
        storeToken();
        // With the consent question recorded as asked, no dialog opens and the notifications
        // become ready without an answer.
        fake.preferences.set(NativeNotifications::kRequestedKey, true);
        start();
        ASSERT_TRUE(waitForPage(VudozorApp::Page::home));
        ASSERT_TRUE(waitFor([&] { return app->notifications().ready(); }));
    }
    // Lets the notification service finish its start (consent dialog answered).
    void finishNotificationStart() {
        ASSERT_TRUE(waitFor([&] { return findDialog() != nullptr || (app && app->notifications().ready()); }));
        if (auto* dialog = findDialog()) dialog->finish(0);
        ASSERT_TRUE(waitFor([&] { return app->notifications().ready(); }));
    }
    AlertDialog* findDialog(const QString& key = QStringLiteral("notification-consent")) const {
        // The window is gone after a quit, and the search then yields null.
        return fake.window.window() ? fake.window.window()->findChild<AlertDialog*>(key) : nullptr;
    }
    // The steps of quitting as the fakes recorded them, in order.
    QString quitSteps() const {
        static const QStringList steps = {"runtime.stop", "afterStop", "tray.release", "window.destroy"};
        QStringList seen;
        // Entries other than the four steps are dropped, while order and repeats are kept: a
        // second stop would show up as "runtime.stop runtime.stop".
        for (const QString& entry : *fake.log)
            if (steps.contains(entry)) seen << entry;
        return seen.join(QLatin1Char(' '));
    }
    Json payload(const char* id, const char* conversation) {
        return Json{{"notificationId", id},           {"nodeId", "n1"},
                    {"conversationId", conversation}, {"displayName", "Mia"},
                    {"preview", "Build finished"},    {"kind", "reply"}};
    }

    // Declared before the parts that refer to its window, tray, secrets and log, and so destroyed
    // after them.
    test::FakePlatform fake;
    test::FakeComposerPlatform composerPlatform;
    RouteObserver routes;
    QTemporaryDir supportDir;
    FakeService service;
    std::unique_ptr<DesktopHost> host;
    std::unique_ptr<AppLifecycle> lifecycle;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<BusyRuntime> runtime;
    std::unique_ptr<ClientConnectionStatus> connectionStatus;
    std::unique_ptr<ClientForegroundNotices> foregroundNotices;
    AppPageFactories factories;
    // The view is a child of the window and is deleted along with it. A QPointer turns null then,
    // and tests use that to see that the view has gone.
    QPointer<VudozorApp> app;
};

using VudozorAppTest = VudozorAppFixture;
using VudozorAppNetTest = VudozorAppFixture;

// Covers a first run: no stored token leads to the sign-in page, which already offers the updates
// page and follows a change of language.
TEST_F(VudozorAppTest, WithoutATokenTheSignInPageFollowsTheSplash) {
    int updatesPages = 0;
    // The counter shows that the click on the button reached this factory, and did so once.
    factories.updates = [&]() -> QWidget* {
        ++updatesPages;
        return new QWidget;
    };
    start();
    EXPECT_TRUE(waitForPage(VudozorApp::Page::signIn));
    EXPECT_EQ(app->pageWidget()->objectName(), QStringLiteral("auth-page"));
    // The shell's pages are there from the first page on: the sign-in page offers updates.
    auto* updates = app->findChild<QAbstractButton*>(QStringLiteral("auth-check-updates"));
    ASSERT_NE(updates, nullptr);
    QTest::mouseClick(updates, Qt::LeftButton);
    test::settleEvents();
    EXPECT_EQ(updatesPages, 1);
    EXPECT_EQ(title(), QStringLiteral("欢迎回来"));
    // The first argument is the theme and the second the language; nullopt leaves the theme as it
    // is.
    runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
    EXPECT_EQ(title(), QStringLiteral("Welcome back"));
    // The app-wide wrappers, outside in.
    EXPECT_EQ(LoadingTextScope::of(app->pageWidget()), QStringLiteral("Loading…"));
    // Nothing has been restored without an account, so the count is still 0. After a restored
    // session it is 1.
    EXPECT_EQ(ContentRefreshScope::of(app->pageWidget()), 0);
    EXPECT_EQ(WindowChrome::reserved(app->pageWidget()), 108);
    EXPECT_NE(app->findChild<QAbstractButton*>(QStringLiteral("window-close")), nullptr);
}

// Signing up, or verifying, on the sign-in page ends with the home page in the same run.
TEST_F(VudozorAppNetTest, SigningUpOrVerifyingOnTheSignInPageShowsTheHomePage) {
    auto* auth = new fake::FakeAuth(service);
    service
        .addAccount(QStringLiteral("old@x.co"), QStringLiteral("password1"), QStringLiteral("t-old"),
                    QStringLiteral("u-old"))
        .verified = false;
    for (const char* step : {"signup", "verify"}) {
        SCOPED_TRACE(step);
        const bool signup = QLatin1String(step) == QLatin1String("signup");
        const QString email = signup ? QStringLiteral("new@x.co") : QStringLiteral("old@x.co");
        // Just the first pass starts the program. The second begins at the sign-in page that the
        // sign-out at the end of the first brought back.
        if (!app) start();
        ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
        // Looked up in every pass, because the home page has replaced the earlier sign-in page in
        // between.
        QWidget* page = app->pageWidget();
        const auto edit = [&](const char* key) { return page->findChild<QLineEdit*>(QString::fromLatin1(key)); };
        const auto click = [&](const char* key) {
            page->findChild<QAbstractButton*>(QString::fromLatin1(key))->click();
        };
        edit("auth-email")->setText(email);
        edit("auth-password")->setText(QStringLiteral("password1"));
        if (signup) {
            click("auth-switch-mode");
        } else {
            // Signing in with an unverified account is what makes the code field appear, so the
            // submit comes before a code can be asked for.
            click("auth-submit");
            ASSERT_TRUE(waitFor([&] { return edit("auth-code")->isVisible(); }));
        }
        click("auth-send-code");
        const auto purpose = signup ? fake::FakeAuth::Purpose::signup : fake::FakeAuth::Purpose::verify;
        // The code exists once the service has handled the request, and the field accepts text
        // when it is enabled again; the test waits for both before typing.
        ASSERT_TRUE(waitFor([&] { return auth->codeFor(email, purpose).has_value(); }));
        ASSERT_TRUE(waitFor([&] { return edit("auth-code")->isEnabled(); }));
        edit("auth-code")->setText(*auth->codeFor(email, purpose));
        click("auth-submit");
        ASSERT_TRUE(waitForPage(VudozorApp::Page::home));
        runTask(client->logout());
    }
}

TEST_F(VudozorAppTest, TheThemePreferenceChoosesLightDarkOrTheDesktop) {
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    // The process palette and the theme the pages read through their view agree.
    auto brightness = [this] {
        // Every reading also compares the theme seen from the page with that of the process, so a
        // change that reached just one of them fails here.
        EXPECT_EQ(themeOf(app->pageWidget()).brightness(), applicationTheme().brightness());
        return applicationTheme().brightness();
    };
    look.forcePrefersDark(false);
    runTask(client->preferences().update(QStringLiteral("dark")));
    EXPECT_EQ(brightness(), Brightness::dark);
    runTask(client->preferences().update(QStringLiteral("light")));
    EXPECT_EQ(brightness(), Brightness::light);
    look.forcePrefersDark(true);
    EXPECT_EQ(brightness(), Brightness::light); // an explicit choice ignores the desktop
    // Any value other than "dark" and "light", an unknown or empty one included, follows the
    // desktop. The desktop is forced to dark at this point while the last choice was light, so a
    // dark result shows the change.
    for (const char* other : {"system", "sepia", ""}) {
        SCOPED_TRACE(other);
        runTask(client->preferences().update(QString::fromUtf8(other)));
        EXPECT_EQ(brightness(), Brightness::dark);
    }
    look.forcePrefersDark(false); // the desktop changes while running
    EXPECT_EQ(brightness(), Brightness::light);
    // Takes the forced answer away again.
    look.forcePrefersDark(std::nullopt);
}

TEST_F(VudozorAppTest, TheSplashShowsTheProductNameWhileTheClientStarts) {
    // A slow keyring keeps the client starting.
    struct SlowSecrets final : SecretStore {
        // read() stays suspended until the test completes this signal, and then reports that no
        // token is stored, so the sign-in page comes next.
        Signal open;
        QCoro::Task<std::optional<QString>> read(QString) override {
            co_await open;
            co_return std::nullopt;
        }
        QCoro::Task<void> write(QString, QString) override { co_return; }
        QCoro::Task<void> remove(QString) override { co_return; }
    } secrets;
    // Builds the parts by hand in place of start(), to give the client the slow store. No local
    // runtime is made, so the view gets a null one.
    startHost();
    client = std::make_unique<VudozorClient>(ClientServices{service.origin(), fake.preferences, secrets, clock});
    app = makeApp(fake.window.window());
    VirtualClock::flush();
    EXPECT_EQ(app->page(), VudozorApp::Page::splash);
    EXPECT_TRUE(app->loading());
    auto* name = app->pageWidget()->findChild<QLabel*>(QStringLiteral("splash-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("vudozor"));
    secrets.open.complete(Done{});
    EXPECT_TRUE(waitForPage(VudozorApp::Page::signIn));
    // The store is a local of this test and ends before TearDown() runs, so the view is deleted
    // while the store still exists.
    delete app.data();
}

TEST_F(VudozorAppTest, AFailedStartShowsItsTextForTheRestOfTheRun) {
    fake.preferences.set(QStringLiteral("node"), 5); // not text: the preferences cannot load
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::error));
    EXPECT_EQ(app->startupError(), QStringLiteral("preference 'node' is not text"));
    auto* notice = app->pageWidget()->findChild<ErrorNotice*>(QStringLiteral("startup-error-notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("preference 'node' is not text"));
    // The notification service starts all the same.
    EXPECT_TRUE(waitFor([&] { return fake.log->contains(QStringLiteral("notifier.initialize")); }));
    // A change of preference reaches the view but does not lead it away from the error page.
    runTask(client->preferences().update(QStringLiteral("dark")));
    EXPECT_EQ(app->page(), VudozorApp::Page::error);
}

// A keyring that cannot be reached at the start (no session bus, no secret service): the sign-in
// page, saying so in the language of the moment, and a sign-in that lives for this run.
TEST_F(VudozorAppNetTest, AKeyringThatCannotBeReadAtTheStartLeadsToTheSignInPage) {
    // Refuses every operation, so the start, which reads, and the sign-in, which writes, both meet
    // the failure.
    struct UnreachableKeyring final : SecretStore {
        static PlatformException failure() {
            return PlatformException(QStringLiteral("secret_store"),
                                     QStringLiteral("The system keyring is unavailable: No such interface"));
        }
        // These are not coroutines, as they contain no co_await or co_return: the exception leaves
        // the call itself, before a task exists.
        QCoro::Task<std::optional<QString>> read(QString) override { throw failure(); }
        QCoro::Task<void> write(QString, QString) override { throw failure(); }
        QCoro::Task<void> remove(QString) override { throw failure(); }
    } secrets;
    signedUpWithNode();
    startHost();
    client = makeClient(secrets);
    showApp();

    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    // An unreadable keyring is not counted as a failed start: the error text stays empty and a
    // flag of its own is set.
    EXPECT_TRUE(app->startupError().isEmpty());
    EXPECT_TRUE(app->keyringUnread());
    auto* notice = app->pageWidget()->findChild<ErrorNotice*>(QStringLiteral("auth-keyring-notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("无法读取系统钥匙串：登录后本次运行可以正常使用，下次启动需要重新登录。"));
    runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
    // Looked up again after the change of language, since the earlier pointer may belong to a
    // notice that was replaced.
    notice = app->pageWidget()->findChild<ErrorNotice*>(QStringLiteral("auth-keyring-notice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), QStringLiteral("The system keyring cannot be reached: after you sign in, the session works "
                                             "for this run, and you will need to sign in again next time."));

    // The keyring refuses the write of the sign-in too: the session lives in memory for this run.
    runTask(client->login(QStringLiteral("a@x"), QStringLiteral("pw")));
    ASSERT_TRUE(waitForPage(VudozorApp::Page::home));
    // The token comes from the service's answer to the sign-in and is kept in memory, although
    // writing it to the keyring failed.
    EXPECT_EQ(client->session().token(), QStringLiteral("t1"));
    EXPECT_TRUE(client->tokenNotStored());
}

TEST_F(VudozorAppNetTest, WithAStoredTokenTheHomePageFollowsTheAccountCheck) {
    ASSERT_NO_FATAL_FAILURE(startWhileTheAccountIsAskedFor());
    // Nothing was cached, so the client waits for the account before it shows a page.
    EXPECT_EQ(app->page(), VudozorApp::Page::splash);
    // Lets the held answer go, on which the waiting start continues.
    ASSERT_TRUE(service.releaseHeld(QStringLiteral("/api/me")));
    ASSERT_TRUE(waitForPage(VudozorApp::Page::home));
    EXPECT_EQ(app->pageWidget()->objectName(), QStringLiteral("home-page"));
    EXPECT_EQ(title(), QStringLiteral("Studio"));
    // Signing out goes back to the sign-in page without a restart.
    runTask(client->logout());
    // Checked without a wait: the page has changed by the time the sign-out task is done.
    EXPECT_EQ(app->page(), VudozorApp::Page::signIn);
}

// Quitting from the tray during the splash, while the account is still being asked for: the view
// goes with the window, and the start it began ends without reading it or starting the agent that
// was just stopped.
TEST_F(VudozorAppNetTest, QuittingWhileTheAccountIsAskedForEndsTheStartWithTheView) {
    ASSERT_NO_FATAL_FAILURE(startWhileTheAccountIsAskedFor());
    ASSERT_EQ(app->page(), VudozorApp::Page::splash);
    ASSERT_TRUE(fake.tray.trigger(QStringLiteral("tray-quit")));
    ASSERT_TRUE(waitFor([&] { return host->isTornDown(); }));
    // The view was a child of the destroyed window, so the pointer has become null.
    EXPECT_FALSE(app);
    // The aborted request unwinds the start.
    test::settleEvents();
    // The step "afterStop" is absent because it is logged by a hook that a test passes to quit(),
    // and none was passed here.
    EXPECT_EQ(quitSteps(), QStringLiteral("runtime.stop tray.release window.destroy"));
    // The start would have gone on to initialize the runtime after the account's answer, so the
    // missing entry shows that it ended early.
    EXPECT_FALSE(fake.log->contains(QStringLiteral("runtime.initialize")));
}

TEST_F(VudozorAppNetTest, SignOutFromTheAccountMenuStopsTheAgentPostsLogoutAndShowsTheSignInPage) {
    signedUpWithNode();
    storeToken();
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::home));
    ASSERT_TRUE(waitFor([&] { return client->connection().ready(); }));
    // The page rebuilds its bars as the account and the computer arrive: click the bar of now.
    ASSERT_TRUE(waitFor([&] {
        // Finding and clicking are repeated in each turn of the wait. A click on a bar that is
        // about to be rebuilt may open nothing, and a pointer kept from an earlier turn could be
        // to a deleted widget.
        if (auto* account = app->pageWidget()->findChild<QWidget*>(QStringLiteral("account-menu")))
            QTest::mouseClick(account, Qt::LeftButton, {}, account->rect().center());
        VirtualClock::flush();
        return PopupMenu::current() != nullptr;
    }));
    PopupMenu* menu = PopupMenu::current();
    auto* logout = menu->findChild<QWidget*>(QStringLiteral("account-logout"));
    ASSERT_TRUE(logout);
    QTest::mouseClick(logout, Qt::LeftButton);
    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    EXPECT_TRUE(fake.log->contains(QStringLiteral("runtime.stop")));
    // The sign-in page does not wait for the service, so the request may arrive after the page has
    // changed.
    EXPECT_TRUE(waitFor([&] { return service.httpLog().contains(QStringLiteral("POST /api/auth/logout")); }));
    EXPECT_FALSE(client->session().token());
}

TEST_F(VudozorAppNetTest, SignOutFromTheSettingsPageStopsTheAgentPostsLogoutAndShowsTheSignInPage) {
    signedUpWithNode();
    storeToken();
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::home));
    ASSERT_TRUE(waitFor([&] { return client->connection().ready(); }));
    // The settings open in a sheet over the home page.
    QWidget* window = fake.window.window();
    ASSERT_TRUE(waitFor([&] {
        // Clicks just while the sheet is not there, so that further turns of the wait do not press
        // the button beneath an open sheet.
        if (!window->findChild<QWidget*>(QStringLiteral("settings-page")))
            if (auto* button = app->pageWidget()->findChild<QWidget*>(QStringLiteral("home-settings")))
                QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        VirtualClock::flush();
        return window->findChild<QWidget*>(QStringLiteral("settings-sign-out")) != nullptr;
    }));
    // Moves the virtual clock on by a second, time for the sheet to finish opening before a button
    // in it is clicked.
    clock.advance(1000);
    VirtualClock::flush();
    auto* signOut = window->findChild<QWidget*>(QStringLiteral("settings-sign-out"));
    QTest::mouseClick(signOut, Qt::LeftButton, {}, signOut->rect().center());
    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    EXPECT_TRUE(fake.log->contains(QStringLiteral("runtime.stop")));
    EXPECT_TRUE(waitFor([&] { return service.httpLog().contains(QStringLiteral("POST /api/auth/logout")); }));
    EXPECT_FALSE(client->session().token());
    // The sheet closes over the sign-in page once the service has answered the sign-out.
    EXPECT_TRUE(waitFor([&] { return window->findChild<QWidget*>(QStringLiteral("settings-page")) == nullptr; }));
    // Closing the sheet must not bring back the page it was opened over.
    EXPECT_EQ(app->page(), VudozorApp::Page::signIn);
}

TEST_F(VudozorAppNetTest, WithAStoredTokenAndCacheTheHomePageShowsBeforeTheAccountAnswers) {
    signedUpWithNode();
    storeToken();
    {
        // An earlier run left the account's content cache.
        auto earlier = makeClient();
        // Runs a full start and restore with a client of its own, in the support folder that the
        // client of start() uses as well.
        runTask(earlier->initialize());
        ASSERT_TRUE(waitFor([&] { return earlier->restored().value() >= 1; }));
        // The flush queues the write and settled() waits until it has been made. Without both, the
        // second client could start before the cache is on the disk.
        runTask(earlier->flushContent());
        ASSERT_TRUE(earlier->content());
        runTask(earlier->content()->settled());
        earlier->dispose();
    }
    // The hold is set after the first client has had its own account answer, so it applies to the
    // second run.
    HttpResponse held;
    held.hold = true;
    service.failNextHttp(QStringLiteral("/api/me"), held);
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::home));
    // The account check is under way and held: the page did not wait for it.
    ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));
    EXPECT_EQ(app->page(), VudozorApp::Page::home);
    EXPECT_EQ(title(), QStringLiteral("Studio"));
    ASSERT_TRUE(service.releaseHeld(QStringLiteral("/api/me")));
    // The restore completes after the answer, and the page that came from the cache stays in
    // place.
    ASSERT_TRUE(waitFor([&] { return client->restored().value() >= 1; }));
    EXPECT_EQ(app->page(), VudozorApp::Page::home);
}

TEST_F(VudozorAppNetTest, SigningInSwitchesToTheHomePage) {
    signedUpWithNode();
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    // The sign-in goes through the client and not through the form, which shows that the view
    // follows the session wherever the change comes from.
    runTask(client->login(QStringLiteral("a@x"), QStringLiteral("pw")));
    EXPECT_TRUE(waitForPage(VudozorApp::Page::home));
}

TEST_F(VudozorAppNetTest, ClosingHidesTheWindowWhileTheRelayStaysUp) {
    signedUpWithNode();
    storeToken();
    start();
    ASSERT_TRUE(waitFor([&] { return client->restored().value() >= 1; }));
    // One restore has taken place, so the pages read a refresh count of 1.
    EXPECT_EQ(ContentRefreshScope::of(app->pageWidget()), 1);
    app->findChild<QAbstractButton*>(QStringLiteral("window-close"))->click();
    EXPECT_FALSE(fake.window.isVisible());
    EXPECT_EQ(lifecycle->state(), AppLifecycleState::hidden);
    EXPECT_FALSE(client->connection().autoReconnect()); // paused
    // Runs the queued work first, so that a disconnect caused by hiding would be seen by the next
    // check. Hiding pauses just the reconnecting; the open connection stays.
    VirtualClock::flush();
    EXPECT_TRUE(client->connection().ready());
    EXPECT_FALSE(fake.window.destroyed());

    ASSERT_TRUE(fake.tray.trigger(QStringLiteral("tray-open")));
    EXPECT_TRUE(fake.window.isVisible());
    EXPECT_TRUE(fake.window.isFocused());
    EXPECT_EQ(lifecycle->state(), AppLifecycleState::resumed);
    EXPECT_TRUE(client->connection().autoReconnect()); // resumed
}

TEST_F(VudozorAppTest, QuitAsksWhileLocalBotsWorkAndACancelKeepsEverything) {
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    runtime->busy = true;
    // Hidden first, so that the visible window below can be put down to the question.
    fake.window.hide();
    // The quit waits for the answer to its dialog, so the task is kept and not awaited; awaiting
    // it here would block the test that has to give that answer.
    auto quit = host->quit();
    ASSERT_TRUE(waitFor([&] { return findDialog(QStringLiteral("confirm-local-quit")) != nullptr; }));
    EXPECT_TRUE(fake.window.isVisible()); // brought to the front to ask
    // The suffix is the button's index: 0 cancels and 1 confirms.
    auto* cancel = fake.window.window()->findChild<QAbstractButton*>(QStringLiteral("confirm-local-quit-0"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));
    cancel->click();
    VirtualClock::flush();
    EXPECT_FALSE(fake.log->contains(QStringLiteral("runtime.stop")));
    EXPECT_TRUE(fake.tray.isInstalled());
    EXPECT_FALSE(fake.window.destroyed());
    EXPECT_FALSE(host->isTornDown());
}

TEST_F(VudozorAppTest, QuitStopsTheAgentThenRunsAfterStopThenReleasesTrayAndWindow) {
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    runtime->busy = true;
    // Drops the entries of the start, so that the log holds the quit alone.
    fake.log->clear();
    // The hook stands in for work that follows the stop. Its entry has to come after the agent's
    // stop and before the tray and the window are released.
    auto quit = host->quit([log = fake.log] { return test::logStep(log, QStringLiteral("afterStop")); });
    ASSERT_TRUE(waitFor([&] { return findDialog(QStringLiteral("confirm-local-quit")) != nullptr; }));
    auto* confirm = fake.window.window()->findChild<QAbstractButton*>(QStringLiteral("confirm-local-quit-1"));
    EXPECT_EQ(confirm->text(), QStringLiteral("退出"));
    confirm->click();
    ASSERT_TRUE(waitFor([&] { return host->isTornDown(); }));
    EXPECT_EQ(quitSteps(), QStringLiteral("runtime.stop afterStop tray.release window.destroy"));
}

TEST_F(VudozorAppTest, AnExitRequestWithNothingRunningExitsAfterTheStop) {
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    fake.log->clear();
    // No bot is working, so no question is asked and the steps run straight through.
    fake.exitRequests.request();
    ASSERT_TRUE(waitFor([&] { return host->isTornDown(); }));
    EXPECT_EQ(quitSteps(), QStringLiteral("runtime.stop tray.release window.destroy"));
}

TEST_F(VudozorAppTest, AnExitRequestDeclinedKeepsTheProgramRunning) {
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    runtime->busy = true;
    fake.exitRequests.request();
    ASSERT_TRUE(waitFor([&] { return findDialog(QStringLiteral("confirm-local-quit")) != nullptr; }));
    findDialog(QStringLiteral("confirm-local-quit"))->finish(-1); // dismissed
    VirtualClock::flush();
    EXPECT_FALSE(host->isTornDown());
    // BusyRuntime::stop() clears this flag, so its being set shows that the agent was not stopped.
    EXPECT_TRUE(runtime->busy);
}

TEST_F(VudozorAppTest, TheConsentDialogOpensOnTheFirstRunOnlyAndIsStoredHoweverClosed) {
    start();
    ASSERT_TRUE(waitForPage(VudozorApp::Page::signIn));
    ASSERT_TRUE(waitFor([&] { return findDialog() != nullptr; }));
    auto* dialog = findDialog();
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("notification-consent-title"))->text(),
              QStringLiteral("开启任务通知"));
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("notification-consent-text"))->text(),
              QStringLiteral("回复、提问和审批会提醒你，并显示预览。"));
    EXPECT_EQ(dialog->findChild<QAbstractButton*>(QStringLiteral("notification-consent-0"))->text(),
              QStringLiteral("继续"));
    // Opening the dialog records nothing yet; the record is made when it closes.
    EXPECT_TRUE(fake.preferences.get(NativeNotifications::kRequestedKey).is_null());
    dialog->finish(-1); // closed by the dim area or Escape, not by "Continue"
    ASSERT_TRUE(waitFor([&] { return app->notifications().ready(); }));
    EXPECT_EQ(fake.preferences.get(NativeNotifications::kRequestedKey), Json(true));
    ASSERT_TRUE(fake.notifier.setup.has_value());
    EXPECT_EQ(fake.notifier.setup->appName, QStringLiteral("vudozor"));
    EXPECT_EQ(fake.notifier.setup->appUserModelId, QStringLiteral("app.vudozor.client"));

    // The next run asks nothing.
    delete app.data();
    client = makeClient();
    app = makeApp(fake.window.window());
    // The preferences outlive the first view, so the recorded consent lets the notifications get
    // ready with no dialog to answer.
    ASSERT_TRUE(waitFor([&] { return app->notifications().ready(); }));
    EXPECT_EQ(findDialog(), nullptr);
}

TEST_F(VudozorAppTest, WithoutNotificationsTheSettingsLearnWhy) {
    // Set before start(), because the view initializes the notifier during its start.
    fake.notifier.failInitialize = true;
    start();
    ASSERT_TRUE(waitFor([&] { return client->notificationFailure() != NotificationFailure::none; }));
    EXPECT_EQ(client->notificationFailure(), NotificationFailure::unavailable);
    EXPECT_FALSE(app->notifications().ready());
    // The settings page tells it in the language of the moment it reads it, not of the failure's.
    const std::shared_ptr<SettingsAccount> account =
        settingsPageServices(*client, client->nodeRegistry().selectedId(), nullptr, motion(), fake.urls, {}).account;
    EXPECT_EQ(account->notificationFailure(),
              QStringLiteral("系统通知不可用。请检查通知权限；Android 还需要可用的 Google 服务。"));
    runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
    EXPECT_EQ(account->notificationFailure(),
              QStringLiteral("System notifications are unavailable. Check permission; Android also requires Google services."));
}

TEST_F(VudozorAppNetTest, TheNoticesWrapEveryPageAndTheForegroundCardOpensItsConversation) {
    startAtHomeWithNotifications();
    // A failed ASSERT inside the helper ends just the helper, so the test has to stop itself.
    if (HasFatalFailure()) return;

    // From the outside in: connection pill, window chrome, foreground card, the pages.
    ConnectionNotice* connection = app->connectionNotice();
    ForegroundNotice* foreground = app->foregroundNotice();
    ASSERT_TRUE(connection && foreground);
    EXPECT_TRUE(connection->isAncestorOf(WindowChrome::find(app->pageWidget())));
    EXPECT_TRUE(WindowChrome::find(app->pageWidget())->isAncestorOf(foreground));
    EXPECT_EQ(foreground->child(), app->navigator());
    // Connected: no wait for the pill runs.
    ASSERT_TRUE(waitFor([&] { return client->connection().ready(); }));
    EXPECT_EQ(connection->state(), ConnectionNotice::State::hidden);

    // Makes "c1" the conversation on screen, so that a notification about "c2" is one the user is
    // not looking at and gets a card.
    client->setActiveConversationId(QStringLiteral("c1"));
    Q_EMIT client->relayNotification(payload("b", "c2"));
    VirtualClock::flush();
    auto* card = app->findChild<QAbstractButton*>(QStringLiteral("foreground-notice"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(fake.notifier.shown.empty());

    std::vector<Json> opened;
    QObject::connect(client.get(), &VudozorClient::notificationOpened, [&](const Json& p) { opened.push_back(p); });
    QTest::mouseClick(card, Qt::LeftButton);
    VirtualClock::flush();
    ASSERT_EQ(opened.size(), 1u);
    // The payload comes back as it was sent, so the receiver has the node and the conversation it
    // needs to open.
    EXPECT_EQ(opened[0], payload("b", "c2"));
    EXPECT_EQ(foreground->card(), nullptr);

    // A long relay outage: after 3 s the pill says so over the page.
    service.refuseSockets = true;
    // New sockets are refused before the present ones are dropped; the other way round the client
    // could be connected again at once and no outage would be seen.
    service.dropClients();
    ASSERT_TRUE(waitFor([&] { return !client->connection().ready(); }));
    // The pill's delay runs on the virtual clock from the loss of the connection, so the loss is
    // awaited first and the clock moved afterwards.
    clock.advance(ConnectionNotice::kShowDelayMs);
    VirtualClock::flush();
    QWidget* pill = app->findChild<QWidget*>(QStringLiteral("connection-notice"));
    ASSERT_TRUE(pill);
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("无法连接"));
}

// Sends notifications in three situations: about the conversation on screen, about another one
// while the window is open, and with the window in the tray. Two of them are sent twice under the
// same id, and the second must have no effect.
TEST_F(VudozorAppNetTest, NotificationsGoToTheCardOrTheSystemOnceEach) {
    startAtHomeWithNotifications();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(client->notificationsEnabled());
    EXPECT_EQ(client->notificationFailure(), NotificationFailure::none);
    ASSERT_EQ(client->nodeRegistry().selectedNodeId(), QStringLiteral("n1"));
    client->setActiveConversationId(QStringLiteral("c1"));

    // At the window, about the conversation on screen: nothing at all.
    Q_EMIT client->relayNotification(payload("a", "c1"));
    VirtualClock::flush();
    EXPECT_FALSE(client->foregroundNotice());
    EXPECT_TRUE(fake.notifier.shown.empty());

    // At the window, about another conversation: the in-app card, once.
    Q_EMIT client->relayNotification(payload("b", "c2"));
    Q_EMIT client->relayNotification(payload("b", "c2"));
    VirtualClock::flush();
    ASSERT_TRUE(client->foregroundNotice());
    EXPECT_EQ(json::text((*client->foregroundNotice())["notificationId"]), QStringLiteral("b"));
    EXPECT_TRUE(fake.notifier.shown.empty());

    // In the tray: an OS notification, once, whose click opens the conversation.
    fake.window.close();
    ASSERT_FALSE(fake.window.isVisible());
    Q_EMIT client->relayNotification(payload("c", "c3"));
    Q_EMIT client->relayNotification(payload("c", "c3"));
    VirtualClock::flush();
    ASSERT_EQ(fake.notifier.shown.size(), 1u);
    const auto& shown = fake.notifier.shown[0];
    EXPECT_EQ(shown.title, QStringLiteral("Mia"));
    EXPECT_EQ(shown.body, QStringLiteral("Build finished"));
    // The milliseconds are reduced modulo 2147483647 so that the id fits a signed 32-bit int:
    // 2147483650 would become 3. The virtual clock stands still here, so the test can compute the
    // same value.
    EXPECT_EQ(shown.id, int(clock.now().toMSecsSinceEpoch() % 2147483647));
    EXPECT_EQ(json::parse(shown.payload.toStdString()), payload("c", "c3"));

    std::vector<Json> opened;
    QObject::connect(client.get(), &VudozorClient::notificationOpened, [&](const Json& p) { opened.push_back(p); });
    fake.notifier.click(shown.payload);
    fake.notifier.click(QString());             // a notification without payload: nothing
    fake.notifier.click(QStringLiteral("[1]")); // not an object: nothing
    // Three clicks lead to one opening, as the two unusable payloads are dropped.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], payload("c", "c3"));
    // The home page is there to open it, so nothing stays pending.
    EXPECT_EQ(client->pendingNotification(), std::nullopt);
    EXPECT_TRUE(fake.window.isVisible()); // brought back from the tray to show it
}

TEST_F(VudozorAppNetTest, ANotifyEnvelopeFromTheRelayRaisesASystemNotificationInTheTray) {
    signedUpWithNode();
    storeToken();
    fake.preferences.set(NativeNotifications::kRequestedKey, true);
    start();
    ASSERT_TRUE(waitFor([&] { return app->notifications().ready() && client->connection().ready(); }));
    fake.window.close();
    Json body = payload("r1", "c5");
    body.erase("nodeId"); // the client adds the node the envelope came from
    service.sendToClients(
        Json{{"v", 1}, {"id", json::uid().toStdString()}, {"type", "notify"}, {"payload", body}, {"nodeId", "n1"}});
    // The envelope travels over a real socket, so running the queued work once would not be enough
    // and the test waits.
    ASSERT_TRUE(waitFor([&] { return !fake.notifier.shown.empty(); }));
    EXPECT_EQ(fake.notifier.shown[0].title, QStringLiteral("Mia"));
    EXPECT_EQ(json::parse(fake.notifier.shown[0].payload.toStdString())["nodeId"], "n1");
}

// Shows that the ids already shown are remembered for a session: the same notification is raised
// again after a sign-out and a new sign-in.
TEST_F(VudozorAppNetTest, SigningOutForgetsTheShownNotifications) {
    signedUpWithNode();
    storeToken();
    fake.preferences.set(NativeNotifications::kRequestedKey, true);
    start();
    ASSERT_TRUE(waitFor([&] { return app->notifications().ready(); }));
    fake.window.close();
    Q_EMIT client->relayNotification(payload("x", "c9"));
    VirtualClock::flush();
    ASSERT_EQ(fake.notifier.shown.size(), 1u);
    runTask(client->logout());
    EXPECT_FALSE(app->notifications().registeredToken());
    // Signed out: nothing is raised at all.
    Q_EMIT client->relayNotification(payload("y", "c9"));
    VirtualClock::flush();
    // Still the single notification from before the sign-out.
    EXPECT_EQ(fake.notifier.shown.size(), 1u);
    runTask(client->login(QStringLiteral("a@x"), QStringLiteral("pw")));
    ASSERT_TRUE(waitFor([&] { return app->notifications().registeredToken().has_value(); }));
    // The id "x" was shown in the earlier session. The count rises to 2 because the sign-out
    // cleared the memory of it; otherwise this one would be dropped as a repeat.
    Q_EMIT client->relayNotification(payload("x", "c9"));
    VirtualClock::flush();
    EXPECT_EQ(fake.notifier.shown.size(), 2u);
}

TEST_F(VudozorAppNetTest, AFailingSystemNotificationIsReported) {
    signedUpWithNode();
    storeToken();
    fake.preferences.set(NativeNotifications::kRequestedKey, true);
    start();
    ASSERT_TRUE(waitFor([&] { return app->notifications().ready(); }));
    // Set once the notifications are ready, so the start succeeds and just the showing fails. That
    // gives cannotShow, where a failed start gives unavailable.
    fake.notifier.failShow = true;
    fake.window.close();
    Q_EMIT client->relayNotification(payload("z", "c1"));
    ASSERT_TRUE(waitFor([&] { return client->notificationFailure() == NotificationFailure::cannotShow; }));
}

TEST_F(VudozorAppTest, ALaunchByANotificationOpensItsConversation) {
    // The notifier reports this payload as what launched the program, so it has to be in place
    // before start().
    fake.notifier.launch = QString::fromStdString(json::dump(payload("l", "c4")));
    fake.preferences.set(NativeNotifications::kRequestedKey, true);
    start();
    // Nobody is signed in and so there is no home page to open the conversation; the payload stays
    // pending with the client.
    ASSERT_TRUE(waitFor([&] { return client->pendingNotification().has_value(); }));
    EXPECT_EQ(client->pendingNotification(), payload("l", "c4"));
}

} // namespace
} // namespace vudozor
