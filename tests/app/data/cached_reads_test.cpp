/*
 * Checks how answers to reads are kept as views, keyed by node, method and exact params, and when
 * a held answer may stand in for a fresh one. ReadsClient brings up a signed-in client against the
 * fake service, and each network test then breaks one thing: the link, the node, the session, the
 * disk or a single reply. The fake numbers its answers in "call", so a repeated number means a
 * held answer and a higher one means the node was asked again. Timers run on a virtual clock, so a
 * test has to advance it before a debounced write or a poll retry can happen.
 */
#include "app/data/errors.h"
#include "tests/app/data/net_client_fixture.h"

using namespace vudozor;
using namespace vudozor::fake;
using namespace vudozor::test;

namespace {

// The constructor order matters: the token has to be stored before the client starts, and the
// calls made while starting are cleared so that a test can expect an empty log.
struct ReadsClient : NetClient {
    ReadsClient() {
        storeToken();
        startOnline();
        service->clearCalls();
    }
    VudozorClient& c() { return *client; }
    // Runs one call on node n1 to its end and lets its error escape as an exception. The params
    // stay JSON text up to this point, so the order of keys a test writes is the order that
    // reaches the view key.
    Json call(const char* method, const char* params) {
        return runTask(client->rpc(QString::fromLatin1(method), Json::parse(params), QStringLiteral("n1")));
    }
    // Returns once the client itself has noticed the loss. Without the wait, the next call could
    // still take the online path. A failed ASSERT leaves this helper but does not stop the calling
    // test.
    void dropLink() {
        service->dropClients();
        ASSERT_TRUE(waitFor([&] { return !client->connection().ready(); }));
    }
};

// Turns a captured exception into a value whose fields can be compared. Another exception type is
// recorded as a failure here. A null pointer is not, so the caller's check of the code has to
// catch a call that unexpectedly succeeded.
RelayError callErrorOf(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const RelayError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a RelayError: " << e.what();
    }
    return RelayError(QString());
}

// Catches whatever f throws, whatever its type, and returns nullptr when f ends normally.
template <typename F>
std::exception_ptr thrownBy(F&& f) {
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

TEST(CachedReads, TheSetsOfMethodsAndTheViewKey) {
    int cached = 0;
    for (const char* method : {"routines.list",     "routines.get",     "routines.executions",  "routines.execution",
                               "sessions.list",     "sessions.history", "commands.list",        "files.get",
                               "files.list",        "models.describe",  "models.reasoning.get", "providers.list",
                               "models.options",    "models.info",      "bots.permissions.get", "hermes.settings.get",
                               "hermes.shared.get", "extensions.list",  "extensions.content",   "memory.get",
                               "memory.user.get",   "learning.list",    "learning.get",         "operations.get",
                               "operations.list",   "flow.get"})
        cached += CachedReads::isCachedRead(QString::fromLatin1(method)) ? 1 : 0;
    // The sum only says how many names were accepted: one name dropped from the set gives 25 here
    // without telling which.
    EXPECT_EQ(cached, 26);
    // The names are case-sensitive, so "Sessions.list" is no cached read. "usage.query" is refused
    // here although it has a view key below, because statistics() keeps its answer by a path of
    // its own.
    for (const char* method : {"messages.list", "messages.send", "sync.snapshot", "sync.since", "usage.query",
                               "hermes.settings.set", "Sessions.list", ""})
        EXPECT_FALSE(CachedReads::isCachedRead(QString::fromLatin1(method))) << method;

    int deferrable = 0;
    for (const char* method :
         {"hermes.settings.set", "hermes.shared.set", "models.reasoning.set", "models.assign", "bots.update",
          "groups.update", "approvals.respond", "routines.approvalRespond", "questions.respond", "runs.stop"})
        deferrable += VudozorClient::isDeferrable(QString::fromLatin1(method)) ? 1 : 0;
    EXPECT_EQ(deferrable, 10);
    for (const char* method : {"messages.send", "commands.execute", "bots.create", "sessions.list"})
        EXPECT_FALSE(VudozorClient::isDeferrable(QString::fromLatin1(method))) << method;

    // Keys keep the caller's order of params and the exact JSON text.
    const struct {
        // An absent node is written as JSON null in the first place of the key, which keeps such a
        // view apart from a view of any named node.
        std::optional<QString> node;
        const char* method;
        const char* params;
        const char* key;
    } cases[] = {
        {QStringLiteral("n1"), "sessions.list", R"({"botId":"b1","limit":20})",
         R"(["n1","sessions.list",{"botId":"b1","limit":20}])"},
        {QStringLiteral("n1"), "sessions.list", R"({"limit":20,"botId":"b1"})",
         R"(["n1","sessions.list",{"limit":20,"botId":"b1"}])"},
        {std::nullopt, "usage.query", R"({"from":null,"to":"2024-05-01","timezone":"Asia/Shanghai"})",
         R"([null,"usage.query",{"from":null,"to":"2024-05-01","timezone":"Asia/Shanghai"}])"},
        {QStringLiteral("节点/1"), "files.get", R"({"fileId":"f/1","ratio":1.0,"text":"</x>"})",
         R"(["节点/1","files.get",{"fileId":"f/1","ratio":1.0,"text":"</x>"}])"},
    };
    // The first two cases hold the same params in a different order and give two different keys.
    // The last one shows that the text is not normalised: 1.0 keeps its fraction, and the slash,
    // the angle brackets and the Chinese characters stay unescaped.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(CachedReads::viewKey(QString::fromLatin1(c.method), Json::parse(c.params), c.node),
                  QString::fromUtf8(c.key));
    }
}

