/*
 * Exercises how the client fills a conversation's message list and its current flow from node
 * answers, live events and files on disk. The tests drive a simulated node through the fixture,
 * then compare the client's state with the calls that node recorded. Changes arrive
 * asynchronously, so a test waits for one to show before it acts on it. Held calls fix the order
 * in which an answer and an event land. The expected seqs depend on the fixture's setup, which
 * uses up the first two.
 */
#include "app/data/errors.h"
#include "tests/app/data/net_client_fixture.h"

using namespace vudozor;
using namespace vudozor::fake;
using namespace vudozor::test;

namespace {

QStringList messageIds(const MessageList& list) {
    QStringList out;
    for (const auto& message : list.items()) out << message.messageId;
    return out;
}

std::vector<int64_t> seqsOf(const MessageList& list) {
    std::vector<int64_t> out;
    for (const auto& message : list.items()) out.push_back(message.seq);
    return out;
}

// Every message gets the same createdAt, so only seq can decide the order a test sees.
Json storedMessage(const char* id, int64_t seq, const char* text) {
    Json m = Json::parse(R"({"conversationId":"c1","kind":"text","status":"done","createdAt":"2024-01-01T00:00:00.000Z",
                             "author":{"type":"bot","id":"b1"}})");
    m["messageId"] = id;
    m["seq"] = seq;
    m["content"] = Json::object();
    m["content"]["text"] = text;
    return m;
}

// The flow carries no seq of its own; the simulated node assigns one when the flow is changed.
Json flowOf(const char* conversationId, const char* flowId) {
    Json flow = Json::object();
    flow["flowId"] = flowId;
    flow["conversationId"] = conversationId;
    flow["state"] = "running";
    flow["queuedBotIds"] = Json::array();
    flow["steps"] = Json::array();
    return flow;
}

struct HistoryClient : NetClient {
    HistoryClient() {
        // These two upserts take seqs 1 and 2, so the first change a test makes gets seq 3. Adding
        // a conversation here shifts every seq expected below.
        sim->upsertConversation(conversation("c1"));
        sim->upsertConversation(conversation("c2"));
        storeToken();
        startOnline();
        service->clearCalls();
    }
    VudozorClient& c() { return *client; }
    // Null while no view retains the conversation. A release followed by a retain makes a new
    // list, so fetch it again after that.
    std::shared_ptr<MessageList> list(const char* conversationId) {
        return client->nodeRegistry().node().messages(QString::fromLatin1(conversationId));
    }
};

} // namespace

TEST(MessageHistoryNet, OfflineTheStoredMessagesShowSortedWithoutACall) {
    HistoryClient f;
    // Stored out of order, as a page merged from several loads may have left them.
    Json document = Json::object();
    // The file order is 30, 10, 20, so a load that kept it would give m3, m1, m2.
    document["messages"] =
        Json::array({storedMessage("m3", 30, "three"), storedMessage("m1", 10, "one"), storedMessage("m2", 20, "two")});
    document["owner"] = Json::object({{"nodeId", "n1"}, {"conversationId", "c1"}});
    putFile(f.folder() + QStringLiteral("/nodes/n1/messages/c1.json"), QByteArray::fromStdString(document.dump()));
    f.sim->setOnline(false);
    // The client learns of the change by an event. Loading before it arrives could still send a
    // call to the node.
    ASSERT_TRUE(waitFor([&] { return !f.c().nodeRegistry().node().online(); }));

    // Without a retain the load returns early and there would be no list to check.
    f.c().nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    // Read before the load, so that the later comparison shows that stored messages also notify
    // whoever watches the conversation.
    const int64_t revision = f.c().nodeRegistry().node().conversation(QStringLiteral("c1")).value();
    runTask(f.c().loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, QStringLiteral("n1")));
    EXPECT_EQ(messageIds(*f.list("c1")), (QStringList{"m1", "m2", "m3"}));
    EXPECT_GT(f.c().nodeRegistry().node().conversation(QStringLiteral("c1")).value(), revision);
    EXPECT_EQ(f.sim->calls(QStringLiteral("messages.list")), 0);

    // Nothing stored and the node unreachable: the failure reaches the caller.
    f.c().nodeRegistry().node().retainMessages(QStringLiteral("c2"));
    try {
        // Here the service is still connected and only the node is away, hence node_offline; once
        // the connection itself is gone the same load reports disconnected.
        runTask(f.c().loadMessages(QStringLiteral("c2"), std::nullopt, std::nullopt, QStringLiteral("n1")));
        ADD_FAILURE() << "expected a failure";
    } catch (const RelayError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("node_offline"));
    }
    f.service->dropClients();
    ASSERT_TRUE(waitFor([&] { return !f.c().connection().ready(); }));
    try {
        runTask(f.c().loadMessages(QStringLiteral("c2"), std::nullopt, std::nullopt, QStringLiteral("n1")));
        ADD_FAILURE() << "expected a failure";
    } catch (const RelayError& e) {
        EXPECT_EQ(e.code(), QStringLiteral("disconnected"));
    }
    // The failed loads leave the retained list in place, still empty.
    EXPECT_TRUE(f.list("c2")->empty());
}

