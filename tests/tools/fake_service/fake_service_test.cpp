/*
 * Exercises the fake service from outside over real sockets: plain HTTP, the relay's WebSocket, a
 * TLS front, and the standalone program in a process of its own. The usual path is to install the
 * demo account, listen, log in over HTTP and pass the token to a RelayProbe, whose hello opens the
 * relay for remote calls. Nothing is assumed to arrive at once, so each step waits on a condition
 * before the next reads its result. The probe keeps messages in order of arrival, which is why
 * some tests read them by index.
 */
#include "tools/fake_service/demo_data.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/fake_tls_front.h"
#include "tools/fake_service/simulated_node.h"
#include "tests/support/virtual_clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QWebSocket>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>

#if defined(Q_OS_UNIX)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

using namespace vudozor;
using namespace vudozor::fake;
using vudozor::test::waitFor;

namespace {

// The content type is kept because a failure may come as JSON or as HTML. A status of 0 means that
// no HTTP answer arrived.
struct HttpResult {
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// Makes one request with a network manager of its own, so no connection is reused between calls.
// The reply does not outlive that local manager, so status, type and body are copied out before
// returning.
HttpResult httpCall(const QUrl& url, const QByteArray& method, const QString& token = {}, const QByteArray& body = {}) {
    QNetworkAccessManager nam;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // The verb is passed as data, which lets one helper send both GET and POST.
    QNetworkReply* reply = nam.sendCustomRequest(request, method, body);
    EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }));
    HttpResult r{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                 reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), reply->readAll()};
    reply->deleteLater();
    return r;
}

// Signs in through the HTTP route and needs no more than an origin and the demo credentials, so it
// serves the service in this process and the separate program alike.
QString login(const QUrl& origin, const DemoAccount& demo) {
    Json body = Json::object();
    body["email"] = demo.email.toStdString();
    body["password"] = demo.password.toStdString();
    HttpResult r = httpCall(QUrl(origin.toString() + "/api/auth/login"), "POST", {},
                            QByteArray::fromStdString(body.dump()));
    EXPECT_EQ(r.status, 200);
    return str(Json::parse(r.body.toStdString())["token"]);
}

// A WebSocket client that records what the relay sends it. Its handlers capture this, so a probe
// has to stay where it was built; QWebSocket cannot be copied, which keeps it there.
struct RelayProbe {
    QWebSocket socket;
    std::vector<Json> received;
    // Stays -1 until the socket disconnects.
    int closeCode = -1;
    bool closed = false;

    // The handlers are connected before the socket opens, so no early message or close is lost.
    // The constructor returns after waiting for the connection, and hello can be sent right away.
    explicit RelayProbe(const QUrl& origin) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString& t) { received.push_back(Json::parse(t.toStdString())); });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] {
            // Both values are set in the same handler, so a test that waited for closed can read
            // closeCode at once.
            closed = true;
            closeCode = socket.closeCode();
        });
        // The relay shares host and port with the HTTP routes; only the scheme and the path
        // differ.
        QUrl ws = origin;
        ws.setScheme("ws");
        ws.setPath("/ws/client");
        socket.open(ws);
        EXPECT_TRUE(waitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    }
    // The relay takes the token from the payload of this message, not from an Authorization header
    // as the HTTP routes do. A good token is answered with hello.ok, a wrong one by closing the
    // socket.
    void hello(const QString& token) {
        Json e = envelope("hello", Json::object());
        e["payload"]["token"] = token.toStdString();
        socket.sendTextMessage(QString::fromStdString(e.dump()));
    }
};

#if defined(Q_OS_UNIX)
// The low-delay setting of every connected socket of this process whose own port is `port`: the
// ends a server accepted there (the listening socket has no peer; a client's own port is another).
std::vector<int> lowDelayOfAccepted(quint16 port) {
    std::vector<int> found;
    // The service keeps its accepted sockets to itself, so the descriptor numbers are tried one by
    // one. A number that is closed or not a socket makes getsockname fail and is passed over;
    // descriptors from 4096 up are not looked at.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        sockaddr_in peer{};
        // getsockname wrote the length of its own result into size, so it has to be set again
        // before the next call reads it.
        size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
        int on = 0;
        socklen_t length = sizeof on;
        // The option may read back as any non-zero number when it is on, so it is folded to 1 to
        // make the lists comparable.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0) found.push_back(on ? 1 : 0);
    }
    return found;
}
#endif

} // namespace