TEST(CachedReadsNet, OfflineAReadIsAnsweredOnlyForTheSameKey) {
    ReadsClient f;
    // This first answer carries call 1; the same read repeated online carries call 2 and replaces
    // it under the same key.
    const Json first = f.call("sessions.list", R"({"botId":"b1","limit":20})");
    EXPECT_EQ(first["call"], 1);
    EXPECT_TRUE(f.c().views().contains(QStringLiteral(R"(["n1","sessions.list",{"botId":"b1","limit":20}])")));
    // Online the node is always asked.
    EXPECT_EQ(f.call("sessions.list", R"({"botId":"b1","limit":20})")["call"], 2);
    f.settle();

    f.dropLink();
    // Still 2, the latest answer held, although the link is gone.
    EXPECT_EQ(f.call("sessions.list", R"({"botId":"b1","limit":20})")["call"], 2);
    // Swapped params make another key. Nothing is held under it, so the connection error reaches
    // the caller instead of an answer.
    const RelayError otherOrder =
        callErrorOf(thrownBy([&] { f.call("sessions.list", R"({"limit":20,"botId":"b1"})"); }));
    EXPECT_EQ(otherOrder.code(), QStringLiteral("disconnected"));
    // Two calls were made online; neither offline read reached the node.
    EXPECT_EQ(f.sim->calls(QStringLiteral("sessions.list")), 2);

    // The answers are kept across a restart: a new client reads them from the content cache.
    f.service->answerHello = false;
    f.make();
    // The fake no longer completes the greeting, so the new client never gets a ready link and the
    // answer below can come only from disk.
    runTask(f.c().initialize());
    EXPECT_FALSE(f.c().connection().ready());
    EXPECT_EQ(f.call("sessions.list", R"({"botId":"b1","limit":20})")["call"], 2);
}

TEST(CachedReadsNet, OnlineOnlyConnectionFailuresFallBackToTheHeldAnswer) {
    ReadsClient f;
    f.call("hermes.settings.get", R"({"botId":"b1"})");

    f.sim->failNext(QStringLiteral("hermes.settings.get"), QStringLiteral("Profile not found"),
                    QStringLiteral("not_found"));
    // The node did answer, and its answer was a refusal. The held answer must not hide that, so
    // message and code come through unchanged.
    const RelayError refused = callErrorOf(thrownBy([&] { f.call("hermes.settings.get", R"({"botId":"b1"})"); }));
    EXPECT_EQ(refused.message(), QStringLiteral("Profile not found"));
    EXPECT_EQ(refused.code(), QStringLiteral("not_found"));

    const struct { const char* code; } transient[] = {{"unavailable"}, {"timeout"}, {"node_offline"}};
    for (const auto& t : transient) {
        SCOPED_TRACE(t.code);
        f.sim->failNext(QStringLiteral("hermes.settings.get"), QStringLiteral("Try later"),
                        QString::fromLatin1(t.code));
        // Call 1 is the answer from the start of the test. A fresh one would carry a higher
        // number, so each of the three codes led back to the view.
        EXPECT_EQ(f.call("hermes.settings.get", R"({"botId":"b1"})")["call"], 1);
    }
    // A node the relay reports offline still answers from the view.
    f.sim->node().online = false;
    EXPECT_EQ(f.call("hermes.settings.get", R"({"botId":"b1"})")["call"], 1);
    // Params for b2 were never read before, so there is no view to fall back to and the relay's
    // own error is thrown.
    const RelayError nothingHeld = callErrorOf(thrownBy([&] { f.call("hermes.settings.get", R"({"botId":"b2"})"); }));
    EXPECT_EQ(nothingHeld.code(), QStringLiteral("node_offline"));
}