TEST(MessageHistoryNet, PagesMergeByIdAndKeepTheListSortedBySeq) {
    HistoryClient f;
    for (int i = 1; i <= 120; ++i) f.sim->say(QStringLiteral("c1"), QStringLiteral("m %1").arg(i));
    // 120 messages after the two conversations take seqs 3 to 122, so message i has seq i + 2.
    ASSERT_TRUE(waitFor([&] { return f.c().nodeRegistry().node().headSeq() == 122; }));
    f.c().nodeRegistry().node().retainMessages(QStringLiteral("c1"));

    runTask(f.c().loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, QStringLiteral("n1")));
    // Held across the following loads, which works because pages merge into this same list.
    auto list = f.list("c1");
    ASSERT_EQ(list->size(), 50);
    // The newest 50 of 3..122 are 73..122.
    EXPECT_EQ(list->items().front().seq, 73);
    // Unset optional arguments are left out of the request instead of being sent as null.
    EXPECT_EQ(f.sim->callParams(QStringLiteral("messages.list")).back(),
              Json::parse(R"({"conversationId":"c1","limit":50})"));

    // Older messages join; the newer ones stay.
    runTask(f.c().loadMessages(QStringLiteral("c1"), std::nullopt, int64_t(73), QStringLiteral("n1")));
    EXPECT_EQ(f.sim->callParams(QStringLiteral("messages.list")).back(),
              Json::parse(R"({"conversationId":"c1","limit":50,"beforeSeq":73})"));
    ASSERT_EQ(list->size(), 100);
    const auto seqs = seqsOf(*list);
    EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end()));
    // The bound is exclusive: the 50 messages before seq 73 are 23..72, and together with 73..122
    // they make 100.
    EXPECT_EQ(seqs.front(), 23);
    EXPECT_EQ(seqs.back(), 122);

    // A page around a message asks with its id; the list only grows.
    runTask(f.c().loadMessages(QStringLiteral("c1"), QStringLiteral("m30"), std::nullopt, QStringLiteral("n1")));
    EXPECT_EQ(f.sim->callParams(QStringLiteral("messages.list")).back(),
              Json::parse(R"({"conversationId":"c1","limit":50,"aroundMessageId":"m30"})"));
    // Seq 30 is the 28th message: the page holds seqs 5..54.
    EXPECT_EQ(list->size(), 118);
    EXPECT_EQ(seqsOf(*list).front(), 5);
}

TEST(MessageHistoryNet, TheNodesVersionReplacesAStreamedMessage) {
    HistoryClient f;
    f.c().nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    Json streaming = Json::parse(R"({"messageId":"s1","conversationId":"c1","status":"streaming",
                                     "content":{"text":"Hel"}})");
    f.sim->upsertMessage(streaming);
    // The offset equals the length of "Hel", so the delta continues exactly where the streamed
    // text ends.
    Json delta = Json::parse(R"({"kind":"delta","conversationId":"c1","messageId":"s1","offset":3,"text":"lo wor"})");
    f.sim->emitLive(delta);
    ASSERT_TRUE(waitFor([&] {
        auto list = f.list("c1");
        // The list and the message are tested before use because this runs repeatedly, possibly
        // before the first event has arrived.
        return list && list->find(QStringLiteral("s1")) && list->find(QStringLiteral("s1"))->text() == "Hello wor";
    }));
    // The node finished the message meanwhile (without the client seeing the event).
    Json done =
        Json::parse(R"({"messageId":"s1","conversationId":"c1","status":"done","content":{"text":"Hello world"}})");
    // Stored without an event, so only the load below can bring the final text to the client.
    f.sim->upsertMessage(done, SimulatedNode::Emit::Later);
    runTask(f.c().loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, QStringLiteral("n1")));
    auto list = f.list("c1");
    // Same id, so the answer takes the place of the partial message and adds no second entry.
    ASSERT_EQ(list->size(), 1);
    EXPECT_EQ(list->items().front().text(), QStringLiteral("Hello world"));
    EXPECT_EQ(list->items().front().status.text(), QStringLiteral("done"));
}

TEST(MessageHistoryNet, ALoadForAConversationNoViewHoldsDoesNothing) {
    HistoryClient f;
    runTask(f.c().loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, QStringLiteral("n1")));
    EXPECT_EQ(f.sim->calls(QStringLiteral("messages.list")), 0);
    EXPECT_FALSE(f.list("c1"));

    // A view that closes while the page is on its way: the answer does not land in the list of
    // a view opened later.
    f.sim->say(QStringLiteral("c1"), QStringLiteral("hi"), QStringLiteral("bot"), SimulatedNode::Emit::Later);
    f.c().nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    f.sim->hold(QStringLiteral("messages.list"));
    auto load = start(f.c().loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, QStringLiteral("n1")));
    // The request must have left before the view closes; otherwise the load might stop early and
    // no late answer would exist.
    ASSERT_TRUE(f.waitForCalls(QStringLiteral("messages.list"), 1));
    f.c().nodeRegistry().node().releaseMessages(QStringLiteral("c1"));
    // The new list belongs to the same conversation, so matching the id alone would not keep the
    // old answer out.
    f.c().nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    ASSERT_TRUE(f.sim->release(QStringLiteral("messages.list")));
    ASSERT_TRUE(waitFor([&] { return load->done; }));
    // A dropped answer counts as a normal end of the load, not as a failure.
    EXPECT_FALSE(load->error);
    EXPECT_TRUE(f.list("c1")->empty());
}

