/*
 * Checks the delivery queue from the key that groups its items up to its life inside a whole
 * client: what it stores, restores, cancels and ends. The first two tests need no service; the
 * others build a DeliveryFixture with the node offline, so that items stay queued and can be
 * compared with the stored document. Commands and actions also leave a caller waiting, held here
 * by Pending, and the later tests end those waits by cancelling, signing out, disposing and
 * destroying the client. A document placed on disk by hand has to be there before the fixture
 * starts, because starting restores the queue from it.
 */
#include "tests/app/data/delivery_fixture.h"

#include <QDir>
#include <QSaveFile>

using namespace vudozor;
using namespace vudozor::test;

namespace {

Json item(const char* text) {
    return Json::parse(text);
}

} // namespace

// The key is node and conversation, as in "A:c1", whatever the method: a command has the same form
// as a message. An item marked as an action is keyed by its own id instead, as in "A:action:a1",
// even when its parameters name a conversation.
TEST(DeliveryQueue, ItemsOfOneConversationShareAKeyAndEveryActionHasItsOwn) {
    const Json first = item(R"({"id":"m1","nodeId":"A","method":"messages.send","params":{"conversationId":"c1"}})");
    const Json second = item(R"({"id":"m2","nodeId":"A","method":"messages.send","params":{"conversationId":"c1"}})");
    const Json command =
        item(R"({"id":"k1","nodeId":"A","method":"commands.execute","params":{"conversationId":"c2"}})");
    const Json otherNode =
        item(R"({"id":"m3","nodeId":"B","method":"messages.send","params":{"conversationId":"c1"}})");
    const Json action1 =
        item(R"({"id":"a1","nodeId":"A","method":"runs.stop","params":{"conversationId":"c1"},"action":true})");
    const Json action2 =
        item(R"({"id":"a2","nodeId":"A","method":"runs.stop","params":{"conversationId":"c1"},"action":true})");
    EXPECT_EQ(DeliveryQueue::key(first), "A:c1");
    EXPECT_EQ(DeliveryQueue::key(first), DeliveryQueue::key(second));
    EXPECT_EQ(DeliveryQueue::key(command), "A:c2");
    EXPECT_EQ(DeliveryQueue::key(otherNode), "B:c1");
    EXPECT_EQ(DeliveryQueue::key(action1), "A:action:a1");
    EXPECT_NE(DeliveryQueue::key(action1), DeliveryQueue::key(action2));
}

// The client here was never signed in, so there is no account folder. The failure has to come
// before the item is added, or the queue would hold something that is not on disk.
TEST(DeliveryQueue, EnqueueingWithoutStorageAddsNothing) {
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    VirtualClock clock;
    VudozorClient client(ClientServices{QUrl("http://127.0.0.1:1"), preferences, secrets, clock});
    try {
        runTask(client.deliveries().enqueue("messages.send", messageParams("c1", "hi"), "A", Json::array()));
        FAIL() << "enqueue succeeded without storage";
    } catch (const StateError& error) {
        EXPECT_EQ(error.toString(), "Bad state: Local account storage is not ready");
    }
    EXPECT_TRUE(client.deliveries().items().empty());
}

TEST(DeliveryQueueNet, AnItemIsStoredBeforeAnythingIsSent) {
    DeliveryFixture f(/*online=*/false);
    f.start();
    Json files = Json::array({Json::parse(
        R"({"localPath":"/x","name":"a.txt","size":1,"nodeId":"A","conversationId":"c1","mime":"text/plain"})")});
    const auto stored = runTask(f.queue().enqueue("messages.send", messageParams("c1", "hello", "id-1"), "A", files));
    ASSERT_EQ(f.queue().items().size(), 1u);
    // Compares pointers: enqueue returns the queue's own item and not a copy. The cancel test
    // below relies on this to change an item's state from outside.
    EXPECT_EQ(f.queue().items().front(), stored);
    // The id is the clientMsgId of the parameters, so one value names the message both in the
    // queue and in the call. There is no "submitted" mark yet, because nothing was handed over.
    const Json expected = Json::parse(R"({"id":"id-1","nodeId":"A","method":"messages.send",
        "params":{"conversationId":"c1","text":"hello","clientMsgId":"id-1"},
        "files":[{"localPath":"/x","name":"a.txt","size":1,"nodeId":"A","conversationId":"c1","mime":"text/plain"}],
        "state":"queued","createdAt":"2026-01-05T09:00:00.000Z"})");
    EXPECT_EQ(*stored, expected);
    EXPECT_EQ(f.stored(), Json::parse("{\"items\":[" + expected.dump() + "]}"));
    EXPECT_EQ(f.calls("messages.send"), 0);

    // A params object without a text clientMsgId is refused before anything is stored.
    Json bad = messageParams("c1", "x");
    // A number where text is required. The size checked after the throw is still 1, the item
    // stored above.
    bad["clientMsgId"] = 5;
    EXPECT_THROW(runTask(f.queue().enqueue("messages.send", bad, "A", Json::array())), TypeError);
    EXPECT_EQ(f.queue().items().size(), 1u);
}

