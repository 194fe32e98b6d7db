/*
 * Tests the desktop control tile and its controller over fake relay calls that stay pending until
 * a test answers them. A load is two calls in a row: the bot's switch is read or written first,
 * and the node's driver status is asked for once that answer is in. The tests stop between these
 * steps to check the busy state, the switch, the readiness line, the error notice and the grant
 * button. The paired node id and the grant's answer live in the fixture, so each test can change
 * them and let the grant finish when it wants.
 */
#include "app/features/settings/desktop_control_tile.h"

#include "app/data/errors.h"
#include "app/features/settings/switch_mark.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/text_label.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/ui/ui_test_support.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::FakeRelayCalls;
using test::VirtualClock;

// The tile for bot "b1" on the selected node "n1" over fake relay calls; this computer is paired
// as `paired`, and its grant answers `grantOutput` once the test lets it.
class DesktopControlTest : public test::UiTest {
protected:
    // The tile goes first because its services refer to the fakes and to this fixture through the
    // captured pointer.
    void TearDown() override {
        tile.reset();
        test::UiTest::TearDown();
    }
    DesktopControlServices services() {
        DesktopControlLocal local;
        // Read when the tile asks, not copied at construction, so a test picks the pairing by
        // setting the field beforehand.
        local.pairedNodeId = [this] { return paired; };
        // The count goes up before the wait, so a test can see that the grant has started while
        // its answer is still open.
        local.grant = [this]() -> QCoro::Task<QString> {
            ++grants;
            co_return co_await grantAnswer;
        };
        return DesktopControlServices{fakes.relay, fakes.session, std::move(local), fakes.nodes.selectedId()};
    }
    void make() {
        tile = std::make_unique<DesktopControlTile>(services(), QStringLiteral("b1"));
        tile->resize(420, 200);
        tile->show();
        settle();
    }
    static void settle() { test::settleEvents(); }
    // The relay keeps the calls of earlier loads and tiles as well, so the newest call of a method
    // is the one belonging to the current step. Null means the method was not called at all, which
    // callers check with an assertion.
    std::shared_ptr<FakeRelayCalls::Call> last(const char* method) {
        const auto calls = fakes.relay.of(QString::fromLatin1(method));
        return calls.empty() ? nullptr : calls.back();
    }
    // Answers the pending switch call, then the status call.
    void answer(Json control, Json status) {
        // The order matters: the status call is looked up only after the switch answer has been
        // delivered and events have run, because that answer is what sets it off. Looking earlier
        // would find nothing, or the finished call of a previous load.
        auto first = last("bots.desktopControl");
        ASSERT_TRUE(first);
        first->answer.complete(std::move(control));
        settle();
        auto second = last("desktop.status");
        ASSERT_TRUE(second);
        second->answer.complete(Json{{"desktopControl", std::move(status)}});
        settle();
    }
    DesktopControlController& controller() { return tile->controller(); }
    // Visibility is asked relative to the tile, so the result depends on the button's own state
    // and not on whether the window is really on screen.
    bool grantShown() const { return tile->grantButton()->isVisibleTo(tile.get()); }

    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
    std::optional<QString> paired = QStringLiteral("n1");
    // Completing this ends the waiting grant. An empty string stands for success and other text
    // for the failure output.
    OneShot<QString> grantAnswer;
    int grants = 0;
    std::unique_ptr<DesktopControlTile> tile;
};

