/*
 * Checks the settings page and the password page behind it against fakes: layout by width, section
 * tracking while scrolling, which rows appear, and the order of steps when signing out. A test
 * first sets plain fields on the fakes, then builds the page with show() as the window's root or
 * with push() over an empty page. Changing a fake later is not enough; the matching signal or
 * counter must be raised and events settled before the page is read. Animations move only with the
 * test clock. The account fake counts local sign-outs and the session fake counts full ones, so
 * the two ways out can be told apart.
 */
#include "app/data/errors.h"
#include "app/features/settings/password_page.h"
#include "app/features/settings/settings_nav.h"
#include "app/features/settings/settings_page.h"
#include "app/features/settings/settings_rows.h"
#include "app/features/settings/setting_row.h"
#include "app/ui/notice.h"
#include "app/ui/panels.h"
#include "app/ui/segment.h"
#include "app/ui/status_parts.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "app/data/detach.h"
#include "app/data/one_shot.h"
#include "app/local/local_runtime_control.h"
#include "app/ui/navigator.h"
#include "tests/app/features/settings/settings_page_fixture.h"

#include <QScrollBar>
#include <QStyle>

namespace vudozor {
namespace {

using test::settleEvents;

// The account side of the page as a table of facts, recording its requests and local sign-outs.
class FakeSettingsAccount final : public SettingsAccount {
public:
    struct Request {
        QString path;
        QString method;
        Json body;
    };
    QString notificationStatus() const override { return status; }
    QString notificationFailure() const override { return failure; }
    // Records the request before it may throw, so refused calls count too. The refusal carries an
    // error code and status 400 as well as its message.
    QCoro::Task<Json> request(QString path, QString method, Json body) override {
        requests.push_back({path, method, body});
        if (refusal) throw RelayError(*refusal, QStringLiteral("invalid_password"), 400);
        co_return Json::object();
    }
    // Stands for dropping the sign-in on this device; full sign-outs are counted by the session
    // fake instead.
    QCoro::Task<void> clearSession() override {
        ++cleared;
        co_return;
    }

    QString status;
    QString failure;
    // While set, requests fail with this text; reset it to let the next one through.
    std::optional<QString> refusal;
    std::vector<Request> requests;
    int cleared = 0;
};

// A local runtime whose stop, when `held` is set, waits until the test ends or fails it.
class HeldRuntime final : public LocalRuntimeControl {
public:
    const LocalSupport& support() const override { return supportValue; }
    LocalPhase phase() const override { return LocalPhase::idle; }
    const QString& error() const override { return errorValue; }
    const std::vector<LocalStep>& steps() const override { return stepsValue; }
    const std::optional<LocalLocation>& location() const override { return locationValue; }
    const std::optional<QString>& userId() const override { return userValue; }
    const std::optional<QString>& nodeId() const override { return nodeValue; }
    bool running() const override { return runningValue; }
    bool working() const override { return false; }
    QCoro::Task<void> setup(LocalLocation) override { co_return; }
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> stop() override {
        log << QStringLiteral("stop");
        // The local copy keeps the signal alive while it is awaited, even if the test resets or
        // replaces held in the meantime. Without a signal the stop finishes at once.
        if (const std::shared_ptr<Signal> wait = held) co_await *wait;
    }
    void cancelSetup() override {}