// Work cut off by the end of a process is put into a state from which it can go on. A message
// found "sending" becomes "queued", to be sent again; a submitted command found "observing"
// becomes "completed". The states queued, completed, accepted and failed come back as they were.
TEST(DeliveryQueueNet, RestoreResumesInterruptedWork) {
    DeliveryFixture f(/*online=*/false);
    // The document a process left behind when it ended mid-work.
    const QString folder = f.support.path() + "/content/" + LocalContent::key(f.service->origin().toString()) + "/" +
                           LocalContent::key("u1");
    // The client has not started yet, so nothing else has made this folder. Its path must match
    // the one the client will open: content, then the key of the origin, then the key of the user.
    ASSERT_TRUE(QDir().mkpath(folder));
    QSaveFile file(folder + "/deliveries.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"items":[
        {"id":"m1","nodeId":"A","method":"messages.send","params":{"conversationId":"c1"},"state":"sending"},
        {"id":"k1","nodeId":"A","method":"commands.execute","params":{"conversationId":"c1"},"state":"observing","submitted":true},
        {"id":"m2","nodeId":"A","method":"messages.send","params":{"conversationId":"c2"},"state":"queued"},
        {"id":"k2","nodeId":"A","method":"commands.execute","params":{"conversationId":"c2"},"state":"completed"},
        {"id":"k3","nodeId":"A","method":"commands.execute","params":{"conversationId":"c3"},"state":"accepted"},
        {"id":"m3","nodeId":"A","method":"messages.send","params":{"conversationId":"c4"},"state":"failed","error":"x"}]})");
    // QSaveFile puts the document in place only on commit, which therefore has to come before the
    // start that reads it.
    ASSERT_TRUE(file.commit());

    f.start();
    EXPECT_EQ(f.states(),
              (std::vector<std::string>{"queued", "completed", "queued", "completed", "accepted", "failed"}));
    // Restoring changes nothing on disk and starts nothing.
    EXPECT_EQ(f.storedStates(),
              (std::vector<std::string>{"sending", "observing", "queued", "completed", "accepted", "failed"}));
    EXPECT_TRUE(f.service->calls().empty());
}

// An item goes when it has failed, submitted or not, or when it is queued and was never submitted.
// A queued item with the submitted mark stays: its answer was lost, so the node may already have
// taken it.
TEST(DeliveryQueueNet, CancelRemovesOnlyWhatWasNeverHandedOverOrFailed) {
    struct Case {
        const char* label;
        const char* state;
        bool submitted;
        bool removed;
    } cases[] = {
        {"queued, not submitted", "queued", false, true},
        {"sending", "sending", false, false},
        {"queued after a lost answer", "queued", true, false},
        {"accepted", "accepted", true, false},
        {"completed", "completed", true, false},
        {"failed after submission", "failed", true, true},
        {"failed before submission", "failed", false, true},
    };
    DeliveryFixture f(/*online=*/false);
    f.start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString id = json::uid();
        // The state is then set on the queue's own item through the returned pointer, which stands
        // in for the sending that an offline node prevents.
        auto stored = runTask(f.queue().enqueue("messages.send", messageParams("c1", "x", id), "A", Json::array()));
        (*stored)["state"] = c.state;
        if (c.submitted) (*stored)["submitted"] = true;
        runTask(f.queue().cancel(id));
        EXPECT_EQ(f.queue().find(id) == nullptr, c.removed);
        if (f.queue().find(id)) runTask(f.queue().cancel(id)); // unchanged: still there
        // Clear the way for the next case.
        (*stored)["state"] = "failed";
        // A failed item can be cancelled in either case, so this empties the queue. Where the case
        // already removed the item, the id is unknown and the call does nothing.
        runTask(f.queue().cancel(id));
        EXPECT_FALSE(f.queue().find(id));
    }
    EXPECT_EQ(f.stored(), Json::parse(R"({"items":[]})"));
    // An unknown id is no error: the task ends without throwing.
    runTask(f.queue().cancel("no-such-id"));
}

TEST(DeliveryQueueNet, CancellingAnAwaitedItemEndsTheWait) {
    DeliveryFixture f(/*online=*/false);
    f.start();
    const QString id = json::uid();
    Pending<Json> command(f.queue().command(commandParams("c1", "/compact", {}, id), "A"));
    // The command stores its item asynchronously, so its id can be looked up only after a wait.
    ASSERT_TRUE(waitFor([&] { return f.queue().find(id) != nullptr; }));
    EXPECT_TRUE(f.queue().hasWaiter(id));
    // The node is offline, so the item is still queued and unsubmitted, which is what allows the
    // cancel. The waiting caller gets an error with the code "cancelled" instead of an answer.
    runTask(f.queue().cancel(id));
    ASSERT_TRUE(waitFor([&] { return command.done(); }));
    // Worded by the fixture's table, in the client's language (Chinese until the user picks one).
    EXPECT_EQ(command.relayError(), std::make_pair(QString("zh:cancelled"), QString("cancelled")));
    EXPECT_FALSE(f.queue().hasWaiter(id));
    EXPECT_TRUE(f.queue().items().empty());
}

