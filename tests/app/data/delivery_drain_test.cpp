/*
 * Drives the client's delivery queue against a simulated node and checks both ends: the items the
 * queue holds and stores, and the calls and uploads the node records. A test stages files where it
 * needs them, enqueues messages, commands or actions, and lets the drain carry them out. Retry and
 * poll timers follow the fixture's virtual clock, while answers arrive asynchronously, so a test
 * waits for a condition before it checks or advances time. Checks that something does not happen
 * first flush pending work or wait briefly, since a wrong call would otherwise show up only after
 * the check.
 */
#include "tests/app/data/delivery_fixture.h"

#include "app/data/node_data.h"

#include <QFile>

using namespace vudozor;
using namespace vudozor::test;

namespace {

// A staged copy of a file of the given size (bytes 0, 1, … 250, 0, 1, …).
Json stageFile(const QTemporaryDir& dir, const QString& name, qint64 size, const QString& conversationId = "c1") {
    // The buffer may start uninitialized because the loop sets each byte. A period of 251 does not
    // divide the chunk size, so a chunk stored at the wrong offset shows up in a comparison: the
    // byte at 196608 is 75, not 0.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char(i % 251);
    // The file on disk gets a fresh id as its name, so the display name may hold characters such
    // as a slash, and two files with the same name cannot overwrite each other.
    const QString path = dir.filePath(json::uid() + ".bin");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    Json entry = Json::object();
    entry["localPath"] = path.toStdString();
    entry["name"] = name.toStdString();
    entry["size"] = size;
    entry["nodeId"] = "A";
    entry["conversationId"] = conversationId.toStdString();
    entry["mime"] = "application/octet-stream";
    return entry;
}

// Tests call this after the delivery has finished, so it needs the staged copy to be still on disk
// at that point.
QByteArray entryBytes(const Json& entry) {
    QFile file(qs(entry["localPath"]));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Reduces the recorded uploads to offset and size, in the order the node recorded them. Refused
// uploads are in that record too, so a retried chunk appears twice.
std::vector<std::pair<qint64, qint64>> putsOf(const fake::DeliveryNode& node) {
    std::vector<std::pair<qint64, qint64>> out;
    for (const auto& put : node.puts()) out.emplace_back(put.offset, put.size);
    return out;
}

// Keeps the order of the calls, which the ordering tests compare directly. A call without a text
// yields an empty string rather than an exception.
std::vector<std::string> sentTexts(const fake::DeliveryNode& node) {
    std::vector<std::string> out;
    for (const auto& params : node.callParams("messages.send")) out.push_back(params.value("text", ""));
    return out;
}

} // namespace

// Queues three messages while the node is offline, replaces the client, and then answers the sends
// one at a time. The order has to come from the stored document, because the restart discards the
// first client's memory.
TEST(DeliveryDrainNet, QueuedMessagesSurviveARestartAndGoInOrderWhenTheNodeComesOnline) {
    DeliveryFixture f(/*online=*/false);
    f.start();
    for (const char* text : {"one", "two", "three"})
        runTask(f.queue().enqueue("messages.send", messageParams("c1", text), "A", Json::array()));
    EXPECT_EQ(f.states(), (std::vector<std::string>{"queued", "queued", "queued"}));
    EXPECT_EQ(f.storedStates(), (std::vector<std::string>{"queued", "queued", "queued"}));

    // The new client has to load the items from disk. With the node still offline, none of them
    // may be sent yet.
    f.restart();
    EXPECT_EQ(f.states(), (std::vector<std::string>{"queued", "queued", "queued"}));
    EXPECT_EQ(f.calls("messages.send"), 0);

    // Each message goes only after the previous one was answered.
    f.node->hold("messages.send");
    f.setOnline(true);
    // With zero messages answered, exactly one call may have been made; after the first release
    // exactly two, and so on up to three.
    for (int answered = 0; answered < 3; ++answered) {
        ASSERT_TRUE(waitFor([&] { return f.node->heldCount("messages.send") == 1; }));
        // Lets pending work run before the calls are counted, so that a second message sent too
        // early would be caught.
        VirtualClock::flush();
        EXPECT_EQ(f.calls("messages.send"), answered + 1);
        // The message in flight stays at the front of the queue until it is answered, already
        // marked as submitted.
        EXPECT_EQ(f.queue().items().front()->at("state"), "sending");
        EXPECT_TRUE(json::isTrue(f.queue().items().front()->at("submitted")));
        f.node->release("messages.send");
    }
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));
    EXPECT_EQ(sentTexts(*f.node), (std::vector<std::string>{"one", "two", "three"}));
    // An emptied queue leaves a document with an empty list. A missing file would read as null and
    // fail here.
    EXPECT_EQ(f.stored(), Json::parse(R"({"items":[]})"));
}

