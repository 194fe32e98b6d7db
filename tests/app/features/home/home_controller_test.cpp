/*
 * Drives a HomeController through fakes of the services it is built from and checks what it
 * remembers, shows and announces. A test changes a fake or calls the controller, runs queued work
 * with VirtualClock::flush() where the result comes from a task, then reads the getters, the spied
 * signals and the drafts' workspace. That workspace outlives a controller, so it carries the open
 * conversation and details from one to the next. Selections of a computer go through the session
 * fake, which records them and can hold them unfinished, so that a test can act in between.
 */
#include "app/features/home/home_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::start;
using test::VirtualClock;

// A home controller over fakes: the account has the computers "n1" (Desk, selected) and "n2";
// "n1" holds the bot Mia with the conversations "c1" and "c2".
class HomeControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes.session.accountRecord = AccountRecord(
            Json{{"user", {{"email", "ada@example.org"}}},
                 {"nodes",
                  Json::array(
                      {Json{{"nodeId", "n1"}, {"name", "Desk"}, {"online", true}, {"updateCommand", "hermes update"}},
                       Json{{"nodeId", "n2"}, {"name", "Lab"}}})}});
        fakes.node()->snapshot(
            Json{{"bots", Json::array({Json{{"botId", "b1"}, {"displayName", "Mia"}, {"archived", false}}})},
                 {"groups", Json::array()},
                 {"conversations", Json::array({Json{{"conversationId", "c1"}, {"kind", "dm"}, {"botId", "b1"}},
                                                Json{{"conversationId", "c2"}, {"kind", "dm"}, {"botId", "b1"}}})},
                 {"latest", Json::array()},
                 {"headSeq", 3}});
    }
    // Runs what is still queued while the fakes and the clock exist; the fixture's members are
    // destroyed only after TearDown.
    void TearDown() override { VirtualClock::flush(); }

    // Controllers made in one test share the fixture's fakes, so a second one finds what the first
    // left in the drafts.
    std::unique_ptr<HomeController> make() {
        return std::make_unique<HomeController>(
            HomeServices{fakes.nodes, fakes.drafts, fakes.session, fakes.reads, fakes.errors, fakes.preferences});
    }
    // Workspace keys end in the computer's id, as in "details:n1", so what is remembered for one
    // computer stays apart from another's.
    const Json& entry(const char* key) const { return json::at(fakes.drafts.workspace(), key); }
    ConversationRecord conversation(const char* id) const {
        return ConversationRecord(Json{{"conversationId", id}, {"kind", "dm"}, {"botId", "b1"}});
    }

    // Must stay above the fakes, which are built with it: members are constructed in this order
    // and destroyed in reverse.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
};

TEST_F(HomeControllerTest, HearsOnlyTheSessionFactsItShows) {
    auto home = make();
    QSignalSpy changed(home.get(), &HomeController::changed);
    SessionInfo& session = fakes.session;
    struct Case {
        const char* counter;
        // A pointer to the session's getter of a counter, so that one loop can raise them all in
        // turn.
        ValueCounter& (SessionInfo::*of)() const;
        bool heard;
    } cases[] = {
        // The account's computers and e-mail, the relay and online bars, the sidebar's texts.
        {"account", &SessionInfo::accountChanged, true},
        {"relay", &SessionInfo::relayChanged, true},
        {"online", &SessionInfo::onlineChanged, true},
        {"language", &SessionInfo::languageChanged, true},
        // Nothing the page shows.
        {"computers", &SessionInfo::computersOnlineChanged, false},
        {"conversation", &SessionInfo::activeConversationChanged, false},
        {"notices", &SessionInfo::noticesChanged, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counter);
        // Cleared for each case, so the count below belongs to this counter alone: exactly one
        // signal if the page shows the fact, none otherwise.
        changed.clear();
        (session.*c.of)().raise();
        EXPECT_EQ(changed.count(), c.heard ? 1 : 0);
    }
}