TEST(CachedReadsNet, AnAnswerForAnEndedSessionIsDroppedWithSessionEnded) {
    ReadsClient f;
    f.sim->hold(QStringLiteral("models.options"));
    auto read =
        start(f.c().rpc(QStringLiteral("models.options"), Json::parse(R"({"botId":"b1"})"), QStringLiteral("n1")));
    // The request has to reach the node under the first token before the token changes. Otherwise
    // the test would not show an answer that arrives for a session already ended.
    ASSERT_TRUE(f.waitForCalls(QStringLiteral("models.options"), 1));
    f.c().session().setToken(QStringLiteral("someone-else"));
    f.sim->release(QStringLiteral("models.options"));
    ASSERT_TRUE(waitFor([&] { return read->done; }));
    const RelayError ended = callErrorOf(read->error);
    EXPECT_EQ(ended.clientCode(), ClientCode::sessionEnded);
    EXPECT_EQ(ended.code(), QStringLiteral("unauthorized"));
    // Status 0 sits beside the code "unauthorized": the client raised this error itself, whereas a
    // refusal by the service carries its HTTP status, like the 403 in the statistics test.
    EXPECT_EQ(ended.status(), 0);
    // Keeping the late answer would show the first account's data to the next one.
    EXPECT_TRUE(f.c().views().empty());
}

TEST(CachedReadsNet, ReadsInABurstAreStoredWithOneWriteOfTheViews) {
    ReadsClient f;
    // Lets the writes from start-up finish, so that the count taken next changes only through the
    // reads below.
    f.settle();
    const int before = f.c().content()->writesQueued(QStringLiteral("views"));
    // Five pages make five keys. The bytes behind constData() belong to a temporary that lives
    // until the end of the whole expression, which is long enough because call() parses them
    // before it returns.
    for (int i = 0; i < 5; ++i) f.call("files.list", QStringLiteral(R"({"page":%1})").arg(i).toUtf8().constData());
    // The reads take no virtual time, so the timer is due at 500 ms: nothing is written at 499,
    // and one write covers all five at 500.
    f.clock.advance(499);
    EXPECT_EQ(f.c().content()->writesQueued(QStringLiteral("views")), before);
    f.clock.advance(1);
    EXPECT_EQ(f.c().content()->writesQueued(QStringLiteral("views")), before + 1);
    runTask(f.c().content()->settled());
    const Json views = fileJson(f.folder() + QStringLiteral("/views.json"));
    EXPECT_EQ(views["values"].size(), 5u);
    // Page 4 was the fifth read, so its stored answer carries call 5.
    EXPECT_EQ(views["values"][R"(["n1","files.list",{"page":4}])"]["call"], 5);

    // A views document that cannot be written shows the error; the answers stay in memory.
    QFile::remove(f.folder() + QStringLiteral("/views.json"));
    QDir().mkpath(f.folder() + QStringLiteral("/views.json/blocked"));
    // A folder with something inside now stands where the document should go, so the file cannot
    // be put in its place and the write fails.
    f.call("files.list", R"({"page":9})");
    f.clock.advance(500);
    ASSERT_TRUE(waitFor([&] { return !f.c().errors().text().isEmpty(); }));
    // Five pages from the loop and page 9 make six; the failed write took none of them out of
    // memory.
    EXPECT_EQ(f.c().views().size(), 6);
}

