/*
 * Checks how an account session guards, stores and announces its token, and how its HTTP requests
 * are built, decoded, timed out and ended. The first group of tests needs no server: a recording
 * secret store and handlers on the changed signal show which step came first. The second group
 * shares a fixture whose fake service records the probe requests and replies with the current
 * answer; a test sets that answer, starts a probe, waits for its outcome, then inspects the value,
 * the error or the recorded requests. Time is virtual, so the request limit is reached by
 * advancing a clock.
 */
#include "app/data/account_session.h"

#include "app/data/errors.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"
#include "tools/fake_service/fake_service.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace vudozor;
using namespace vudozor::fake;
using vudozor::test::runTask;
using vudozor::test::VirtualClock;
using vudozor::test::Outcome;
using vudozor::test::start;
using vudozor::test::waitFor;

namespace {

// The class name and message of a failure, as "ClassName: message".
QString failureOf(const std::exception_ptr& error) {
    try {
        // The pointer must hold an exception, because rethrowing a null one is undefined. A
        // failure of neither type caught below passes on to the calling test.
        std::rethrow_exception(error);
    } catch (const ClientError& e) {
        return e.className() + QStringLiteral(": ") + e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("std::exception: ") + QString::fromUtf8(e.what());
    }
}

// Records the order of store operations and of the session's notifications.
class SpySecretStore final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        // Logged before the lookup, so a read that finds nothing leaves a trace too.
        log << QStringLiteral("read ") + key;
        auto it = values.constFind(key);
        co_return it == values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        log << QStringLiteral("write ") + key + QLatin1Char('=') + value;
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<void> remove(QString key) override {
        log << QStringLiteral("remove ") + key;
        values.remove(key);
        co_return;
    }

    // Open to the tests, which seed and inspect it directly without adding entries to the log.
    QHash<QString, QString> values;
    QStringList log;
};