TEST_F(HomeControllerTest, TheOpenConversationAndDetailsOutliveThePage) {
    const Json mia = Json{{"botId", "b1"}, {"displayName", "Mia"}};
    {
        // The inner scope destroys this controller before the next is made; what the next one
        // knows can then only come from the stored entries.
        auto home = make();
        EXPECT_FALSE(home->conversationId());
        home->open(conversation("c1"), false);
        EXPECT_EQ(home->conversationId(), QStringLiteral("c1"));
        EXPECT_TRUE(home->conversationOpen());
        EXPECT_EQ(entry("conversation:n1"), "c1");
        home->showDetails(mia);
        EXPECT_EQ(entry("details:n1"), mia);
    }
    auto again = make();
    EXPECT_EQ(again->conversationId(), QStringLiteral("c1"));
    EXPECT_EQ(again->details(), mia);

    // A narrow window opens the conversation as a page of its own: the entry moves, the open
    // conversation beside the list does not.
    again->open(conversation("c2"), true);
    EXPECT_EQ(entry("conversation:n1"), "c2");
    // Opening a conversation also drops the remembered details of that computer.
    EXPECT_TRUE(entry("details:n1").is_null());
    EXPECT_EQ(again->conversationId(), QStringLiteral("c1"));
}

TEST_F(HomeControllerTest, ThePanelShowsOneThingAtATime) {
    auto home = make();
    home->open(conversation("c1"), false);
    // Starts after open(), whose own write of the conversation entry is therefore not counted.
    QSignalSpy workspace(&fakes.drafts, &DraftStore::workspaceChanged);
    int focused = 0;
    home->toggleFlow([&](QString) -> QCoro::Task<void> {
        ++focused;
        co_return;
    });
    EXPECT_TRUE(home->flowOpen());
    EXPECT_EQ(workspace.count(), 0) << "an unchanged entry is not written again";

    home->showFile(Json{{"fileId", "f1"}});
    EXPECT_FALSE(home->flowOpen());
    EXPECT_TRUE(home->previewFile());
    home->togglePreviewExpanded();
    EXPECT_TRUE(home->previewExpanded());

    home->showDetails(Json{{"botId", "b1"}});
    EXPECT_FALSE(home->previewFile());
    // The one write since the spy began is the new details entry; opening the flowchart and
    // showing the file wrote nothing.
    EXPECT_EQ(workspace.count(), 1);
    home->closePanel();
    EXPECT_FALSE(home->details());
    EXPECT_FALSE(home->previewExpanded());
    EXPECT_TRUE(entry("details:n1").is_null());

    // The flow button toggles; a step's message takes the focus once and closes the chart.
    home->toggleFlow([&](QString) -> QCoro::Task<void> {
        ++focused;
        co_return;
    });
    // takeFlow hands over the callback and closes the chart. The local keeps the callback alive
    // while it runs, because a lambda coroutine reads its captures from the lambda object and not
    // from its own frame.
    const HomeController::FocusFlowMessage focus = home->takeFlow();
    ASSERT_TRUE(focus);
    EXPECT_FALSE(home->flowOpen());
    start(focus(QStringLiteral("m1")));
    // One and not two: the callback of the first toggleFlow was dropped when the file replaced the
    // chart, without being called.
    EXPECT_EQ(focused, 1);
    // The chart is closed here, so the first call opens it and the second closes it again.
    home->toggleFlow([](QString) -> QCoro::Task<void> { co_return; });
    home->toggleFlow([](QString) -> QCoro::Task<void> { co_return; });
    EXPECT_FALSE(home->flowOpen());
}

TEST_F(HomeControllerTest, AnotherComputerClosesEverything) {
    auto home = make();
    home->open(conversation("c1"), false);
    home->showDetails(Json{{"botId", "b1"}});
    // The choice ends in a task, which the flush below completes before the new computer is
    // checked.
    home->chooseNode(QStringLiteral("n2"));
    VirtualClock::flush();
    EXPECT_FALSE(home->conversationId());
    EXPECT_FALSE(home->details());
    EXPECT_EQ(fakes.session.selected, std::vector<QString>{QStringLiteral("n2")});
    EXPECT_EQ(home->nodeId(), QStringLiteral("n2"));
    EXPECT_EQ(home->currentNode()->name, QStringLiteral("Lab"));
    EXPECT_TRUE(home->updateCommand().isEmpty()) << "the computer is not online";
}

