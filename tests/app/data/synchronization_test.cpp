/*
 * Runs a client against a simulated relay and its nodes to pin down how node events reach the
 * client's state. The client keeps a cursor per node, headSeq; an event that continues it folds at
 * once, while one behind a gap or arriving during a catch-up is held until sync.since or
 * sync.snapshot has answered. Tests steer this by logging events without sending them, holding a
 * call, emitting in a chosen order and releasing the call. Reconnection and debounce delays run on
 * the virtual clock, but frames and answers travel in real time, so a test advances the clock and
 * then waits. With SyncedClient, seq 10 is already folded and the next event is 11.
 */
#include "app/data/errors.h"
#include "tests/app/data/net_client_fixture.h"

#include <iostream>

using namespace vudozor;
using namespace vudozor::fake;
using namespace vudozor::test;

namespace {

using Emit = SimulatedNode::Emit;

// Ten events on the node: bots b1..b4, conversations c1..c3 and three messages.
void seedTen(SimulatedNode& sim) {
    // The order fixes the seqs that later tests count on: bots take 1 to 4, conversations 5 to 7,
    // and the messages in c1, c2 and c3 take 8, 9 and 10.
    for (int i = 1; i <= 4; ++i) sim.upsertBot(bot(QStringLiteral("b%1").arg(i)));
    sim.upsertConversation(conversation("c1"));
    sim.upsertConversation(conversation("c2"));
    sim.upsertConversation(conversation("c3"));
    sim.say(QStringLiteral("c1"), QStringLiteral("one"));
    sim.say(QStringLiteral("c2"), QStringLiteral("two"));
    sim.say(QStringLiteral("c3"), QStringLiteral("three"));
}

// The offset says where the text starts in the message built so far: offset 3 with "lo" continues
// "Hel" to "Hello".
Json liveDelta(const QString& conversationId, const QString& messageId, int offset, const QString& text) {
    Json payload = Json::object();
    payload["kind"] = "delta";
    payload["conversationId"] = conversationId.toStdString();
    payload["messageId"] = messageId.toStdString();
    payload["offset"] = offset;
    payload["text"] = text.toStdString();
    return payload;
}

// The record carries no seq; the node gives it one when the message is upserted. Its text is the
// beginning that later deltas extend.
Json streamingMessage(const char* conversationId, const char* messageId, const char* text) {
    Json m = Json::object();
    m["messageId"] = messageId;
    m["conversationId"] = conversationId;
    m["status"] = "streaming";
    m["content"] = Json::object();
    m["content"]["text"] = text;
    return m;
}

// Waits until the client has handled everything the relay sent so far: a notification sent now
// arrives after all of it, since the link keeps frames in order.
bool handedOver(NetClient& f) {
    // The handler is connected before the notification is sent, so the arrival cannot be missed.
    bool arrived = false;
    const QMetaObject::Connection watch =
        QObject::connect(f.client.get(), &VudozorClient::relayNotification, [&](const Json& item) {
            if (json::at(item, "notificationId") == "handed-over") arrived = true;
        });
    // The node id is required, because a notify envelope without one is dropped and the wait below
    // would run into its time limit.
    f.service->sendToClients(
        envelope(QStringLiteral("notify"), Json::parse(R"({"notificationId":"handed-over"})"), QStringLiteral("n1")));
    const bool ok = waitFor([&] { return arrived; });
    // The handler refers to a local variable, so it has to be disconnected before returning, also
    // when the wait failed.
    QObject::disconnect(watch);
    return ok;
}

// Choices that must be made before the client starts, which is why they go to the constructor of
// SyncedClient instead of being set by the test afterwards.
struct SyncedOptions {
    bool seed = true;
    // The client's HTTP requests are counted (NetClient::http).
    bool countHttp = false;
};

// A client that has synchronised n1 once; the fake's calls are cleared afterwards.
struct SyncedClient : NetClient {
    explicit SyncedClient(SyncedOptions options = {}) {
        if (options.seed) seedTen(*sim);
        // Has to be in place before startOnline, so that the requests of the start itself are
        // counted too.
        if (options.countHttp) http = std::make_unique<CountingHttp>();
        storeToken();
        startOnline();
        // EXPECT and not ASSERT: a fatal gtest assertion returns from the function, which a
        // constructor does not allow. If this fails, the test goes on with a client that is not
        // caught up.
        EXPECT_EQ(client->nodeRegistry().node().headSeq(), sim->headSeq());
        // Startup makes sync calls of its own. Clearing them lets the tests expect exact counts
        // and read their own first call at index 0.
        service->clearCalls();
    }
};

} // namespace

TEST(SynchronizationNet, ASecondSynchronizeWhileOneRunsSendsNothing) {
    NetClient f;
    seedTen(*f.sim);
    // With the node offline at startup no snapshot is taken, so the client is online with an empty
    // cursor and the test decides when the first synchronisation begins.
    f.sim->node().online = false;
    f.storeToken();
    VudozorClient& client = f.startOnline();
    EXPECT_EQ(f.sim->calls(QStringLiteral("sync.snapshot")), 0);
    f.sim->node().online = true;
    // The conversation is retained before the snapshot so that the client keeps its message list,
    // which is checked at the end for m12.
    client.nodeRegistry().node().retainMessages(QStringLiteral("c1"));

    f.sim->hold(QStringLiteral("sync.snapshot"));
    auto first = start(client.synchronizer().synchronize(QStringLiteral("n1")));
    auto second = start(client.synchronizer().synchronize(QStringLiteral("n1")));
    // The second run finishes while the snapshot of the first is still held, which shows that it
    // neither waits for the first nor sends a call of its own.
    ASSERT_TRUE(waitFor([&] { return second->done; }));
    ASSERT_TRUE(f.waitForCalls(QStringLiteral("sync.snapshot"), 1));

    // While the snapshot (at seq 10) is held, the node moves on and its events arrive out of
    // order, with a live delta for a message that only event 12 creates.
    f.sim->upsertBot(bot(QStringLiteral("b11")), Emit::Later);
    // Emit::Later puts an event in the node's log without sending it. The three events get seqs
    // 11, 12 and 13, and the test then sends them as 13, delta, 11, 12.
    f.sim->upsertMessage(streamingMessage("c1", "m12", "Hel"), Emit::Later);
    f.sim->upsertBot(bot(QStringLiteral("b13")), Emit::Later);
    f.sim->emitEvents({13});
    f.sim->emitLive(liveDelta(QStringLiteral("c1"), QStringLiteral("m12"), 3, QStringLiteral("lo")));
    f.sim->emitEvents({11, 12});
    // Three events and one delta. They are counted before the release, because an envelope
    // arriving after the snapshot's answer would not test holding at all.
    ASSERT_TRUE(waitFor([&] { return client.synchronizer().heldEnvelopes(QStringLiteral("n1")) == 4; }));
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 0);

    ASSERT_TRUE(f.sim->release(QStringLiteral("sync.snapshot")));
    ASSERT_TRUE(waitFor([&] { return first->done; }));
    EXPECT_EQ(f.sim->calls(QStringLiteral("sync.snapshot")), 1);
    // Nothing was lost or folded twice: the snapshot gives 10, and the held events 11, 12 and 13
    // follow in seq order although 13 came first.
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 13);
    EXPECT_EQ(idsOf(client.nodeRegistry().node().bots(), "botId"), (QStringList{"b1", "b2", "b3", "b4", "b11", "b13"}));
    const auto list = client.nodeRegistry().node().messages(QStringLiteral("c1"));
    ASSERT_TRUE(list && list->find(QStringLiteral("m12")));
    // The delta arrived before event 12, which creates m12 with "Hel". The full word shows that it
    // was kept until the message existed and then applied at offset 3.
    EXPECT_EQ(list->find(QStringLiteral("m12"))->text(), QStringLiteral("Hello"));
    EXPECT_EQ(client.synchronizer().heldEnvelopes(QStringLiteral("n1")), 0u);
    EXPECT_FALSE(client.synchronizer().syncing(QStringLiteral("n1")));
}

