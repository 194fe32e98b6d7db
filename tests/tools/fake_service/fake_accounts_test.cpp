/*
 * Sends real HTTP requests to the fake service on a loopback port and checks its account and
 * pairing answers. FakeAuth and FakePairing work on the one service of the fixture, so a sign-up,
 * a reset or a pairing shows in later logins and node lookups. Issued codes are read from FakeAuth
 * directly, and the pairing clock stands still, so expiry times can be compared as exact strings.
 * Each step of a test relies on the state the earlier ones left.
 */
#include "tools/fake_service/fake_auth.h"
#include "tools/fake_service/fake_pairing.h"
#include "tools/fake_service/fake_service.h"
#include "tests/support/virtual_clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <gtest/gtest.h>

using namespace vudozor::fake;
using vudozor::test::waitFor;

namespace {

// status stays 0 when no HTTP answer came, and body is a discarded value when the text is not
// JSON, because the parse is told not to throw.
struct Answer {
    int status = 0;
    Json body;
};

// The stand-in's account and pairing routes over loopback, as a client of the service sees them.
class FakeAccountsNetTest : public ::testing::Test {
protected:
    // Listening starts here so that origin has its port before a test body builds an address from
    // it.
    FakeAccountsNetTest() {
        EXPECT_TRUE(service.listen());
        auth = new FakeAuth(service);
        // The clock gives the same instant at each call, so the expiry of a code depends only on
        // how long it is granted for.
        pairing = new FakePairing(service, [] { return QDateTime::fromString(QStringLiteral("2026-01-01T00:00:00Z"), Qt::ISODate); });
        service.addAccount(QStringLiteral("a@b.co"), QStringLiteral("password1"), QStringLiteral("t1"), QStringLiteral("u1"));
    }