    LocalSupport supportValue{LocalPlatform::linux};
    QString errorValue;
    std::vector<LocalStep> stepsValue;
    std::optional<LocalLocation> locationValue;
    std::optional<QString> userValue;
    std::optional<QString> nodeValue;
    bool runningValue = false;
    std::shared_ptr<Signal> held;
    // Written before the wait, so a stop that is still pending already counts.
    QStringList log;
};

class SettingsPageTest : public test::SettingsPageFixture {
protected:
    void SetUp() override {
        SettingsPageFixture::SetUp();
        setEmail(QStringLiteral("ab@example.org"));
    }
    // Must be called before the page is built for the account row to show the address, as no
    // change is raised here.
    void setEmail(const QString& email) {
        fakes.session.accountRecord =
            AccountRecord(Json{{"user", {{"userId", "u1"}, {"email", email.toStdString()}}}, {"nodes", Json::array()}});
    }
    // A runtime with its folders and a signed-in user: "This computer" is shown.
    void withComputer() {
        runtime.locationValue = LocalLocation(QStringLiteral("/srv/rt"), QStringLiteral("/srv/data"));
        runtime.userValue = QStringLiteral("u1");
        useRuntime = true;
    }
    // Hides the fixture's method of the same name and nests its result. The fakes are read when
    // this runs, so useRuntime has to be set before show() or push().
    SettingsPageServices services() {
        SettingsPageServices s{fakes.session,         fakes.relay, fakes.preferences, account,
                               useRuntime ? &runtime : nullptr, motion(),    SettingsPageFixture::services()};
        // The links open bare titled pages, so the tests depend on no other feature.
        s.links.statistics = [] { return new AppPage(QStringLiteral("Statistics")); };
        s.links.userMemory = [](QString) { return new AppPage(QStringLiteral("About you")); };
        s.links.extensions = [](QString) { return new AppPage(QStringLiteral("Skills")); };
        s.links.updates = [] { return new AppPage(QStringLiteral("Updates")); };
        // The name is what shown() looks up, and the minimum height gives the computer section
        // some length to scroll through.
        s.links.localPanel = [] {
            auto* panel = new QWidget;
            panel->setObjectName(QStringLiteral("local-panel"));
            panel->setMinimumHeight(120);
            return panel;
        };
        s.links.quit = [this]() -> QCoro::Task<void> {
            ++quits;
            co_return;
        };
        // Offers two ways of not succeeding: an exception, or a plain false.
        s.links.openNotificationSettings = [this]() -> QCoro::Task<bool> {
            if (openerThrows) throw RelayError(QStringLiteral("no settings program"));
            co_return openerReports;
        };
        return s;
    }
    // The page as the root of a window of this size.
    SettingsPage* show(QSize size) {
        // Replaces the window of an earlier call, so page pointers from before it must not be used
        // again.
        auto* page = new SettingsPage(services());
        showRoot(page, size);
        return page;
    }
    // The page pushed over a home stand-in, as the home page opens it.
    SettingsPage* push(QSize size) {
        // The empty root counts as depth 0 and the page as depth 1, so a test can see the page
        // leave.
        showRoot(new QWidget, size);
        auto* page = new SettingsPage(services());
        detach(frame->navigator, "test push", [&] { return pushPage(frame->navigator->rootPage(), page); });
        settleEvents();
        // Gives the push a second of clock time to finish before the test goes on.
        clock.advance(1000);
        settleEvents();
        return page;
    }
    void changed(ValueCounter& counter) {
        counter.raise();
        settleEvents();
    }
    // Empty when no notice is up, so "no notice" can be compared like a text.
    static QString noticeText() {
        QWidget* notice = currentNotice();
        return notice ? notice->accessibleName() : QString();
    }
    // Scrolls the column so that the anchor's top lies `y` below the page's top.
    static void placeAnchor(SettingsPage* page, const QString& id, int y) {
        QWidget* anchor = page->anchor(id);
        ASSERT_TRUE(anchor);
        QScrollBar* bar = page->scroller()->verticalScrollBar();
        // Raising the bar by some pixels moves the column up by as many. With the anchor at 200, y
        // at 50 and the bar at 30, the new value is 180.
        const int now = anchor->mapTo(page, QPoint(0, 0)).y();
        bar->setValue(bar->value() + now - y);
        // Fails if the bar was clamped and the anchor could not get to y.
        ASSERT_EQ(anchor->mapTo(page, QPoint(0, 0)).y(), y);
        // At the very end of the column the last section becomes active wherever its heading is,
        // which would hide what the band does.
        ASSERT_GE(bar->maximum() - bar->value(), 1) << "the column ends before the anchor gets there";
    }
    // Measured inside the column, so it does not depend on the scroll position; it is the bar
    // value that brings the anchor to the top edge.
    static int anchorTop(SettingsPage* page, const QString& id) {
        return page->anchor(id)->mapTo(page->scroller()->widget(), QPoint(0, 0)).y();
    }

