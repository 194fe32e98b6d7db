/*
 * Drives a chat controller without widgets and checks how it derives the current turn, stores the
 * scroll distance, raises the read position and pages back to an earlier reading place. The
 * services are fakes on a virtual clock, so delays pass only when a test advances it. A test makes
 * a controller first, then puts messages into the node's list and calls refresh() or restore().
 * What must outlive a controller, such as the reading place and the stored scroll, stays in the
 * fakes, where the next controller finds it.
 */
#include "app/features/chat/chat_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

#include <string>

namespace vudozor {
namespace {

using test::start;
using test::VirtualClock;

// The id follows from the seq, so message(6, ...) is "m6". A bot's message carries the author id
// "b1", and a user's has no author id.
Json message(int seq, bool user, const std::string& text) {
    return Json{{"messageId", "m" + std::to_string(seq)},
                {"conversationId", "c1"},
                {"kind", "text"},
                {"status", "done"},
                {"createdAt", "2026-03-01T10:00:00Z"},
                {"seq", seq},
                {"author", user ? Json{{"type", "user"}} : Json{{"type", "bot"}, {"id", "b1"}}},
                {"content", Json{{"text", text}}}};
}

// A chat controller over fakes: node "n1" holds the bot Mia and the conversation "c1" with her.
class ChatControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakes.node()->snapshot(
            Json{{"bots", Json::array({Json{{"botId", "b1"}, {"displayName", "Mia"}, {"archived", false}}})},
                 {"groups", Json::array()},
                 {"conversations", Json::array({Json{{"conversationId", "c1"}, {"kind", "dm"}, {"botId", "b1"}}})},
                 {"latest", Json::array()},
                 {"headSeq", 10}});
    }
    // Runs what is still queued while the fakes it may refer to exist; members are destroyed only
    // after TearDown.
    void TearDown() override { VirtualClock::flush(); }

    std::unique_ptr<ChatController> make(bool active = true) {
        // The selected node is read at this moment, so a test that wants another node selected
        // behind the controller's back does so after make().
        return std::make_unique<ChatController>(
            ChatServices{fakes.nodes, fakes.drafts, fakes.relay, fakes.session, fakes.reads, fakes.preferences, clock},
            fakes.nodes.selectedId(), QStringLiteral("c1"), active);
    }
    // Puts these messages into the held list (the controller retains it).
    void hold(const std::vector<Json>& messages) {
        std::vector<ChatMessage> list;
        for (const Json& m : messages) list.push_back(ChatMessage::fromJson(m));
        // Replaces the whole list, so callers pass the older messages again. A controller has to
        // exist first: with none retaining the list, messages() is null, as the last test checks.
        fakes.node()->messages(QStringLiteral("c1"))->assign(std::move(list));
    }
    std::optional<double> restore(ChatController& controller) {
        const auto outcome = start(controller.restore());
        VirtualClock::flush();
        EXPECT_TRUE(outcome->done);
        // Two optionals are unwrapped here: the outer one tells whether the task gave a result,
        // the inner one whether there was a distance to restore.
        return outcome->value ? *outcome->value : std::nullopt;
    }

    // Declared before the fakes because they are built on it and must be destroyed first.
    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
};

TEST_F(ChatControllerTest, TheTurnTheQuestionAndTheNewMessageBelow) {
    auto controller = make();
    hold({message(1, true, "> quoted\nWhat is   the\nplan?"), message(2, false, "This.")});
    controller->refresh();
    ASSERT_NE(controller->presentation(), nullptr);
    EXPECT_FALSE(controller->archived());
    EXPECT_EQ(controller->since(), 3);
    // The quoted line is dropped and each run of spaces or line breaks becomes one space, so ">
    // quoted\nWhat is   the\nplan?" is asked as "What is the plan?".
    EXPECT_EQ(controller->asked(), QStringLiteral("What is the plan?"));
    ASSERT_NE(controller->conversationBot(), nullptr);
    EXPECT_EQ(controller->conversationBot()->displayName(), QStringLiteral("Mia"));

    // Away from the latest end, a newer message shows the dot; back at the end it goes.
    EXPECT_FALSE(controller->scrolled(ChatController::kLatestSlack));
    // The slack itself still counts as the end; one pixel more is away. The result tells whether
    // something changed, not whether the view is away: it is also true below, when scrolled(0)
    // brings the view back.
    EXPECT_TRUE(controller->scrolled(ChatController::kLatestSlack + 1));
    EXPECT_TRUE(controller->away());
    hold({message(1, true, "What is the plan?"), message(2, false, "This."), message(3, false, "And that.")});
    controller->refresh();
    EXPECT_TRUE(controller->newBelow());
    // The mark was set to 3 while seqs 1 and 2 were held. The arrival of seq 3 does not push it on
    // to 4, so the new message lies at the mark and not before it.
    EXPECT_EQ(controller->since(), 3);
    EXPECT_TRUE(controller->scrolled(0));
    EXPECT_FALSE(controller->newBelow());
}

