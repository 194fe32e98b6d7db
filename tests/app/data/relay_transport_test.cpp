/*
 * Drives a RelayTransport over a WebSocket against a FakeService, with a VirtualClock in place of
 * real time so that time limits can be tested to the millisecond. The fixture sets up one account
 * and one node, and its callbacks record envelopes, protocol errors and notifications. A typical
 * test connects, makes the service answer, stall, drop or close, waits for the effect to arrive,
 * and then checks the records and the transport's state. Socket traffic needs the event loop while
 * timers follow the clock, so a test first waits for a frame or connection and only then advances
 * the time.
 */
#include "app/data/relay_transport.h"

#include "app/data/errors.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"
#include "tools/fake_service/fake_service.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace vudozor;
using namespace vudozor::fake;
using vudozor::test::VirtualClock;
using vudozor::test::Outcome;
using vudozor::test::start;
using vudozor::test::waitFor;

namespace {

// Rethrows the stored error, since an exception_ptr shows its type only through a catch. Another
// standard exception is recorded as a test failure and an empty RelayError is returned, so the
// caller's checks still run. The pointer must not be null, as rethrow_exception requires.
RelayError relayErrorOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const RelayError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "not a RelayError: " << e.what();
    }
    return RelayError(QString());
}

// Lower-case version 4 UUID: the third group starts with the version digit 4 and the fourth with
// one of the variant digits 8, 9, a or b. It is inserted into larger patterns, where the braces of
// the surrounding JSON must be escaped.
const QString kUuid = QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

// The anchored pattern must cover the whole text, so an extra key or a stray character at either
// end fails the match.
bool matchesWhole(const QString& pattern, const QString& text) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

class RelayTransportNet : public ::testing::Test {
protected:
    void SetUp() override {
        service.addAccount(QStringLiteral("a@example.com"), QStringLiteral("pw"), QStringLiteral("tok-a"),
                           QStringLiteral("user-a"));
        service.addNode(QStringLiteral("n1"), QStringLiteral("Desk"));
        // echo returns its own params, so the result of a call shows what reached the node,
        // including the key order.
        service.node(QStringLiteral("n1"))->on("echo", [](const Json& params) { return RpcAnswer::ok(params); });
        ASSERT_TRUE(service.listen());
        QUrl uri = service.origin();
        uri.setScheme(QStringLiteral("ws"));
        uri.setPath(QStringLiteral("/ws/client"));
        // The token is asked for through a callback, so a test changes or ends the session just by
        // assigning the member. The wording callback returns the number of the client code, which
        // lets tests recognise "worded 0" and "worded 1" without relying on real message texts.
        transport = std::make_unique<RelayTransport>(
            uri, [this] { return token; }, [this](const Json& e) { onEnvelope(e); }, [this] { ++readyCalls; },
            [this] { ++unauthorizedCalls; }, [this](const QString& text) { protocolErrors << text; },
            [](ClientCode code, int) { return QStringLiteral("worded ") + QString::number(int(code)); }, clock);
        QObject::connect(transport.get(), &RelayTransport::changed, [this] { ++changes; });
    }

    // With the flag set, the envelope is not recorded; the callback throws instead, as a client
    // that cannot process it would.
    void onEnvelope(const Json& e) {
        if (throwFromEnvelope) throw FormatException(QStringLiteral("cannot fold"));
        envelopes.push_back(e);
    }

    // A failed ASSERT in a helper leaves only the helper: the failure is recorded, but the calling
    // test goes on with its next line.
    void connectReady() {
        transport->connect();
        ASSERT_TRUE(waitFor([&] { return transport->ready(); }));
    }

    // Waits until the attempt under way has ended (opened and sent its hello, or failed).
    void settle() {
        ASSERT_TRUE(waitFor([&] { return !transport->connecting(); }));
    }

    // The task runs at once up to its first wait, so a call that is refused without waiting is
    // already done when this returns.
    std::shared_ptr<Outcome<Json>> call(const char* method, Json params = Json::object(),
                                        std::optional<QString> nodeId = QStringLiteral("n1")) {
        return start(transport->rpc(QString::fromLatin1(method), std::move(params), std::move(nodeId)));
    }

    // Needs at least one recorded call, which is why tests first wait until the service's list of
    // calls is not empty.
    QString lastCallId() const { return service.calls().back().callId; }