TEST(SynchronizationNet, ResyncRequiredLeadsToExactlyOneSnapshotAndKeepsTheBaseline) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    // The read mark stands at the head of the first synchronisation. It is kept here to compare
    // after the snapshot.
    const auto baseline = client.readPositions().mark(QStringLiteral("n1"));
    ASSERT_EQ(baseline, 10);
    f.sim->upsertBot(bot(QStringLiteral("b5")), Emit::Later);
    // With everything up to 11 gone from the log, the node cannot answer a request for what
    // follows 10. The client has to fall back from sync.since to a snapshot.
    f.sim->forgetLogUpTo(11);
    runTask(client.synchronizer().synchronize(QStringLiteral("n1")));
    EXPECT_EQ(f.sim->calls(QStringLiteral("sync.since")), 1);
    EXPECT_EQ(f.sim->callParams(QStringLiteral("sync.since"))[0], Json::parse(R"({"seq":10})"));
    EXPECT_EQ(f.sim->calls(QStringLiteral("sync.snapshot")), 1);
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 11);
    EXPECT_EQ(client.nodeRegistry().node().bots().size(), 5u);
    // The head moved to 11 but the mark stays at 10. A snapshot taken only because the log was cut
    // must not shift the user's read baseline.
    EXPECT_EQ(client.readPositions().mark(QStringLiteral("n1")), baseline);
}

TEST(SynchronizationNet, EventsMissedWhileTheLinkWasDownAreFetchedFromTheCursor) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    ASSERT_EQ(client.nodeRegistry().node().headSeq(), 10);

    f.service->dropClients();
    ASSERT_TRUE(waitFor([&] { return !client.connection().ready(); }));
    // Events 11..20 happen while nobody listens.
    for (int i = 11; i <= 14; ++i) f.sim->upsertBot(bot(QStringLiteral("b%1").arg(i)));
    // Names follow seqs: bots b11 to b14 are events 11 to 14, conversations c15 and c16 are 15 and
    // 16, and the four messages are 17 to 20.
    f.sim->upsertConversation(conversation("c15"));
    f.sim->upsertConversation(conversation("c16"));
    for (int i = 17; i <= 20; ++i) f.sim->say(QStringLiteral("c15"), QStringLiteral("missed %1").arg(i));
    ASSERT_EQ(f.sim->headSeq(), 20);
    // Event 21 goes out the moment the link is back, before the client has caught up.
    QObject::connect(f.service.get(), &FakeService::clientReady, f.sim,
                     [&] { f.sim->say(QStringLiteral("c16"), QStringLiteral("right away")); });

    // The counter is read before the clock moves, so that the wait below sees this restoration and
    // not the one from startup.
    const int64_t restored = client.restored().value();
    // The retry delay runs on the virtual clock. Without this step the client would stay
    // disconnected and the wait below would fail.
    f.clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return client.restored().value() > restored; }));

    ASSERT_EQ(f.sim->calls(QStringLiteral("sync.since")), 1);
    EXPECT_EQ(f.sim->callParams(QStringLiteral("sync.since"))[0], Json::parse(R"({"seq":10})"));
    EXPECT_EQ(f.sim->calls(QStringLiteral("sync.snapshot")), 0);
    // Event 21 is ahead of the cursor when the link returns. Folding it at once would move the
    // cursor from 10 to 21 and lose 11 to 20; one request from 10 has to cover them first.
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 21);
    EXPECT_EQ(idsOf(client.nodeRegistry().node().bots(), "botId"),
              (QStringList{"b1", "b2", "b3", "b4", "b11", "b12", "b13", "b14"}));
    EXPECT_EQ(idsOf(client.nodeRegistry().node().conversations(), "conversationId"),
              (QStringList{"c1", "c2", "c3", "c15", "c16"}));
    ASSERT_TRUE(client.nodeRegistry().node().latest().find(QStringLiteral("c15")));
    EXPECT_EQ(client.nodeRegistry().node().latest().find(QStringLiteral("c15"))->text(), QStringLiteral("missed 20"));
    ASSERT_TRUE(client.nodeRegistry().node().latest().find(QStringLiteral("c16")));
    EXPECT_EQ(client.nodeRegistry().node().latest().find(QStringLiteral("c16"))->seq, 21);
}

TEST(SynchronizationNet, AFailedCatchUpNeverMovesTheCursorPastAGap) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    // Holding the call keeps the catch-up open until the link is cut, so it ends by failure and
    // not by an answer.
    f.sim->hold(QStringLiteral("sync.since"));
    auto sync = start(client.synchronizer().synchronize(QStringLiteral("n1")));
    ASSERT_TRUE(f.waitForCalls(QStringLiteral("sync.since"), 1));
    // 11 is never sent; 12 arrives while the catch-up waits, then the link breaks.
    f.sim->upsertBot(bot(QStringLiteral("b11")), Emit::Later);
    f.sim->upsertBot(bot(QStringLiteral("b12")));
    ASSERT_TRUE(waitFor([&] { return client.synchronizer().heldEnvelopes(QStringLiteral("n1")) == 1; }));
    f.service->dropClients();
    ASSERT_TRUE(waitFor([&] { return sync->done; }));
    // Event 12 was received but must not count. With the cursor at 12 the next request would start
    // there and event 11 would be lost for good.
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 10);
    EXPECT_TRUE(client.synchronizer().stale(QStringLiteral("n1")));
    // A connection failure is not shown.
    EXPECT_EQ(client.errors().text(), "");

    // Back online, the client asks from 10 and gets both.
    f.clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 12; }));
    // The last call is read because the broken attempt is recorded as well. Both ask from 10,
    // since the failure left the cursor alone.
    EXPECT_EQ(f.sim->callParams(QStringLiteral("sync.since")).back(), Json::parse(R"({"seq":10})"));
    EXPECT_EQ(idsOf(client.nodeRegistry().node().bots(), "botId"), (QStringList{"b1", "b2", "b3", "b4", "b11", "b12"}));
    EXPECT_FALSE(client.synchronizer().stale(QStringLiteral("n1")));
}

TEST(SynchronizationNet, ARefusedCatchUpBecomesTheErrorText) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    // Only the next call fails. The first run below therefore meets the refusal and the second one
    // succeeds.
    f.sim->failNext(QStringLiteral("sync.since"), QStringLiteral("Log unreadable"), QStringLiteral("internal"));
    runTask(client.synchronizer().synchronize(QStringLiteral("n1")));
    EXPECT_EQ(client.errors().text(), QStringLiteral("Log unreadable"));
    EXPECT_FALSE(client.synchronizer().syncing(QStringLiteral("n1")));
    runTask(client.synchronizer().synchronize(QStringLiteral("n1")));
    // A successful run takes back the error text that the failed one had set.
    EXPECT_EQ(client.errors().text(), "");
}