TEST_F(HomeControllerTest, TheBarsReadTheAccountAndTheLink) {
    auto home = make();
    // The name is the part of the account's e-mail before the @.
    EXPECT_EQ(home->accountName(), QStringLiteral("ada"));
    EXPECT_TRUE(home->online());
    EXPECT_EQ(home->updateCommand(), QStringLiteral("hermes update"));
    // With the link down the computer counts as offline and its update command is hidden, although
    // the account record still lists "n1" as online.
    fakes.session.ready = false;
    EXPECT_FALSE(home->online());
    EXPECT_TRUE(home->updateCommand().isEmpty());

    // The keyring notice shows only while there is no error to show.
    fakes.session.notStored = true;
    EXPECT_TRUE(home->keyringNotice());
    QSignalSpy changed(home.get(), &HomeController::changed);
    fakes.errors.set(QStringLiteral("Unable to connect"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(home->keyringNotice());
}

TEST_F(HomeControllerTest, ANotificationOpensOnlyAKnownComputersConversation) {
    auto home = make();
    struct Case {
        const char* name;
        Json payload;
        bool found;
        // A running total, since the cases share one session fake. An unknown computer selects
        // nothing (0); the other two each add one (1, then 2), even though "n1" is already
        // selected.
        size_t selections;
    };
    const Case cases[] = {
        {"unknown computer", Json{{"nodeId", "n9"}, {"conversationId", "c1"}}, false, 0},
        {"unknown conversation", Json{{"nodeId", "n1"}, {"conversationId", "c9"}}, false, 1},
        {"known", Json{{"nodeId", "n1"}, {"conversationId", "c2"}}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.session.pending = c.payload;
        const auto outcome = start(home->destination(c.payload));
        VirtualClock::flush();
        ASSERT_TRUE(outcome->done);
        // Two optionals are nested: the outer one says that the task returned, the inner one
        // whether it found a conversation. Both outer checks are assertions because the lines
        // below dereference the result.
        ASSERT_TRUE(outcome->value);
        EXPECT_EQ(outcome->value->has_value(), c.found);
        if (c.found) EXPECT_EQ((*outcome->value)->conversationId(), QStringLiteral("c2"));
        EXPECT_EQ(fakes.session.selected.size(), c.selections);
        EXPECT_FALSE(fakes.session.pending) << "the pending notification is taken";
    }
}

// The notification's computer synchronises before its conversation is looked up; a computer the
// user chose meanwhile is where they went, and its list is not the one asked for, even where it
// holds a conversation of the same id.
TEST_F(HomeControllerTest, ANotificationOpensNothingOnceAnotherComputerIsChosenWhileItsOwnSynchronises) {
    // Gives "n2" a "c1" of its own, held by bot "b2" and not "b1", so that the bot's id tells
    // whose "c1" was opened.
    fakes.nodes.nodeData(QStringLiteral("n2"))
        ->snapshot(Json{{"bots", Json::array({Json{{"botId", "b2"}, {"displayName", "Leo"}, {"archived", false}}})},
                        {"groups", Json::array()},
                        {"conversations", Json::array({Json{{"conversationId", "c1"}, {"kind", "dm"}, {"botId", "b2"}}})},
                        {"latest", Json::array()},
                        {"headSeq", 1}});
    struct Case {
        const char* name;
        std::optional<QString> chosenMeanwhile;
        std::optional<QString> botOpened;
    };
    const Case cases[] = {
        {"left alone", std::nullopt, QStringLiteral("b2")},
        {"another computer chosen", QStringLiteral("n1"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case ends on "n2"; each case has to start from "n1" for the notification to
        // change the computer.
        fakes.nodes.select(QStringLiteral("n1"));
        auto home = make();
        fakes.session.holdSelections = true;
        fakes.session.selectionsHeld.clear();
        const auto outcome = start(home->destination(Json{{"nodeId", "n2"}, {"conversationId", "c1"}}));
        VirtualClock::flush();
        ASSERT_EQ(fakes.session.selectionsHeld.size(), 1u);
        // The selection moves at once, while its synchronisation is still held.
        EXPECT_EQ(home->nodeId(), QStringLiteral("n2"));
        // Only the notification's selection is to stay held; the user's choice below must go
        // through before it completes.
        fakes.session.holdSelections = false;
        if (c.chosenMeanwhile) home->chooseNode(*c.chosenMeanwhile);
        VirtualClock::flush();
        // The notification's selection finishes last, after any choice of the user, and
        // destination() must then notice that "n2" is no longer selected.
        fakes.session.selectionsHeld[0].complete(Done{});
        VirtualClock::flush();
        ASSERT_TRUE(outcome->done);
        ASSERT_TRUE(outcome->value);
        EXPECT_EQ(outcome->value->has_value(), c.botOpened.has_value());
        if (*outcome->value) EXPECT_EQ((*outcome->value)->botId(), c.botOpened);
    }
}

TEST_F(HomeControllerTest, TheSidebarMarksUnreadAndTheOpenConversation) {
    fakes.reads.baseline(QStringLiteral("n1"), 0);
    // With the baseline at 0, number 2 in "c2" is unread, while "c1" has received nothing: one
    // unread row of two.
    fakes.reads.received(QStringLiteral("n1"), QStringLiteral("c2"), 2);
    auto home = make();
    home->open(conversation("c1"), false);
    const SidebarContent wide = home->sidebarContent(true);
    EXPECT_EQ(wide.selectedId, QStringLiteral("c1"));
    EXPECT_FALSE(wide.noComputer);
    // The rows are conversations, not bots: Mia alone has two.
    ASSERT_EQ(wide.sections.bots.size(), 2u);
    int unread = 0;
    for (const SidebarRow& row : wide.sections.bots) unread += row.unread ? 1 : 0;
    EXPECT_EQ(unread, 1);
    // With false no row is marked, though "c1" is still open in the controller.
    EXPECT_TRUE(home->sidebarContent(false).selectedId.isEmpty());

    QSignalSpy list(home.get(), &HomeController::listChanged);
    fakes.reads.viewed(QStringLiteral("n1"), QStringLiteral("c2"), 2);
    EXPECT_EQ(list.count(), 1);
    home->toggleCollapsed(QStringLiteral("groups"));
    EXPECT_TRUE(home->sidebarContent(true).collapsed.contains(QStringLiteral("groups")));
}

TEST_F(HomeControllerTest, TheSidebarWidthFollowsTheDragAndIsStoredAtItsEnd) {
    auto home = make();
    EXPECT_EQ(home->sidebarWidth(1200), HomeController::kDefaultSidebar);
    // The arguments are the distance dragged, the window's width and the sidebar's width when the
    // drag began: 280 + 100 = 380.
    home->drag(100, 1200, home->sidebarWidth(1200));
    EXPECT_EQ(home->sidebarWidth(1200), 380);
    // 380 + 1000 = 1380 is held at the maximum.
    home->drag(1000, 1200, 380);
    EXPECT_EQ(home->sidebarWidth(1200), HomeController::kMaxSidebar);
    const auto end = start(home->endDrag());
    VirtualClock::flush();
    ASSERT_TRUE(end->done);
    EXPECT_EQ(fakes.preferences.sidebarWidth(), double(HomeController::kMaxSidebar));
    // The stored maximum is too wide for a window of 700, so the width shown is cut to fit, here
    // 40 above the minimum.
    EXPECT_EQ(home->sidebarWidth(700), HomeController::kMinSidebar + 40);
}

} // namespace
} // namespace vudozor