    std::shared_ptr<FakeSettingsAccount> account = std::make_shared<FakeSettingsAccount>();
    HeldRuntime runtime;
    bool useRuntime = false;
    int quits = 0;
    bool openerReports = false;
    bool openerThrows = false;
};

TEST_F(SettingsPageTest, TheNavigationAndTheFirstHeadingNeed640Pixels) {
    withComputer();
    struct Case {
        int width;
        bool navigation;
    };
    // 639 and 640 lie on either side of the limit; 1000 shows that it holds well above it.
    for (const Case& c : {Case{639, false}, Case{640, true}, Case{1000, true}}) {
        SCOPED_TRACE(c.width);
        SettingsPage* page = show(QSize(c.width, 700));
        EXPECT_EQ(page->navigationShown(), c.navigation);
        EXPECT_EQ(shown(QStringLiteral("settings-nav")), c.navigation);
        // Without the navigation the first section starts with an empty box, not its heading.
        EXPECT_EQ(qobject_cast<SectionLabel*>(page->anchor(QStringLiteral("account"))) != nullptr, c.navigation);
        // These sections keep their headings at any of the widths; just their rows in the
        // navigation come and go.
        for (const char* id : {"bots", "computer", "app"}) {
            EXPECT_TRUE(qobject_cast<SectionLabel*>(page->anchor(QString::fromLatin1(id)))) << id;
            EXPECT_EQ(shown(QStringLiteral("settings-nav-") + QString::fromLatin1(id)), c.navigation) << id;
        }
        if (c.navigation) {
            EXPECT_EQ(find<QWidget>(QStringLiteral("settings-nav"))->width(), SettingsPage::kNavigationWidth);
            EXPECT_EQ(page->navigation()->active(), "account");
        }
    }
    // Widening an open page brings the navigation in; narrowing takes it away again.
    SettingsPage* page = show(QSize(639, 700));
    // Crosses the limit both ways on one open page, without building it again.
    frame->window->resize(700, 700);
    settleEvents();
    EXPECT_TRUE(page->navigationShown());
    frame->window->resize(500, 700);
    settleEvents();
    EXPECT_FALSE(page->navigationShown());
}

TEST_F(SettingsPageTest, TheSpyFollowsHeadingsIntoTheTopBandAndTheEndOfTheColumn) {
    withComputer();
    // A low window leaves enough column below the last heading for it to reach the band before the
    // bar ends.
    SettingsPage* page = show(QSize(800, 360));
    EXPECT_EQ(page->activeSection(), "account");
    // One pixel below the band still belongs to the section before; the next step shows that the
    // band's edge itself counts as inside.
    placeAnchor(page, QStringLiteral("app"), SettingsPage::kSpyBand + 1);
    EXPECT_EQ(page->activeSection(), "computer");
    placeAnchor(page, QStringLiteral("app"), SettingsPage::kSpyBand);
    EXPECT_EQ(page->activeSection(), "app");
    EXPECT_TRUE(page->navigation()->row(QStringLiteral("app"))->isActive());
    EXPECT_FALSE(page->navigation()->row(QStringLiteral("computer"))->isActive());
    // Back to the top: the first section again.
    page->scroller()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(page->activeSection(), "account");

    // With a tall window the last heading never reaches the band; the end of the column counts.
    page = show(QSize(800, 900));
    QScrollBar* bar = page->scroller()->verticalScrollBar();
    // If the column fitted the window, the end would be reached without scrolling and the check
    // would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    // Shows that the heading is still below the band, so reaching the end is what makes "app"
    // active.
    EXPECT_GT(page->anchor(QStringLiteral("app"))->mapTo(page, QPoint(0, 0)).y(), SettingsPage::kSpyBand);
    EXPECT_EQ(page->activeSection(), "app");
}

TEST_F(SettingsPageTest, AClickHighlightsAtOnceAndScrollsIn280Milliseconds) {
    withComputer();
    // Called before the page is built; without it a jump lands at once, as the next test shows.
    withMotion();
    SettingsPage* page = show(QSize(800, 360));
    QScrollBar* bar = page->scroller()->verticalScrollBar();
    // The bar cannot pass its maximum, so a section near the end lands there instead of at the
    // top.
    const int target = std::min(anchorTop(page, QStringLiteral("computer")), bar->maximum());
    // A target of 0 would make the checks on the way meaningless.
    ASSERT_GT(target, 0);
    click(find<QWidget>(QStringLiteral("settings-nav-computer")));
    EXPECT_EQ(page->activeSection(), "computer");
    EXPECT_TRUE(page->navigation()->row(QStringLiteral("computer"))->isActive());
    // The highlight is already on the clicked row while the column has yet to arrive.
    EXPECT_LT(bar->value(), target);
    clock.advance(140);
    settleEvents();
    // Ease-out: well past half way at half the time, and the highlight stays on the clicked row.
    EXPECT_GT(bar->value(), target / 2);
    EXPECT_LT(bar->value(), target);
    EXPECT_EQ(page->activeSection(), "computer");
    // The two steps of 140 add up to the full 280 ms, when the bar must be exactly on target.
    clock.advance(140);
    settleEvents();
    EXPECT_EQ(bar->value(), target);
    // Done with the frame that follows.
    clock.advance(16);
    settleEvents();
    EXPECT_FALSE(page->jumping());
    // The highlight must not slip back to another section once the jump is over.
    EXPECT_EQ(page->activeSection(), "computer");
    // The highlight's fill fades over 180 ms.
    SettingsNavRow* account = page->navigation()->row(QStringLiteral("account"));
    click(find<QWidget>(QStringLiteral("settings-nav-account")));
    EXPECT_TRUE(account->isActive());
    // The row is active at once, but its fill is still on the way.
    EXPECT_LT(account->fill(), 1.0);
    // Long enough for both the 280 ms scroll and the 180 ms fade.
    clock.advance(400);
    settleEvents();
    EXPECT_EQ(bar->value(), anchorTop(page, QStringLiteral("account")));
    EXPECT_DOUBLE_EQ(account->fill(), 1.0);
}

TEST_F(SettingsPageTest, WithReducedMotionAJumpLandsAtOnce) {
    withComputer();
    SettingsPage* page = show(QSize(800, 360));
    QScrollBar* bar = page->scroller()->verticalScrollBar();
    click(find<QWidget>(QStringLiteral("settings-nav-app")));
    // The clock is not moved between the click and these checks.
    EXPECT_FALSE(page->jumping());
    EXPECT_EQ(bar->value(), std::min(anchorTop(page, QStringLiteral("app")), bar->maximum()));
    EXPECT_EQ(page->activeSection(), "app");
    EXPECT_DOUBLE_EQ(page->navigation()->row(QStringLiteral("app"))->fill(), 1.0);
}

TEST_F(SettingsPageTest, APageOpenedOnASectionShowsItAfterLayout) {
    withComputer();
    showRoot(new QWidget, QSize(800, 360));
    // The section is given at construction, before there is any layout to measure, so the scroll
    // has to wait for it.
    auto* page = new SettingsPage(services(), QStringLiteral("app"));
    detach(frame->navigator, "test push", [&] { return pushPage(frame->navigator->rootPage(), page); });
    settleEvents();
    clock.advance(1000);
    settleEvents();
    QScrollBar* bar = page->scroller()->verticalScrollBar();
    // Compared with the position after layout, clamped to the end of the column.
    EXPECT_EQ(bar->value(), std::min(anchorTop(page, QStringLiteral("app")), bar->maximum()));
    EXPECT_EQ(page->activeSection(), "app");
}

TEST_F(SettingsPageTest, RowsFollowTheRelayTheLocalAgentAndTheAccount) {
    // The shared Hermes settings need the node.
    SettingsPage* page = show(QSize(800, 700));
    EXPECT_TRUE(shown(QStringLiteral("settings-shared-hermes")));
    // A plain field that tells nobody; the page learns of it through the counter raised next.
    fakes.relay.isOnline = false;
    changed(fakes.session.onlineChanged());
    // The row is gone from the page, not merely hidden.
    EXPECT_FALSE(find(QStringLiteral("settings-shared-hermes")));
    fakes.relay.isOnline = true;
    changed(fakes.session.onlineChanged());
    EXPECT_TRUE(shown(QStringLiteral("settings-shared-hermes")));
    for (const char* key : {"settings-password", "settings-statistics", "settings-sign-out", "settings-sources",
                            "settings-user-memory", "settings-extensions", "settings-updates", "quit-application"})
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;

    // "This computer" needs a runtime with its folders and a user.
    struct Case {
        const char* name;
        bool runtime;
        bool location;
        bool user;
    };
    // "no folders" and "no user" each lack one condition, so each is shown to be needed by itself.
    for (const Case& c : {Case{"no runtime", false, false, false}, Case{"no folders", true, false, true},
                          Case{"no user", true, true, false}, Case{"all", true, true, true}}) {
        SCOPED_TRACE(c.name);
        useRuntime = c.runtime;
        // Clears what the previous case set, so a missing folder or user is really missing.
        runtime.locationValue.reset();
        runtime.userValue.reset();
        if (c.location) runtime.locationValue = LocalLocation(QStringLiteral("/srv/rt"), QStringLiteral("/srv/data"));
        if (c.user) runtime.userValue = QStringLiteral("u1");
        page = show(QSize(800, 700));
        const bool present = c.runtime && c.location && c.user;
        EXPECT_EQ(page->anchor(QStringLiteral("computer")) != nullptr, present);
        EXPECT_EQ(shown(QStringLiteral("settings-nav-computer")), present);
        EXPECT_EQ(shown(QStringLiteral("local-panel")), present);
    }
    // The user signing in later brings the section in, panel and all.
    runtime.userValue.reset();
    // The runtime and its folders are still set from the last case, so the user is the one thing
    // missing.
    page = show(QSize(800, 700));
    EXPECT_FALSE(page->anchor(QStringLiteral("computer")));
    runtime.userValue = QStringLiteral("u1");
    // The page reads the runtime again on this signal; setting the field alone changes nothing on
    // screen.
    Q_EMIT runtime.changed();
    settleEvents();
    EXPECT_TRUE(page->anchor(QStringLiteral("computer")));
    EXPECT_TRUE(shown(QStringLiteral("settings-nav-computer")));
    EXPECT_TRUE(shown(QStringLiteral("local-panel")));
}

TEST_F(SettingsPageTest, TheAccountRowNamesTheAddressBeforeItsAtSign) {
    struct Case {
        const char* email;
        // UTF-16 with escapes, so a combining accent cannot be confused with the ready-made
        // letter.
        const char16_t* name;
        const char16_t* badge;
    };
    // The name ends at the first at sign, so "a@b@c" gives "a"; without one the whole text is the
    // name. The badge is the first character in upper case, so the accented "é" gives "É", and an
    // empty address gives empty labels rather than a missing row.
    for (const Case& c : {Case{"ab@example.org", u"ab", u"A"}, Case{"ab", u"ab", u"A"}, Case{"", u"", u""},
                          Case{"a@b@c", u"a", u"A"}, Case{"\xC3\xA9lan@x.org", u"\u00E9lan", u"\u00C9"},
                          // A letter with a combining accent is one character; so is a flag.
                          Case{"e\xCC\x81x@y", u"e\u0301x", u"E\u0301"},
                          Case{"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7@y", u"\U0001F1EB\U0001F1F7", u"\U0001F1EB\U0001F1F7"}}) {
        SCOPED_TRACE(c.email);
        setEmail(QString::fromUtf8(c.email));
        show(QSize(800, 700));
        auto* row = find<AccountRow>(QStringLiteral("settings-account"));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->nameLabel()->text(), QString::fromUtf16(c.name));
        EXPECT_EQ(row->badge()->initial(), QString::fromUtf16(c.badge));
        // The address itself is shown whole, whatever the name was cut to.
        EXPECT_EQ(row->emailLabel()->text(), QString::fromUtf8(c.email));
    }
}

TEST_F(SettingsPageTest, TheNotificationRowShowsTheFailureAndItsLight) {
    struct Case {
        const char* status;
        const char* failure;
        bool on;
    };
    // The light needs a status and no failure: the second case lacks the status, the third has
    // both.
    for (const Case& c : {Case{"Notifications enabled", "", true}, Case{"", "", false},
                          Case{"Notifications enabled", "Notification connection failed. Reopen to retry.", false}}) {
        SCOPED_TRACE(c.failure);
        account->status = QString::fromUtf8(c.status);
        account->failure = QString::fromUtf8(c.failure);
        show(QSize(800, 700));
        auto* row = find<SettingRow>(QStringLiteral("settings-notifications"));
        ASSERT_TRUE(row);
        // The subtitle label may be absent without a failure, which counts as an empty text here.
        EXPECT_EQ(row->subtitleLabel() ? row->subtitleLabel()->text() : QString(), QString::fromUtf8(c.failure));
        EXPECT_EQ(find<StatusDot>(QStringLiteral("settings-notifications-light"))->isOn(), c.on);
    }
    // A later failure reaches the open page.
    account->failure = QStringLiteral("Notification connection failed. Reopen to retry.");
    account->status = QStringLiteral("Notifications enabled");
    show(QSize(800, 700));
    // The failure is withdrawn while the status stays, so the light must turn on in the open page.
    account->failure.clear();
    changed(fakes.session.noticesChanged());
    EXPECT_TRUE(find<StatusDot>(QStringLiteral("settings-notifications-light"))->isOn());
}

TEST_F(SettingsPageTest, AnOpenerThatDoesNotSucceedSaysWhereToGo) {
    struct Case {
        const char* name;
        bool reports;
        bool throws;
        const char* notice;
    };
    // A false report and an exception must lead to the same advice; a success shows no notice.
    for (const Case& c : {Case{"opened", true, false, ""},
                          Case{"no success", false, false, "Allow notifications in system settings"},
                          Case{"error", false, true, "Allow notifications in system settings"}}) {
        SCOPED_TRACE(c.name);
        openerReports = c.reports;
        openerThrows = c.throws;
        show(QSize(800, 700));
        click(find(QStringLiteral("settings-notifications")));
        EXPECT_EQ(noticeText(), QString::fromUtf8(c.notice));
        // Lets the notice run out, so the next case does not read the one before.
        clock.advance(5000);
        settleEvents();
    }
    // The opener still throws from the last case, so the same advice is expected in the other
    // language.
    fakes.session.chinese = true;
    show(QSize(800, 700));
    click(find(QStringLiteral("settings-notifications")));
    EXPECT_EQ(noticeText(), QStringLiteral("请在系统设置中开启通知"));
}

TEST_F(SettingsPageTest, LanguageAppearanceAndQuitActInPlace) {
    withComputer();
    SettingsPage* page = show(QSize(800, 700));
    // The runtime is present but not running yet, so the text mentions no bots on this computer.
    EXPECT_EQ(find<SettingRow>(QStringLiteral("quit-application"))->subtitleLabel()->text(),
              "Server tasks keep running");
    runtime.runningValue = true;
    Q_EMIT runtime.changed();
    settleEvents();
    EXPECT_EQ(find<SettingRow>(QStringLiteral("quit-application"))->subtitleLabel()->text(),
              "Bots on this computer stop; server tasks keep running");
    click(find(QStringLiteral("quit-application")));
    EXPECT_EQ(quits, 1);

    auto* appearance = find<Segment>(QStringLiteral("settings-appearance"));
    click(appearance->cell(appearance->indexOf(QStringLiteral("dark"))));
    EXPECT_EQ(fakes.preferences.appearance(), "dark");
    // The locale was "zh" before any click here; choosing an appearance must leave it alone.
    EXPECT_EQ(fakes.preferences.locale(), "zh");
    // Looked up again instead of reusing the pointer, as the row may have been rebuilt.
    EXPECT_EQ(find<Segment>(QStringLiteral("settings-appearance"))->current().toString(), "dark");

    auto* language = find<Segment>(QStringLiteral("settings-language"));
    EXPECT_EQ(language->current().toString(), "zh");
    // Clicks the language that is already chosen. The new texts come from the session's flag and
    // the counter raised after it.
    click(language->cell(language->indexOf(QStringLiteral("zh"))));
    fakes.session.chinese = true;
    changed(fakes.session.languageChanged());
    // The same page object takes on the new language; it is not opened again.
    EXPECT_EQ(page->title(), "设置");
    EXPECT_EQ(qobject_cast<SectionLabel*>(page->anchor(QStringLiteral("app")))->titleLabel()->text(), "应用");
    EXPECT_EQ(find<SettingRow>(QStringLiteral("quit-application"))->subtitleLabel()->text(),
              "这台电脑上的 Bot 会停止，服务器任务继续运行");
    EXPECT_EQ(fakes.preferences.appearance(), "dark");
}

TEST_F(SettingsPageTest, SignOutStopsTheAgentFirstThenSignsOutAndClosesTheStack) {
    withComputer();
    // The agent's stop takes a while: the sign-out waits for it.
    auto stopped = std::make_shared<Signal>();
    runtime.held = stopped;
    push(QSize(800, 700));
    ASSERT_EQ(frame->navigator->depth(), 1);
    click(find(QStringLiteral("settings-sign-out")));
    // A second tap while it runs starts nothing more.
    click(find(QStringLiteral("settings-sign-out")));
    // Two clicks, one stop: the second came while the first sign-out was still waiting.
    EXPECT_EQ(runtime.log, QStringList{QStringLiteral("stop")});
    // The session must stay signed in until the agent has stopped.
    EXPECT_EQ(fakes.session.logouts, 0);
    stopped->complete(Done{});
    settleEvents();
    EXPECT_EQ(fakes.session.logouts, 1);
    // This way out uses the full sign-out, not the local one.
    EXPECT_EQ(account->cleared, 0);
    // The page leaves the stack after a second of clock time at the latest.
    clock.advance(1000);
    settleEvents();
    EXPECT_EQ(frame->navigator->depth(), 0);

    // A failing stop is shown and signs nothing out.
    auto failed = std::make_shared<Signal>();
    runtime.held = failed;
    push(QSize(800, 700));
    click(find(QStringLiteral("settings-sign-out")));
    // Fails the wait inside stop(), so the error comes out of the runtime as a real failure would.
    failed->fail(RelayError(QStringLiteral("The agent did not stop")));
    settleEvents();
    EXPECT_EQ(noticeText(), "The agent did not stop");
    // Still the one from the first half of the test.
    EXPECT_EQ(fakes.session.logouts, 1);
    EXPECT_EQ(frame->navigator->depth(), 1);
    // The page stays and can try again.
    runtime.held.reset();
    // Without a held signal the stop ends at once, and the click shows that the failed try did not
    // leave the button blocked.
    click(find(QStringLiteral("settings-sign-out")));
    EXPECT_EQ(fakes.session.logouts, 2);
}

TEST_F(SettingsPageTest, APasswordChangePostsBothFieldsThenSignsOutHereOnly) {
    SettingsPage* settings = push(QSize(800, 700));
    // Opens the password page on top of the settings page, hence depth 2 below.
    click(settings->findChild<QWidget*>(QStringLiteral("settings-password")));
    clock.advance(1000);
    settleEvents();
    auto* page = find<PasswordPage>(QStringLiteral("password-page"));
    ASSERT_TRUE(page);
    ASSERT_EQ(frame->navigator->depth(), 2);
    EXPECT_EQ(page->currentField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page->newField()->echoMode(), QLineEdit::Password);
    // 0x2022 is the Unicode bullet; asking the style of the field itself checks the mask that is
    // really drawn.
    for (TextField* field : {page->currentField(), page->newField()})
        EXPECT_EQ(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field), 0x2022);