// Follows one attachment through upload, receipt and the final send. The 400000 bytes split into
// two chunks of 196608 and a rest of 400000 - 393216 = 6784.
TEST(DeliveryDrainNet, AnAttachmentGoesInChunksThenIsReceivedAndSent) {
    DeliveryFixture f;
    f.start();
    const Json entry = stageFile(f.support, "report.bin", 400'000);
    const QString id = json::uid();
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "see attached", id), "A", Json::array({entry})));
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));

    EXPECT_EQ(putsOf(*f.node),
              (std::vector<std::pair<qint64, qint64>>{{0, 196'608}, {196'608, 196'608}, {393'216, 6'784}}));
    ASSERT_EQ(f.node->files().size(), 1u);
    const Json& file = f.node->files().front();
    EXPECT_EQ(file["path"], "report.bin");
    EXPECT_EQ(file["conversationId"], "c1");
    // Offsets and sizes alone would not reveal wrong content, so the bytes the node assembled are
    // compared with the staged copy.
    EXPECT_EQ(f.node->imports().at(qs(file["importId"])).data, entryBytes(entry));
    const auto sent = f.node->callParams("messages.send");
    ASSERT_EQ(sent.size(), 1u);
    // The message refers to the attachment by the id the node gave the received file, not by its
    // local path or its import.
    EXPECT_EQ(sent.front()["files"], Json::array({file["fileId"]}));
    EXPECT_EQ(sent.front()["clientMsgId"], id.toStdString());
}

// Holds the second chunk, restarts the client and expects the upload to go on from the stored
// import and offset. A single entry at offset 0 in the final list shows that the first chunk is
// not uploaded again.
TEST(DeliveryDrainNet, AnUploadStoppedAfterTheFirstChunkResumesWithTheSameImport) {
    DeliveryFixture f;
    f.start();
    const Json entry = stageFile(f.support, "big.bin", 400'000);
    // The process ends while the second chunk is in flight.
    f.node->holdPutAt = 196'608;
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "big"), "A", Json::array({entry})));
    ASSERT_TRUE(waitFor([&] { return f.service->heldCount() == 1; }));
    // This snapshot is read from disk after the writes have settled, so it is what the next client
    // has to work with.
    const Json stored = f.stored()["items"][0];
    EXPECT_EQ(stored["state"], "sending");
    const Json importId = stored["files"][0]["importId"];
    EXPECT_EQ(importId, "import-1");
    // The offset counts acknowledged bytes only: the first chunk is in, the held one is not. The
    // file has not been received yet, so there is no file id either.
    EXPECT_EQ(stored["files"][0]["offset"], 196'608);
    EXPECT_FALSE(stored["files"][0].contains("fileId"));

    f.restart();
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));
    // Still one import in total. A second one would mean that the restarted client had begun the
    // upload afresh.
    EXPECT_EQ(f.calls("imports.create"), 1);
    EXPECT_EQ(putsOf(*f.node),
              (std::vector<std::pair<qint64, qint64>>{{0, 196'608}, {196'608, 196'608}, {393'216, 6'784}}));
    for (const auto& put : f.node->puts()) EXPECT_EQ(put.importId, qs(importId));
    EXPECT_EQ(f.node->imports().at(qs(importId)).data, entryBytes(entry));
    EXPECT_EQ(f.calls("messages.send"), 1);
}

// A size of 0 leaves no bytes to cut into chunks, yet one upload with offset 0 and size 0 is
// expected, after which the node receives the file and the message refers to it as usual.
TEST(DeliveryDrainNet, AnEmptyFileIsOneEmptyChunk) {
    DeliveryFixture f;
    f.start();
    const Json entry = stageFile(f.support, "empty.txt", 0);
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "empty"), "A", Json::array({entry})));
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));
    EXPECT_EQ(putsOf(*f.node), (std::vector<std::pair<qint64, qint64>>{{0, 0}}));
    ASSERT_EQ(f.node->files().size(), 1u);
    EXPECT_EQ(f.node->files().front()["size"], 0);
    EXPECT_EQ(f.node->callParams("messages.send").front()["files"], Json::array({f.node->files().front()["fileId"]}));
}