TEST(CachedReadsNet, OperationsGetIsACachedReadButAwaitOperationAlwaysAsksTheNode) {
    ReadsClient f;
    // The node gives these two answers in turn: "running" to the first question and "done" to the
    // second.
    f.sim->addOperation(QStringLiteral("op1"), {Json::parse(R"({"status":"running","operationId":"op1"})"),
                                                Json::parse(R"({"status":"done","result":{"ok":true}})")});
    EXPECT_EQ(f.call("operations.get", R"({"operationId":"op1"})")["status"], "running");
    f.dropLink();
    // The plain read is content with the held "running". A poll that accepted the same view would
    // never see the operation end, which is why it has to ask the node.
    EXPECT_EQ(f.call("operations.get", R"({"operationId":"op1"})")["status"], "running");
    EXPECT_EQ(f.sim->calls(QStringLiteral("operations.get")), 1);

    // The poll waits out the lost link, asking again every second until it is back.
    auto poll = start(f.c().awaitOperation(Json::parse(R"({"operationId":"op1"})"), QStringLiteral("n1")));
    VirtualClock::flush();
    // The view for op1 exists at this point, yet the poll neither returns it nor fails while the
    // link is down.
    EXPECT_FALSE(poll->done);
    f.clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return f.c().connection().ready(); }));
    // The retry may have come due before the link was back, so one more interval gives the poll
    // its next turn.
    f.clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return poll->done; }));
    ASSERT_FALSE(poll->error) << messageOf(poll->error).toStdString();
    EXPECT_EQ((*poll->value)["status"], "done");
    // One call came from the read and one from the poll. The tries made without a link never
    // reached the node.
    EXPECT_EQ(f.sim->calls(QStringLiteral("operations.get")), 2);

    // A refusal ends the poll at once.
    auto refused = start(f.c().awaitOperation(Json::parse(R"({"operationId":"nope"})"), QStringLiteral("n1")));
    // No clock step is needed here: an error that is not about the connection is passed on without
    // waiting for another second.
    ASSERT_TRUE(waitFor([&] { return refused->done; }));
    EXPECT_EQ(callErrorOf(refused->error).code(), QStringLiteral("invalid_params"));
}

TEST(CachedReadsNet, SigningOutEndsAnOperationPollWithSessionEnded) {
    ReadsClient f;
    f.dropLink();
    auto poll = start(f.c().awaitOperation(Json::parse(R"({"operationId":"op1"})"), QStringLiteral("n1")));
    VirtualClock::flush();
    EXPECT_FALSE(poll->done);
    runTask(f.c().logout());
    // The poll sleeps between tries, so the clock moves one interval to give it a turn in which it
    // finds the session gone.
    f.clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return poll->done; }));
    const RelayError ended = callErrorOf(poll->error);
    EXPECT_EQ(ended.clientCode(), ClientCode::sessionEnded);
    EXPECT_EQ(ended.code(), QStringLiteral("unauthorized"));
}

TEST(CachedReadsNet, ContinueActionDefersOnlyTheTenWrites) {
    ReadsClient f;
    // The handler echoes its params, so the answer checked below also shows that they reached the
    // node unchanged.
    f.sim->node().on("approvals.respond", [](const Json& params) { return RpcAnswer::ok(params); });

    const auto notDeferrable = thrownBy([&] {
        runTask(f.c().continueAction(QStringLiteral("messages.send"), Json::parse(R"({"conversationId":"c1"})"),
                                     QStringLiteral("n1")));
    });
    try {
        std::rethrow_exception(notDeferrable);
    } catch (const ArgumentError& e) {
        // message() is the bare text, while toString() puts the kind of error in front of it.
        EXPECT_EQ(e.message(), QStringLiteral("This action cannot be deferred"));
        EXPECT_EQ(e.toString(), QStringLiteral("Invalid argument(s): This action cannot be deferred"));
    } catch (...) {
        ADD_FAILURE() << "expected an argument error";
    }

    // No run, nothing to stop: answered at once, nothing sent.
    for (const char* params : {R"({})", R"({"conversationId":"c1"})", R"({"conversationId":"c1","runId":null})"}) {
        SCOPED_TRACE(params);
        EXPECT_EQ(runTask(f.c().continueAction(QStringLiteral("runs.stop"), Json::parse(params), QStringLiteral("n1"))),
                  Json::object());
    }
    EXPECT_TRUE(f.service->calls().empty());

    // With the link up, a deferrable write is sent straight away and the caller gets the node's
    // own answer.
    const Json answer =
        runTask(f.c().continueAction(QStringLiteral("approvals.respond"),
                                     Json::parse(R"({"messageId":"m1","choice":"once"})"), QStringLiteral("n1")));
    EXPECT_EQ(answer, Json::parse(R"({"messageId":"m1","choice":"once"})"));
    // An ASSERT, because the next line indexes the list.
    ASSERT_EQ(f.service->calls().size(), 1u);
    EXPECT_EQ(f.service->calls()[0].nodeId, QStringLiteral("n1"));
}