TEST(SynchronizationNet, EventsOfAnOfflineNodeWaitForItsReturn) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    const int64_t restored = client.restored().value();
    // Requests to /api/me are compared with a count taken now, because startup has already made
    // some.
    const int meBefore = int(f.service->httpLog().count(QStringLiteral("GET /api/me")));
    f.sim->setOnline(false);
    ASSERT_TRUE(waitFor([&] { return !client.nodeRegistry().node().online(); }));
    EXPECT_FALSE(client.online());
    // The status is written into the session's account document too, not just into the node's own
    // state, so both views agree.
    EXPECT_EQ(json::at((*client.session().me())["nodes"][0], "online"), false);

    // An event that slipped through while the node was away is not folded over the gap.
    f.sim->upsertBot(bot(QStringLiteral("b11")), Emit::Later);
    // Event 12 is sent while the client's cursor is 10 and 11 was never sent. Folding it would
    // hide 11 from the catch-up that follows.
    f.sim->upsertBot(bot(QStringLiteral("b12")));
    f.sim->setOnline(true);
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 12; }));
    // The return of a node counts as one restoration even though the link to the relay never
    // broke.
    EXPECT_EQ(client.restored().value(), restored + 1);
    EXPECT_TRUE(waitFor([&] { return f.service->httpLog().count(QStringLiteral("GET /api/me")) == meBefore + 1; }));
    EXPECT_EQ(f.sim->callParams(QStringLiteral("sync.since")).back(), Json::parse(R"({"seq":10})"));
    EXPECT_EQ(idsOf(client.nodeRegistry().node().bots(), "botId"), (QStringList{"b1", "b2", "b3", "b4", "b11", "b12"}));
}

TEST(SynchronizationNet, EnvelopeDispatch) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    std::vector<Json> notifications;
    QObject::connect(&client, &VudozorClient::relayNotification,
                     [&](const Json& item) { notifications.push_back(item); });

    // node.status without a node id: nothing, not even a notification.
    f.service->sendToClients(envelope(QStringLiteral("node.status"), Json::parse(R"({"online":false})")));
    // notify without a node id is dropped; with one it carries the node id.
    f.service->sendToClients(envelope(QStringLiteral("notify"), Json::parse(R"({"notificationId":"x0"})")));
    f.service->sendToClients(envelope(QStringLiteral("notify"),
                                      Json::parse(R"({"notificationId":"x1","preview":"hi"})"), QStringLiteral("n1")));
    // Frames arrive in order, so once x1 is here the two envelopes before it have been handled. A
    // size of exactly one then proves that neither produced a notification.
    ASSERT_TRUE(waitFor([&] { return notifications.size() == 1; }));
    EXPECT_EQ(notifications[0], Json::parse(R"({"notificationId":"x1","preview":"hi","nodeId":"n1"})"));
    // Still online, so the status without a node id was not applied to the selected node either.
    EXPECT_TRUE(client.nodeRegistry().node().online());

    f.service->sendToClients(envelope(QStringLiteral("error"), Json::parse(R"({"message":"Relay overloaded"})")));
    ASSERT_TRUE(waitFor([&] { return client.errors().text() == QStringLiteral("Relay overloaded"); }));

    // An event whose seq is not an integer is a protocol error and folds nothing.
    f.service->sendToClients(envelope(QStringLiteral("event"),
                                      Json::parse(R"({"kind":"bot.upserted","seq":11.0,"data":{"botId":"bx"}})"),
                                      QStringLiteral("n1")));
    // The seq is written as 11.0, which JSON parsing makes a floating-point number. Its value
    // would be the next one after 10, so the unchanged head and the four bots below show that the
    // type is checked and not just the value.
    ASSERT_TRUE(waitFor([&] { return client.errors().text().startsWith(QStringLiteral("Protocol: ")); }));
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 10);
    EXPECT_EQ(client.nodeRegistry().node().bots().size(), 4u);

    // A node the account does not list gets nothing: no NodeData, no document; the account is
    // asked for again instead.
    const auto meCalls = [&] { return f.service->httpLog().count(QStringLiteral("GET /api/me")); };
    const qsizetype meBefore = meCalls();
    f.service->sendToClients(envelope(QStringLiteral("live"),
                                      Json::parse(R"({"kind":"activity","conversationId":"c1","state":"thinking"})"),
                                      QStringLiteral("n9")));
    f.service->sendToClients(envelope(QStringLiteral("event"),
                                      Json::parse(R"({"kind":"bot.upserted","seq":4,"data":{"botId":"b9"}})"),
                                      QStringLiteral("n9")));
    f.service->sendToClients(
        envelope(QStringLiteral("node.status"), Json::parse(R"({"online":true})"), QStringLiteral("n9")));
    // Three envelopes of different kinds name n9, yet they lead to a single request: asks for the
    // account are merged.
    ASSERT_TRUE(waitFor([&] { return meCalls() == meBefore + 1; }));
    f.settle();
    // The account's answer does not list n9 either, so asking again must not create the node in
    // memory or leave a folder on disk.
    EXPECT_FALSE(client.nodeRegistry().findNode(QStringLiteral("n9")));
    EXPECT_FALSE(QFileInfo::exists(f.folder() + QStringLiteral("/nodes/n9")));
}

