// Node synchronisation on its own, over a small fake of what it needs of the client: a node whose
// log holds one bot per seq, answering sync calls at once or when the test releases them.
#include "app/data/node_synchronizer.h"

#include "app/data/errors.h"
#include "app/data/node_data.h"
#include "app/data/one_shot.h"
#include "app/data/preferences_store.h"
#include "app/data/read_positions.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>

using namespace vudozor;
using namespace vudozor::test;

namespace {

Json botEvent(int64_t seq) {
    Json payload = Json::object();
    payload["kind"] = "bot.upserted";
    payload["seq"] = seq;
    payload["data"] = Json::object({{"botId", QStringLiteral("b%1").arg(seq).toStdString()}});
    return payload;
}

Json envelopeOf(const char* type, Json payload) {
    Json envelope = Json::object();
    envelope["type"] = type;
    envelope["payload"] = std::move(payload);
    return envelope;
}

class FakeSyncEnvironment final : public SynchronizationEnvironment {
public:
    explicit FakeSyncEnvironment(Clock& clock) : clock_(clock) {}

    Clock& clock() const override { return clock_; }
    bool active() const override { return true; }
    bool listed(const QString& nodeId) const override { return listedIds.contains(nodeId); }
    QStringList listedNodes() const override { return QStringList(listedIds.begin(), listedIds.end()); }
    std::shared_ptr<NodeData> findNode(const QString& nodeId) const override { return nodes.value(nodeId); }
    std::shared_ptr<NodeData> nodeData(const QString& nodeId) override {
        auto& node = nodes[nodeId];
        if (!node) {
            node = std::make_shared<NodeData>();
            node->setOnline(true);
        }
        return node;
    }
    QCoro::Task<Json> call(QString method, Json params, QString nodeId) override {
        calls.push_back(method);
        callNodes.push_back(nodeId);
        if (!holdCalls) co_return answer(method, params);
        OneShot<Json> waiter;
        held.push_back({method, params, waiter});
        co_return co_await waiter;
    }
    void saveContent(const QString&, std::optional<QString>) override { ++saves; }
    QCoro::Task<void> caughtUp(QString) override { co_return; }
    void refreshAccount() override { ++accountAsks; }
    void reportFailure(std::exception_ptr error) override { failures << errorText(error); }
    void clearError() override {}

    // The node's log: seqs 1..head, except those never logged.
    Json answer(const QString& method, const Json& params) const {
        if (method == QLatin1String("sync.snapshot")) {
            Json bots = Json::array();
            for (int64_t seq = 1; seq <= head; ++seq)
                if (!unlogged.count(seq)) bots.push_back(botEvent(seq)["data"]);
            return Json::object({{"headSeq", head}, {"bots", bots}});
        }
        if (method == QLatin1String("sync.since")) {
            Json events = Json::array();
            for (int64_t seq = json::at(params, "seq").get<int64_t>() + 1; seq <= head; ++seq)
                if (!unlogged.count(seq)) events.push_back(botEvent(seq));
            return Json::object({{"events", events}});
        }
        return Json::object({{"messages", Json::array()}});
    }
    // Answers (or fails) the oldest held call with the log as it stands now.
    void release(std::exception_ptr failure = nullptr) {
        ASSERT_FALSE(held.empty());
        Held call = held.front();
        held.pop_front();
        if (failure) {
            call.waiter.fail(failure);
        } else {
            call.waiter.complete(answer(call.method, call.params));
        }
        VirtualClock::flush();
    }

    struct Held {
        QString method;
        Json params;
        OneShot<Json> waiter;
    };
    QSet<QString> listedIds = {QStringLiteral("n1")};
    QHash<QString, std::shared_ptr<NodeData>> nodes;
    int64_t head = 0;
    std::set<int64_t> unlogged;
    bool holdCalls = false;
    std::deque<Held> held;
    QStringList calls;
    QStringList callNodes;
    QStringList failures;
    int saves = 0;
    int accountAsks = 0;

private:
    Clock& clock_;
};

// A synchronizer over the fake whose node n1 has been read once, up to seq 5.
struct SyncFixture {
    VirtualClock clock;
    MemoryPreferencesStore preferences;
    ReadPositions readPositions{preferences};
    FakeSyncEnvironment env{clock};
    NodeSynchronizer sync{env, readPositions};
    const QString n1 = QStringLiteral("n1");