TEST_F(DesktopControlTest, TheReadinessLineTakesTheFirstRuleThatApplies) {
    struct Case {
        const char* status;
        const char16_t* en;
        const char16_t* zh;
    };
    // Each row also carries values that a later rule would use, which proves the precedence. In
    // the third row ready wins over both canGrant and the detail "x"; in the fourth canGrant wins
    // over the same detail. The string "yes" does not count as installed, and an empty detail
    // falls through to the general text.
    const Case cases[] = {
        {R"({})", u"Desktop driver not installed", u"未安装桌面驱动"},
        {R"({"installed":"yes","ready":true})", u"Desktop driver not installed", u"未安装桌面驱动"},
        {R"({"installed":true,"ready":true,"canGrant":true,"detail":"x"})", u"Ready", u"可用"},
        {R"({"installed":true,"ready":false,"canGrant":true,"detail":"x"})",
         u"Needs Accessibility and Screen Recording on that computer", u"需要在这台电脑上授予辅助功能与屏幕录制权限"},
        {R"({"installed":true,"ready":false,"detail":"No display session"})", u"No display session",
         u"No display session"},
        {R"({"installed":true,"ready":false,"detail":""})", u"Unavailable", u"暂不可用"},
        {R"({"installed":true})", u"Unavailable", u"暂不可用"},
    };
    make();
    // Finishes the load that making the tile started, so that each pass of the loop deals with
    // just one load of its own.
    answer(Json{{"enabled", false}}, Json::object());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        for (const bool zh : {false, true}) {
            // The language is switched before the load, and the label is compared with the
            // controller's text as well, so the two cannot drift apart.
            fakes.session.chinese = zh;
            test::start(controller().load());
            settle();
            answer(Json{{"enabled", false}}, Json::parse(c.status));
            EXPECT_EQ(controller().readiness(), QString::fromUtf16(zh ? c.zh : c.en));
            EXPECT_EQ(tile->readinessLabel()->text(), controller().readiness());
        }
    }
}

TEST_F(DesktopControlTest, TheFirstLoadShowsNotInstalledAndAnOffSwitchThatCannotBeSwitched) {
    make();
    auto control = last("bots.desktopControl");
    ASSERT_TRUE(control);
    // Without an "enabled" entry the call only reads the switch; the same method with that entry
    // writes it.
    EXPECT_EQ(json::dump(control->params), R"({"botId":"b1"})");
    // Nothing is cached: both calls go to the tile's node straight away.
    EXPECT_FALSE(control->deferred);
    EXPECT_EQ(control->nodeId, QStringLiteral("n1"));
    EXPECT_TRUE(controller().busy());
    EXPECT_FALSE(controller().enabled());
    EXPECT_EQ(tile->readinessLabel()->text(), QStringLiteral("Desktop driver not installed"));
    EXPECT_FALSE(tile->toggle()->isChecked());
    EXPECT_FALSE(tile->toggle()->isEnabled());
    // A tap meanwhile changes nothing.
    tile->toggle()->click();
    settle();
    // Still the one call from the first load: a click on a disabled button sends nothing.
    EXPECT_EQ(fakes.relay.of(QStringLiteral("bots.desktopControl")).size(), 1u);
    EXPECT_FALSE(tile->toggle()->isChecked());

    answer(Json{{"enabled", true}}, Json{{"installed", true}, {"ready", true}});
    // The status belongs to the computer and not to a bot, so no bot id is sent.
    EXPECT_EQ(json::dump(last("desktop.status")->params), "{}");
    EXPECT_FALSE(controller().busy());
    EXPECT_EQ(controller().enabled(), true);
    EXPECT_TRUE(tile->toggle()->isChecked());
    EXPECT_TRUE(tile->toggle()->isEnabled());
    EXPECT_EQ(tile->readinessLabel()->text(), QStringLiteral("Ready"));
    EXPECT_EQ(tile->errorNotice()->text(), QString());
}