TEST(SynchronizationNet, AnUnlistedNodeWritesNothingUntilTheAccountListsItThenStartsFromASnapshot) {
    SyncedClient f({.countHttp = true});
    VudozorClient& client = *f.client;
    // Time moves only once the account answers asked for have come in.
    const auto noAccountAnswerOnItsWay = [&] { return f.http->waiting() == 0; };
    f.service->addAccount(QStringLiteral("b@x"), QStringLiteral("pw"), QStringLiteral("t2"), QStringLiteral("u2"));
    // Another account's node, whose envelopes a confused relay hands to this client.
    SimulatedNode& other =
        SimulatedNode::add(*f.service, QStringLiteral("n9"), QStringLiteral("Elsewhere"), QStringLiteral("u2"));
    // Event 1 of n9 is logged but never sent. If b9 shows up later, it can only have come from
    // reading the node, not from a live event.
    other.upsertBot(bot(QStringLiteral("b9")), Emit::Later);
    f.settle();
    const auto meCalls = [&] { return f.service->httpLog().count(QStringLiteral("GET /api/me")); };
    const qsizetype meBefore = meCalls();

    // 10,000 envelopes under ids nobody lists, over two debounce periods.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 5'000; ++i) {
            // Odd i goes to n9 and even i to x0, x2 and so on, so a round names 2,501 different
            // unlisted nodes. That is what puts the limit on remembered nodes to the test.
            const QString nodeId = i % 2 ? QStringLiteral("n9") : QStringLiteral("x%1").arg(i);
            f.service->sendToClients(
                envelope(QStringLiteral("event"),
                         Json::parse(QStringLiteral(R"({"kind":"bot.upserted","seq":%1,"data":{"botId":"b%1"}})")
                                         .arg(i + 1)
                                         .toStdString()),
                         nodeId));
        }
        // The absence of further requests means something only after all 5,000 envelopes have been
        // handled.
        ASSERT_TRUE(handedOver(f));
        // One ask at the first envelope of the period; the rest wait for the period's end.
        ASSERT_TRUE(waitFor([&] { return meCalls() == meBefore + round + 1; }));
        f.settle();
        EXPECT_EQ(meCalls(), meBefore + round + 1);
        // The ids come from outside, so the memory spent on them has to stay bounded however many
        // there are.
        EXPECT_LE(client.synchronizer().unlistedNodes(), NodeSynchronizer::kMaxUnlistedNodes);
        ASSERT_TRUE(waitFor(noAccountAnswerOnItsWay));
        // Ends the debounce period, so that the next round may cause one more request.
        f.clock.advance(NodeSynchronizer::kAccountAskIntervalMs);
    }
    VirtualClock::flush();
    EXPECT_EQ(client.nodeRegistry().nodes().size(), 1u);
    EXPECT_EQ(filesUnder(f.folder() + QStringLiteral("/nodes")), QStringList{QStringLiteral("n1/index.json")});
    // The node itself is not contacted while the account does not list it, whatever its envelopes
    // say.
    EXPECT_EQ(other.calls(QStringLiteral("sync.snapshot")) + other.calls(QStringLiteral("sync.since")), 0);

    // The node is paired to this account now (no account answer from before is still on its way):
    // its next envelope fetches the account, which lists it, and the node is read from a snapshot.
    ASSERT_TRUE(waitFor(noAccountAnswerOnItsWay));
    // The ownership changes on the relay alone. The client learns of it only when it asks for the
    // account again, which the next envelope sets off.
    f.service->node(QStringLiteral("n9"))->ownerUserId = QStringLiteral("u1");
    other.upsertBot(bot(QStringLiteral("b10")));
    ASSERT_TRUE(handedOver(f));
    // The ask may wait for the period's end: time moves until the snapshot is asked for, and the
    // node's answer comes in real time.
    ASSERT_TRUE(advanceUntilSent(
        f.clock, [&] { return client.synchronizer().catchUps(QStringLiteral("n9")) > 0; },
        2 * NodeSynchronizer::kAccountAskIntervalMs, noAccountAnswerOnItsWay));
    ASSERT_TRUE(waitFor([&] {
        const auto node = client.nodeRegistry().findNode(QStringLiteral("n9"));
        // The forged envelopes carried seqs up to 5,000 for n9. Matching the node's real head of 2
        // shows that none of them became the cursor.
        return node && node->headSeq() == other.headSeq();
    }));
    EXPECT_EQ(other.calls(QStringLiteral("sync.snapshot")), 1);
    // A node without earlier state has no cursor to continue from, so a snapshot is the right
    // start and sync.since is not used.
    EXPECT_EQ(other.calls(QStringLiteral("sync.since")), 0);
    EXPECT_EQ(idsOf(client.nodeRegistry().findNode(QStringLiteral("n9"))->bots(), "botId"), (QStringList{"b9", "b10"}));
    // The snapshot's fold marks the node for saving once its answer has been taken in, which a
    // loaded machine may reach only after the head has moved.
    EXPECT_TRUE(waitFor([&] {
        // Settling inside the wait lets a save that is marked late still happen. It is skipped
        // while an account answer is pending, for the same reason as above.
        if (noAccountAnswerOnItsWay()) f.settle();
        return QFileInfo::exists(f.folder() + QStringLiteral("/nodes/n9/index.json"));
    }));
}

TEST(SynchronizationNet, BackfillPagesUntilAnIncomingMessageAboveTheViewedPosition) {
    NetClient f;
    // c1: the user viewed up to seq 3; then a bot reply (4), and 120 messages of the user and
    // tool steps, so the reply is two pages back. c2: viewed up to its latest: no call.
    f.sim->upsertConversation(conversation("c1"));
    f.sim->upsertConversation(conversation("c2"));
    f.sim->say(QStringLiteral("c1"), QStringLiteral("seen"));
    f.sim->say(QStringLiteral("c2"), QStringLiteral("all seen"));
    f.sim->say(QStringLiteral("c1"), QStringLiteral("a reply"));
    for (int i = 0; i < 120; ++i) {
        // The fillers take seqs 6 to 125. Even i is the user's own message and odd i a tool step;
        // neither counts as incoming, so the search has to pass over all 120.
        if (i % 2) {
            Json tool = Json::parse(R"({"conversationId":"c1","kind":"tool","content":{"text":"ran"}})");
            f.sim->upsertMessage(tool);
        } else {
            f.sim->say(QStringLiteral("c1"), QStringLiteral("me %1").arg(i), QStringLiteral("user"));
        }
    }
    ASSERT_EQ(f.sim->headSeq(), 125);
    // These positions have to be stored before the client starts, since the backfill at startup
    // reads them. The key holds origin, user, node and conversation; without a conversation it is
    // the node's own mark.
    f.preferences.set(QStringLiteral("read:%1:u1:n1:c1").arg(f.service->origin().toString()), Json(3));
    f.preferences.set(QStringLiteral("read:%1:u1:n1:c2").arg(f.service->origin().toString()), Json(4));
    f.preferences.set(QStringLiteral("read:%1:u1:n1").arg(f.service->origin().toString()), Json(1));
    f.storeToken();
    VudozorClient& client = f.startOnline();

    const auto pages = f.sim->callParams(QStringLiteral("messages.list"));
    // Pages of 50 going back from 125 cover 76 to 125, then 26 to 75. Both hold fillers only; the
    // third page, before 26, reaches the reply at 5 and the search stops.
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0], Json::parse(R"({"conversationId":"c1","limit":50})"));
    EXPECT_EQ(pages[1], Json::parse(R"({"conversationId":"c1","limit":50,"beforeSeq":76})"));
    EXPECT_EQ(pages[2], Json::parse(R"({"conversationId":"c1","limit":50,"beforeSeq":26})"));
    // The reply is the third event logged after the two conversations and the two seen messages
    // make four, hence 5, which is above the viewed position 3.
    EXPECT_EQ(client.readPositions().latest(QStringLiteral("n1"), QStringLiteral("c1")), 5);
    EXPECT_TRUE(client.readPositions().unread(QStringLiteral("n1"), QStringLiteral("c1"), 0));
}

TEST(SynchronizationNet, IncomingSequenceIgnoresToolStepsAndTheUsersOwnMessages) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    client.nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    runTask(client.loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, QStringLiteral("n1")));
    // The only message of c1 so far is "one", which has seq 8.
    EXPECT_EQ(client.incomingSequence(QStringLiteral("c1")), 8);
    f.sim->say(QStringLiteral("c1"), QStringLiteral("mine"), QStringLiteral("user"));
    f.sim->upsertMessage(Json::parse(R"({"conversationId":"c1","kind":"tool","content":{}})"));
    f.sim->upsertMessage(streamingMessage("c1", "s1", "part"));
    // The user's message is 11, the tool step 12 and the streaming message 13. Waiting for 13
    // makes sure all three were folded before the unchanged value is checked.
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 13; }));
    EXPECT_EQ(client.incomingSequence(QStringLiteral("c1")), 8);
    f.sim->upsertMessage(Json::parse(R"({"conversationId":"c1","kind":"question","content":{"text":"ok?"}})"));
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 14; }));
    // A question does count as incoming, so the value jumps from 8 straight to its seq.
    EXPECT_EQ(client.incomingSequence(QStringLiteral("c1")), 14);
}

