/*
 * Exercises the setup page, the run location chooser, the computer panel and their text tables
 * over a fake runtime, system and session. A test arranges the fakes, builds a page from
 * services() and shows it in a navigator window, then finds widgets by key and compares their
 * text, visibility and enabled state. Clicks are sent as mouse events, and their effect is read
 * from the fakes' records or from the navigator's depth. Facts set before the page is built need
 * no signal; later changes to the runtime are announced through runtime.set().
 */
#include "app/features/local_setup/local_computer_panel.h"
#include "app/features/local_setup/local_row.h"
#include "app/features/local_setup/local_setup_controller.h"
#include "app/features/local_setup/local_setup_page.h"
#include "app/features/local_setup/local_texts.h"
#include "app/features/local_setup/run_location_page.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/text_label.h"
#include "tests/app/features/local_setup/local_fakes.h"
#include "tests/app/ui/shots.h"
#include "tests/app/ui/ui_test_support.h"

#include <QTest>

namespace vudozor {
namespace {

using test::FakeRuntimeControl;
using test::settleEvents;

// The local pages over a fake runtime on a computer with a roomy fixed disk whose two default
// folders are not made yet.
class LocalPagesTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        system.platform = LocalPlatform::linux;
        // The default folders are expected below this path, as its runtime and data subfolders.
        system.appSupport = QStringLiteral("/home/ada/.local/share/vudozor");
        system.install = QStringLiteral("/opt/vudozor");
        system.fixedRoots[QStringLiteral("/")] = true;
        // 20 GiB, which the pages show as 20.0 GB. The shift is done in 64 bits because the value
        // does not fit a 32-bit int.
        system.free[QStringLiteral("/")] = int64_t(20) << 30;
        runtime.pendingSteps();
    }
    void TearDown() override {
        // The pages in the window use motion() from the base fixture, so they are destroyed before
        // the base tears down.
        frame.reset();
        UiTest::TearDown();
    }

    // The result points at the fixture's fakes and its callbacks capture the fixture, so no page
    // built from it may outlive the test.
    LocalPageServices services() {
        LocalPageServices out{&runtime, &system, FolderSpace{}, session, files, motion()};
        out.pickFolder = [this](QWidget*, QString title, QString) { return pick(std::move(title)); };
        // Counts the openings and names the otherwise empty page, so a test can check both that it
        // was requested and that it is on display.
        out.pairingPage = [this]() -> QWidget* {
            ++pairingPages;
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("pairing-page"));
            return page;
        };
        return out;
    }
    // The title is taken by value so that it lives in the coroutine's own frame. The answer is
    // whatever picked holds when this runs; an empty one stands for a cancelled picker.
    QCoro::Task<std::optional<QString>> pick(QString title) {
        pickerTitles << title;
        co_return picked;
    }
    void show(QWidget* root) {
        // The new window is built before the old one is released, so a test that wants the old
        // pages gone first resets frame itself.
        frame = std::make_unique<test::NavigatorWindow>(motion(), QSize(900, 800), root);
        settleEvents();
    }
    template <typename T = QWidget>
    T* find(const QString& key) const {
        return frame->find<T>(key);
    }
    bool shown(const QString& key) const { return frame->shown(key); }
    void click(const QString& key) {
        QWidget* view = find(key);
        // A failed assertion leaves only this helper, not the calling test, which then goes on
        // with its next check.
        ASSERT_TRUE(view) << key.toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        settleEvents();
    }
    // Both languages of what is shown, when screenshots are asked for.
    void shots(const QString& name) {
        if (qEnvironmentVariableIsEmpty("VUDOZOR_SHOTS_DIR")) return;
        settleEvents();
        test::shoot(frame->window.get(), name + QStringLiteral("-en"));
        // The language is a plain field, so both signals are raised by hand to make the pages read
        // their texts again. It is switched back at the end because the checks after a screenshot
        // expect English.
        session.chinese = true;
        session.languageChanged().raise();
        Q_EMIT runtime.changed();
        settleEvents();
        test::shoot(frame->window.get(), name + QStringLiteral("-zh"));
        session.chinese = false;
        session.languageChanged().raise();
        Q_EMIT runtime.changed();
        settleEvents();
    }
    QString subtitle(const QString& key) const { return find<LocalRow>(key)->subtitleLabel()->text(); }
    // Fills in the steps from the first one on and leaves the rest as they were. There must not be
    // more pairs than steps, seven after pendingSteps(), because the iterator is not compared with
    // the end.
    void setSteps(std::initializer_list<std::pair<const char*, const char*>> states) {
        auto it = runtime.stepsValue.begin();
        for (const auto& [state, detail] : states) {
            it->state = QString::fromLatin1(state);
            it->detail = QString::fromUtf8(detail);
            ++it;
        }
    }

    test::FakeLocalSystem system{PathStyle::posix};
    // Declared before session, which keeps a reference to it. frame comes last among the members,
    // so even without a reset it would be destroyed before the fakes its pages use.
    NodeRegistry nodes;
    test::FakeSession session{nodes};
    test::RecordingFileActions files;
    FakeRuntimeControl runtime;
    std::optional<QString> picked;
    QStringList pickerTitles;
    int pairingPages = 0;
    std::unique_ptr<test::NavigatorWindow> frame;
};