// Contrasts a temporary refusal with a final one. The 503 returns the item to the queue with a
// timer; the 404 marks it failed and blocks later messages of the same conversation until it is
// cancelled.
TEST(DeliveryDrainNet, A503RetriesTwoSecondsLaterWhileA404FailsTheItemAndHoldsItsConversation) {
    DeliveryFixture f;
    f.start();
    f.node->failNextPuts({503});
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "first"), "A",
                              Json::array({stageFile(f.support, "a.bin", 10)})));
    ASSERT_TRUE(waitFor([&] { return f.queue().retryPending(); }));
    // The refused upload counts as one, so the retry below has to bring the count to two.
    EXPECT_EQ(f.node->puts().size(), 1u);
    EXPECT_EQ(f.states(), std::vector<std::string>{"queued"});
    // A temporary refusal leaves no error on the item, in memory or as a change of its stored
    // state.
    EXPECT_FALSE(f.queue().items().front()->contains("error"));
    EXPECT_EQ(f.storedStates(), std::vector<std::string>{"queued"});
    // Stops one millisecond short of the delay: at 1999 ms nothing may be uploaded, and the next
    // single millisecond reaches 2000 and triggers the retry.
    f.clock.advance(1'999);
    EXPECT_FALSE(waitFor([&] { return f.node->puts().size() > 1; }, 200));
    f.clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));
    ASSERT_EQ(f.node->puts().size(), 2u);
    EXPECT_EQ(f.node->puts()[0].status, 503);
    EXPECT_EQ(f.node->puts()[1].status, 200);
    EXPECT_EQ(sentTexts(*f.node), std::vector<std::string>{"first"});

    // A 404 fails the item for good; the rest of its conversation waits, others go on.
    f.node->putStatus = 404;
    const QString failedId = json::uid();
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "lost", failedId), "A",
                              Json::array({stageFile(f.support, "b.bin", 10)})));
    ASSERT_TRUE(waitFor([&] { return f.states() == std::vector<std::string>{"failed"}; }));
    // The refusal is worded by the client's table with its status (the fixture's words).
    EXPECT_EQ(f.queue().items().front()->at("error"), "zh:/404");
    // No timer is armed for a failed item, so the passing of time alone does not bring it back.
    EXPECT_FALSE(f.queue().retryPending());
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "behind"), "A", Json::array()));
    runTask(f.queue().enqueue("messages.send", messageParams("c2", "elsewhere"), "A", Json::array()));
    // Three items were in the queue; the one for c2 leaves once it is sent, so two remain, the
    // failed one and the one behind it.
    ASSERT_TRUE(waitFor([&] { return f.queue().items().size() == 2; }));
    // Gives the message behind the failed one a chance to go out wrongly before the states are
    // compared.
    VirtualClock::flush();
    EXPECT_EQ(f.states(), (std::vector<std::string>{"failed", "queued"}));
    EXPECT_EQ(sentTexts(*f.node), (std::vector<std::string>{"first", "elsewhere"}));

    // Cancelling the failed item lets the conversation go on.
    f.node->putStatus = 200;
    runTask(f.queue().cancel(failedId));
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));
    // The message that was held back goes last, although it was enqueued before the one for the
    // other conversation.
    EXPECT_EQ(sentTexts(*f.node), (std::vector<std::string>{"first", "elsewhere", "behind"}));
}