// Read marks are kept with the content, so preferences that cannot be written hold nothing back:
// the node's state and the marks reach the folder, and no error shows.
TEST(SynchronizationNet, ReadMarksGoWithTheContentWhateverThePreferences) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    // Saves left over from startup finish first, so that what follows is written with the
    // preferences already full.
    f.settle();
    f.preferences.full = true;
    f.sim->say(QStringLiteral("c1"), QStringLiteral("while the preferences are full"));
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 11; }));
    f.settle();
    EXPECT_EQ(client.errors().text(), QString());
    // The file is read and not the memory, because a failing preference write could have held back
    // the save while the state in memory looked right.
    EXPECT_EQ(json::at(fileJson(f.folder() + "/nodes/n1/index.json"), "headSeq"), Json(11));
    EXPECT_EQ(client.readPositions().latest(QStringLiteral("n1"), QStringLiteral("c1")), 11);

    f.sim->say(QStringLiteral("c2"), QStringLiteral("and on"));
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 12; }));
    f.settle();
    const Json marks = json::at(fileJson(f.folder() + "/reads.json"), "marks");
    EXPECT_EQ(json::at(marks, "incoming:n1:c1"), Json(11));
    EXPECT_EQ(json::at(marks, "incoming:n1:c2"), Json(12));
    // No read position went to the preferences, so the marks in reads.json are the ones that
    // count.
    EXPECT_TRUE(f.preferences.keys().filter(QStringLiteral("read:")).isEmpty());
}

TEST(SynchronizationNet, ManyIncomingMessagesCostNoPreferenceWrite) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    f.settle();
    const int before = f.preferences.writes;
    // The messages take seqs 11 to 210 and go round c1, c2 and c3. The last one for c1 is i = 198,
    // which gives seq 209.
    for (int i = 0; i < 200; ++i) f.sim->say(QStringLiteral("c%1").arg(1 + i % 3), QStringLiteral("m%1").arg(i));
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 210; }));
    f.settle();
    // Read marks advance with every message here. Were each of them a preference write, a busy
    // node would cause hundreds.
    EXPECT_EQ(f.preferences.writes, before);
    EXPECT_EQ(client.readPositions().latest(QStringLiteral("n1"), QStringLiteral("c1")), 209);
}

namespace {

// An event the node never logged: a seq it skipped, or one no real node would send.
Json forgedEvent(int64_t seq) {
    // The event has no data and is not added to the node's log, so a catch-up can never deliver
    // it. That makes it fit for gaps that stay open.
    Json payload = Json::object();
    payload["kind"] = "node.noted";
    payload["seq"] = seq;
    return payload;
}

// Warnings of the synchronisation's log, kept while a test watches it.
QStringList* watchedWarnings = nullptr;

// Qt takes a plain function as message handler, which cannot capture, so the target list is
// reached through the global pointer. The category may be null and is tested before it is
// compared. While installed, other messages are dropped and not passed on.
void keepSyncWarning(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (watchedWarnings && type == QtWarningMsg && context.category &&
        QLatin1String(context.category) == QLatin1String("vudozor.sync"))
        watchedWarnings->append(text);
}

} // namespace

TEST(SynchronizationNet, AnEventAfterAGapWaitsForOneCatchUpThatFetchesWhatWasSkipped) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    client.nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    runTask(client.loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, QStringLiteral("n1")));
    // Loading the messages made calls too; they are cleared so that the counts below cover the gap
    // alone.
    f.service->clearCalls();
    f.sim->say(QStringLiteral("c1"), QStringLiteral("eleven"), QStringLiteral("bot"), Emit::Later);
    f.sim->say(QStringLiteral("c1"), QStringLiteral("twelve"), QStringLiteral("bot"), Emit::Later);

    // Event 12 reaches a client at 10, which leaves 11 open and makes it ask from 10. The answer
    // holds both events.
    f.sim->emitEvents({12});
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 12; }));
    // The skipped event comes late, after the catch-up brought it.
    f.sim->emitEvents({11});
    // Gives the late event 11 time to do harm: it is behind the cursor and must neither add the
    // message again nor start another catch-up.
    f.settle();
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 12);
    ASSERT_EQ(f.sim->calls(QStringLiteral("sync.since")), 1);
    EXPECT_EQ(f.sim->callParams(QStringLiteral("sync.since"))[0], Json::parse(R"({"seq":10})"));
    QStringList texts;
    for (const auto& message : client.nodeRegistry().node().messages(QStringLiteral("c1"))->items())
        texts << message.text();
    // "one" is the seeded message with seq 8. "eleven" stands before "twelve" and appears once,
    // although it was delivered both by the catch-up and live.
    EXPECT_EQ(texts, (QStringList{"one", "eleven", "twelve"}));
}

TEST(SynchronizationNet, ASkipTheNodeNeverFillsCostsOneCatchUpAndTheEventStillFolds) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    // One event at a time, then all at once: every skip costs at most one catch-up, and one
    // catch-up at most is ever asked for.
    for (const bool burst : {false, true}) {
        SCOPED_TRACE(burst ? "burst" : "one by one");
        f.service->clearCalls();
        // The second pass continues where the first ended: from is 10 and then 210, so last is 210
        // and then 410.
        const int64_t from = client.nodeRegistry().node().headSeq();
        const int64_t last = from + 200;
        f.sim->hold(QStringLiteral("sync.since"));
        // Steps of two leave one seq missing before each event, which makes 100 events and 100
        // gaps in a pass.
        for (int64_t seq = from + 2; seq <= last; seq += 2) {
            f.sim->emitForged(forgedEvent(seq));
            if (burst) continue;
            ASSERT_TRUE(waitFor([&] { return f.sim->heldCount(QStringLiteral("sync.since")) == 1; }));
            // The next call is put on hold before this one is released. In the other order a
            // catch-up started by the answer could slip through unheld.
            f.sim->hold(QStringLiteral("sync.since"));
            ASSERT_TRUE(f.sim->release(QStringLiteral("sync.since")));
            // The answer cannot contain the missing seq, yet the event folds. One attempt is
            // enough; otherwise a skipped number would stop the node for good.
            ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == seq; }));
        }
        // Only the burst pass has work here, as the other one has already reached last. The limit
        // of 200 rounds keeps a client that makes no progress from looping forever.
        for (int round = 0; round < 200 && client.nodeRegistry().node().headSeq() != last; ++round) {
            ASSERT_TRUE(waitFor([&] {
                return f.sim->heldCount(QStringLiteral("sync.since")) > 0 ||
                       client.nodeRegistry().node().headSeq() == last;
            }));
            // In a burst many gaps are known at once, but they share a single call at a time.
            EXPECT_LE(f.sim->heldCount(QStringLiteral("sync.since")), 1);
            f.sim->hold(QStringLiteral("sync.since"));
            f.sim->release(QStringLiteral("sync.since"));
        }
        EXPECT_EQ(client.nodeRegistry().node().headSeq(), last);
        // One call per gap is the most allowed. In the burst, one catch-up may cover several gaps,
        // so no exact number is expected.
        EXPECT_LE(f.sim->calls(QStringLiteral("sync.since")), 100);
        EXPECT_GE(f.sim->calls(QStringLiteral("sync.since")), 1);
        EXPECT_EQ(f.sim->calls(QStringLiteral("sync.snapshot")), 0);
        // A held call left over is answered so that the next round starts clean.
        while (f.sim->release(QStringLiteral("sync.since"))) VirtualClock::flush();
    }
}

