#include "app/features/settings/bot_details_controller.h"
#include "tests/app/features/page_service_fakes.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// Bot details over fakes: "n1" (selected) holds Mia ("b1") and the archived Old ("b2"); "n2" is
// another computer.
class BotDetailsControllerTest : public ::testing::Test {
protected:
    void snapshot(const std::shared_ptr<NodeData>& node, Json bots) {
        node->snapshot(Json{{"bots", std::move(bots)},
                            {"groups", Json::array()},
                            {"conversations", Json::array()},
                            {"latest", Json::array()},
                            {"headSeq", 4}});
        // As synchronisation does: the fold first, then one signal.
        node->notifySnapshot();
    }
    // The details of a bot of `node`, as their opener names it.
    std::unique_ptr<BotDetailsController> make(Json bot, const QString& node = QStringLiteral("n1")) {
        return std::make_unique<BotDetailsController>(BotDetailsServices{fakes.nodes, fakes.session, fakes.relay, node},
                                                      std::move(bot));
    }
    static Json mia(const char* name = "Mia") {
        return Json{{"botId", "b1"}, {"displayName", name}, {"archived", false}};
    }

    VirtualClock clock;
    test::PageServiceFakes fakes{clock};
};

TEST_F(BotDetailsControllerTest, WhetherTheBotIsGoneFollowsItsComputerAndRecord) {
    struct Case {
        const char* name;
        Json record;
        // The computer's bots; null: nothing is known of the computer yet.
        Json bots;
        bool gone;
    };
    const Json old = Json{{"botId", "b2"}, {"displayName", "Old"}, {"archived", true}};
    const std::vector<Case> cases = {
        {"listed and live", mia(), Json::array({mia(), old}), false},
        {"archived on its computer", old, Json::array({mia(), old}), true},
        {"not on its computer", Json{{"botId", "b9"}, {"displayName", "Nobody"}}, Json::array({mia()}), true},
        {"no bot id", Json{{"displayName", "Nameless"}}, Json::array({mia()}), true},
        {"before the first snapshot the record stands", mia(), Json(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes.nodes.clear();
        fakes.nodes.select(QStringLiteral("n1"));
        if (!c.bots.is_null()) snapshot(fakes.node(), c.bots);
        const auto details = make(c.record);
        EXPECT_EQ(details->gone(), c.gone);
        EXPECT_EQ(details->bot(), c.record);
    }
    // Opened for no computer: nothing to follow.
    EXPECT_TRUE(make(mia(), QString())->gone());
}

// The details are of the computer their opener named, whichever is selected later (the local
// setup selects its own when it finishes): its record as last synchronised, never another
// computer's bot of the same id.
TEST_F(BotDetailsControllerTest, TheRecordFollowsItsComputerWhicheverIsSelected) {
    snapshot(fakes.node(), Json::array({mia()}));
    const auto details = make(Json{{"botId", "b1"}, {"displayName", "Mia"}});
    EXPECT_EQ(details->nodeId(), QStringLiteral("n1"));
    QSignalSpy changed(details.get(), &BotDetailsController::changed);

    // A rename on the computer reaches the details.
    snapshot(fakes.node(), Json::array({mia("Mia Two")}));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(details->bot()["displayName"], "Mia Two");
    EXPECT_FALSE(details->gone());

    // Another computer chosen, whose "b1" is someone else: the details stay with n1's Mia, and
    // follow her there.
    fakes.nodes.select(QStringLiteral("n2"));
    snapshot(fakes.nodes.nodeData(QStringLiteral("n2")), Json::array({Json{{"botId", "b1"}, {"displayName", "Leo"}}}));
    EXPECT_FALSE(details->gone());
    EXPECT_EQ(details->nodeId(), QStringLiteral("n1"));
    EXPECT_EQ(details->bot()["displayName"], "Mia Two");
    snapshot(fakes.nodes.nodeData(QStringLiteral("n1")), Json::array({mia("Mia Again")}));
    EXPECT_EQ(details->bot()["displayName"], "Mia Again");
    const auto routines = test::start(details->loadRoutines());
    ASSERT_EQ(fakes.relay.of(QStringLiteral("routines.list")).size(), 1u);
    EXPECT_EQ(fakes.relay.of(QStringLiteral("routines.list"))[0]->nodeId, QStringLiteral("n1"));
    fakes.nodes.select(QStringLiteral("n1"));
    EXPECT_FALSE(details->gone());

    // Archived, then back.
    Json archived = mia("Mia Again");
    archived["archived"] = true;
    snapshot(fakes.node(), Json::array({archived}));
    EXPECT_TRUE(details->gone());
    EXPECT_EQ(details->bot()["displayName"], "Mia Again");
    snapshot(fakes.node(), Json::array({mia("Mia Three")}));
    EXPECT_FALSE(details->gone());
    EXPECT_EQ(details->bot()["displayName"], "Mia Three");

    // A change of account re-reads as well (a sign-out that cleared the computers).
    const int before = changed.count();
    fakes.session.accountChanged().raise();
    EXPECT_EQ(changed.count(), before + 1);
}

} // namespace
} // namespace vudozor