TEST_F(DesktopControlTest, SwitchingSendsTheNewValueAndShowsTheAnswersValue) {
    make();
    answer(Json{{"enabled", false}}, Json{{"installed", true}, {"ready", true}});
    tile->toggle()->click();
    settle();
    // The value sent is the opposite of the known state: off gives true here, and at the end of
    // this test on gives false.
    EXPECT_EQ(json::dump(last("bots.desktopControl")->params), R"({"botId":"b1","enabled":true})");
    EXPECT_FALSE(tile->toggle()->isEnabled());
    // The node keeps it off: the switch follows the node, not the tap.
    answer(Json{{"enabled", false}}, Json{{"installed", true}, {"ready", true}});
    EXPECT_FALSE(tile->toggle()->isChecked());
    tile->toggle()->click();
    settle();
    // Only `true` counts as on.
    answer(Json{{"enabled", "true"}}, Json{{"installed", true}, {"ready", true}});
    EXPECT_FALSE(tile->toggle()->isChecked());
    tile->toggle()->click();
    settle();
    answer(Json{{"enabled", true}}, Json{{"installed", true}, {"ready", true}});
    EXPECT_TRUE(tile->toggle()->isChecked());
    tile->toggle()->click();
    settle();
    EXPECT_EQ(json::dump(last("bots.desktopControl")->params), R"({"botId":"b1","enabled":false})");
}

TEST_F(DesktopControlTest, AFailedLoadShowsItsTextAndKeepsTheLastKnownState) {
    make();
    last("bots.desktopControl")->answer.fail(RelayError(QStringLiteral("Relay is disconnected"), QStringLiteral("disconnected")));
    settle();
    // Before any success the switch stays off and cannot be switched.
    EXPECT_EQ(tile->errorNotice()->text(), QStringLiteral("Relay is disconnected"));
    EXPECT_FALSE(controller().enabled());
    EXPECT_FALSE(tile->toggle()->isEnabled());
    EXPECT_FALSE(controller().busy());

    test::start(controller().load());
    settle();
    // Starting a new load already clears the old error, before either call is answered.
    EXPECT_EQ(tile->errorNotice()->text(), QString());
    answer(Json{{"enabled", true}}, Json{{"installed", true}, {"ready", false}, {"canGrant", true}});
    tile->toggle()->click();
    settle();
    // The switch answer says off, but the status call after it fails. The checks below still find
    // the switch on, so an answer is taken over only when both calls succeed.
    last("bots.desktopControl")->answer.complete(Json{{"enabled", false}});
    settle();
    last("desktop.status")->answer.fail(RelayError(QStringLiteral("node offline"), QStringLiteral("offline")));
    settle();
    EXPECT_EQ(tile->errorNotice()->text(), QStringLiteral("node offline"));
    EXPECT_EQ(controller().enabled(), true);
    EXPECT_TRUE(tile->toggle()->isChecked());
    EXPECT_TRUE(tile->toggle()->isEnabled());
    // The last good status survives too, not just the switch value.
    EXPECT_EQ(json::at(controller().status(), "canGrant"), true);
}

// The local setup selects this computer when it finishes, maybe while the tile's switch or status
// is on its way: the tile reads and writes the computer of the bot it shows, and offers no grant
// for that computer's missing permissions on this one.
TEST_F(DesktopControlTest, AComputerSelectedMeanwhileTakesNoneOfTheTilesCalls) {
    // This computer is "n2" while the tile is built for "n1", which is the selected node at that
    // moment. Selecting "n2" afterwards must not move the tile.
    paired = QStringLiteral("n2");
    make();
    fakes.nodes.select(QStringLiteral("n2"));
    answer(Json{{"enabled", false}}, Json{{"installed", true}, {"ready", false}, {"canGrant", true}});
    // The status says canGrant, but it describes "n1", and a grant run here would change "n2".
    EXPECT_FALSE(controller().offersGrant());
    EXPECT_FALSE(grantShown());
    tile->toggle()->click();
    settle();
    answer(Json{{"enabled", true}}, Json{{"installed", true}, {"ready", false}, {"canGrant", true}});
    EXPECT_TRUE(tile->toggle()->isChecked());
    // Two rounds of two calls: the first load and the switch, each followed by a status call. The
    // exact count keeps the loop from passing over too few calls.
    ASSERT_EQ(fakes.relay.calls.size(), 4u);
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
}