// The script holds four answers: the first answers the command itself, the other three answer the
// polls. Polls are therefore due 500, 1000 and 1500 ms after the first answer, and the third one
// ends the command.
TEST(DeliveryDrainNet, ARunningCommandIsPolledEvery500Ms) {
    DeliveryFixture f;
    f.start();
    const Json running = Json::parse(R"({"status":"running","operationId":"op-1"})");
    const Json done = Json::parse(R"({"status":"done","operationId":"op-1","detail":"compacted"})");
    f.node->scriptCommand("/compact", {running, running, running, done});
    // The command's task ends only with its final answer, which needs the clock to move. Running
    // it to its end here would block the test, so it is kept pending.
    Pending<Json> command(f.queue().command(commandParams("c1", "/compact"), "A"));
    ASSERT_TRUE(waitFor([&] { return f.states() == std::vector<std::string>{"accepted"}; }));
    EXPECT_EQ(f.queue().items().front()->at("result"), running);
    EXPECT_EQ(f.stored()["items"][0]["result"], running);
    // The first poll timer has to be armed before the clock moves; otherwise the 500 ms would be
    // counted from a later moment.
    f.settle();
    // Each poll waits 500 ms after the previous answer.
    for (int polls = 1; polls <= 3; ++polls) {
        const int64_t now = f.clock.steadyMs();
        if (polls > 1) {
            // Waits until the previous answer has been handled and has armed the next timer.
            // Advancing earlier would move the clock past a timer that does not exist yet, and the
            // poll would come late.
            ASSERT_TRUE(waitFor([&] { return f.clock.nextDueMs() == now + 500; }));
        }
        f.clock.advance(499);
        // At 499 ms the poll must not have happened; one more millisecond makes it due.
        EXPECT_FALSE(waitFor([&] { return f.calls("operations.get") == polls; }, 50));
        f.clock.advance(1);
        ASSERT_TRUE(waitFor([&] { return f.calls("operations.get") == polls; }));
        EXPECT_EQ(f.node->callParams("operations.get").back(), Json::parse(R"({"operationId":"op-1"})"));
    }
    ASSERT_TRUE(waitFor([&] { return command.done(); }));
    EXPECT_EQ(command.value(), done);
    // A caller waited: the item is gone.
    EXPECT_TRUE(f.queue().items().empty());
}