    SyncFixture() {
        env.head = 5;
        runTask(sync.synchronize(n1));
        env.calls.clear();
        env.saves = 0;
    }
    NodeData& node() { return *env.findNode(n1); }
    void receive(const Json& payload, const QString& nodeId = QStringLiteral("n1")) {
        sync.receive(QStringLiteral("event"), envelopeOf("event", payload), payload, nodeId);
    }
    // The node logs up to seq and the client hears only the events named.
    void hear(int64_t seq) {
        env.head = std::max(env.head, seq);
        receive(botEvent(seq));
        VirtualClock::flush();
    }
};

} // namespace

TEST(NodeSynchronizerParts, TheFirstCatchUpReadsASnapshotAndLaterOnesAskFromTheCursor) {
    SyncFixture f;
    EXPECT_EQ(f.node().headSeq(), 5);
    EXPECT_FALSE(f.sync.stale(f.n1));
    EXPECT_EQ(f.sync.catchUps(f.n1), 1);
    f.env.head = 8;
    runTask(f.sync.synchronize(f.n1));
    EXPECT_EQ(f.env.calls, QStringList{"sync.since"});
    EXPECT_EQ(f.node().headSeq(), 8);
    runTask(f.sync.synchronize(f.n1, true));
    EXPECT_EQ(f.env.calls, (QStringList{"sync.since", "sync.snapshot"}));
    EXPECT_EQ(f.sync.catchUps(f.n1), 3);
    EXPECT_EQ(f.node().bots().size(), 8u);
}