    // A refusal keeps both fields as typed, masked, and signs nothing out.
    account->refusal = QStringLiteral("Current password incorrect");
    page->currentField()->setText(QStringLiteral("old pw"));
    // The blanks at both ends are part of the password and must reach the request untrimmed.
    page->newField()->setText(QStringLiteral(" new-pw-1 "));
    click(find(QStringLiteral("password-change")));
    EXPECT_EQ(page->errorText(), "Current password incorrect");
    EXPECT_EQ(page->currentField()->text(), "old pw");
    EXPECT_EQ(page->newField()->text(), " new-pw-1 ");
    EXPECT_EQ(page->currentField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(account->cleared, 0);
    // Stops the test here if nothing was sent, because the lines below read the first entry.
    ASSERT_EQ(account->requests.size(), 1u);
    EXPECT_EQ(account->requests[0].path, "/auth/password/change");
    EXPECT_EQ(account->requests[0].method, "POST");
    // Both texts as typed, in this order.
    EXPECT_EQ(account->requests[0].body.dump(), R"({"currentPassword":"old pw","password":" new-pw-1 "})");

    // Accepted: the error clears, the client signs out here without the service's sign-out.
    account->refusal.reset();
    // Nothing is typed again: the fields kept by the refusal are sent once more.
    click(find(QStringLiteral("password-change")));
    EXPECT_EQ(account->requests.size(), 2u);
    // The sign-in is dropped locally and the session's full sign-out stays unused.
    EXPECT_EQ(account->cleared, 1);
    EXPECT_EQ(fakes.session.logouts, 0);
    clock.advance(1000);
    settleEvents();
    // The password page and the settings page both leave, from depth 2 down to the root.
    EXPECT_EQ(frame->navigator->depth(), 0);
}

} // namespace
} // namespace vudozor