TEST(AccountSession, LoadChecksTheOriginThenReadsTheStoredToken) {
    VirtualClock clock;
    struct Case {
        const char* origin;
        bool trusted;
    } cases[] = {
        {"https://service.example", true},       {"http://127.0.0.1:8080", true}, {"http://localhost", true},
        {"http://example.com", false},           {"http://127.0.0.2", false},     {"ws://127.0.0.1", false},
        {"http://localhost.example.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        SpySecretStore secrets;
        secrets.values.insert(QStringLiteral("gdpmgvg-fywjwah"), QStringLiteral("stored"));
        // A new store and session for each case keep the change count and the log from carrying
        // over.
        AccountSession session(QUrl(QString::fromLatin1(c.origin)), secrets, clock);
        int changes = 0;
        QObject::connect(&session, &AccountSession::changed, [&] { ++changes; });
        if (c.trusted) {
            runTask(session.load());
            EXPECT_EQ(session.token(), QStringLiteral("stored"));
            EXPECT_EQ(changes, 1);
        } else {
            try {
                runTask(session.load());
                ADD_FAILURE() << "load accepted an untrusted origin";
            } catch (const ArgumentError& e) {
                EXPECT_EQ(e.message(), "A trusted HTTPS Relay is required");
            }
            // An empty log shows that the origin is checked before the store is touched, not after
            // a read whose result is then dropped.
            EXPECT_TRUE(secrets.log.isEmpty());
            EXPECT_FALSE(session.token());
            EXPECT_EQ(changes, 0);
        }
    }
}

TEST(AccountSession, AcceptTakesTheTokenOfASignIn) {
    VirtualClock clock;
    SpySecretStore secrets;
    AccountSession session(QUrl(QStringLiteral("https://service.example")), secrets, clock);
    // A missing token, a null token and an answer that is not an object all count as a sign-in
    // without a token. They share one error, whose status is 0 because no HTTP status stands
    // behind it.
    for (const char* answer : {R"({})", R"({"token":null})", R"([])"}) {
        SCOPED_TRACE(answer);
        try {
            runTask(session.accept(Json::parse(answer)));
            ADD_FAILURE() << "accepted an answer without token";
        } catch (const RelayError& e) {
            EXPECT_EQ(e.clientCode(), ClientCode::verificationRequired);
            EXPECT_EQ(e.code(), "verification_required");
            EXPECT_EQ(e.status(), 0);
        }
    }
    // A token that is present but of the wrong type is a different failure from an absent one.
    EXPECT_THROW(runTask(session.accept(Json::parse(R"({"token":42})"))), TypeError);
    EXPECT_TRUE(secrets.log.isEmpty());
    EXPECT_FALSE(session.token());

    QStringList seen;
    // The handler reads the session and the store at the moment of the signal, so one string
    // captures the order. Notifying before the write would give "t-1 stored:none".
    QObject::connect(&session, &AccountSession::changed, [&] {
        seen << session.token().value_or(QStringLiteral("none")) + QStringLiteral(" stored:") +
                    secrets.values.value(QStringLiteral("gdpmgvg-fywjwah"), QStringLiteral("none"));
    });
    runTask(session.accept(Json::parse(R"({"token":"t-1","user":{}})")));
    // Stored before the session reports itself signed in.
    EXPECT_EQ(seen, QStringList{QStringLiteral("t-1 stored:t-1")});
    EXPECT_EQ(secrets.values.value(QStringLiteral("gdpmgvg-fywjwah")), "t-1");
    EXPECT_FALSE(session.tokenNotStored());
}

TEST(AccountSession, AKeyringThatRefusesTheTokenLeavesTheSessionInMemory) {
    struct RefusingStore final : SecretStore {
        QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
        QCoro::Task<void> write(QString, QString) override {
            // The co_return after the throw is never reached, but it makes this function a
            // coroutine. The error is therefore kept in the task and raised where the task is
            // awaited, as with a real asynchronous store, instead of leaving the call itself.
            throw StorageError(QStringLiteral("The keyring is locked"));
            co_return;
        }
        QCoro::Task<void> remove(QString) override { co_return; }
    } secrets;
    VirtualClock clock;
    AccountSession session(QUrl(QStringLiteral("https://service.example")), secrets, clock);
    int notified = 0;
    QObject::connect(&session, &AccountSession::changed, [&] { ++notified; });
    // The store's error does not come out of accept: the sign-in succeeds, and tokenNotStored
    // carries the failure.
    runTask(session.accept(Json::parse(R"({"token":"t-1"})")));
    EXPECT_EQ(session.token(), "t-1");
    EXPECT_TRUE(session.tokenNotStored());
    EXPECT_EQ(notified, 1);
    // Signing out forgets the failure with the session.
    runTask(session.clear());
    EXPECT_FALSE(session.tokenNotStored());
}

TEST(AccountSession, ClearNotifiesTwiceBeforeDeletingTheStoredToken) {
    VirtualClock clock;
    SpySecretStore secrets;
    AccountSession session(QUrl(QStringLiteral("https://service.example")), secrets, clock);
    runTask(session.accept(Json::parse(R"({"token":"t-1"})")));
    session.setMe(Json::parse(R"({"user":{"userId":"u"}})"));
    // Drops the write entry left by accept, so that the list compared below holds just what clear
    // does.
    secrets.log.clear();
    // The handler writes into the store's own log, which puts notifications and store operations
    // into one sequence.
    QObject::connect(&session, &AccountSession::changed, [&] {
        secrets.log << QStringLiteral("changed token:%1 me:%2")
                           .arg(session.token() ? QStringLiteral("set") : QStringLiteral("none"),
                                session.me() ? QStringLiteral("set") : QStringLiteral("none"));
    });
    runTask(session.clear());
    // The token goes first while the profile is still set, then the profile, and the stored copy
    // last. A listener therefore sees the session signed out without waiting for the store.
    EXPECT_EQ(secrets.log,
              (QStringList{QStringLiteral("changed token:none me:set"), QStringLiteral("changed token:none me:none"),
                           QStringLiteral("remove gdpmgvg-fywjwah")}));
}

TEST(AccountSession, UrlsKeepTheOriginAndReplaceThePath) {
    VirtualClock clock;
    MemorySecretStore secrets;
    // The path, query and fragment given here must all vanish from the results, while the host and
    // the port 8443 stay.
    AccountSession secure(QUrl(QStringLiteral("https://service.example:8443/ignored?x=1#f")), secrets, clock);
    EXPECT_EQ(secure.url(QStringLiteral("/api/me")).toString(QUrl::FullyEncoded),
              "https://service.example:8443/api/me");
    // The scheme follows the origin: https becomes wss here, and http becomes ws for the local
    // session at the end.
    const QUrl relay = secure.wsUrl(QStringLiteral("/ws/client"));
    EXPECT_EQ(relay.toString(QUrl::FullyEncoded), "wss://service.example:8443/ws/client");
    EXPECT_FALSE(relay.hasQuery());
    // Each reserved character of the value has to be escaped: a bare & would start a second
    // parameter, a bare # would end the query, and a bare + is read as a space by form decoders.
    EXPECT_EQ(secure.wsUrl(QStringLiteral("/ws/tunnel"), {{QStringLiteral("ticket"), QStringLiteral("a+b&c=d e#%")}})
                  .toString(QUrl::FullyEncoded),
              "wss://service.example:8443/ws/tunnel?ticket=a%2Bb%26c%3Dd%20e%23%25");
    // Characters that would end the path are kept inside it.
    EXPECT_EQ(secure.url(QStringLiteral("/api/a?b#c")).toString(QUrl::FullyEncoded),
              "https://service.example:8443/api/a%3Fb%23c");

    AccountSession local(QUrl(QStringLiteral("http://127.0.0.1:8787")), secrets, clock);
    EXPECT_EQ(local.wsUrl(QStringLiteral("/ws/client")).toString(QUrl::FullyEncoded), "ws://127.0.0.1:8787/ws/client");
}

// An id must stay one path segment whatever it contains. The slash in "../me" becomes %2F, so the
// dots cannot climb a level, and the two Chinese characters become their six UTF-8 bytes.
TEST(AccountSession, PathSegmentsFromIdsAreEncoded) {
    struct Case {
        const char* id;
        const char* segment;
    } cases[] = {
        {"node-1", "node-1"}, {"a/b", "a%2Fb"},       {"../me", "..%2Fme"},           {"x?y#z", "x%3Fy%23z"},
        {"100%", "100%25"},   {"a b+c", "a%20b%2Bc"}, {"代码", "%E4%BB%A3%E7%A0%81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(urlPathSegment(QString::fromUtf8(c.id)), QString::fromLatin1(c.segment));
    }
    // Escaping cannot help with these: dots are legal in a path as they are, and an empty id would
    // leave an empty segment. They are refused instead of being sent.
    for (const char* id : {"", ".", ".."}) {
        SCOPED_TRACE(id);
        EXPECT_THROW(urlPathSegment(QString::fromLatin1(id)), ArgumentError);
    }
}

// Holds a listening fake service and a session pointed at it. Requests run over a real local
// connection, while the time limit follows the virtual clock.
class AccountSessionNet : public ::testing::Test {
protected:
    void SetUp() override {
        // route() matches the method exactly: one route per method the tests use.
        for (const char* method : {"GET", "POST", "PUT", "DELETE"})
            service.route(QString::fromLatin1(method), QStringLiteral("/api/probe*"), [this](const HttpRequest& r) {
                // Recorded before the reply is returned, so a test can wait for the request's
                // arrival even if the answer is held back. The reply is a copy of the answer as it
                // stands at that moment; changing it later affects the next request.
                requests.push_back(r);
                return answer;
            });
        ASSERT_TRUE(service.listen());
        // The session is made after listen has succeeded, since it takes its origin from the
        // running service. If listen fails, the assertion ends the setup and the test body is not
        // run.
        session = std::make_unique<AccountSession>(service.origin(), secrets, clock);
    }

    // Starts the request and returns without waiting for the answer, which lets a test act while
    // it is under way. The session adds the /api prefix itself: "/probe" arrives as "/api/probe".
    std::shared_ptr<Outcome<Json>> probe(QString method = QStringLiteral("GET"), std::optional<Json> body = {},
                                         QString path = QStringLiteral("/probe")) {
        return start(session->request(std::move(path), std::move(method), std::move(body)));
    }

    std::shared_ptr<Outcome<Json>> finished(std::shared_ptr<Outcome<Json>> outcome) {
        // An expectation rather than an assertion, because a fatal assertion cannot be used in a
        // function that returns a value. After a timeout the unfinished outcome is still returned.
        EXPECT_TRUE(waitFor([&] { return outcome->done; }));
        return outcome;
    }

    VirtualClock clock;
    FakeService service;
    MemorySecretStore secrets;
    // Declared after the clock, the service and the store, so it is destroyed before them.
    std::unique_ptr<AccountSession> session;
    HttpResponse answer = HttpResponse::json(Json::object());
    std::vector<HttpRequest> requests;
};

TEST_F(AccountSessionNet, HttpFailuresBecomeRelayErrors) {
    // Builds a response from its bare parts, which allows a content type and a body that do not
    // match.
    auto raw = [](int status, const char* contentType, QByteArray body) {
        HttpResponse r;
        r.status = status;
        r.contentType = contentType;
        r.body = std::move(body);
        return r;
    };
    struct Case {
        const char* label;
        HttpResponse response;
        // Compared as a prefix, so the cases that end in "FormatException: " accept any wording
        // from the parser.
        const char* failure;
        // Zero marks a failure that is not a RelayError; its status and code are then not checked.
        int status;
        const char* code;
        bool transient;
    } cases[] = {
        {"401 with a JSON error", HttpResponse::error(401, QStringLiteral("bad"), QStringLiteral("unauthorized")),
         "RelayError: bad", 401, "unauthorized", false},
        {"502 with HTML", HttpResponse::html(502), "RelayError: HTTP 502", 502, "", true},
        {"400 without error key", raw(400, "application/json", "{}"), "RelayError: HTTP 400", 400, "", false},
        {"error null", raw(400, "application/json", R"({"error":null})"), "RelayError: HTTP 400", 400, "", false},
        {"numeric code", raw(409, "application/json; charset=utf-8", R"({"error":{"message":"m","code":42}})"),
         "RelayError: m", 409, "42", false},
        {"JSON body without JSON type", raw(500, "text/plain", R"({"error":{"message":"m"}})"), "RelayError: HTTP 500",
         500, "", true},
        {"403", HttpResponse::error(403, QStringLiteral("no"), QStringLiteral("forbidden")), "RelayError: no", 403,
         "forbidden", false},
        {"429", HttpResponse::error(429, QStringLiteral("slow"), QStringLiteral("")), "RelayError: slow", 429, "",
         false},
        {"error not an object", raw(400, "application/json", R"({"error":"text"})"),
         "TypeError: expected a JSON object, got string", 0, "", false},
        {"success with a list", raw(200, "application/json", "[1,2]"), "TypeError: expected a JSON object, got array",
         0, "", false},
        {"success with bad JSON", raw(200, "application/json", "{nope"), "FormatException: ", 0, "", false},
        {"success with no body", raw(200, "application/json", ""), "FormatException: ", 0, "", false},
        {"success with malformed UTF-8", raw(200, "application/json", "{\"a\":\"\xff\"}"),
         "FormatException: Malformed UTF-8 text in the answer", 0, "", false},
    };
    // The table sets three rules. An error body is searched for a message when its type is JSON,
    // so the 500 sent as text/plain yields just "HTTP 500". Among these answers the 5xx ones are
    // transient, while the 4xx ones, 429 included, are not. A body that cannot be decoded is not
    // transient either.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        answer = c.response;
        auto outcome = finished(probe());
        ASSERT_TRUE(outcome->error);
        EXPECT_TRUE(failureOf(outcome->error).startsWith(QString::fromUtf8(c.failure)))
            << failureOf(outcome->error).toStdString();
        if (c.status) {
            try {
                std::rethrow_exception(outcome->error);
            } catch (const RelayError& e) {
                // Other exception types are swallowed below, since the prefix check above has
                // already reported a wrong class.
                EXPECT_EQ(e.status(), c.status);
                EXPECT_EQ(e.code(), QString::fromLatin1(c.code));
            } catch (...) {}
        }
        EXPECT_EQ(isTransientConnectionError(outcome->error), c.transient);
    }
}

// Without a charset, JSON is read as UTF-8 and plain text as Latin-1, and an unknown charset falls
// back to Latin-1. A success body is parsed as JSON even when its type is text/plain, unlike an
// error body.
TEST_F(AccountSessionNet, AnswersAreDecodedByTheirCharset) {
    // The same word in both encodings: é is the single byte E9 in Latin-1 and the pair C3 A9 in
    // UTF-8. Decoding with the wrong one would fail or give different text.
    const QByteArray latin1 = "{\"name\":\"caf\xe9\"}";
    const QByteArray utf8 = "{\"name\":\"caf\xc3\xa9\"}";
    struct Case {
        const char* contentType;
        QByteArray body;
    } cases[] = {
        {"application/json", utf8},
        {"application/json; charset=utf-8", utf8},
        {"application/json; charset=\"ISO-8859-1\"", latin1},
        {"text/plain", latin1},
        {"text/plain; charset=UTF-8", utf8},
        {"text/plain; charset=x-unknown", latin1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.contentType);
        answer.contentType = c.contentType;
        answer.body = c.body;
        auto outcome = finished(probe());
        // The message after << is evaluated only when the assertion fails, so failureOf is not
        // given a null pointer here.
        ASSERT_FALSE(outcome->error) << failureOf(outcome->error).toStdString();
        EXPECT_EQ(qs((*outcome->value)["name"]), QStringLiteral("caf\u00e9"));
    }
    // An error body is decoded the same way.
    answer.status = 400;
    answer.contentType = "application/json; charset=iso-8859-1";
    answer.body = "{\"error\":{\"message\":\"d\xe9j\xe0 vu\"}}";
    auto outcome = finished(probe());
    EXPECT_EQ(failureOf(outcome->error), QStringLiteral("RelayError: d\u00e9j\u00e0 vu"));
}

TEST_F(AccountSessionNet, RequestsCarryThePrefixHeadersAndBody) {
    answer = HttpResponse::json(Json::parse(R"({"ok":true})"));
    auto anonymous = finished(probe());
    ASSERT_FALSE(anonymous->error);
    EXPECT_EQ(anonymous->value->dump(), R"({"ok":true})");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/api/probe");
    EXPECT_FALSE(requests[0].headers.contains("authorization"));
    // The content type is sent even without a body, but then it names no charset.
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
    EXPECT_TRUE(requests[0].body.isEmpty());

    session->setToken(QStringLiteral("tok-1"));
    Json body = Json::parse(R"({"b":"代","a":[1.5,null]})");
    ASSERT_FALSE(finished(probe(QStringLiteral("POST"), body))->error);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].headers.value("authorization"), "Bearer tok-1");
    EXPECT_EQ(requests[1].headers.value("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(requests[1].body, QByteArray(R"({"b":"代","a":[1.5,null]})"));

    // A body that is not an object is still JSON text.
    ASSERT_FALSE(finished(probe(QStringLiteral("PUT"), Json("text")))->error);
    EXPECT_EQ(requests[2].body, QByteArray(R"("text")"));

    // Ids become single, encoded segments.
    const QString path = QStringLiteral("/probe/") + urlPathSegment(QStringLiteral("a/b?c#d e%")) +
                         QStringLiteral("/") + urlPathSegment(QStringLiteral("..%2F"));
    ASSERT_FALSE(finished(probe(QStringLiteral("DELETE"), {}, path))->error);
    // The second id already contained %2F. Its percent sign is escaped again, giving %252F, so
    // that decoding once returns the id exactly as it was.
    EXPECT_EQ(requests[3].path, "/api/probe/a%2Fb%3Fc%23d%20e%25/..%252F");
    EXPECT_TRUE(requests[3].query.isEmpty());
}

TEST_F(AccountSessionNet, TheTokenIsTakenWhenTheRequestIsBuilt) {
    session->setToken(QStringLiteral("old"));
    auto outcome = probe(QStringLiteral("POST"), Json::object());
    // The token is removed while the request is still under way. If the header were filled in
    // later, the request would arrive without authorization.
    session->setToken(std::nullopt);
    ASSERT_FALSE(finished(outcome)->error);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers.value("authorization"), "Bearer old");
}