TEST(SynchronizationNet, ASeqFarBeyondTheCursorTakesOneSnapshotAndNeverMovesTheCursorThere) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    // The seq is 10,000,010. Such a distance is not treated as an ordinary gap: the client reads
    // the node whole and then trusts the snapshot's head, not the event.
    f.sim->emitForged(forgedEvent(10 + 10'000'000));
    ASSERT_TRUE(waitFor([&] { return f.sim->calls(QStringLiteral("sync.snapshot")) == 1; }));
    f.settle();
    EXPECT_EQ(f.sim->calls(QStringLiteral("sync.snapshot")), 1);
    EXPECT_EQ(f.sim->calls(QStringLiteral("sync.since")), 0);
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 10);
    // The node is not silenced: its next real event folds.
    f.sim->say(QStringLiteral("c1"), QStringLiteral("after"));
    // Had the cursor jumped to the forged seq, event 11 would lie behind it and be ignored, along
    // with everything the node sends afterwards.
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 11; }));
}

TEST(SynchronizationNet, AStormOfOnlineStatusesCostsAtMostTwoRunsOfEachFollowUp) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    auto meCalls = [&] {
        return int(std::count_if(f.service->httpLog().begin(), f.service->httpLog().end(),
                                 [](const QString& line) { return line.contains(QStringLiteral("/api/me")); }));
    };
    const int meBefore = meCalls();
    // Catch-ups and drains are counted from the client's creation, so only the difference belongs
    // to the storm.
    const int catchUpsBefore = client.synchronizer().catchUps(QStringLiteral("n1"));
    const int drainsBefore = client.deliveries().drains();
    // The node is online all along, so these statuses repeat what the client knows. Each could
    // still set off a catch-up, an outbox run and an account request.
    for (int i = 0; i < 1000; ++i) f.sim->setOnline(true);
    ASSERT_TRUE(handedOver(f));
    f.clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return meCalls() > meBefore && f.sim->calls(QStringLiteral("sync.since")) > 0; }));
    f.settle();
    VirtualClock::flush();
    // Settled twice with a flush between, so that a second run queued behind the first is finished
    // and counted before the upper limits are checked.
    f.settle();
    EXPECT_LE(meCalls() - meBefore, 2);
    EXPECT_LE(f.sim->calls(QStringLiteral("sync.since")) + f.sim->calls(QStringLiteral("sync.snapshot")), 2);
    EXPECT_GE(client.synchronizer().catchUps(QStringLiteral("n1")) - catchUpsBefore, 1);
    // Between one and two runs: how the statuses fall around a running catch-up depends on timing,
    // but the number must not grow with the thousand statuses.
    EXPECT_LE(client.synchronizer().catchUps(QStringLiteral("n1")) - catchUpsBefore, 2);
    EXPECT_GE(client.deliveries().drains() - drainsBefore, 1);
    EXPECT_LE(client.deliveries().drains() - drainsBefore, 2);
    EXPECT_TRUE(client.nodeRegistry().node().online());
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 10);
}

TEST(SynchronizationNet, HeldEnvelopesPastTheByteBudgetAreDroppedAndTheNodeIsReadWhole) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    f.service->dropClients();
    ASSERT_TRUE(waitFor([&] { return !client.connection().ready(); }));
    f.sim->say(QStringLiteral("c1"), QStringLiteral("missed"));
    // The catch-up after the reconnection is held while 80 MiB of live envelopes arrive.
    f.sim->hold(QStringLiteral("sync.since"));
    f.clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return f.sim->heldCount(QStringLiteral("sync.since")) == 1; }));
    // Forty deltas of 2 MiB each make 80 MiB, so the limit is passed after 32 of them.
    for (int i = 0; i < 40; ++i)
        f.sim->emitLive(
            liveDelta(QStringLiteral("c1"), QStringLiteral("m1"), 0, QString(2 * 1024 * 1024, QLatin1Char('x'))));
    VirtualClock::flush();
    // Past 64 MiB the held envelopes were dropped, whatever came after.
    EXPECT_LE(client.synchronizer().heldEnvelopes(QStringLiteral("n1")), 32u);
    ASSERT_TRUE(f.sim->release(QStringLiteral("sync.since")));
    // Moving 80 MiB through the loopback link takes seconds on a loaded machine: a wide hang guard.
    constexpr int kHangGuardMs = 60'000;
    // After the drop the client no longer knows what it missed, so the answer to sync.since is not
    // enough and a snapshot has to follow. Waiting for syncing to end avoids checking between the
    // two calls.
    ASSERT_TRUE(waitFor(
        [&] {
            return f.sim->calls(QStringLiteral("sync.snapshot")) == 1 &&
                   !client.synchronizer().syncing(QStringLiteral("n1"));
        },
        kHangGuardMs));
    f.settle();
    EXPECT_EQ(f.sim->calls(QStringLiteral("sync.snapshot")), 1);
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), 11);
    // The snapshot makes up for the dropped envelopes, so the node does not stay marked as stale.
    EXPECT_FALSE(client.synchronizer().stale(QStringLiteral("n1")));
}

namespace {

// The process's resident memory, from /proc (0 where there is none).
int64_t residentBytes() {
    // The second field of statm is the number of resident pages, counted here as 4096 bytes each.
    // Where the file is missing both measurements are 0, and the growth check passes without
    // saying anything.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

// Made for polling: the node may not exist yet, which counts as not caught up. An equal head alone
// is not enough, since a run may still be going on after the last fold.
bool caughtUp(VudozorClient& client, const SimulatedNode& sim) {
    const auto node = client.nodeRegistry().findNode(sim.nodeId());
    return node && node->headSeq() == sim.headSeq() && !client.synchronizer().syncing(sim.nodeId());
}

} // namespace

TEST(SynchronizationNet, TheLiveEventsOfAComputerThatIsNotSelectedFold) {
    NetClient f;
    seedTen(*f.sim);
    SimulatedNode& second = SimulatedNode::add(*f.service, QStringLiteral("n2"), QStringLiteral("Laptop"));
    second.upsertConversation(conversation("d1"));
    second.say(QStringLiteral("d1"), QStringLiteral("earlier"));
    f.storeToken();
    VudozorClient& client = f.startOnline();
    ASSERT_EQ(client.nodeRegistry().selectedNodeId(), QStringLiteral("n1"));
    // The second computer is read as well, without being selected.
    ASSERT_TRUE(waitFor([&] { return caughtUp(client, second); }));
    auto laptop = client.nodeRegistry().findNode(QStringLiteral("n2"));
    laptop->retainMessages(QStringLiteral("d1"));
    // The node id is passed explicitly because the conversation belongs to n2 while n1 is
    // selected.
    runTask(client.loadMessages(QStringLiteral("d1"), std::nullopt, std::nullopt, QStringLiteral("n2")));

    second.say(QStringLiteral("d1"), QStringLiteral("while you looked elsewhere"));
    ASSERT_TRUE(waitFor([&] { return laptop->headSeq() == second.headSeq(); }));
    ASSERT_TRUE(laptop->latest().find(QStringLiteral("d1")));
    EXPECT_EQ(laptop->latest().find(QStringLiteral("d1"))->text(), QStringLiteral("while you looked elsewhere"));
    QStringList texts;
    for (const auto& message : laptop->messages(QStringLiteral("d1"))->items()) texts << message.text();
    EXPECT_EQ(texts, (QStringList{"earlier", "while you looked elsewhere"}));
    // The one snapshot is from startup. The later message therefore came from the live event and
    // not from reading the node again.
    EXPECT_EQ(second.calls(QStringLiteral("sync.snapshot")), 1);
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), QStringLiteral("n1"));
}