TEST(MessageHistoryNet, FlowAnswersNeverReplaceANewerFlow) {
    HistoryClient f;
    f.sim->changeFlow(flowOf("c1", "f1")); // seq 3
    ASSERT_TRUE(waitFor([&] { return f.c().nodeRegistry().node().flows().find(QStringLiteral("c1")); }));
    ASSERT_EQ(f.c().nodeRegistry().node().flows().find(QStringLiteral("c1"))->seq, 3);

    // The answer carries the flow at seq 3 while an event moved it to 4 during the call.
    f.sim->hold(QStringLiteral("flow.get"));
    auto load = start(f.c().loadFlow(QStringLiteral("c1"), QStringLiteral("n1")));
    // The node has taken the call before the flow changes, which is what makes its answer the
    // older one.
    ASSERT_TRUE(f.waitForCalls(QStringLiteral("flow.get"), 1));
    f.sim->changeFlow(flowOf("c1", "f1")); // seq 4
    // The event has to be applied before the answer is let go, or the test would not show which of
    // the two wins.
    ASSERT_TRUE(waitFor([&] { return f.c().nodeRegistry().node().flows().find(QStringLiteral("c1"))->seq == 4; }));
    f.sim->release(QStringLiteral("flow.get"));
    ASSERT_TRUE(waitFor([&] { return load->done; }));
    EXPECT_EQ(f.c().nodeRegistry().node().flows().find(QStringLiteral("c1"))->seq, 4);

    // An answer without a flow keeps one that an event made newer during the call...
    f.sim->dropFlow(QStringLiteral("c1"));
    f.sim->hold(QStringLiteral("flow.get"));
    load = start(f.c().loadFlow(QStringLiteral("c1"), QStringLiteral("n1")));
    ASSERT_TRUE(f.waitForCalls(QStringLiteral("flow.get"), 2));
    f.sim->changeFlow(flowOf("c1", "f2")); // seq 5
    // The cursor was 4 when the call began, so a flow at seq 5 counts as newer and survives the
    // empty answer.
    ASSERT_TRUE(waitFor([&] { return f.c().nodeRegistry().node().flows().find(QStringLiteral("c1"))->seq == 5; }));
    f.sim->release(QStringLiteral("flow.get"));
    ASSERT_TRUE(waitFor([&] { return load->done; }));
    ASSERT_TRUE(f.c().nodeRegistry().node().flows().find(QStringLiteral("c1")));
    EXPECT_EQ(f.c().nodeRegistry().node().flows().find(QStringLiteral("c1"))->flowId, QStringLiteral("f2"));

    // ...and removes one that is not newer than the cursor taken before the call.
    f.sim->dropFlow(QStringLiteral("c1"));
    // Now the cursor is already 5 when the call starts, so the held flow at seq 5 is not newer and
    // goes.
    runTask(f.c().loadFlow(QStringLiteral("c1"), QStringLiteral("n1")));
    EXPECT_FALSE(f.c().nodeRegistry().node().flows().find(QStringLiteral("c1")));
}

TEST(MessageHistoryNet, OfflineAStoredFlowAnswerStandsInForTheNode) {
    HistoryClient f;
    // Without an event the flow can reach the client only through flow.get, whose answer is also
    // kept for later use.
    f.sim->changeFlow(flowOf("c2", "f9"), SimulatedNode::Emit::Later);
    runTask(f.c().loadFlow(QStringLiteral("c2"), QStringLiteral("n1")));
    ASSERT_TRUE(f.c().nodeRegistry().node().flows().find(QStringLiteral("c2")));
    EXPECT_EQ(f.sim->calls(QStringLiteral("flow.get")), 1);

    f.service->dropClients();
    ASSERT_TRUE(waitFor([&] { return !f.c().connection().ready(); }));
    // With a held flow nothing is asked.
    runTask(f.c().loadFlow(QStringLiteral("c2"), QStringLiteral("n1")));
    // Without one, the stored answer of "flow.get" is applied.
    f.c().nodeRegistry().node().flows().remove(QStringLiteral("c2"));
    runTask(f.c().loadFlow(QStringLiteral("c2"), QStringLiteral("n1")));
    ASSERT_TRUE(f.c().nodeRegistry().node().flows().find(QStringLiteral("c2")));
    EXPECT_EQ(f.c().nodeRegistry().node().flows().find(QStringLiteral("c2"))->flowId, QStringLiteral("f9"));
    // Still the one call made while online, so the flow came back from storage.
    EXPECT_EQ(f.sim->calls(QStringLiteral("flow.get")), 1);
}