// The limit covers the whole exchange: it ends a request that got no answer and also one whose
// body stopped partway.
TEST_F(AccountSessionNet, ThirtySecondsIsATotalLimit) {
    struct Case {
        const char* label;
        bool partial;
    } cases[] = {{"no answer at all", false}, {"answer stalls halfway", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        answer = HttpResponse::json(Json::parse(R"({"long":"0123456789012345678901234567890123456789"})"));
        answer.hold = !c.partial;
        answer.partial = c.partial;
        // The recorded requests add up over both cases, so arrival is measured against the count
        // before this probe.
        const size_t seen = requests.size();
        auto outcome = probe();
        ASSERT_TRUE(waitFor([&] { return requests.size() == seen + 1; }));
        // Give the partial answer time to reach the client before virtual time moves.
        waitFor([] { return false; }, 50);
        // One millisecond short of 30,000 the request must still be open; the next millisecond
        // ends it.
        clock.advance(29'999);
        EXPECT_FALSE(outcome->done);
        clock.advance(1);
        ASSERT_TRUE(waitFor([&] { return outcome->done; }));
        EXPECT_TRUE(failureOf(outcome->error).startsWith(QStringLiteral("TimeoutException: ")))
            << failureOf(outcome->error).toStdString();
        EXPECT_TRUE(isTransientConnectionError(outcome->error));
    }
}

TEST_F(AccountSessionNet, TransportFailuresKeepTheirKind) {
    answer.drop = true;
    auto dropped = finished(probe());
    EXPECT_TRUE(failureOf(dropped->error).startsWith(QStringLiteral("SocketException: ")))
        << failureOf(dropped->error).toStdString();
    EXPECT_TRUE(isTransientConnectionError(dropped->error));

    // A body cut short after a success status is a broken connection, not an answer.
    answer = HttpResponse::json(Json::parse(R"({"long":"0123456789012345678901234567890123456789"})"));
    // Sends part of the body and then closes the connection, so the status says success although
    // the answer is incomplete.
    answer.partial = true;
    answer.drop = true;
    auto cut = finished(probe());
    EXPECT_TRUE(failureOf(cut->error).startsWith(QStringLiteral("SocketException: ")))
        << failureOf(cut->error).toStdString();

    // A port where nobody listens.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read before close, because a server that has stopped listening reports port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    AccountSession nowhere(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)), secrets, clock);
    auto refused = start(nowhere.request(QStringLiteral("/me")));
    ASSERT_TRUE(waitFor([&] { return refused->done; }));
    EXPECT_TRUE(failureOf(refused->error).startsWith(QStringLiteral("SocketException: ")))
        << failureOf(refused->error).toStdString();
    EXPECT_TRUE(isTransientConnectionError(refused->error));
}

TEST_F(AccountSessionNet, AFailedTlsHandshakeIsNotTransient) {
    if (!QSslSocket::supportsSsl()) GTEST_SKIP() << "no TLS backend";
    // A server that answers the TLS hello with plain text.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    // The loop takes every waiting connection, since one signal may stand for several.
    QObject::connect(&plain, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = plain.nextPendingConnection()) socket->write("HTTP/1.1 400 Bad Request\r\n\r\n");
    });
    AccountSession tls(QUrl(QStringLiteral("https://127.0.0.1:%1").arg(plain.serverPort())), secrets, clock);
    auto outcome = start(tls.request(QStringLiteral("/me")));
    ASSERT_TRUE(waitFor([&] { return outcome->done; }));
    EXPECT_TRUE(failureOf(outcome->error).startsWith(QStringLiteral("HandshakeException: ")))
        << failureOf(outcome->error).toStdString();
    // Unlike the refused connection in the previous test, this failure must not count as one that
    // may pass by itself.
    EXPECT_FALSE(isTransientConnectionError(outcome->error));
}