TEST(SynchronizationNet, AfterAReconnectionEveryComputerIsCaughtUpOnce) {
    NetClient f;
    std::vector<SimulatedNode*> sims{f.sim};
    for (int i = 2; i <= 6; ++i)
        sims.push_back(&SimulatedNode::add(*f.service, QStringLiteral("n%1").arg(i), QStringLiteral("Desk %1").arg(i)));
    // Each node has a log of its own, so all six stand at seq 10 and have to be asked from 10
    // after the break.
    for (auto* sim : sims) seedTen(*sim);
    f.storeToken();
    VudozorClient& client = f.startOnline();
    for (auto* sim : sims) ASSERT_TRUE(waitFor([&] { return caughtUp(client, *sim); }));
    f.service->clearCalls();

    f.service->dropClients();
    ASSERT_TRUE(waitFor([&] { return !client.connection().ready(); }));
    for (auto* sim : sims) sim->say(QStringLiteral("c2"), QStringLiteral("missed"));
    // One computer speaks the moment the link is back, before anything was caught up.
    QObject::connect(f.service.get(), &FakeService::clientReady, sims[3],
                     [&] { sims[3]->say(QStringLiteral("c3"), QStringLiteral("right away")); });
    f.clock.advance(1'000);
    for (auto* sim : sims) ASSERT_TRUE(waitFor([&] { return caughtUp(client, *sim); })) << qPrintable(sim->nodeId());
    f.settle();
    for (auto* sim : sims) {
        SCOPED_TRACE(qPrintable(sim->nodeId()));
        // This holds for n4 as well: its early event waits for the catch-up that the reconnection
        // starts anyway and does not cause a second one.
        EXPECT_EQ(sim->calls(QStringLiteral("sync.since")), 1);
        EXPECT_EQ(sim->calls(QStringLiteral("sync.snapshot")), 0);
        EXPECT_EQ(sim->callParams(QStringLiteral("sync.since"))[0], Json::parse(R"({"seq":10})"));
        EXPECT_EQ(client.nodeRegistry().findNode(sim->nodeId())->latest().find(QStringLiteral("c2"))->text(),
                  QStringLiteral("missed"));
        EXPECT_FALSE(client.synchronizer().stale(sim->nodeId()));
    }
    EXPECT_EQ(client.nodeRegistry().findNode(QStringLiteral("n4"))->latest().find(QStringLiteral("c3"))->text(),
              QStringLiteral("right away"));
}

TEST(SynchronizationNet, TenComputersWithTenThousandEventsEachAllFold) {
    constexpr int kNodes = 10;
    constexpr int kEvents = 10'000;
    NetClient f;
    std::vector<SimulatedNode*> sims{f.sim};
    for (int i = 2; i <= kNodes; ++i)
        sims.push_back(&SimulatedNode::add(*f.service, QStringLiteral("n%1").arg(i), QStringLiteral("Desk %1").arg(i)));
    for (auto* sim : sims) {
        sim->upsertConversation(conversation("c1"));
        sim->upsertConversation(conversation("c2"));
    }
    f.storeToken();
    VudozorClient& client = f.startOnline();
    for (auto* sim : sims) ASSERT_TRUE(waitFor([&] { return caughtUp(client, *sim); }));
    // Measured after the first synchronisation, so that the growth checked at the end comes from
    // the events and not from starting up.
    const int64_t before = residentBytes();

    // The computers take turns, as a busy account's would.
    for (int i = 0; i < kEvents; ++i)
        for (auto* sim : sims)
            sim->say(i % 2 ? QStringLiteral("c1") : QStringLiteral("c2"),
                     QStringLiteral("event %1 of %2").arg(i).arg(sim->nodeId()));
    // A wide hang guard: a loaded machine takes a while to hand 100,000 frames over.
    for (auto* sim : sims)
        ASSERT_TRUE(waitFor([&] { return caughtUp(client, *sim); }, 180'000)) << qPrintable(sim->nodeId());
    f.settle();
    const int64_t after = residentBytes();
    for (auto* sim : sims) {
        SCOPED_TRACE(qPrintable(sim->nodeId()));
        const auto node = client.nodeRegistry().findNode(sim->nodeId());
        // The two conversations took seqs 1 and 2 before the 10,000 messages.
        EXPECT_EQ(node->headSeq(), kEvents + 2);
        // Odd i goes to c1, and the last i is 9,999, so c1 ends with the very last event of the
        // node.
        EXPECT_EQ(node->latest().find(QStringLiteral("c1"))->text(),
                  QStringLiteral("event %1 of %2").arg(kEvents - 1).arg(sim->nodeId()));
        // Every event came live, in order: nothing was asked again.
        EXPECT_EQ(sim->calls(QStringLiteral("sync.since")), 0);
        EXPECT_EQ(client.synchronizer().heldEnvelopes(sim->nodeId()), 0u);
    }
    // Client and stand-in together (the stand-in keeps its whole log of 100,000 events).
    std::cout << "[ memory   ] " << kNodes << " computers x " << kEvents << " events: resident "
              << before / (1024 * 1024) << " MiB before, " << after / (1024 * 1024) << " MiB after\n";
#if !defined(__SANITIZE_ADDRESS__)
    // Not in sanitizer builds: there the resident size is the sanitizer's (freed blocks held in its
    // quarantine, red zones around every block, shadow memory), not the client's.
    EXPECT_LT(after - before, 512ll * 1024 * 1024);
#endif
}

TEST(SynchronizationNet, AStandInStartedAfreshUnderACachedClientIsReadWholeAndItsNewMessagesShowInOrder) {
    NetClient f;
    seedTen(*f.sim);
    f.sim->say(QStringLiteral("c1"), QStringLiteral("before the restart"));
    f.storeToken();
    f.startOnline();
    f.client->nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    runTask(f.client->loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, QStringLiteral("n1")));
    // The restart below reads from the cache, so the cursor and the messages must be on disk
    // before the client is destroyed.
    f.settle();
    ASSERT_EQ(f.client->nodeRegistry().node().headSeq(), 11);

    // The stand-in starts again on the same address with a log of its own, shorter than the
    // client's cursor; the client starts again from its cache.
    const quint16 port = quint16(f.service->origin().port());
    // The client goes before the service it is connected to. The port was read above, while the
    // old service still existed.
    f.client.reset();
    f.service = std::make_unique<FakeService>();
    // The assignment has destroyed the old service by now, so its port can be taken again. The
    // same address matters because the content folder depends on the origin.
    ASSERT_TRUE(f.service->listen(port));
    f.service->addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
    // The old node went with the old service, so the pointer has to be set anew before it is used.
    f.sim = &SimulatedNode::add(*f.service, QStringLiteral("n1"), QStringLiteral("Desk"));
    // Other ids than the first log handed out, so an old cached message cannot be mistaken for a
    // new one.
    f.sim->setMessageIdPrefix(QStringLiteral("r"));
    f.sim->upsertConversation(conversation("c1"));
    f.sim->say(QStringLiteral("c1"), QStringLiteral("fresh start"));
    VudozorClient& client = f.startOnline();
    ASSERT_TRUE(waitFor([&] {
        return client.nodeRegistry().node().headSeq() == 2 && !client.synchronizer().syncing(QStringLiteral("n1"));
    }));
    // The client asks from its cached cursor 11, but the new log ends at 2. A cursor beyond the
    // node's head cannot be continued, so one snapshot replaces the old state.
    EXPECT_EQ(f.sim->callParams(QStringLiteral("sync.since")), std::vector<Json>{Json::parse(R"({"seq":11})")});
    EXPECT_EQ(f.sim->calls(QStringLiteral("sync.snapshot")), 1);

    client.nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    runTask(client.loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, QStringLiteral("n1")));
    f.sim->say(QStringLiteral("c1"), QStringLiteral("next question"), QStringLiteral("user"));
    f.sim->say(QStringLiteral("c1"), QStringLiteral("its reply"));
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().node().headSeq() == 4; }));
    QStringList texts;
    QSet<QString> ids;
    for (const auto& message : client.nodeRegistry().node().messages(QStringLiteral("c1"))->items()) {
        texts << message.text();
        ids.insert(message.messageId);
    }
    EXPECT_EQ(texts, (QStringList{"fresh start", "next question", "its reply"}));
    EXPECT_EQ(ids.size(), 3);
    // Its read marks started again with the new log: the reply counts as unread.
    EXPECT_EQ(client.readPositions().mark(QStringLiteral("n1")), 2);
    EXPECT_EQ(client.readPositions().latest(QStringLiteral("n1"), QStringLiteral("c1")), 4);
    EXPECT_TRUE(client.readPositions().unread(QStringLiteral("n1"), QStringLiteral("c1"), 4));
    // Nothing of the old log stays stored, so a later start cannot bring it back.
    f.settle();
    QStringList stored;
    // Read from storage, because the old message could be gone from memory and still come back
    // from disk at the next start.
    const std::optional<Json> file = runTask(client.content()->readMessages(QStringLiteral("n1"), QStringLiteral("c1")));
    ASSERT_TRUE(file.has_value());
    for (const auto& message : file->at("messages")) stored << qs(message["content"]["text"]);
    EXPECT_FALSE(stored.contains(QStringLiteral("before the restart")));
}