TEST_F(LocalPagesTest, PendingSetupShowsOnlyTheFoldersAndAnEnabledStart) {
    auto* page = new LocalSetupPage(services());
    show(page);
    EXPECT_FALSE(shown(QStringLiteral("local-progress-panel")));
    EXPECT_FALSE(shown(QStringLiteral("local-steps")));
    EXPECT_TRUE(shown(QStringLiteral("folder-runtime")));
    // The data folder has no figure of its own in system.free, so the 20.0 GB come from the root.
    EXPECT_EQ(subtitle(QStringLiteral("folder-data")), QStringLiteral("/home/ada/.local/share/vudozor/data\n20.0 GB free"));
    auto* start = find<Button>(QStringLiteral("start-local"));
    EXPECT_TRUE(start->isVisible() && start->isEnabled());
    EXPECT_EQ(start->text(), QStringLiteral("Install and start"));
    EXPECT_FALSE(shown(QStringLiteral("cancel-local")));
    shots(QStringLiteral("local-setup-pending"));

    // Starting hands the two checked folders to the runtime.
    click(QStringLiteral("start-local"));
    ASSERT_EQ(runtime.setups.size(), 1u);
    EXPECT_EQ(runtime.setups[0].runtime(), QStringLiteral("/home/ada/.local/share/vudozor/runtime"));
    EXPECT_EQ(runtime.setups[0].data(), QStringLiteral("/home/ada/.local/share/vudozor/data"));
    // Whether a setup was started from this page decides later if the page closes itself once the
    // runtime is online.
    EXPECT_TRUE(page->controller().startedHere());
}

TEST_F(LocalPagesTest, ADataFolderShortOfSpaceDisablesTheStart) {
    // 512 MiB for this one folder, below the 1.0 GB the page asks for, while the root keeps its 20
    // GiB. The runtime folder therefore stays usable and the data folder alone blocks the start.
    system.free[QStringLiteral("/home/ada/.local/share/vudozor/data")] = int64_t(512) << 20;
    system.paths.insert(QStringLiteral("/home/ada/.local/share/vudozor/data"));
    auto* page = new LocalSetupPage(services());
    show(page);
    EXPECT_EQ(subtitle(QStringLiteral("folder-data")),
              QStringLiteral("/home/ada/.local/share/vudozor/data\nNot enough space: needs 1.0 GB"));
    // Compared with the page's own palette, so the check holds whatever shade the theme gives to
    // danger.
    EXPECT_EQ(find<LocalRow>(QStringLiteral("folder-data"))->subtitleLabel()->color(), toneOf(page).danger);
    EXPECT_FALSE(find<Button>(QStringLiteral("start-local"))->isEnabled());
    shots(QStringLiteral("local-setup-no-space"));

    // A folder chosen in the picker is checked anew and replaces that check.
    picked = QStringLiteral("/srv/vudozor-data");
    click(QStringLiteral("folder-data-change"));
    EXPECT_EQ(pickerTitles, QStringList{QStringLiteral("Choose the data folder")});
    // The chosen path has no figure of its own either, so it gets the root's 20.0 GB. With that
    // the last obstacle is gone and the start is enabled again.
    EXPECT_EQ(subtitle(QStringLiteral("folder-data")), QStringLiteral("/srv/vudozor-data\n20.0 GB free"));
    EXPECT_TRUE(find<Button>(QStringLiteral("start-local"))->isEnabled());
    // A cancelled picker changes nothing.
    picked.reset();
    click(QStringLiteral("folder-data-change"));
    EXPECT_EQ(subtitle(QStringLiteral("folder-data")), QStringLiteral("/srv/vudozor-data\n20.0 GB free"));
}