TEST_F(ChatControllerTest, AnArchivedOrMissingBotShowsNoConversation) {
    auto controller = make();
    Json bots = Json::array({Json{{"botId", "b1"}, {"displayName", "Mia"}, {"archived", true}}});
    fakes.node()->snapshot(
        Json{{"bots", bots},
             {"groups", Json::array()},
             {"conversations", Json::array({Json{{"conversationId", "c1"}, {"kind", "dm"}, {"botId", "b1"}}})},
             {"latest", Json::array()},
             {"headSeq", 11}});
    controller->refresh();
    EXPECT_TRUE(controller->archived());
    fakes.node()->snapshot(Json{{"bots", Json::array()},
                                {"groups", Json::array()},
                                {"conversations", Json::array()},
                                {"latest", Json::array()},
                                {"headSeq", 12}});
    controller->refresh();
    EXPECT_EQ(controller->presentation(), nullptr);
}

TEST_F(ChatControllerTest, TheScrollIsWrittenOnceItRests) {
    auto controller = make();
    // Before restore() has run, a scroll is not stored even after twice the delay, so a page still
    // being set up cannot overwrite the distance it is about to read.
    controller->scrolled(300);
    clock.advance(ChatController::kScrollWriteDelayMs * 2);
    EXPECT_TRUE(json::at(fakes.drafts.workspace(), "scroll:n1:c1").is_null()) << "nothing before the restore";

    EXPECT_EQ(restore(*controller), std::nullopt);
    // Every scroll starts the delay again. Each of the three is followed by one millisecond less
    // than the delay, so nothing is written until the last advance(1), and then only 250.
    for (double distance : {100.0, 200.0, 250.0}) {
        controller->scrolled(distance);
        clock.advance(ChatController::kScrollWriteDelayMs - 1);
    }
    EXPECT_TRUE(json::at(fakes.drafts.workspace(), "scroll:n1:c1").is_null());
    clock.advance(1);
    EXPECT_EQ(json::at(fakes.drafts.workspace(), "scroll:n1:c1"), Json(250.0));
    EXPECT_EQ(fakes.session.saves, 1);

    // The next page of the conversation comes back to it.
    controller.reset();
    // The new controller shares only the fakes with the first one, so the 250 comes from what was
    // left in them.
    EXPECT_EQ(restore(*make()), 250.0);
}