// A relay writes each small answer at once. Without low delay the kernel holds an answer written
// while the previous one waits for its acknowledgement, which the peer delays by up to 40 ms: a
// client on a virtual clock would see its calls time out.
TEST(FakeServiceNet, EverySocketItAcceptsWritesWithLowDelay) {
#if !defined(Q_OS_UNIX)
    GTEST_SKIP() << "reads the process's socket descriptors";
#else
    FakeService service;
    DemoAccount demo;
    installDemo(service, demo);
    ASSERT_TRUE(service.listen());
    // HTTP (the connection is kept open for the next request), the relay's WebSocket, and TLS in
    // front of the service, whose own leg to the service is one more accepted socket.
    QNetworkAccessManager nam;
    // Sent without a token, so the answer is a refusal, but that is enough to open a connection.
    // nam has to live until the sockets are counted, since destroying it would close this one.
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(service.origin().toString() + "/api/me")));
    ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }));
    reply->deleteLater();
    RelayProbe probe(service.origin());

    const FakeCertificates certificates = FakeCertificates::generate({"127.0.0.1"});
    FakeTlsFront front(service.port(), certificates.certificate, certificates.key);
    ASSERT_TRUE(front.listenLocal());
    QSslSocket tls;
    // The certificate was generated a moment ago and no authority known to this client vouches for
    // it, so checking it would end the handshake.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.connectToHostEncrypted(QStringLiteral("127.0.0.1"), front.serverPort());
    ASSERT_TRUE(waitFor([&] { return tls.isEncrypted(); }));
    // Written by hand on the encrypted socket. It carries no token, so the 401 read below shows
    // that the request went through the front to the service and back.
    tls.write("GET /api/me HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return tls.canReadLine(); }));
    EXPECT_TRUE(tls.readLine().startsWith("HTTP/1.1 401"));

    // At the service's port there are three accepted sockets: the kept HTTP connection, the
    // WebSocket and the front's own leg. At the front's port there is one, the TLS client.
    EXPECT_EQ(service.tcpConnections(), 3);
    EXPECT_EQ(lowDelayOfAccepted(service.port()), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(lowDelayOfAccepted(front.serverPort()), std::vector<int>{1});
#endif
}

TEST(FakeServiceNet, AccountApiChecksTheBearerToken) {
    FakeService service;
    DemoAccount demo;
    installDemo(service, demo);
    ASSERT_TRUE(service.listen());
    const QString token = login(service.origin(), demo);
    ASSERT_FALSE(token.isEmpty());

    // The token from the login must lead back to the demo user and its node.
    HttpResult me = httpCall(QUrl(service.origin().toString() + "/api/me"), "GET", token);
    EXPECT_EQ(me.status, 200);
    Json body = Json::parse(me.body.toStdString());
    EXPECT_EQ(body["user"]["userId"], "user-demo");
    EXPECT_EQ(body["nodes"][0]["nodeId"], "node-demo");

    // A wrong token gets a JSON error with a code a client can act on, not just a status.
    HttpResult denied = httpCall(QUrl(service.origin().toString() + "/api/me"), "GET", "wrong");
    EXPECT_EQ(denied.status, 401);
    EXPECT_TRUE(denied.contentType.contains("application/json"));
    EXPECT_EQ(Json::parse(denied.body.toStdString())["error"]["code"], "unauthorized");

    // The planned failure is used up by one request: the next call gets the HTML 502, and the one
    // after it is answered with 200 again.
    service.failNextHttp("/api/me", HttpResponse::html(502));
    HttpResult failed = httpCall(QUrl(service.origin().toString() + "/api/me"), "GET", token);
    EXPECT_EQ(failed.status, 502);
    EXPECT_TRUE(failed.contentType.contains("text/html"));
    EXPECT_EQ(httpCall(QUrl(service.origin().toString() + "/api/me"), "GET", token).status, 200);
}

TEST(FakeServiceNet, RelayHandshakeAndRemoteCalls) {
    FakeService service;
    DemoAccount demo;
    installDemo(service, demo);
    // Returns the parameters as they came, so the result shows what the relay did to them on the
    // way.
    service.node("node-demo")->on("echo", [](const Json& params) { return RpcAnswer::ok(params); });
    ASSERT_TRUE(service.listen());
    const QString token = login(service.origin(), demo);

    RelayProbe probe(service.origin());
    probe.hello(token);
    ASSERT_TRUE(waitFor([&] { return !probe.received.empty(); }));
    EXPECT_EQ(probe.received[0]["type"], "hello.ok");

    // b stands before a, so comparing the result as text also proves that the key order survives
    // the trip to the node and back.
    Json call = envelope("rpc.req", Json::parse(R"({"method":"echo","params":{"b":1,"a":2}})"), "node-demo");
    probe.socket.sendTextMessage(QString::fromStdString(call.dump()));
    ASSERT_TRUE(waitFor([&] { return probe.received.size() == 2; }));
    EXPECT_EQ(probe.received[1]["type"], "rpc.res");
    EXPECT_EQ(probe.received[1]["replyTo"], call["id"]);
    EXPECT_EQ(probe.received[1]["payload"]["result"].dump(), R"({"b":1,"a":2})");
    // The hello is not counted here, only the call that reached a method.
    ASSERT_EQ(service.calls().size(), 1u);
    EXPECT_EQ(service.calls()[0].method, "echo");

    // The same envelope is sent again, id included. With the node offline the relay must still
    // answer, with an error, so that the caller is not left waiting.
    service.node("node-demo")->online = false;
    probe.socket.sendTextMessage(QString::fromStdString(call.dump()));
    ASSERT_TRUE(waitFor([&] { return probe.received.size() == 3; }));
    EXPECT_EQ(probe.received[2]["payload"]["error"]["code"], "node_offline");
}

TEST(FakeServiceNet, WrongTokenClosesWith4401) {
    FakeService service;
    installDemo(service, DemoAccount{});
    ASSERT_TRUE(service.listen());
    RelayProbe probe(service.origin());
    probe.hello("not-a-token");
    ASSERT_TRUE(waitFor([&] { return probe.closed; }));
    // Codes from 4000 to 4999 are left to applications by the WebSocket standard. The close is the
    // whole answer: no message comes before it.
    EXPECT_EQ(probe.closeCode, 4401);
    EXPECT_TRUE(probe.received.empty());
}

TEST(FakeServiceNet, StandaloneProgramServesTheDemoAccount) {
    QProcess process;
    // Port 0 lets the system pick a free port, so test runs side by side do not collide. The real
    // port is read from the program's output.
    process.start(FAKE_SERVICE_BINARY, {"--port", "0"});
    ASSERT_TRUE(process.waitForStarted());
    QString output;
    ASSERT_TRUE(waitFor([&] {
        // Output can arrive in pieces, so it is collected until the text about the demo account
        // appears. The address has to be printed by then, as it is searched for only once.
        output += QString::fromUtf8(process.readAllStandardOutput());
        return output.contains("demo account");
    }));
    static const QRegularExpression originLine(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    auto match = originLine.match(output);
    ASSERT_TRUE(match.hasMatch()) << output.toStdString();
    const QUrl origin(match.captured(1));
    // The program runs apart from this test, so the default DemoAccount here has to match the one
    // it installs.
    const QString token = login(origin, DemoAccount{});
    EXPECT_EQ(httpCall(QUrl(origin.toString() + "/api/me"), "GET", token).status, 200);

    RelayProbe good(origin);
    good.hello(token);
    ASSERT_TRUE(waitFor([&] { return !good.received.empty(); }));
    EXPECT_EQ(good.received[0]["type"], "hello.ok");
    RelayProbe bad(origin);
    bad.hello("wrong");
    ASSERT_TRUE(waitFor([&] { return bad.closed; }));
    EXPECT_EQ(bad.closeCode, 4401);
    // The program is killed rather than asked to stop, and waited for so that it does not outlast
    // the test.
    process.kill();
    process.waitForFinished();
}

TEST(FakeServiceNet, TheDemoNodeAnswersACursorOfAnEarlierRunWithAResyncAndStampsItsMessagesNow) {
    FakeService service;
    DemoAccount demo;
    installDemo(service, demo);
    ASSERT_TRUE(service.listen());
    const QString token = login(service.origin(), demo);
    RelayProbe probe(service.origin());
    probe.hello(token);
    ASSERT_TRUE(waitFor([&] { return !probe.received.empty(); }));
    // Sends one call and returns its result. The answer is found by replyTo and not by position,
    // as other messages may have arrived in between. A call without an answer records a failure
    // and returns null.
    const auto call = [&](const char* method, Json params) {
        Json e = envelope("rpc.req", Json{{"method", method}, {"params", std::move(params)}}, "node-demo");
        probe.socket.sendTextMessage(QString::fromStdString(e.dump()));
        EXPECT_TRUE(waitFor([&] {
            return std::any_of(probe.received.begin(), probe.received.end(),
                               [&](const Json& r) { return r["type"] == "rpc.res" && r["replyTo"] == e["id"]; });
        }));
        for (const auto& r : probe.received)
            if (r["type"] == "rpc.res" && r["replyTo"] == e["id"]) return r["payload"]["result"];
        return Json();
    };
    const Json snapshot = call("sync.snapshot", Json::object());
    // The sequence number the node stands at now. The cursors below are counted from it, so the
    // test does not depend on how many events the demo data makes.
    const int64_t head = snapshot["headSeq"].get<int64_t>();
    // From the head or below: the events after it. Past the head (a client that kept the cache of
    // an earlier run): a resync, as a reset node's service answers.
    EXPECT_EQ(call("sync.since", Json{{"seq", head}})["resyncRequired"], false);
    // One step below the head leaves exactly one event to send.
    EXPECT_EQ(call("sync.since", Json{{"seq", head - 1}})["events"].size(), 1u);
    EXPECT_EQ(call("sync.since", Json{{"seq", head + 3}})["resyncRequired"], true);

    // The demo's messages carry the time they were written and ids of this run only.
    ASSERT_EQ(snapshot["latest"].size(), 1u);
    const Json& hello = snapshot["latest"][0];
    const QDateTime written = QDateTime::fromString(str(hello["createdAt"]), Qt::ISODateWithMs);
    // Ten minutes either way leaves room for a slow run, while a date written into the demo data
    // would fail.
    EXPECT_LT(std::abs(written.secsTo(QDateTime::currentDateTimeUtc())), 600);
    // A second service with the same account stands for another run. Its message must get a
    // different id, or a client that kept an old cache would take the two for one message.
    FakeService again;
    installDemo(again, demo);
    // The simulated node is a child object of the service, so it can be found by its type.
    auto* other = again.findChild<SimulatedNode*>();
    ASSERT_TRUE(other);
    EXPECT_NE(hello["messageId"], other->latest(QStringLiteral("conv-demo"))["messageId"]);
}