// Runs a command through one running answer and one final answer, with or without a caller
// waiting. What remains in the queue depends on both the outcome and the waiting caller.
TEST(DeliveryDrainNet, HowACommandEnds) {
    struct Case {
        const char* label;
        bool awaited;
        // The answer to the single poll, which ends the command.
        const char* last;
        // The states left in the queue afterwards; an empty list means that the item is removed.
        std::vector<std::string> states;
        const char* error;
    } cases[] = {
        {"done, awaited: removed", true, R"({"status":"done","detail":"ok"})", {}, ""},
        {"done, nobody waits: kept for the composer", false, R"({"status":"done","detail":"ok"})", {"completed"}, ""},
        {"failed: the detail", true, R"({"status":"failed","detail":"Disk full"})", {"failed"}, "Disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        DeliveryFixture f;
        f.start();
        f.node->scriptCommand("/job",
                              {Json::parse(R"({"status":"running","operationId":"op-2"})"), Json::parse(c.last)});
        // Filled only when a caller waits. The other branch uses enqueue, whose task ends once the
        // item is queued, so nobody receives the command's result.
        std::optional<Pending<Json>> waited;
        if (c.awaited)
            waited.emplace(f.queue().command(commandParams("c1", "/job"), "A"));
        else
            runTask(f.queue().enqueue("commands.execute", commandParams("c1", "/job"), "A", Json::array()));
        ASSERT_TRUE(waitFor([&] { return f.states() == std::vector<std::string>{"accepted"}; }));
        f.settle();
        f.clock.advance(500);
        ASSERT_TRUE(waitFor([&] { return f.states() == c.states; }));
        if (!c.states.empty()) {
            EXPECT_EQ(f.queue().items().front()->at("result"), Json::parse(c.last));
            // Falls back to an empty text, so a completed item without an error matches the empty
            // expectation in its row.
            EXPECT_EQ(f.queue().items().front()->value("error", ""), c.error);
        }
        if (waited) {
            ASSERT_TRUE(waitFor([&] { return waited->done(); }));
            // A non-empty expected error means that the caller receives an exception with the
            // detail as its message and an empty code. The failed item stays in the queue all the
            // same.
            if (*c.error) {
                EXPECT_EQ(waited->relayError(), std::make_pair(QString(c.error), QString()));
            } else {
                EXPECT_EQ(waited->value(), Json::parse(c.last));
            }
        }
    }
}

// A message queued behind "/new" is redirected only if it is in the same conversation and names
// the session that the command replaced. Thus "after" moves to the new session, "pinned" keeps
// s-other, and "other" keeps s-old because it belongs to dm2.
TEST(DeliveryDrainNet, MessagesBehindNewGoToTheSessionItOpened) {
    DeliveryFixture f(/*online=*/false);
    f.start();
    f.node->setCurrentSession("b1", "s-old");
    Pending<Json> command(f.queue().command(commandParams("dm1", "/new", "s-old"), "A"));
    auto withSession = [](Json params, const char* sessionId) {
        params["sessionId"] = sessionId;
        return params;
    };
    // The command has to be in the queue before the messages are added, since the redirection
    // applies to what stands behind it.
    ASSERT_TRUE(waitFor([&] { return f.queue().items().size() == 1; }));
    runTask(
        f.queue().enqueue("messages.send", withSession(messageParams("dm1", "after"), "s-old"), "A", Json::array()));
    runTask(
        f.queue().enqueue("messages.send", withSession(messageParams("dm1", "pinned"), "s-other"), "A", Json::array()));
    runTask(
        f.queue().enqueue("messages.send", withSession(messageParams("dm2", "other"), "s-old"), "A", Json::array()));
    // Not a session command: "/newest" is another word.
    runTask(f.queue().enqueue("commands.execute", commandParams("dm3", "/newest", "s-old"), "A", Json::array()));

    f.setOnline(true);
    ASSERT_TRUE(waitFor([&] { return command.done() && f.calls("messages.send") == 3; }));
    const QString current = f.node->currentSession("b1");
    EXPECT_EQ(current, "session-new-1");
    std::map<std::string, std::string> sessions;
    // Indexed by text, because messages of different conversations may go out in either order.
    for (const auto& params : f.node->callParams("messages.send")) sessions[params["text"]] = params["sessionId"];
    EXPECT_EQ(sessions["after"], current.toStdString());
    EXPECT_EQ(sessions["pinned"], "s-other");
    EXPECT_EQ(sessions["other"], "s-old");
    // The new session is looked up once. "/newest" starts with the same letters but must not cause
    // a second lookup.
    EXPECT_EQ(f.calls("sessions.list"), 1);
}

// The item is queued offline, and the same message then appears in the open conversation as if an
// earlier send had succeeded. The drain has to recognise it and drop the item without a call.
TEST(DeliveryDrainNet, AMessageAlreadyInTheOpenListIsNotSentAgain) {
    DeliveryFixture f(/*online=*/false);
    VudozorClient& client = f.start();
    const QString id = json::uid();
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "twice?", id), "A", Json::array()));
    const auto node = client.nodeRegistry().findNode("A");
    node->retainMessages("c1");
    // The match rests on the client message id, which is spliced into the document here; the
    // queued item knows nothing of the node's id m-9.
    node->messages("c1")->upsert(ChatMessage::fromJson(Json::parse(
        R"({"messageId":"m-9","conversationId":"c1","clientMsgId":")" + id.toStdString() +
        R"(","kind":"text","status":"done","createdAt":"2026-01-05T09:00:00Z","seq":9,"author":{"type":"user"},"content":{"text":"twice?"}})")));
    f.setOnline(true);
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));
    EXPECT_EQ(f.calls("messages.send"), 0);
    EXPECT_EQ(f.stored(), Json::parse(R"({"items":[]})"));
}