TEST_F(ChatControllerTest, TheReadPositionRisesOnlyWhenTheUserSeesTheLatestEnd) {
    fakes.session.incoming[QStringLiteral("c1")] = 7;
    struct Case {
        const char* name;
        std::function<void(ChatController&)> arrange;
        bool inFront;
        bool viewed;
    };
    // The first case meets all conditions; each of the others breaks one, and that alone must keep
    // the conversation unread.
    const Case cases[] = {
        {"in front", [](ChatController&) {}, true, true},
        {"window not in front", [](ChatController&) {}, false, false},
        {"away", [](ChatController& c) { c.scrolled(500); }, true, false},
        {"link not kept", [this](ChatController&) { fakes.session.autoReconnect = false; }, true, false},
        {"another conversation active", [this](ChatController&) { fakes.session.active = QStringLiteral("c2"); }, true,
         false},
        {"another node selected", [this](ChatController&) { fakes.nodes.select(QStringLiteral("n2")); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.nodes.select(QStringLiteral("n1"));
        fakes.session.autoReconnect = true;
        // A scope of its own for each case keeps a position raised in one case from making the
        // next look read. The baseline 0 and the received seq 7 leave c1 unread at the start.
        fakes.reads.load(QStringLiteral("scope-") + QString::fromLatin1(c.name));
        fakes.reads.baseline(QStringLiteral("n1"), 0);
        fakes.reads.received(QStringLiteral("n1"), QStringLiteral("c1"), 7);
        auto controller = make();
        // Making an active controller claims c1 again, which also undoes the "c2" left by an
        // earlier case. That is why arrange() runs after make().
        EXPECT_EQ(fakes.session.active, QStringLiteral("c1"));
        c.arrange(*controller);
        controller->markViewed(c.inFront);
        EXPECT_EQ(fakes.reads.unread(QStringLiteral("n1"), QStringLiteral("c1"), 7), !c.viewed);
    }
    // A page that is not the active one never raises it.
    fakes.nodes.select(QStringLiteral("n1"));
    fakes.session.autoReconnect = true;
    fakes.reads.load(QStringLiteral("inactive"));
    fakes.reads.baseline(QStringLiteral("n1"), 0);
    fakes.reads.received(QStringLiteral("n1"), QStringLiteral("c1"), 7);
    auto inactive = make(false);
    EXPECT_EQ(fakes.session.active, std::nullopt);
    inactive->markViewed(true);
    EXPECT_TRUE(fakes.reads.unread(QStringLiteral("n1"), QStringLiteral("c1"), 7));
}

TEST_F(ChatControllerTest, TheRestorePagesBackToTheReadingPlaceAndStops) {
    // The values are the offset 420, the oldest seq 3 that was held, and the turn mark 5. The walk
    // has to reach seq 3 before the offset means the same place again.
    fakes.node()->setReadingPlace(QStringLiteral("c1"), ReadingPlace{420, 3, 5});
    auto controller = make();
    // Every earlier page adds the message before the oldest; the one at seq 3 ends the walk.
    fakes.relay.onLoad = [this](const test::FakeRelayCalls::Load& load) {
        if (!load.before) {
            hold({message(6, true, "Q"), message(7, false, "A")});
            return;
        }
        std::vector<Json> list{message(int(*load.before) - 1, false, "earlier")};
        // hold() replaces the list, so the messages already held are added again behind the
        // earlier one to keep the order by seq.
        for (const ChatMessage& held : fakes.node()->messages(QStringLiteral("c1"))->items())
            list.push_back(message(int(held.seq), held.author.type == QLatin1String("user"), "x"));
        hold(list);
    };
    // The first load brings 6 and 7. The next three ask before 6, 5 and 4 and add 5, 4 and 3,
    // which makes four loads.
    EXPECT_EQ(restore(*controller), 420.0);
    ASSERT_EQ(fakes.relay.loads.size(), 4u);
    EXPECT_EQ(fakes.relay.loads[1].before, 6);
    EXPECT_EQ(fakes.relay.loads[3].before, 4);
    EXPECT_EQ(controller->since(), 5);
    EXPECT_TRUE(controller->restored());

    // A node that gives nothing older ends the walk at once.
    controller.reset();
    fakes.relay.loads.clear();
    fakes.node()->setReadingPlace(QStringLiteral("c1"), ReadingPlace{10, 1, 5});
    fakes.relay.onLoad = {};
    auto stuck = make();
    // The oldest held seq is 6 and the place wants 1. The first load and one for earlier messages
    // leave 6 the oldest, so a third would ask the same again.
    hold({message(6, true, "Q")});
    restore(*stuck);
    EXPECT_EQ(fakes.relay.loads.size(), 2u);
}

TEST_F(ChatControllerTest, LeavingAwayKeepsTheReadingPlace) {
    {
        auto controller = make();
        hold({message(1, true, "Q"), message(2, false, "A")});
        controller->refresh();
        // The end of this block destroys the controller while it is away from the end, and that is
        // when the reading place is handed to the node.
        controller->scrolled(300);
    }
    const std::optional<ReadingPlace> place = fakes.node()->readingPlace(QStringLiteral("c1"));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->offset, 300);
    EXPECT_EQ(place->oldestSeq, 1);
    EXPECT_EQ(place->since, 3);
    // Nothing retains the messages any more.
    EXPECT_EQ(fakes.node()->messages(QStringLiteral("c1")), nullptr);
    {
        auto controller = make();
        // Leaving at the latest end removes the place kept before, so the next opening starts at
        // the end.
        controller->scrolled(0);
    }
    EXPECT_FALSE(fakes.node()->readingPlace(QStringLiteral("c1")));
}

} // namespace
} // namespace vudozor