    // Members are destroyed in reverse order of declaration, so the transport goes before the
    // token its callback reads, the service it talks to and the clock it was given.
    VirtualClock clock;
    FakeService service;
    std::optional<QString> token = QStringLiteral("tok-a");
    std::unique_ptr<RelayTransport> transport;
    std::vector<Json> envelopes;
    QStringList protocolErrors;
    int readyCalls = 0;
    int unauthorizedCalls = 0;
    int changes = 0;
    bool throwFromEnvelope = false;
};

// Compares the raw texts, because the order of keys is part of what is checked. The frames are
// addressed by position: 0 is the hello, 1 the pong, 2 the echo call and 3 the call without a
// node, so a new step in between shifts the later indexes.
TEST_F(RelayTransportNet, EnvelopesAreWrittenInProtocolKeyOrder) {
    connectReady();
    EXPECT_EQ(readyCalls, 1);
    EXPECT_EQ(transport->backoffSeconds(), 1);
    ASSERT_EQ(service.receivedTexts().size(), 1);
    EXPECT_TRUE(
        matchesWhole(QStringLiteral(R"(\{"v":1,"id":"%1","type":"hello","payload":\{"token":"tok-a"\}\})").arg(kUuid),
                     service.receivedTexts()[0]))
        << service.receivedTexts()[0].toStdString();

    service.sendPing();
    ASSERT_TRUE(waitFor([&] { return service.receivedTexts().size() == 2; }));
    EXPECT_TRUE(matchesWhole(QStringLiteral(R"(\{"v":1,"id":"%1","type":"pong","payload":\{\}\})").arg(kUuid),
                             service.receivedTexts()[1]))
        << service.receivedTexts()[1].toStdString();
    // The pong carries an id of its own instead of repeating the one used for the hello.
    EXPECT_NE(service.receivedEnvelopes()[1]["id"], service.receivedEnvelopes()[0]["id"]);

    // b stands before a and z before y on purpose: a writer or reader that sorted keys would fail
    // the comparison on the way out or back.
    auto echo = call("echo", Json::parse(R"({"b":1,"a":{"z":0,"y":[1]}})"));
    ASSERT_TRUE(waitFor([&] { return echo->done; }));
    ASSERT_FALSE(echo->error);
    EXPECT_EQ(echo->value->dump(), R"({"b":1,"a":{"z":0,"y":[1]}})");
    EXPECT_TRUE(matchesWhole(QStringLiteral(R"(\{"v":1,"id":"%1","type":"rpc.req","payload":\{"method":"echo",)"
                                            R"("params":\{"b":1,"a":\{"z":0,"y":\[1\]\}\}\},"nodeId":"n1"\})")
                                 .arg(kUuid),
                             service.receivedTexts()[2]))
        << service.receivedTexts()[2].toStdString();
    // The id of the request envelope is also the call id the service knows, and answerCall uses
    // that id to answer one particular call.
    EXPECT_EQ(qs(service.receivedEnvelopes()[2]["id"]), service.calls().back().callId);

    // Without a node the envelope has no nodeId key at all (the relay then refuses the call).
    auto unaddressed = call("echo", Json::object(), std::nullopt);
    ASSERT_TRUE(waitFor([&] { return unaddressed->done; }));
    EXPECT_FALSE(service.receivedEnvelopes()[3].contains("nodeId"));
    EXPECT_EQ(relayErrorOf(unaddressed->error).code(), "not_found");
    EXPECT_TRUE(protocolErrors.isEmpty());
}