TEST_F(LocalPagesTest, ARunningDownloadShowsItsPercentageAndTheCount) {
    runtime.phaseValue = LocalPhase::installing;
    // Three steps are done, the fourth, verify, is running and the last three stay pending, hence
    // 3 / 7. The running step adds nothing to the count; its detail becomes the subtitle of its
    // row.
    setSteps({{"done", ""}, {"done", ""}, {"done", ""}, {"running", "37%"}});
    show(new LocalSetupPage(services()));
    EXPECT_TRUE(shown(QStringLiteral("local-progress-panel")));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("local-install-count"))->text(), QStringLiteral("3 / 7 steps completed"));
    EXPECT_EQ(find(QStringLiteral("local-install-progress"))->accessibleName(), QStringLiteral("3 / 7 steps completed"));
    EXPECT_EQ(subtitle(QStringLiteral("local-step-verify")), QStringLiteral("37%"));
    shots(QStringLiteral("local-setup-downloading"));
    EXPECT_FALSE(shown(QStringLiteral("start-local")));
    auto* cancel = find<Button>(QStringLiteral("cancel-local"));
    EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
    // The fake only logs the request and stays in the installing phase, so the folder check below
    // still sees a setup under way.
    click(QStringLiteral("cancel-local"));
    EXPECT_EQ(runtime.log, QStringList{QStringLiteral("cancel")});
    // Folders cannot change while the setup runs.
    EXPECT_FALSE(find(QStringLiteral("folder-runtime-change"))->isEnabled());
}

TEST_F(LocalPagesTest, ACancelledSetupOffersARetryThatContinues) {
    runtime.phaseValue = LocalPhase::failed;
    runtime.errorValue = QStringLiteral("cancelled");
    // The code stands both in the second step, repository, and in the runtime's error. The row and
    // the notice must turn it into the same sentence.
    setSteps({{"done", ""}, {"failed", "cancelled"}});
    show(new LocalSetupPage(services()));
    const QString text = QStringLiteral("Cancelled; retry continues from here");
    EXPECT_EQ(subtitle(QStringLiteral("local-step-repository")), text);
    EXPECT_EQ(find<ErrorNotice>(QStringLiteral("local-error"))->text(), text);
    EXPECT_EQ(find<Button>(QStringLiteral("start-local"))->text(), QStringLiteral("Retry"));
    shots(QStringLiteral("local-setup-cancelled"));
    // Chinese alike.
    session.chinese = true;
    EXPECT_EQ(localErrorText(true, QStringLiteral("cancelled")), QStringLiteral("已取消，可从中断处继续"));
    // A text that is not a known code is passed through unchanged, in Chinese too.
    EXPECT_EQ(localErrorText(true, QStringLiteral("node: HTTP 500")), QStringLiteral("node: HTTP 500"));
}

TEST_F(LocalPagesTest, StartingShowsCancelDisabled) {
    runtime.phaseValue = LocalPhase::starting;
    // The first six steps are done and the last, start, is running. Cancel keeps its place at this
    // point but can no longer be used.
    setSteps({{"done", ""}, {"done", ""}, {"done", ""}, {"done", ""}, {"done", ""}, {"done", ""}, {"running", ""}});
    show(new LocalSetupPage(services()));
    auto* cancel = find<Button>(QStringLiteral("cancel-local"));
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(cancel->isEnabled());
}