TEST(NodeSynchronizerParts, EventsAfterAGapWaitForOneCatchUp) {
    const struct {
        const char* label;
        // Seqs the node never logs, and the events the client hears, in order.
        std::set<int64_t> unlogged;
        std::vector<int64_t> heard;
        int64_t head;
        int catchUps;
    } cases[] = {
        {"in order", {}, {6, 7, 8}, 8, 0},
        {"one skipped, sent late", {}, {7, 6}, 7, 1},
        {"one the node never fills", {6}, {7}, 7, 1},
        {"duplicates change nothing", {}, {6, 6, 5}, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SyncFixture f;
        f.env.unlogged = c.unlogged;
        for (const int64_t seq : c.heard) f.hear(seq);
        VirtualClock::flush();
        EXPECT_EQ(f.node().headSeq(), c.head);
        EXPECT_EQ(f.sync.catchUps(f.n1) - 1, c.catchUps);
        EXPECT_EQ(f.sync.heldEnvelopes(f.n1), 0u);
        EXPECT_FALSE(f.sync.syncing(f.n1));
        EXPECT_EQ(int(f.env.calls.count(QStringLiteral("sync.snapshot"))), 0);
    }
}

TEST(NodeSynchronizerParts, AFarAheadEventDuringACatchUpIsHeldAndTheNodeIsReadWholeOnce) {
    SyncFixture f;
    f.env.holdCalls = true;
    f.env.head = 7;
    auto running = start(f.sync.synchronize(f.n1));
    ASSERT_EQ(f.env.held.size(), 1u);
    // While the node is asked, a seq absurdly far ahead and a real one arrive.
    f.receive(botEvent(5 + 10'000'000));
    f.receive(botEvent(7));
    EXPECT_EQ(f.sync.heldEnvelopes(f.n1), 2u);
    f.env.release();
    ASSERT_TRUE(running->done);
    // The real one folded; the far one was not dropped in silence: the node is read whole.
    EXPECT_EQ(f.node().headSeq(), 7);
    ASSERT_EQ(f.env.held.size(), 1u);
    EXPECT_EQ(f.env.held.front().method, QStringLiteral("sync.snapshot"));
    f.env.release();
    EXPECT_EQ(f.node().headSeq(), 7);
    EXPECT_EQ(f.env.calls, (QStringList{"sync.since", "sync.snapshot"}));
    EXPECT_FALSE(f.sync.stale(f.n1));
    // And the node is heard again afterwards.
    f.env.holdCalls = false;
    f.hear(8);
    EXPECT_EQ(f.node().headSeq(), 8);
}

TEST(NodeSynchronizerParts, AStaleNodeFoldsLiveItemsAndItsEventsWaitForOneCatchUp) {
    // Offline, nothing is asked: the catch-up when the node returns brings what it missed.
    SyncFixture f;
    f.sync.markAllStale();
    EXPECT_TRUE(f.sync.stale(f.n1));
    f.node().setOnline(false);
    f.hear(6);
    const Json live = Json::parse(R"({"kind":"activity","conversationId":"c1","state":"thinking"})");
    f.sync.receive(QStringLiteral("live"), envelopeOf("live", live), live, f.n1);
    EXPECT_EQ(f.node().headSeq(), 5);
    EXPECT_EQ(f.node().activities().size(), 1u);
    EXPECT_TRUE(f.env.calls.isEmpty());
    f.node().setOnline(true);
    runTask(f.sync.synchronize(f.n1));
    EXPECT_EQ(f.node().headSeq(), 6);
    EXPECT_FALSE(f.sync.stale(f.n1));

    // Online (a computer that is not selected, after the link came back): its event waits for
    // one catch-up, asked at once, and folds on top of the answer with what it missed.
    f.env.calls.clear();
    f.sync.markAllStale();
    f.env.head = 8;
    f.hear(9);
    EXPECT_EQ(f.env.calls, QStringList{QStringLiteral("sync.since")});
    EXPECT_EQ(f.node().headSeq(), 9);
    EXPECT_FALSE(f.sync.stale(f.n1));
    f.hear(10);
    EXPECT_EQ(f.env.calls.size(), 1);
    EXPECT_EQ(f.node().headSeq(), 10);
}

TEST(NodeSynchronizerParts, EveryListedNodeIsCaughtUpOnceAtMostFourAtATime) {
    SyncFixture f;
    f.env.listedIds = {QStringLiteral("n1"), QStringLiteral("n2"), QStringLiteral("n3"), QStringLiteral("n4"),
                       QStringLiteral("n5"), QStringLiteral("n6"), QStringLiteral("off")};
    for (const auto& id : f.env.listedIds) f.env.nodeData(id);
    f.env.findNode(QStringLiteral("off"))->setOnline(false);
    f.env.calls.clear();
    f.env.callNodes.clear();
    f.env.holdCalls = true;
    f.sync.markAllStale();
    f.sync.catchUpListed();
    VirtualClock::flush();
    EXPECT_EQ(f.env.held.size(), size_t(NodeSynchronizer::kMaxConcurrentCatchUps));
    // Asked again meanwhile: nothing more.
    f.sync.catchUpListed();
    VirtualClock::flush();
    EXPECT_EQ(f.env.held.size(), size_t(NodeSynchronizer::kMaxConcurrentCatchUps));
    while (!f.env.held.empty()) f.env.release();
    QStringList asked = f.env.callNodes;
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"n1", "n2", "n3", "n4", "n5", "n6"}));
    for (const auto& id : {"n1", "n2", "n3", "n4", "n5", "n6"})
        EXPECT_FALSE(f.sync.stale(QString::fromLatin1(id))) << id;
    // Nothing is stale any more: asking again costs nothing.
    f.sync.catchUpListed();
    VirtualClock::flush();
    EXPECT_TRUE(f.env.held.empty());
}

TEST(NodeSynchronizerParts, AFailedCatchUpIsReportedAndDropsWhatItHeld) {
    SyncFixture f;
    f.env.holdCalls = true;
    auto running = start(f.sync.synchronize(f.n1));
    f.env.head = 7;
    f.receive(botEvent(7));
    EXPECT_EQ(f.sync.heldEnvelopes(f.n1), 1u);
    f.env.release(std::make_exception_ptr(RelayError(QStringLiteral("Log unreadable"), QStringLiteral("internal"))));
    ASSERT_TRUE(running->done);
    EXPECT_EQ(f.env.failures, QStringList{"Log unreadable"});
    EXPECT_EQ(f.node().headSeq(), 5);
    EXPECT_TRUE(f.sync.stale(f.n1));
    EXPECT_EQ(f.sync.heldEnvelopes(f.n1), 0u);
    EXPECT_FALSE(f.sync.syncing(f.n1));
}