TEST_F(RelayTransportNet, RemoteCallFailures) {
    // Before any link: at once, without waiting for anything.
    auto early = call("echo");
    ASSERT_TRUE(early->done);
    RelayError notConnected = relayErrorOf(early->error);
    // A call made without a link and one cut off while waiting share the code "disconnected" and
    // status 0. Only the client code separates them: relayDisconnected here, disconnectedDraftKept
    // for the waiting call further down.
    EXPECT_EQ(notConnected.clientCode(), ClientCode::relayDisconnected);
    EXPECT_EQ(notConnected.message(), "worded 0");
    EXPECT_EQ(notConnected.code(), "disconnected");
    EXPECT_EQ(notConnected.status(), 0);

    connectReady();
    service.answerCalls = false;
    // Each payload is a refusal. A numeric code 404 becomes the text "404", a missing message or
    // code becomes "null", and ok given as the text "true" counts as a failure even though a
    // result is present.
    struct Case {
        const char* label;
        const char* payload;
        const char* message;
        const char* code;
    } cases[] = {
        {"refusal", R"({"ok":false,"error":{"message":"No such bot","code":"bot_missing"}})", "No such bot",
         "bot_missing"},
        {"numeric code", R"({"ok":false,"error":{"message":"Gone","code":404}})", "Gone", "404"},
        {"missing message and code", R"({"ok":false,"error":{}})", "null", "null"},
        {"ok not exactly true", R"({"ok":"true","result":{},"error":{"message":"m","code":"c"}})", "m", "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto pending = call("echo");
        ASSERT_TRUE(waitFor([&] { return !service.calls().empty(); }));
        service.answerCall(lastCallId(), Json::parse(c.payload));
        ASSERT_TRUE(waitFor([&] { return pending->done; }));
        RelayError e = relayErrorOf(pending->error);
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        EXPECT_EQ(e.code(), QString::fromUtf8(c.code));
        EXPECT_EQ(e.status(), 0);
        // Without clearing, the next round's wait would be satisfied by this round's call, and
        // lastCallId could name the call that has already been answered.
        service.clearCalls();
    }

    // A call still waiting when the link drops.
    auto waiting = call("echo");
    ASSERT_TRUE(waitFor([&] { return !service.calls().empty(); }));
    service.dropClients();
    ASSERT_TRUE(waitFor([&] { return waiting->done; }));
    RelayError dropped = relayErrorOf(waiting->error);
    EXPECT_EQ(dropped.clientCode(), ClientCode::disconnectedDraftKept);
    EXPECT_EQ(dropped.message(), "worded 1");
    EXPECT_EQ(dropped.code(), "disconnected");
    EXPECT_EQ(dropped.status(), 0);
    EXPECT_TRUE(isTransientConnectionError(waiting->error));
    EXPECT_FALSE(transport->ready());

    // And one made after the drop fails at once.
    auto after = call("echo");
    ASSERT_TRUE(after->done);
    EXPECT_EQ(relayErrorOf(after->error).clientCode(), ClientCode::relayDisconnected);
    EXPECT_EQ(relayErrorOf(after->error).message(), "worded 0");
    EXPECT_TRUE(protocolErrors.isEmpty());
}

TEST_F(RelayTransportNet, RemoteCallTimesOutAfterThirtySecondsAndIgnoresTheLateAnswer) {
    connectReady();
    service.answerCalls = false;
    auto pending = call("echo");
    ASSERT_TRUE(waitFor([&] { return !service.calls().empty(); }));
    // The limit is exact: after 29,999 ms the call still waits, and the next millisecond, 30,000
    // in all, ends it.
    clock.advance(29'999);
    EXPECT_FALSE(pending->done);
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return pending->done; }));
    try {
        std::rethrow_exception(pending->error);
    } catch (const TimeoutException&) {
    } catch (...) {
        ADD_FAILURE() << "expected the time-out error";
    }
    EXPECT_TRUE(isTransientConnectionError(pending->error));

    // The answer now names a call that no longer waits. It has to vanish quietly, with no protocol
    // error, no envelope for the client and no change signal; the ping that follows must not raise
    // one either.
    const int changesBefore = changes;
    service.answerCall(lastCallId(), Json::parse(R"({"ok":true,"result":{"late":true}})"));
    service.sendPing(); // a frame behind the late answer, to know it was read
    ASSERT_TRUE(waitFor([&] { return service.receivedEnvelopes().back()["type"] == "pong"; }));
    EXPECT_TRUE(protocolErrors.isEmpty());
    EXPECT_TRUE(envelopes.empty());
    EXPECT_EQ(changes, changesBefore);
    EXPECT_TRUE(transport->ready());
}