TEST(SynchronizationNet, ACatchUpRewritesOnlyTheOpenConversationsItChanged) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    for (const char* id : {"c1", "c2", "c3"}) {
        client.nodeRegistry().node().retainMessages(QString::fromLatin1(id));
        runTask(client.loadMessages(QString::fromLatin1(id), std::nullopt, std::nullopt, QStringLiteral("n1")));
    }
    // The writes caused by loading the three conversations are finished before the counters are
    // read.
    f.settle();
    const auto written = [&](const char* id) {
        return client.content()->writesQueued(
            LocalContent::messagesName(QStringLiteral("n1"), QString::fromLatin1(id)));
    };
    const int c1 = written("c1"), c2 = written("c2"), c3 = written("c3");

    f.service->dropClients();
    ASSERT_TRUE(waitFor([&] { return !client.connection().ready(); }));
    f.sim->say(QStringLiteral("c1"), QStringLiteral("missed"));
    f.clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] {
        return client.nodeRegistry().node().headSeq() == 11 && !client.synchronizer().syncing(QStringLiteral("n1"));
    }));
    f.settle();
    // The missed message belongs to c1, so its document is written once and the other two not at
    // all, although all three are open.
    EXPECT_EQ(written("c1"), c1 + 1);
    EXPECT_EQ(written("c2"), c2);
    EXPECT_EQ(written("c3"), c3);
    // What the flush wrote reads back whole, with nothing pending beside it.
    const std::optional<Json> stored = runTask(client.content()->readMessages(QStringLiteral("n1"), QStringLiteral("c1")));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(qs((*stored)["messages"].back()["content"]["text"]), QStringLiteral("missed"));
    for (const QString& name : filesUnder(f.folder()))
        EXPECT_FALSE(name.endsWith(QStringLiteral(".pending"))) << qPrintable(name);
}

TEST(SynchronizationNet, AHeldEnvelopeThatCannotBeFoldedIsRecordedAndTheOthersStillFold) {
    SyncedClient f;
    VudozorClient& client = *f.client;
    const int64_t head = client.nodeRegistry().node().headSeq();
    f.sim->hold(QStringLiteral("sync.since"));
    // Starts a catch-up with no gap behind it, just to have a run during which envelopes are held.
    auto sync = start(client.synchronizer().synchronize(QStringLiteral("n1")));
    ASSERT_TRUE(f.waitForCalls(QStringLiteral("sync.since"), 1));
    // While the catch-up waits: a bot event whose record is not an object, then a sound event.
    Json broken = forgedEvent(head + 1);
    broken["kind"] = "bot.upserted";
    // A string where the bot's record belongs. The seq is valid, so the envelope is accepted for
    // holding and fails only when it is folded.
    broken["data"] = "not a bot";
    f.sim->emitForged(broken);
    f.sim->emitForged(forgedEvent(head + 2));
    ASSERT_TRUE(waitFor([&] { return client.synchronizer().heldEnvelopes(QStringLiteral("n1")) == 2; }));

    QStringList warnings;
    watchedWarnings = &warnings;
    // Installed just before the release, as the folding and its warning happen after the answer.
    const QtMessageHandler previous = qInstallMessageHandler(keepSyncWarning);
    f.sim->release(QStringLiteral("sync.since"));
    const bool done = waitFor([&] { return sync->done; });
    // The handler and the pointer are put back before the assertion, which would leave the test at
    // once and let the global point to a destroyed list.
    qInstallMessageHandler(previous);
    watchedWarnings = nullptr;
    ASSERT_TRUE(done);

    // The cursor also passes the event that failed. If it stopped before it, the sound event would
    // count as one behind a gap.
    EXPECT_EQ(client.nodeRegistry().node().headSeq(), head + 2);
    EXPECT_EQ(client.errors().text(), "");
    // One record, naming the node, the envelope and its seq, the failure's kind and the running
    // count, never the payload.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    const QString record = warnings.front();
    EXPECT_TRUE(record.contains(QStringLiteral("node n1 held event at seq %1 not folded (protocol):").arg(head + 1)))
        << record.toStdString();
    EXPECT_TRUE(record.endsWith(QStringLiteral("unfolded so far: 1"))) << record.toStdString();
    EXPECT_FALSE(record.contains(QStringLiteral("not a bot")));
}