// Every call names its computer: one that names none is refused before anything is sent or
// queued, and never goes to whichever computer is selected.
TEST(CachedReadsNet, ACallThatNamesNoComputerIsRefusedBeforeAnythingIsSent) {
    ReadsClient f;
    f.c().nodeRegistry().node().retainMessages(QStringLiteral("c1"));
    f.settle();
    // Cleared a second time, so that calls caused by the set-up above cannot be taken for calls
    // made by the refused actions.
    f.service->clearCalls();
    // Compared with the count at the start, so the test does not depend on the queue being empty.
    const size_t queued = f.c().deliveries().items().size();
    // A null string stands for "no computer named", although n1 is selected and could have
    // answered.
    const QString none;
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"a read kept as a view", [&] { runTask(f.c().rpc(QStringLiteral("files.list"), Json::object(), none)); }},
        {"a write", [&] { runTask(f.c().rpc(QStringLiteral("memory.save"), Json::object(), none)); }},
        {"a deferred write",
         [&] {
             runTask(f.c().continueAction(QStringLiteral("approvals.respond"),
                                          Json::parse(R"({"messageId":"m1","choice":"once"})"), none));
         }},
        {"an operation's poll", [&] { runTask(f.c().awaitOperation(Json::parse(R"({"operationId":"op1"})"), none)); }},
        {"a page of messages",
         [&] { runTask(f.c().loadMessages(QStringLiteral("c1"), std::nullopt, std::nullopt, none)); }},
        {"a flow", [&] { runTask(f.c().loadFlow(QStringLiteral("c1"), none)); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        const RelayError refused = callErrorOf(thrownBy(call));
        EXPECT_EQ(refused.clientCode(), ClientCode::noComputer);
        EXPECT_EQ(refused.code(), QStringLiteral("no_computer"));
    }
    EXPECT_TRUE(f.service->calls().empty());
    EXPECT_EQ(f.c().deliveries().items().size(), queued);
}

TEST(CachedReadsNet, StatisticsServeTheHeldAnswerWhileTheRelayIsDown) {
    ReadsClient f;
    // Counts the requests that reach the handler. The replies injected by failNextHttp take its
    // place and leave the count alone, which is why it is still 1 at the end.
    int queries = 0;
    f.service->route(QStringLiteral("POST"), QStringLiteral("/api/usage/query"), [&](const HttpRequest& request) {
        Json answer = Json::object();
        answer["query"] = request.json();
        answer["n"] = ++queries;
        return HttpResponse::json(answer);
    });
    const Json query = Json::parse(R"({"from":null,"to":"2024-05-01","timezone":"UTC"})");
    const int viewsWrites = f.c().content()->writesQueued(QStringLiteral("views"));
    EXPECT_EQ(runTask(f.c().statistics(query))["n"], 1);
    // Written at once, not after the debounce.
    EXPECT_EQ(f.c().content()->writesQueued(QStringLiteral("views")), viewsWrites + 1);
    // Statistics belong to the account and not to a node, so the key starts with null.
    EXPECT_TRUE(fileJson(f.folder() + QStringLiteral("/views.json"))["values"].contains(
        R"([null,"usage.query",{"from":null,"to":"2024-05-01","timezone":"UTC"}])"));

    // A transient failure of the service falls back to the held answer.
    f.service->failNextHttp(QStringLiteral("/api/usage/query"), HttpResponse::error(503, "busy", "unavailable"));
    EXPECT_EQ(runTask(f.c().statistics(query))["n"], 1);
    f.service->failNextHttp(QStringLiteral("/api/usage/query"), HttpResponse::error(403, "Not yours", "forbidden"));
    // 403 is a decision of the service and not a passing failure, so the caller sees it although
    // an answer is held.
    EXPECT_EQ(callErrorOf(thrownBy([&] { runTask(f.c().statistics(query)); })).status(), 403);

    // With the relay down the held answer is served even though the service answers.
    f.dropLink();
    EXPECT_EQ(runTask(f.c().statistics(query))["n"], 1);
    EXPECT_EQ(queries, 1);
}