// Sets up the node's state, then runs actions that either match it or differ in one point. A
// matching action returns a result without its method being called; a differing one makes exactly
// one call.
TEST(DeliveryDrainNet, AnActionWhoseValueIsInPlaceIsNotSent) {
    DeliveryFixture f;
    f.start();
    f.node->settings("b1") = Json::parse(R"({"tools":["web","shell"],"agent.model":"gpt-x","agent.provider":"openai",
                                             "cron.model":"mini","cron.model_provider":"openai"})");
    f.node->simulated().upsertBot(Json::parse(
        R"({"botId":"b1","displayName":"Ann","approvalMode":"manual","modelSettings":{"contextLength":8000,"cache":true}})"));
    // The permission disagrees with the bot's own document, which says manual. The cases below
    // show that the permission decides: "smart" counts as in place, "manual" is sent.
    f.node->setPermission("b1", "smart");
    f.node->simulated().upsertGroup(
        Json::parse(R"({"groupId":"g1","name":"Team","botIds":["b1","b2"],"leadBotId":"b1"})"));
    f.node->sources() = Json::parse(R"([{"sourceId":"s1","provider":"openai"},{"sourceId":"s2","provider":"local"}])");
    f.node->setCurrentSession("b1", "s-7");
    // Lists compare in order, so swapped tools or bot ids are sent. Objects compare by content:
    // reordered keys and 8000.0 against 8000 still match. A model matches only if its source also
    // has the provider in the settings: s1 gives openai, s2 gives local. Reasoning effort is
    // matched for the current session s-7, not for s-6.
    struct Case {
        const char* method;
        const char* params;
        bool applied;
        const char* result; // when applied
    } cases[] = {
        {"hermes.settings.set", R"({"botId":"b1","key":"tools","value":["web","shell"]})", true,
         R"({"key":"tools","saved":true})"},
        {"hermes.settings.set", R"({"botId":"b1","key":"tools","value":["shell","web"]})", false, ""},
        {"bots.update",
         R"({"botId":"b1","displayName":"Ann","approvalMode":"smart","modelSettings":{"cache":true,"contextLength":8000.0}})",
         true,
         R"({"bot":{"botId":"b1","displayName":"Ann","approvalMode":"manual","modelSettings":{"contextLength":8000,"cache":true}}})"},
        {"bots.update", R"({"botId":"b1","approvalMode":"manual"})", false, ""},
        {"groups.update", R"({"groupId":"g1","name":"Team","botIds":["b1","b2"],"leadBotId":"b1"})", true,
         R"({"group":{"groupId":"g1","name":"Team","botIds":["b1","b2"],"leadBotId":"b1"}})"},
        {"groups.update", R"({"groupId":"g1","botIds":["b2","b1"]})", false, ""},
        {"models.assign", R"({"botId":"b1","key":"agent.model","sourceId":"s1","model":"gpt-x"})", true,
         R"({"saved":true})"},
        {"models.assign", R"({"botId":"b1","key":"cron.model","sourceId":"s1","model":"mini"})", true,
         R"({"saved":true})"},
        {"models.assign", R"({"botId":"b1","key":"agent.model","sourceId":"s2","model":"gpt-x"})", false, ""},
        {"models.reasoning.set", R"({"botId":"b1","sessionId":"s-7","effort":"medium"})", true,
         R"({"levels":["low","medium","high"],"effort":"medium","sessionId":"s-7"})"},
        {"models.reasoning.set", R"({"botId":"b1","sessionId":"s-6","effort":"medium"})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.params);
        // Methods repeat across the cases on one shared node, so only the difference in the count
        // tells whether this case made a call.
        const int before = f.calls(c.method);
        const Json result = runTask(f.queue().action(c.method, Json::parse(c.params), "A"));
        EXPECT_EQ(f.calls(c.method) - before, c.applied ? 0 : 1);
        if (c.applied) {
            EXPECT_EQ(result, Json::parse(c.result));
        }
        EXPECT_TRUE(f.queue().items().empty());
    }
    // Every action had its own key, whose drain ends with it.
    EXPECT_TRUE(waitFor([&] { return f.queue().drainingKeys().empty(); }));
}

// The node refuses the first send as offline. The item returns to the queue without an error and
// goes out again after 2000 ms, giving two calls but a single message on the node.
TEST(DeliveryDrainNet, ANodeOfflineAnswerPutsTheItemBackUnsubmittedAndRetries) {
    DeliveryFixture f;
    f.start();
    f.node->failNext("messages.send", "Node is offline", "node_offline");
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "retry me"), "A", Json::array()));
    ASSERT_TRUE(waitFor([&] { return f.queue().retryPending(); }));
    EXPECT_EQ(f.calls("messages.send"), 1);
    EXPECT_EQ(f.states(), std::vector<std::string>{"queued"});
    const auto item = f.queue().items().front();
    // The mark set on sending is written back to false, not removed, so the item counts as not yet
    // handed over.
    EXPECT_EQ(item->at("submitted"), false);
    EXPECT_FALSE(item->contains("error"));
    f.clock.advance(2'000);
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));
    EXPECT_EQ(f.calls("messages.send"), 2);
    EXPECT_EQ(f.node->messages().size(), 1u);
}