TEST_F(LocalPagesTest, OnlyASetupStartedHereClosesThePageWhenOnline) {
    // Both rounds go through the same phases and differ only in whether the page's own controller
    // started the setup.
    for (const bool startHere : {false, true}) {
        SCOPED_TRACE(startHere);
        runtime.phaseValue = LocalPhase::idle;
        auto* home = new QWidget;
        show(home);
        auto* page = new LocalSetupPage(services());
        QPointer<LocalSetupPage> guard(page);
        auto pushed = test::start(pushPage(home, page));
        settleEvents();
        EXPECT_EQ(frame->navigator->depth(), 1);
        // Called before the first phase change, so that the page already regards the setup as its
        // own when the runtime reports progress.
        if (startHere) page->controller().start();
        runtime.set(LocalPhase::installing);
        runtime.set(LocalPhase::online);
        settleEvents();
        // Gives the closing transition its virtual time, so the depth is read after a page that
        // closes has gone.
        clock.advance(1000);
        settleEvents();
        // A setup that started at sign-in is visible here but never closes the page.
        EXPECT_EQ(frame->navigator->depth(), startHere ? 0 : 1);
        // Destroys this round's pages before the next round puts the phase back to idle.
        frame.reset();
    }
}

TEST_F(LocalPagesTest, TextTables) {
    struct Case {
        LocalPhase phase;
        const char16_t* zh;
        const char* en;
    };
    // The labels are not plain translations of the phase names: idle reads as stopped, and offline
    // as reconnecting, since the runtime is then trying to come back.
    const Case phases[] = {
        {LocalPhase::idle, u"已停止", "Stopped"},          {LocalPhase::installing, u"正在安装", "Installing"},
        {LocalPhase::pairing, u"正在绑定", "Pairing"},     {LocalPhase::starting, u"正在启动", "Starting"},
        {LocalPhase::online, u"运行中", "Running"},        {LocalPhase::offline, u"正在重新连接", "Reconnecting"},
        {LocalPhase::stopping, u"正在停止", "Stopping"},   {LocalPhase::failed, u"出错", "Failed"},
    };
    for (const Case& c : phases) {
        EXPECT_EQ(localPhaseLabel(true, c.phase), QString::fromUtf16(c.zh));
        EXPECT_EQ(localPhaseLabel(false, c.phase), QString::fromLatin1(c.en));
    }
    EXPECT_EQ(localStepLabel(false, QStringLiteral("python-deps")), QStringLiteral("Install dependencies"));
    EXPECT_EQ(localStepLabel(true, QStringLiteral("pair")), QStringLiteral("绑定这台电脑"));
    // An unknown id gets this label instead of an empty one.
    EXPECT_EQ(localStepLabel(false, QStringLiteral("anything-else")), QStringLiteral("Start and connect"));
    EXPECT_EQ(gigabytes(int64_t(6) << 30), QStringLiteral("6.0"));
    // The unit is 2 to the power of 30 bytes, shown with one decimal: half of 3 such units gives
    // 1.5.
    EXPECT_EQ(gigabytes((int64_t(3) << 30) / 2), QStringLiteral("1.5"));
    EXPECT_EQ(gigabytes(0), QStringLiteral("0.0"));
    // The size appears in the text about space only; for a disk that is not fixed it plays no
    // part, so 0 will do.
    EXPECT_EQ(folderProblemText(true, QStringLiteral("space"), int64_t(6) << 30), QStringLiteral("空间不足，至少需要 6.0 GB"));
    EXPECT_EQ(folderProblemText(false, QStringLiteral("not-fixed"), 0), QStringLiteral("Choose a local fixed disk"));
}

TEST_F(LocalPagesTest, ChooserOffersRunHereOnlyWhereSupported) {
    // A default LocalSupport names no platform, which stands for a system that cannot run the
    // node.
    runtime.supportValue = LocalSupport{};
    auto* chooser = new RunLocationPage(services());
    show(chooser);
    EXPECT_FALSE(chooser->runHere()->isEnabled());
    EXPECT_EQ(subtitle(QStringLiteral("run-here")), QStringLiteral("Not supported on this system"));
    shots(QStringLiteral("local-chooser-unsupported"));
    click(QStringLiteral("run-here"));
    // Depth 0 means that nothing lies above the root page, so the click on the disabled row opened
    // nothing.
    EXPECT_EQ(frame->navigator->depth(), 0);

    // A remote server opens the pairing page in the chooser's place.
    click(QStringLiteral("connect-server"));
    EXPECT_EQ(pairingPages, 1);
    EXPECT_TRUE(frame->find(QStringLiteral("pairing-page")));

    // The second half uses a new chooser built after the support has changed; the first one is not
    // told of the change.
    frame.reset();
    runtime.supportValue = LocalSupport{LocalPlatform::linux};
    auto* supported = new RunLocationPage(services());
    show(supported);
    EXPECT_TRUE(supported->runHere()->isEnabled());
    EXPECT_EQ(subtitle(QStringLiteral("run-here")), QString());
    shots(QStringLiteral("local-chooser"));
    click(QStringLiteral("run-here"));
    EXPECT_TRUE(frame->find(QStringLiteral("local-setup-page")));
}