// Two messages without a waiter and two calls with one: signing out drops all four items, on disk
// too, and fails both calls.
TEST(DeliveryQueueNet, SignOutStoresAnEmptyQueueAndEndsEveryWait) {
    DeliveryFixture f(/*online=*/false);
    VudozorClient& client = f.start();
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "one"), "A", Json::array()));
    runTask(f.queue().enqueue("messages.send", messageParams("c2", "two"), "A", Json::array()));
    Pending<Json> command(f.queue().command(commandParams("c1", "/compact"), "A"));
    Pending<Json> action(f.queue().action("runs.stop", Json::parse(R"({"conversationId":"c1","runId":"r1"})"), "A"));
    ASSERT_TRUE(waitFor([&] { return f.queue().items().size() == 4; }));
    EXPECT_EQ(f.stored()["items"].size(), 4u);

    runTask(client.logout());
    EXPECT_EQ(f.stored(), Json::parse(R"({"items":[]})"));
    EXPECT_TRUE(f.queue().items().empty());
    ASSERT_TRUE(waitFor([&] { return command.done() && action.done(); }));
    // Worded by the client's table (the fixture's words), with the code of a signed-out session.
    const auto ended = std::make_pair(f.client->describe(ClientCode::sessionEnded), QString("unauthorized"));
    // Pins the text itself, as the comparisons below would also pass if the client's table and the
    // errors were wrong in the same way.
    EXPECT_EQ(ended.first, QStringLiteral("zh:unauthorized"));
    EXPECT_EQ(command.relayError(), ended);
    EXPECT_EQ(action.relayError(), ended);
}

// Unlike signing out, disposal fails the waiting call but leaves the item on disk for the next
// start.
TEST(DeliveryQueueNet, DisposalEndsWaitsButKeepsTheStoredItems) {
    DeliveryFixture f(/*online=*/false);
    f.start();
    // A deferred action of a page reaches the queue through the client.
    Pending<Json> action(
        f.client->continueAction("runs.stop", Json::parse(R"({"conversationId":"c1","runId":"r1"})"), "A"));
    ASSERT_TRUE(waitFor([&] { return f.queue().items().size() == 1; }));
    // Taken before disposal, which must raise it.
    const int64_t generation = f.queue().generation();

    f.client->dispose();
    ASSERT_TRUE(waitFor([&] { return action.done(); }));
    EXPECT_EQ(action.relayError(), std::make_pair(QString("zh:unauthorized"), QString("unauthorized")));
    EXPECT_GT(f.queue().generation(), generation);
    EXPECT_EQ(f.stored()["items"].size(), 1u);

    // The next start restores it, and it goes once the node is online; nobody waits any more.
    f.restart();
    ASSERT_EQ(f.states(), std::vector<std::string>{"queued"});
    // The action mark survives the round trip through the file, so the restored item still has a
    // key of its own.
    EXPECT_TRUE(json::isTrue(f.queue().items().front()->at("action")));
    f.setOnline(true);
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));
    // Exactly one call in all: nothing went out while the node was offline, and the restored item
    // was sent once.
    EXPECT_EQ(f.calls("runs.stop"), 1);
    EXPECT_EQ(f.client->errors().text(), "");
}

TEST(DeliveryQueueNet, AClientDestroyedAtOnceStillEndsTheWaits) {
    // A program that ends destroys its client without running the event loop in between.
    DeliveryFixture f(/*online=*/false);
    f.start();
    Pending<Json> action(
        f.client->continueAction("runs.stop", Json::parse(R"({"conversationId":"c1","runId":"r1"})"), "A"));
    Pending<Json> command(f.queue().command(commandParams("c1", "/compact"), "A"));
    // Both are stored, so their callers wait for the outcome itself.
    ASSERT_TRUE(waitFor([&] { return f.stored()["items"].size() == 2u; }));
    // Lets both calls go on from their finished writes to the wait for an outcome, which the next
    // line checks on the last item.
    VirtualClock::flush();
    ASSERT_TRUE(f.queue().hasWaiter(qs(f.queue().items().back()->at("id"))));
    f.stop();
    // The client is gone by now, so only the Pending objects are asked from here on.
    ASSERT_TRUE(waitFor([&] { return action.done() && command.done(); }));
    EXPECT_EQ(action.relayError().second, QString("unauthorized"));
    EXPECT_EQ(command.relayError().second, QString("unauthorized"));
}