// An approval is queued offline with a caller waiting, and the restart then removes that caller.
// When the node refuses the action, the text has to reach the client's error display as well as
// the failed item, or nobody would learn of it.
TEST(DeliveryDrainNet, ARefusedActionThatNobodyAwaitsIsReported) {
    DeliveryFixture f(/*online=*/false);
    f.start();
    Pending<Json> action(
        f.queue().action("approvals.respond", Json::parse(R"({"messageId":"m1","choice":"once"})"), "A"));
    // The item has to exist before the restart, or there would be nothing for the new client to
    // load.
    ASSERT_TRUE(waitFor([&] { return f.queue().items().size() == 1; }));
    f.restart();
    f.node->node().on("approvals.respond",
                      [](const Json&) { return fake::RpcAnswer::error("Approval already answered", "conflict"); });
    f.setOnline(true);
    ASSERT_TRUE(waitFor([&] { return f.states() == std::vector<std::string>{"failed"}; }));
    EXPECT_EQ(f.queue().items().front()->at("error"), "Approval already answered");
    EXPECT_EQ(f.client->errors().text(), "Approval already answered");
}

// Both the import id and the file name contain characters with a meaning in addresses. Unencoded,
// a slash, question mark or hash in the id would change the path, and the name would cut or extend
// the query.
TEST(DeliveryDrainNet, UploadAddressesEncodeTheNameAndTheImport) {
    DeliveryFixture f;
    f.start();
    f.node->importPrefix = "imp/ort?#%";
    const QString name = QString::fromUtf8("a&offset=9#?+ %/文件.txt");
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "odd"), "A",
                              Json::array({stageFile(f.support, name, 3)})));
    ASSERT_TRUE(waitFor([&] { return f.queue().items().empty(); }));
    ASSERT_EQ(f.node->puts().size(), 1u);
    EXPECT_EQ(f.node->puts()[0].importId, "imp/ort?#%1");
    EXPECT_EQ(f.node->puts()[0].path, name);
    // The name contains "&offset=9", so an unencoded name would add a second offset to the query.
    // The real one has to arrive as 0.
    EXPECT_EQ(f.node->puts()[0].offset, 0);
    EXPECT_EQ(f.node->files().front()["path"], name.toStdString());
}

// The staged copy is removed before the message is queued. The item fails with a local error
// before anything is uploaded, and the message is not sent without its attachment.
TEST(DeliveryDrainNet, AStagedFileThatCannotBeReadFailsTheItem) {
    DeliveryFixture f;
    f.start();
    Json entry = stageFile(f.support, "gone.bin", 5);
    QFile::remove(qs(entry["localPath"]));
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "gone"), "A", Json::array({entry})));
    ASSERT_TRUE(waitFor([&] { return f.states() == std::vector<std::string>{"failed"}; }));
    EXPECT_TRUE(QString::fromStdString(f.queue().items().front()->at("error")).startsWith("Cannot read"));
    EXPECT_TRUE(f.node->puts().empty());
    EXPECT_EQ(f.calls("messages.send"), 0);
}

// Signs out while the second chunk is unanswered, then lets the answer arrive. The upload must not
// continue with the third chunk, the receipt or the message.
TEST(DeliveryDrainNet, SignOutDuringAnUploadStopsIt) {
    DeliveryFixture f;
    VudozorClient& client = f.start();
    f.node->holdPutAt = 196'608;
    runTask(f.queue().enqueue("messages.send", messageParams("c1", "big"), "A",
                              Json::array({stageFile(f.support, "b.bin", 400'000)})));
    ASSERT_TRUE(waitFor([&] { return f.service->heldCount() == 1; }));
    runTask(client.logout());
    // The chunk's answer arrives after the sign-out: nothing more is sent.
    EXPECT_TRUE(f.service->releaseHeld("/api/nodes/A/imports/"));
    VirtualClock::flush();
    // The first chunk and the held one account for at most two uploads, so a third would be the
    // rest of the file, sent after the sign-out.
    EXPECT_FALSE(waitFor([&] { return f.node->puts().size() > 2; }, 200));
    EXPECT_EQ(f.calls("files.receive"), 0);
    // Signing out also empties the stored queue, so the interrupted message is not left on disk.
    EXPECT_EQ(f.stored(), Json::parse(R"({"items":[]})"));
}