TEST_F(AccountSessionNet, DisposeEndsRequestsAndNotifications) {
    answer.hold = true;
    auto held = probe();
    // Waits until the service has the request, so that dispose meets one that is really under way.
    ASSERT_TRUE(waitFor([&] { return requests.size() == 1; }));
    int changes = 0;
    QObject::connect(session.get(), &AccountSession::changed, [&] { ++changes; });
    session->dispose();
    ASSERT_TRUE(waitFor([&] { return held->done; }));
    EXPECT_TRUE(failureOf(held->error).startsWith(QStringLiteral("HttpClientException: ")))
        << failureOf(held->error).toStdString();
    auto later = probe();
    // Checked without waiting: a disposed session fails a new request at once, and the count below
    // shows that it never reached the service.
    ASSERT_TRUE(later->done);
    EXPECT_EQ(failureOf(later->error), QStringLiteral("HttpClientException: Client is already closed"));
    session->setToken(QStringLiteral("x"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(requests.size(), 1u);

    // Destroying a session with a request under way ends that request too.
    AccountSession* second = new AccountSession(service.origin(), secrets, clock);
    auto orphan = start(second->request(QStringLiteral("/probe")));
    ASSERT_TRUE(waitFor([&] { return requests.size() == 2; }));
    // A plain pointer lets the test destroy the session at this exact point, while its request is
    // still pending.
    delete second;
    ASSERT_TRUE(waitFor([&] { return orphan->done; }));
    EXPECT_TRUE(orphan->error);
}

} // namespace