TEST_F(LocalPagesTest, PanelOfAPairedComputerReconnecting) {
    // Location, user and node are all set, which makes this a paired computer. Offline together
    // with running means that the process is there but not connected, so the status says
    // Reconnecting while the button offers Stop.
    runtime.locationValue = LocalLocation(QStringLiteral("/srv/rt"), QStringLiteral("/srv/data"));
    runtime.userValue = QStringLiteral("user-1");
    runtime.nodeValue = QStringLiteral("node-1");
    runtime.phaseValue = LocalPhase::offline;
    runtime.runningValue = true;
    auto* panel = new LocalComputerPanel(services());
    show(panel);
    EXPECT_EQ(subtitle(QStringLiteral("local-status")), QStringLiteral("Reconnecting"));
    shots(QStringLiteral("local-panel"));
    auto* action = find<Button>(QStringLiteral("local-status-action"));
    EXPECT_TRUE(action->isVisible());
    EXPECT_EQ(action->text(), QStringLiteral("Stop"));
    click(QStringLiteral("local-status-action"));
    // The fake records the stop but stays running, so the panel's state is the same for the checks
    // that follow.
    EXPECT_EQ(runtime.log, QStringList{QStringLiteral("stop")});
    // The row is inert for a paired computer that has not failed.
    EXPECT_FALSE(panel->rowOpensSetup());
    click(QStringLiteral("local-status"));
    EXPECT_EQ(frame->navigator->depth(), 0);

    // The folders go to the desktop's file actions, never through the link opener.
    click(QStringLiteral("local-runtime-folder-open"));
    click(QStringLiteral("local-data-folder-open"));
    // The runtime folder is opened as it is, but the data folder is narrowed to the signed-in
    // user: /srv/data becomes /srv/data/accounts/user-1.
    EXPECT_EQ(files.calls, (QStringList{QStringLiteral("open /srv/rt"), QStringLiteral("open /srv/data/accounts/user-1")}));

    // Stopped: Start; failed: the row opens the setup page; busy: no button at all.
    runtime.runningValue = false;
    runtime.set(LocalPhase::idle);
    // The same button pointer is used through all the phases, so the panel has to update its
    // button in place instead of building a new one.
    EXPECT_EQ(action->text(), QStringLiteral("Start"));
    // Set before the phase, because set() raises the signal that makes the panel read both.
    runtime.errorValue = QStringLiteral("node: exit 3");
    runtime.set(LocalPhase::failed);
    EXPECT_EQ(subtitle(QStringLiteral("local-status")), QStringLiteral("node: exit 3"));
    EXPECT_TRUE(panel->rowOpensSetup());
    runtime.set(LocalPhase::stopping);
    EXPECT_FALSE(action->isVisible());
}

TEST_F(LocalPagesTest, PanelShowsNothingWithoutLocationOrUser) {
    auto* panel = new LocalComputerPanel(services());
    show(panel);
    EXPECT_FALSE(panel->shown());
    EXPECT_FALSE(shown(QStringLiteral("local-status")));
    runtime.locationValue = LocalLocation(QStringLiteral("/srv/rt"), QStringLiteral("/srv/data"));
    runtime.userValue = QStringLiteral("user-1");
    // The phase is idle already; the call is there for its signal, which tells the panel about the
    // location and the user.
    runtime.set(LocalPhase::idle);
    EXPECT_TRUE(panel->shown());
    // Not paired: the row opens the installation page.
    EXPECT_TRUE(panel->rowOpensSetup());
    click(QStringLiteral("local-status"));
    EXPECT_TRUE(frame->find(QStringLiteral("local-setup-page")));
}

} // namespace
} // namespace vudozor