TEST_F(RelayTransportNet, InvalidFramesAreProtocolErrorsAndTheLinkStaysOpen) {
    connectReady();
    // A version of 1.0 is refused although it equals 1, so the version has to be an integer. Text
    // that is no JSON gives a FormatException, while valid JSON of the wrong type, such as an
    // array, gives a TypeError.
    struct Case {
        const char* label;
        const char* text;     // nullptr: a binary frame
        const char* expected; // the whole report, or only its start when it ends in "…"
    } cases[] = {
        {"binary frame", nullptr, "Protocol: FormatException: Binary frame"},
        {"version 2", R"({"v":2,"id":"x","type":"event","payload":{}})", "Protocol: FormatException: Invalid envelope"},
        {"version as text", R"({"v":"1","id":"x","type":"event","payload":{}})",
         "Protocol: FormatException: Invalid envelope"},
        {"version as real", R"({"v":1.0,"id":"x","type":"event","payload":{}})",
         "Protocol: FormatException: Invalid envelope"},
        {"type not text", R"({"v":1,"id":"x","type":7,"payload":{}})", "Protocol: FormatException: Invalid envelope"},
        {"payload not an object", R"({"v":1,"id":"x","type":"event","payload":[]})",
         "Protocol: FormatException: Invalid envelope"},
        {"not JSON", "{nope", "Protocol: FormatException: …"},
        {"not an object", "[1,2]", "Protocol: TypeError: expected a JSON object, got array"},
        {"nested too deep", nullptr, "Protocol: FormatException: JSON nested deeper than 512 levels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const int changesBefore = changes;
        const qsizetype reports = protocolErrors.size();
        // Two rows have no text and are told apart by their label. The deep one is built here with
        // 100,000 nested arrays, far beyond the limit of 512; the other is sent as a binary frame.
        if (c.text)
            service.sendRawText(QString::fromUtf8(c.text));
        else if (std::string_view(c.label) == "nested too deep")
            service.sendRawText(QStringLiteral(R"({"v":1,"id":"x","type":"event","payload":{"a":)") +
                                QString(100'000, QLatin1Char('[')) + QString(100'000, QLatin1Char(']')) +
                                QStringLiteral("}}"));
        else
            service.sendRawBinary(QByteArray("\x01\x02", 2));
        ASSERT_TRUE(waitFor([&] { return protocolErrors.size() == reports + 1; }));
        const QString expected = QString::fromUtf8(c.expected);
        // A row ending in the ellipsis character U+2026 fixes only the start of the report and
        // leaves the parser's own wording open. The last character is cut off before comparing.
        if (expected.endsWith(QChar(0x2026)))
            EXPECT_TRUE(protocolErrors.back().startsWith(expected.chopped(1))) << protocolErrors.back().toStdString();
        else
            EXPECT_EQ(protocolErrors.back(), expected);
        // A protocol error also raises the change signal, while the link and its client connection
        // stay as they were.
        EXPECT_GT(changes, changesBefore);
        EXPECT_TRUE(transport->ready());
        EXPECT_EQ(service.clientCount(), 1);
    }
    EXPECT_TRUE(envelopes.empty());

    // An answer whose result cannot be read is a protocol error; its call then ends by its time-out.
    service.answerCalls = false;
    auto pending = call("echo");
    ASSERT_TRUE(waitFor([&] { return !service.calls().empty(); }));
    service.answerCall(lastCallId(), Json::parse(R"({"ok":true,"result":"text"})"));
    // The nine rows above made nine reports, so this is the tenth and the folding failure below
    // the eleventh. Adding a row means raising both counts.
    ASSERT_TRUE(waitFor([&] { return protocolErrors.size() == 10; }));
    EXPECT_EQ(protocolErrors.back(), "Protocol: TypeError: expected a JSON object, got string");
    EXPECT_FALSE(pending->done);
    clock.advance(30'000);
    ASSERT_TRUE(waitFor([&] { return pending->done; }));
    EXPECT_TRUE(isTransientConnectionError(pending->error));

    // A failure of the client model while folding is reported the same way.
    throwFromEnvelope = true;
    service.sendToClients(envelope(QStringLiteral("event"), Json::object(), QStringLiteral("n1")));
    ASSERT_TRUE(waitFor([&] { return protocolErrors.size() == 11; }));
    EXPECT_EQ(protocolErrors.back(), "Protocol: FormatException: cannot fold");
    EXPECT_TRUE(transport->ready());
}

TEST_F(RelayTransportNet, UnknownEnvelopesReachTheClientUnchanged) {
    connectReady();
    // The type is unknown, b stands before a, and extra is no regular envelope key. An identical
    // dump shows that the client gets the envelope whole and in its original order.
    const char* raw = R"({"v":1,"id":"e-1","type":"custom.kind","payload":{"b":2,"a":1},"nodeId":"n1","extra":[true]})";
    service.sendRawText(QString::fromUtf8(raw));
    service.sendToClients(envelope(QStringLiteral("node.status"), Json::parse(R"({"online":false})"), "n1"));
    ASSERT_TRUE(waitFor([&] { return envelopes.size() == 2; }));
    EXPECT_EQ(envelopes[0].dump(), raw);
    EXPECT_EQ(envelopes[1]["type"], "node.status");
    EXPECT_EQ(envelopes[1]["nodeId"], "n1");
    EXPECT_TRUE(protocolErrors.isEmpty());
}

TEST_F(RelayTransportNet, ReconnectionBacksOffAndHelloOkResetsIt) {
    service.refuseSockets = true;
    transport->connect();
    // The service still accepts the TCP connection when it refuses the WebSocket, so
    // tcpConnections counts the attempts. This first one comes from connect itself.
    ASSERT_TRUE(waitFor([&] { return service.tcpConnections() == 1 && !transport->connecting(); }));
    EXPECT_FALSE(transport->ready());

    // The delay doubles from 1 to 16 seconds; the next doubling would give 32 and is held at 30,
    // where it then stays.
    const int delays[] = {1, 2, 4, 8, 16, 30, 30};
    int attempts = 1;
    for (int delay : delays) {
        SCOPED_TRACE(delay);
        // The generation rises by one when an attempt starts, so an unchanged value one
        // millisecond before the delay ends proves that nothing began early.
        const int64_t generation = transport->generation();
        clock.advance(int64_t(delay) * 1000 - 1);
        EXPECT_EQ(transport->generation(), generation);
        EXPECT_EQ(service.tcpConnections(), attempts);
        clock.advance(1);
        EXPECT_EQ(transport->generation(), generation + 1);
        ++attempts;
        // The attempt must have failed before the clock moves again, because the next delay begins
        // only with that failure.
        ASSERT_TRUE(waitFor([&] { return service.tcpConnections() == attempts && !transport->connecting(); }));
    }
    EXPECT_EQ(transport->backoffSeconds(), 30);

    // The relay comes back: the next attempt (30 s later) gets "hello.ok", which resets the delay.
    service.refuseSockets = false;
    clock.advance(30'000);
    ASSERT_TRUE(waitFor([&] { return transport->ready(); }));
    EXPECT_EQ(transport->backoffSeconds(), 1);

    const int64_t generation = transport->generation();
    // The link was ready when it was lost, so the retry comes after 1 second again and not after
    // the 30 reached before.
    service.dropClients();
    ASSERT_TRUE(waitFor([&] { return !transport->ready(); }));
    clock.advance(999);
    EXPECT_EQ(transport->generation(), generation);
    clock.advance(1);
    EXPECT_EQ(transport->generation(), generation + 1);
    ASSERT_TRUE(waitFor([&] { return transport->ready(); }));
}

TEST_F(RelayTransportNet, ALostLinkStaysDownWithoutAutoReconnectOrToken) {
    // Either condition alone must keep the link down. Both are withdrawn only after the link is
    // up, so it is the loss that meets them and not the connecting.
    struct Case {
        const char* label;
        bool autoReconnect;
        bool keepToken;
    } cases[] = {{"auto-reconnect off", false, true}, {"signed out", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The previous round leaves reconnection off, so both conditions are restored before a new
        // link is made.
        token = QStringLiteral("tok-a");
        transport->setAutoReconnect(true);
        connectReady();
        transport->setAutoReconnect(c.autoReconnect);
        if (!c.keepToken) token.reset();
        const int opened = service.webSocketsOpened();
        const int64_t generation = transport->generation();
        service.dropClients();
        ASSERT_TRUE(waitFor([&] { return !transport->ready(); }));
        // Two minutes is four times the longest back-off of 30 seconds, so a scheduled retry would
        // have shown itself by now.
        clock.advance(120'000);
        EXPECT_EQ(transport->generation(), generation);
        EXPECT_FALSE(transport->connecting());
        EXPECT_EQ(service.webSocketsOpened(), opened);
    }
    // Without a token, connect itself does nothing.
    transport->connect();
    // The token is still missing here because the signed-out case ran last; the order of the table
    // matters.
    EXPECT_FALSE(transport->connecting());
}

TEST_F(RelayTransportNet, OvertakenAttemptsCloseTheirSocketWithoutHello) {
    // Two connect calls before the socket opens make one attempt.
    transport->connect();
    transport->connect();
    settle();
    ASSERT_TRUE(waitFor([&] { return transport->ready(); }));
    EXPECT_EQ(service.webSocketsOpened(), 1);
    EXPECT_EQ(transport->generation(), 1);
    ASSERT_TRUE(waitFor([&] { return service.readyClientCount() == 1; }));
    transport->disconnect();
    ASSERT_TRUE(waitFor([&] { return service.clientCount() == 0; }));
    EXPECT_FALSE(transport->ready());

    struct Case {
        const char* label;
        std::function<void()> overtake;
    } cases[] = {
        {"disconnect", [&] { transport->disconnect(); }},
        {"sign-out", [&] { token = std::nullopt; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        token = QStringLiteral("tok-a");
        const int opened = service.webSocketsOpened();
        const qsizetype frames = service.receivedTexts().size();
        transport->connect();
        // Runs before the event loop gets another turn, so the attempt is overtaken while its
        // socket is still opening.
        c.overtake();
        // The overtaken attempt is not cut short: its socket still opens at the service and is
        // closed afterwards. The wait of 60 seconds below shows that this closing leads to no
        // retry.
        ASSERT_TRUE(waitFor([&] { return service.webSocketsOpened() == opened + 1; }));
        ASSERT_TRUE(waitFor([&] { return service.clientCount() == 0 && !transport->connecting(); }));
        clock.advance(60'000);
        VirtualClock::flush();
        // No new frame means that no hello, and with it no token, was sent after the disconnect or
        // sign-out.
        EXPECT_EQ(service.receivedTexts().size(), frames);
        EXPECT_FALSE(transport->ready());
        EXPECT_EQ(service.webSocketsOpened(), opened + 1);
    }
}

TEST_F(RelayTransportNet, ASessionChangedWhileTheUpgradeWaitsLinksWithTheNewSession) {
    // A sign-in over a stored session: the new session's connect comes while the old one's
    // attempt still waits for its upgrade, and is ignored; the attempt then finds its session
    // replaced. It closes its socket unused, and the link still comes up, with the new session.
    service.addAccount(QStringLiteral("b@example.com"), QStringLiteral("pw"), QStringLiteral("tok-b"),
                       QStringLiteral("user-b"));
    service.holdUpgrades = true;
    transport->connect();
    ASSERT_TRUE(waitFor([&] { return service.heldUpgradeCount() == 1; }));
    token = QStringLiteral("tok-b");
    transport->connect();
    // Still the first attempt: the second connect started none of its own, although the token had
    // changed.
    EXPECT_EQ(transport->generation(), 1);
    // Holding must end before the release, or the upgrade of the attempt that follows would be
    // held as well.
    service.holdUpgrades = false;
    EXPECT_EQ(service.releaseHeldUpgrades(), 1);
    ASSERT_TRUE(waitFor([&] { return transport->ready(); }));
    // One socket belongs to the abandoned attempt and one to the new session. The single envelope
    // received is the hello with tok-b, so the old token was never sent. The clock does not move
    // in this test, so the second attempt waits for no back-off.
    EXPECT_EQ(service.webSocketsOpened(), 2);
    ASSERT_EQ(service.receivedEnvelopes().size(), 1u);
    EXPECT_EQ(service.receivedEnvelopes()[0]["type"], "hello");
    EXPECT_EQ(service.receivedEnvelopes()[0]["payload"]["token"], "tok-b");
    ASSERT_TRUE(waitFor([&] { return service.readyClientCount() == 1 && service.clientCount() == 1; }));
}

TEST_F(RelayTransportNet, ConnectGivesUpAfterTenSeconds) {
    service.stallUpgrades = true;
    transport->connect();
    ASSERT_TRUE(waitFor([&] { return service.tcpConnections() == 1; }));
    // The service has taken the TCP connection but leaves the upgrade unanswered. The attempt
    // still counts as connecting at 9,999 ms and is given up at 10,000.
    clock.advance(9'999);
    EXPECT_TRUE(transport->connecting());
    clock.advance(1);
    settle();
    EXPECT_FALSE(transport->ready());
    // The failed attempt counts as a lost link: the next one follows after the back-off.
    service.stallUpgrades = false;
    clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return transport->ready(); }));
}

TEST_F(RelayTransportNet, UnansweredHelloDropsTheLinkAfterFiveSeconds) {
    service.answerHello = false;
    transport->connect();
    // connectReady would fail here: the socket opens and the attempt ends, but without an answer
    // to the hello the transport does not become ready.
    settle();
    ASSERT_TRUE(waitFor([&] { return service.receivedTexts().size() == 1; }));
    const int64_t generation = transport->generation();
    clock.advance(4'999);
    EXPECT_EQ(service.clientCount(), 1);
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return service.clientCount() == 0; }));
    // Must be set before the clock moves on, since the retry due after 1 second needs its hello
    // answered to become ready.
    service.answerHello = true;
    clock.advance(1'000);
    EXPECT_EQ(transport->generation(), generation + 1);
    ASSERT_TRUE(waitFor([&] { return transport->ready(); }));
}

TEST_F(RelayTransportNet, CloseCode4401SignsOutWithoutReconnecting) {
    connectReady();
    service.answerCalls = false;
    auto waiting = call("echo");
    ASSERT_TRUE(waitFor([&] { return !service.calls().empty(); }));
    const int64_t generation = transport->generation();
    service.closeClients(4401, QStringLiteral("unauthorized"));
    ASSERT_TRUE(waitFor([&] { return unauthorizedCalls == 1; }));
    EXPECT_FALSE(transport->ready());
    ASSERT_TRUE(waitFor([&] { return waiting->done; }));
    EXPECT_EQ(relayErrorOf(waiting->error).code(), "disconnected");
    // Reconnection is on and the token is still set, so it is the close code alone that prevents
    // an attempt during these two minutes.
    clock.advance(120'000);
    EXPECT_EQ(transport->generation(), generation);
    EXPECT_EQ(service.webSocketsOpened(), 1);

    // The same when the relay refuses the hello's token.
    token = QStringLiteral("unknown-token");
    // A close with 4401 does not block a later explicit connect: this one opens the second socket,
    // is refused for its token, and again leads to no retry.
    transport->connect();
    ASSERT_TRUE(waitFor([&] { return unauthorizedCalls == 2; }));
    clock.advance(120'000);
    EXPECT_EQ(service.webSocketsOpened(), 2);
    EXPECT_FALSE(transport->ready());
}

TEST_F(RelayTransportNet, WatchdogDropsALinkSilentForMoreThanSixtyFiveSeconds) {
    // The watchdog ticks every 15 s from the opening (t = 0). A ping at t = 10 s leaves 65 whole
    // seconds at the tick of 75 s (kept) and 80 s at 90 s (dropped); one at t = 9 s leaves 66 s at
    // 75 s (dropped).
    struct Case {
        int64_t pingAtMs;
        int64_t droppedAtMs;
    } cases[] = {{10'000, 90'000}, {9'000, 75'000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pingAtMs);
        // Taken before connecting, but equal to the opening time, because waiting for the socket
        // does not move the virtual clock.
        const int64_t origin = clock.steadyMs();
        connectReady();
        clock.advance(c.pingAtMs);
        const qsizetype frames = service.receivedTexts().size();
        service.sendPing();
        // The pong proves that the ping was read at this virtual time. Moving the clock earlier
        // would date the ping later and shift the expected drop.
        ASSERT_TRUE(waitFor([&] { return service.receivedTexts().size() == frames + 1; }));
        // Goes to one millisecond before the expected drop. With the ping at 10,000 and the drop
        // at 90,000 that is 79,999 ms; in the second case it is 65,999.
        clock.advance(origin + c.droppedAtMs - 1 - clock.steadyMs());
        EXPECT_TRUE(transport->ready());
        // Reconnection is switched off just before the drop so that no new link can hide it; it is
        // restored for the next round.
        transport->setAutoReconnect(false);
        clock.advance(1);
        EXPECT_FALSE(transport->ready());
        ASSERT_TRUE(waitFor([&] { return service.clientCount() == 0; }));
        transport->setAutoReconnect(true);
    }

    // Pings every 30 s keep a link alive for as long as they come.
    connectReady();
    // Ten rounds make 300 seconds in total, but the silence never lasts longer than 30, well under
    // the watchdog's 65.
    for (int i = 0; i < 10; ++i) {
        clock.advance(30'000);
        const qsizetype frames = service.receivedTexts().size();
        service.sendPing();
        ASSERT_TRUE(waitFor([&] { return service.receivedTexts().size() == frames + 1; }));
    }
    EXPECT_TRUE(transport->ready());
    EXPECT_EQ(service.clientCount(), 1);
}

TEST_F(RelayTransportNet, LiveMeansAnEnvelopeWithinFortySeconds) {
    EXPECT_FALSE(transport->live());
    connectReady();
    EXPECT_TRUE(transport->live());
    clock.advance(39'999);
    EXPECT_TRUE(transport->live());
    // The limit itself no longer counts: at exactly 40,000 ms of silence the link is not live. It
    // stays ready, since the watchdog tolerates 65 seconds, and the next envelope makes it live
    // again.
    clock.advance(1);
    EXPECT_FALSE(transport->live());
    EXPECT_TRUE(transport->ready());
    service.sendToClients(envelope(QStringLiteral("event"), Json::object(), QStringLiteral("n1")));
    ASSERT_TRUE(waitFor([&] { return envelopes.size() == 1; }));
    EXPECT_TRUE(transport->live());
}

TEST_F(RelayTransportNet, DisposeFailsWaitingCallsAndEndsNotifications) {
    connectReady();
    service.answerCalls = false;
    auto waiting = call("echo");
    ASSERT_TRUE(waitFor([&] { return !service.calls().empty(); }));
    const int changesBefore = changes;
    transport->dispose();
    ASSERT_TRUE(waitFor([&] { return waiting->done; }));
    EXPECT_EQ(relayErrorOf(waiting->error).code(), "disconnected");
    ASSERT_TRUE(waitFor([&] { return service.clientCount() == 0; }));
    transport->connect();
    // After dispose, connect is ignored even though a token is set, and the two minutes that
    // follow bring no retry.
    EXPECT_FALSE(transport->connecting());
    clock.advance(120'000);
    EXPECT_EQ(service.webSocketsOpened(), 1);
    // The count was taken before dispose, so neither failing the waiting call nor closing the
    // socket raised the change signal.
    EXPECT_EQ(changes, changesBefore);

    // Destroying the transport while a connect attempt waits leaves nothing behind.
    auto second = std::make_unique<RelayTransport>(
        transport->uri(), [] { return std::optional<QString>(QStringLiteral("tok-a")); }, nullptr, nullptr, nullptr,
        nullptr, nullptr, clock);
    // The transport is passed as a parameter because parameters are copied into the coroutine's
    // frame. A captured pointer would live in the temporary lambda, which is gone after this
    // statement while the coroutine still waits.
    auto attempt = start([](RelayTransport* t) -> QCoro::Task<bool> {
        co_await t->connect();
        co_return true;
    }(second.get()));
    // The transport goes away while connect is still awaited; the outer coroutine has to finish
    // all the same instead of hanging.
    second.reset();
    ASSERT_TRUE(waitFor([&] { return attempt->done; }));
}

TEST_F(RelayTransportNet, ACallWaitingWhenTheTransportIsDisposedAndDestroyedAtOnceStillEnds) {
    // The owner ends the transport and destroys it before the event loop runs again, as a client
    // shutting down does: the waiting call and whoever awaits it must still unwind.
    connectReady();
    service.answerCalls = false;
    auto waiting = call("echo");
    ASSERT_TRUE(waitFor([&] { return !service.calls().empty(); }));
    transport->dispose();
    // Follows dispose directly, with no wait in between: a turn of the event loop would let the
    // call finish first, and the case would no longer be tested.
    transport.reset();
    ASSERT_TRUE(waitFor([&] { return waiting->done; }));
    // The caller gets the same error as when a link drops under a waiting call, although the
    // transport no longer exists.
    EXPECT_EQ(relayErrorOf(waiting->error).clientCode(), ClientCode::disconnectedDraftKept);
}

} // namespace