    // Waits for the reply before returning, so calls run strictly one after another. Leaving the
    // token out sends no Authorization header, which is how a request without a sign-in is tested.
    Answer post(const QString& path, const Json& body, const QString& token = {}) {
        QNetworkRequest request(QUrl(service.origin().toString() + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = nam.post(request, QByteArray::fromStdString(body.dump()));
        EXPECT_TRUE(waitFor([&] { return reply->isFinished(); }));
        Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                      Json::parse(reply->readAll().toStdString(), nullptr, false)};
        // Status and body are already copied, so the reply can be released as soon as the event
        // loop gets to it.
        reply->deleteLater();
        return answer;
    }
    // Gives an empty string when the answer carries no error code, so a success compared with a
    // code fails the expectation and does not throw.
    static std::string code(const Answer& answer) {
        const Json& error = field(answer.body, "error");
        return field(error, "code").is_string() ? field(error, "code").get<std::string>() : "";
    }

    // Members are destroyed in reverse order, so nam and its connections go before the service
    // they lead to.
    FakeService service;
    FakeAuth* auth;
    FakePairing* pairing;
    QNetworkAccessManager nam;
};

TEST_F(FakeAccountsNetTest, CodesAreSingleUseAndBoundToAddressAndPurpose) {
    EXPECT_EQ(post("/api/auth/code", Json{{"email", "n@b.co"}, {"purpose", "signup"}}).status, 200);
    const auto signupCode = auth->codeFor(QStringLiteral("N@B.CO"), FakeAuth::Purpose::signup);
    ASSERT_TRUE(signupCode);
    EXPECT_FALSE(auth->codeFor(QStringLiteral("n@b.co"), FakeAuth::Purpose::reset));
    // A sign-up code of an existing address is never stored, though the answer is the same.
    EXPECT_EQ(post("/api/auth/code", Json{{"email", "a@b.co"}, {"purpose", "signup"}}).status, 200);
    EXPECT_FALSE(auth->codeFor(QStringLiteral("a@b.co"), FakeAuth::Purpose::signup));
    // Verification wants the account's password.
    EXPECT_EQ(code(post("/api/auth/code", Json{{"email", "a@b.co"}, {"purpose", "verify"}, {"password", "x"}})), "unauthorized");
    EXPECT_EQ(code(post("/api/auth/code", Json{{"email", "a@b.co"}, {"purpose", "other"}})), "bad_request");

    // This body is sent twice below. The first use creates the account and spends the code; the
    // second fails with invalid_code.
    const Json body{{"email", "n@b.co"}, {"password", "password2"}, {"code", signupCode->toStdString()}};
    EXPECT_EQ(code(post("/api/auth/signup", Json{{"email", "n@b.co"}, {"password", "password2"}, {"code", "000000"}})),
              "invalid_code");
    // A wrong code does not use the right one up.
    const Answer created = post("/api/auth/signup", body);
    EXPECT_EQ(created.status, 200);
    EXPECT_TRUE(field(created.body, "token").is_string());
    EXPECT_EQ(code(post("/api/auth/signup", body)), "invalid_code");
    // Proves that the account was stored with this password and that signing up by code leaves
    // nothing to verify.
    EXPECT_EQ(post("/api/auth/login", Json{{"email", "n@b.co"}, {"password", "password2"}}).status, 200);
}

TEST_F(FakeAccountsNetTest, UnverifiedAccountsVerifyAndPasswordsReset) {
    // Writes to the account the service itself holds, so the next login already sees it as
    // unverified.
    service.accountByEmail(QStringLiteral("a@b.co"))->verified = false;
    EXPECT_EQ(code(post("/api/auth/login", Json{{"email", "a@b.co"}, {"password", "password1"}})), "verification_required");
    // With this switch an unverified login is no longer an error but a 200 without a token. A
    // client must therefore look for the token and not take the status as a sign-in.
    auth->answerUnverifiedWithoutToken = true;
    const Answer bare = post("/api/auth/login", Json{{"email", "a@b.co"}, {"password", "password1"}});
    EXPECT_EQ(bare.status, 200);
    EXPECT_FALSE(field(bare.body, "token").is_string());
    // The verify purpose needs the right password along with the address. The answer is not looked
    // at, since a refusal would leave no code for the assertion below.
    post("/api/auth/code", Json{{"email", "a@b.co"}, {"purpose", "verify"}, {"password", "password1"}});
    const auto verifyCode = auth->codeFor(QStringLiteral("a@b.co"), FakeAuth::Purpose::verify);
    ASSERT_TRUE(verifyCode);
    // Verifying also signs the user in: the answer carries t1, the token the fixture gave the
    // account.
    EXPECT_EQ(field(post("/api/auth/verify", Json{{"email", "a@b.co"}, {"password", "password1"}, {"code", verifyCode->toStdString()}}).body,
                    "token"),
              "t1");
    EXPECT_TRUE(service.accountByEmail(QStringLiteral("a@b.co"))->verified);

    // Unlike verify, a reset is asked for with the address alone, as the user no longer knows the
    // password.
    post("/api/auth/code", Json{{"email", "a@b.co"}, {"purpose", "reset"}});
    const auto resetCode = auth->codeFor(QStringLiteral("a@b.co"), FakeAuth::Purpose::reset);
    ASSERT_TRUE(resetCode);
    EXPECT_EQ(post("/api/auth/password/reset", Json{{"email", "a@b.co"}, {"password", "password9"}, {"code", resetCode->toStdString()}}).status,
              200);
    EXPECT_EQ(post("/api/auth/login", Json{{"email", "a@b.co"}, {"password", "password9"}}).status, 200);
}

TEST_F(FakeAccountsNetTest, ForcedStatusesAnswerEveryAccountRoute) {
    for (const int status : {429, 500, 503}) {
        SCOPED_TRACE(status);
        auth->forcedStatus = status;
        // The routes all get the same body, which has no password for login and no code for
        // signup. The forced status has to win over whatever a route would say about that.
        for (const char* path : {"/api/auth/login", "/api/auth/code", "/api/auth/signup", "/api/auth/verify", "/api/auth/password/reset"})
            EXPECT_EQ(post(QString::fromLatin1(path), Json{{"email", "a@b.co"}, {"purpose", "signup"}}).status, status);
    }
    // The fifteen forced answers, five routes under three statuses, must leave no issued code
    // behind.
    EXPECT_TRUE(auth->issued().empty());
}

TEST_F(FakeAccountsNetTest, PairingCodesExtendAndPairAComputerOnline) {
    EXPECT_EQ(post("/api/pairing-codes", Json::object()).status, 401);
    const Answer created = post("/api/pairing-codes", Json::object(), QStringLiteral("t1"));
    ASSERT_EQ(created.status, 200);
    // Ten minutes after the fixed clock.
    EXPECT_EQ(field(created.body, "expiresAt"), "2026-01-01T00:10:00.000Z");
    const QString value = str(field(created.body, "code"));
    EXPECT_TRUE(str(field(created.body, "installCommand")).endsWith(value));
    const Answer extended = post("/api/pairing-codes/" + value + "/extend", Json::object(), QStringLiteral("t1"));
    // The extension moves the expiry from 00:10 to 00:40, thirty minutes past the first one.
    EXPECT_EQ(extended.body, (Json{{"expiresAt", "2026-01-01T00:40:00.000Z"}}));
    // An unknown code fails on both sides: 404 for the client that extends it, false for the
    // computer that pairs with it.
    EXPECT_EQ(post("/api/pairing-codes/nope/extend", Json::object(), QStringLiteral("t1")).status, 404);
    EXPECT_FALSE(pairing->pair(QStringLiteral("nope"), QStringLiteral("n9"), QStringLiteral("X")));
    ASSERT_TRUE(pairing->pair(value, QStringLiteral("n2"), QStringLiteral("Server")));
    EXPECT_TRUE(service.node(QStringLiteral("n2"))->online);
    // pair is told the code, a node id and a name but no user, so the owner comes from whoever
    // asked for the code: t1 belongs to u1.
    EXPECT_EQ(service.node(QStringLiteral("n2"))->ownerUserId, QStringLiteral("u1"));
    // A code pairs one computer, whether it joined by the install command or claimed it.
    EXPECT_FALSE(pairing->pair(value, QStringLiteral("n3"), QStringLiteral("Again")));
    EXPECT_TRUE(pairing->claim(value, QStringLiteral("Again")).isEmpty());
    // A fresh code for the other way in. claim chooses the node id itself and returns it, or an
    // empty string on failure, and it leaves the node offline where pair brings it online.
    const Answer second = post("/api/pairing-codes", Json::object(), QStringLiteral("t1"));
    const QString claimed = pairing->claim(str(field(second.body, "code")), QStringLiteral("Desk"));
    ASSERT_FALSE(claimed.isEmpty());
    EXPECT_FALSE(service.node(claimed)->online);
    EXPECT_FALSE(pairing->pair(str(field(second.body, "code")), QStringLiteral("n4"), QStringLiteral("Late")));
    // Either way the new computer answers the client's first read: an agent without bots yet.
    for (const QString& nodeId : {QStringLiteral("n2"), claimed}) {
        const auto& handlers = service.node(nodeId)->handlers;
        const auto snapshot = handlers.find("sync.snapshot");
        // Fatal, because the iterator is dereferenced next. The node id in the output tells which
        // of the two ways failed.
        ASSERT_NE(snapshot, handlers.end()) << nodeId.toStdString();
        const Json answer = snapshot->second(Json::object()).payload();
        EXPECT_EQ(field(field(answer, "result"), "bots"), Json::array()) << answer.dump();
    }
}

} // namespace