TEST(NodeSynchronizerParts, ANodeMadeAgainWhileItsCatchUpRunsStartsAfresh) {
    SyncFixture f;
    f.env.holdCalls = true;
    f.env.head = 9;
    auto running = start(f.sync.synchronize(f.n1));
    // A sign-out and a new sign-in: the client holds a new NodeData for the same id.
    f.env.nodes.remove(f.n1);
    auto fresh = f.env.nodeData(f.n1);
    f.env.release();
    ASSERT_TRUE(running->done);
    EXPECT_EQ(fresh->headSeq(), 0);
    EXPECT_TRUE(f.sync.stale(f.n1));
    EXPECT_FALSE(f.sync.syncing(f.n1));
    EXPECT_EQ(f.sync.catchUps(f.n1), 0);
}

TEST(NodeSynchronizerParts, UnlistedNodesHoldNothingAndAskForTheAccountOncePerPeriod) {
    SyncFixture f;
    for (int i = 0; i < 10'000; ++i) f.receive(botEvent(i + 1), QStringLiteral("x%1").arg(i % 500));
    const Json live = Json::parse(R"({"kind":"activity","conversationId":"c1","state":"thinking"})");
    f.sync.receive(QStringLiteral("live"), envelopeOf("live", live), live, QStringLiteral("n9"));
    VirtualClock::flush();
    EXPECT_EQ(f.env.nodes.size(), 1);
    EXPECT_EQ(f.env.accountAsks, 1);
    EXPECT_EQ(f.env.saves, 0);
    EXPECT_LE(f.sync.unlistedNodes(), NodeSynchronizer::kMaxUnlistedNodes);
    // What arrived during the period asks once more at its end, not once each.
    f.clock.advance(NodeSynchronizer::kAccountAskIntervalMs);
    EXPECT_EQ(f.env.accountAsks, 2);
    f.clock.advance(10 * NodeSynchronizer::kAccountAskIntervalMs);
    EXPECT_EQ(f.env.accountAsks, 2);

    // The account lists n9 now: it is read from a snapshot. x0.. stay unknown: the answer may have
    // left before they spoke, so they are asked about once more at the period's end, then forgotten.
    f.env.listedIds.insert(QStringLiteral("n9"));
    f.env.nodeData(QStringLiteral("n9"));
    f.sync.accountApplied();
    VirtualClock::flush();
    EXPECT_EQ(f.env.calls, QStringList{"sync.snapshot"});
    EXPECT_EQ(f.env.callNodes.back(), QStringLiteral("n9"));
    EXPECT_FALSE(f.sync.stale(QStringLiteral("n9")));
    EXPECT_EQ(f.env.nodes.size(), 2);
    EXPECT_LE(f.sync.unlistedNodes(), NodeSynchronizer::kMaxUnlistedNodes);
    f.clock.advance(NodeSynchronizer::kAccountAskIntervalMs);
    EXPECT_EQ(f.env.accountAsks, 3);
    f.sync.accountApplied();
    EXPECT_EQ(f.sync.unlistedNodes(), 0);
    f.clock.advance(10 * NodeSynchronizer::kAccountAskIntervalMs);
    EXPECT_EQ(f.env.accountAsks, 3);
    EXPECT_EQ(f.env.nodes.size(), 2);
}

TEST(NodeSynchronizerParts, HeldEnvelopesPastTheirCountAreDroppedAndTheNodeIsReadWhole) {
    SyncFixture f;
    f.env.holdCalls = true;
    f.env.head = 6;
    auto running = start(f.sync.synchronize(f.n1));
    const Json live = Json::parse(R"({"kind":"activity","conversationId":"c1","state":"thinking"})");
    for (size_t i = 0; i <= NodeSynchronizer::kMaxHeldEnvelopes; ++i)
        f.sync.receive(QStringLiteral("live"), envelopeOf("live", live), live, f.n1);
    EXPECT_LT(f.sync.heldEnvelopes(f.n1), 10u);
    f.env.release();
    ASSERT_TRUE(running->done);
    ASSERT_EQ(f.env.held.size(), 1u);
    EXPECT_EQ(f.env.held.front().method, QStringLiteral("sync.snapshot"));
    f.env.release();
    EXPECT_EQ(f.node().headSeq(), 6);
    EXPECT_FALSE(f.sync.stale(f.n1));
}