TEST_F(DesktopControlTest, TheGrantIsOfferedOnlyOnThisComputersNodeWhenItCanHelp) {
    struct Case {
        const char* name;
        std::optional<QString> paired;
        const char* status;
        bool offered;
    };
    // The first row is the only one that meets all the conditions: paired with the tile's node,
    // not ready, and canGrant true. Each later row breaks exactly one of them.
    const Case cases[] = {
        {"this computer, grantable", QStringLiteral("n1"), R"({"installed":true,"ready":false,"canGrant":true})", true},
        {"another computer", QStringLiteral("n2"), R"({"installed":true,"ready":false,"canGrant":true})", false},
        {"not paired", std::nullopt, R"({"installed":true,"ready":false,"canGrant":true})", false},
        {"already ready", QStringLiteral("n1"), R"({"installed":true,"ready":true,"canGrant":true})", false},
        {"nothing to grant", QStringLiteral("n1"), R"({"installed":true,"ready":false,"canGrant":false})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        paired = c.paired;
        make();
        // Before the first status there is nothing to base an offer on, so the button is hidden in
        // every case, the grantable one included.
        EXPECT_FALSE(grantShown());
        answer(Json{{"enabled", false}}, Json::parse(c.status));
        EXPECT_EQ(controller().offersGrant(), c.offered);
        EXPECT_EQ(grantShown(), c.offered);
    }
}

TEST_F(DesktopControlTest, AGrantReloadsAndThenShowsItsOutputWhenItFailed) {
    struct Case {
        const char* name;
        QString output;
        bool reloadFails;
        QString error;
    };
    const Case cases[] = {
        {"succeeds", QString(), false, QString()},
        {"fails", QStringLiteral("permission helper exited\nline 2"), false,
         QStringLiteral("permission helper exited\nline 2")},
        {"the reload fails too", QStringLiteral("helper failed"), true, QStringLiteral("lost")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A one-shot answer serves a single grant, so each case needs a fresh one before its tile
        // is made.
        grantAnswer = OneShot<QString>();
        make();
        answer(Json{{"enabled", true}}, Json{{"installed", true}, {"ready", false}, {"canGrant", true}});
        ASSERT_TRUE(grantShown());
        // The relay's list keeps growing over the cases, so the reload is counted from this
        // baseline.
        const size_t loads = fakes.relay.of(QStringLiteral("bots.desktopControl")).size();
        tile->grantButton()->click();
        settle();
        EXPECT_EQ(grants, 1);
        // The button and the switch are both locked while the grant runs, so neither a second
        // grant nor a switch call can overlap it.
        EXPECT_FALSE(tile->grantButton()->isEnabled());
        EXPECT_FALSE(tile->toggle()->isEnabled());
        grantAnswer.complete(c.output);
        settle();
        // The status is read again before anything is shown.
        ASSERT_EQ(fakes.relay.of(QStringLiteral("bots.desktopControl")).size(), loads + 1);
        // The grant's output is already known here but held back until the reload ends.
        EXPECT_EQ(tile->errorNotice()->text(), QString());
        if (c.reloadFails) {
            // The reload's own error takes the place of the helper's output: the notice ends up as
            // "lost", not "helper failed".
            last("bots.desktopControl")->answer.fail(RelayError(QStringLiteral("lost")));
            settle();
        } else {
            answer(Json{{"enabled", true}}, Json{{"installed", true}, {"ready", c.output.isEmpty()}, {"canGrant", true}});
        }
        EXPECT_EQ(tile->errorNotice()->text(), c.error);
        EXPECT_FALSE(controller().busy());
        // A successful grant leaves the reloaded status to decide about the button.
        EXPECT_EQ(grantShown(), !c.output.isEmpty());
        // The count is checked against one in every case, so it starts over.
        grants = 0;
    }
}

} // namespace
} // namespace vudozor
