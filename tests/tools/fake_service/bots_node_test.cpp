/*
 * Drives a node's bot, group and secret handlers in memory, with no socket between the test and
 * the handler. The fixture builds one service holding node n1 with two bots and one conversation,
 * and tests reach a handler by its method name. A secret goes a full round: the request posts a
 * message, the client side seals values with the node's public key, and the effect is read back
 * from that message, the submissions and the credential list. Steps inside a test build on each
 * other, so their order matters.
 */
#include "app/data/secret_delivery.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/bots_node.h"
#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/simulated_node.h"

#include <gtest/gtest.h>

using namespace vudozor::fake;

namespace {

// The bot side of a node, asked through its handlers as the relay would.
class BotsNodeTest : public ::testing::Test {
protected:
    // The node has to exist before the bots, the conversation and BotsNode, which all hang on it.
    // mia and leo are the two bots that later counts start from, and c-mia is the conversation
    // secretMessage reads.
    void SetUp() override {
        service.addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        delivery = &DeliveryNode::add(service, QStringLiteral("n1"), QStringLiteral("Desk"));
        delivery->simulated().upsertBot(Json{{"botId", "mia"}, {"displayName", "Mia"}, {"archived", false}});
        delivery->simulated().upsertBot(Json{{"botId", "leo"}, {"displayName", "Leo"}, {"archived", false}});
        delivery->simulated().upsertConversation(Json{{"conversationId", "c-mia"}, {"kind", "dm"}, {"botId", "mia"}});
        bots = new BotsNode(*delivery);
    }
    // The lookup uses at, so a method name with no handler throws and fails the test instead of
    // adding an empty entry.
    RpcAnswer call(const char* method, Json params = Json::object()) {
        return service.node(QStringLiteral("n1"))->handlers.at(method)(params);
    }
    // The check is not fatal: after a failure, logged with the method and message, the result is
    // still returned and the caller goes on with it.
    Json ok(const char* method, Json params = Json::object()) {
        const RpcAnswer answer = call(method, std::move(params));
        EXPECT_EQ(answer.kind, RpcAnswer::Kind::Ok) << method << ": " << answer.message.toStdString();
        return answer.result;
    }
    // An envelope the client seals for this node.
    Json seal(const char* requestId, Json values) {
        // Values go in and the envelope comes out through JSON text. The bot is fixed to mia,
        // while the request id is part of the sealing, so a test can make an envelope that belongs
        // to another request.
        const vudozor::Json sealed = vudozor::test::runTask(vudozor::encryptSecretDelivery(
            QStringLiteral("mia"), vudozor::Json::parse(values.dump()), QStringLiteral("n1"),
            delivery->keys().publicKeyBase64(), QString::fromLatin1(requestId)));
        return Json::parse(sealed.dump());
    }
    // The newest message of the conversation, so it stands for a given request only until the next
    // one is posted there.
    const Json& secretMessage() {
        return delivery->simulated().messages(QStringLiteral("c-mia")).back();
    }

    FakeService service;
    // Both pointers are null until SetUp runs. A fresh fixture is built for each test, so bots,
    // messages and credentials do not carry over.
    DeliveryNode* delivery = nullptr;
    BotsNode* bots = nullptr;
};

TEST_F(BotsNodeTest, MakesAndArchivesBotsAndGroups) {
    // Creation has to accept the empty role and the null contextLength. The answer holds the bot
    // and its dm conversation, tied by botId, and the handle is the display name in lower case:
    // Nova gives nova.
    const Json made = ok("bots.create", Json{{"displayName", "Nova"}, {"role", ""}, {"model", "m"},
                                             {"avatar", {{"shape", "ghost"}, {"color", "#2E8BFF"}}},
                                             {"approvalMode", "smart"}, {"modelSettings", {{"contextLength", nullptr}}}});
    const std::string botId = made["bot"]["botId"];
    EXPECT_EQ(made["conversation"]["kind"], "dm");
    EXPECT_EQ(made["conversation"]["botId"], botId);
    EXPECT_EQ(made["bot"]["handle"], "nova");
    EXPECT_EQ(ok("bots.permissions.get", Json{{"botId", botId}})["mode"], "smart");
    // An archive that never reached the node makes no bot.
    EXPECT_EQ(call("bots.create", Json{{"displayName", "X"}, {"model", "m"}, {"archiveFileId", "file-9"}}).kind,
              RpcAnswer::Kind::Error);
    // A group of one is refused even when its lead is that bot. The pair below passes with leo as
    // lead, although he is second in the list.
    EXPECT_EQ(call("groups.create", Json{{"name", "Solo"}, {"botIds", {"mia"}}, {"leadBotId", "mia"}}).kind,
              RpcAnswer::Kind::Error);
    const Json group = ok("groups.create", Json{{"name", "Pair"}, {"botIds", {"mia", "leo"}}, {"leadBotId", "leo"}});
    EXPECT_EQ(group["conversation"]["kind"], "group");
    ok("groups.archive", Json{{"groupId", group["group"]["groupId"]}});
    EXPECT_EQ(delivery->simulated().groups().back()["archived"], true);
    // Two bots from SetUp plus Nova make three, so two are counted once Nova is archived. The
    // group above stays in its list with archived set; the bot leaves its own, and archiving it
    // again is an error.
    ok("bots.archive", Json{{"botId", botId}});
    EXPECT_EQ(delivery->simulated().bots().size(), 2u);
    EXPECT_EQ(call("bots.archive", Json{{"botId", botId}}).kind, RpcAnswer::Kind::Error);
}

TEST_F(BotsNodeTest, ASecretRequestOpensItsEnvelopeAndTurnsDelivered) {
    const QString requestId = bots->requestSecret(
        QStringLiteral("mia"), QStringLiteral("c-mia"), QStringLiteral("GitHub"),
        Json::parse(R"([{"name":"user","label":"User","kind":"text"},{"name":"password","label":"Password","kind":"password"}])"));
    const std::string id = requestId.toStdString();
    // The message shows the state but not the fields asked for; a client has to fetch those with
    // secrets.get.
    EXPECT_EQ(secretMessage()["kind"], "secret");
    EXPECT_EQ(secretMessage()["content"]["state"], "pending");
    EXPECT_FALSE(secretMessage()["content"].contains("fields"));

    const Json got = ok("secrets.get", Json{{"botId", "mia"}, {"requestId", id}});
    EXPECT_EQ(got["request"]["fields"].size(), 2u);
    EXPECT_EQ(got["publicKey"], delivery->keys().publicKeyBase64().toStdString());
    EXPECT_TRUE(got["saved"].empty());

    // A changed byte, or an envelope sealed for another request, is refused and changes nothing.
    Json forged = seal("other", Json{{"user", "a"}, {"password", "b"}});
    // This envelope is well formed but sealed for the id "other", while the call names the real
    // request.
    EXPECT_EQ(call("secrets.submit", Json{{"botId", "mia"}, {"requestId", id}, {"envelope", forged}, {"save", true}}).kind,
              RpcAnswer::Kind::Error);
    EXPECT_EQ(secretMessage()["content"]["state"], "pending");

    // The refused attempt left the request pending, so the right envelope still goes through. With
    // save set, the values are also kept as a credential.
    ok("secrets.submit", Json{{"botId", "mia"}, {"requestId", id}, {"envelope", seal(id.c_str(), Json{{"user", "a"}, {"password", "b"}})},
                              {"save", true}});
    ASSERT_EQ(bots->submissions().size(), 1u);
    // Compared as text, so the fields must come back in the order they were sealed, user before
    // password.
    EXPECT_EQ(bots->submissions()[0]["fields"].dump(), R"({"user":"a","password":"b"})");
    EXPECT_EQ(secretMessage()["content"]["state"], "delivered");
    // Closed: no second delivery.
    EXPECT_EQ(call("secrets.submit", Json{{"botId", "mia"}, {"requestId", id}, {"credentialId", "x"}, {"save", false}}).kind,
              RpcAnswer::Kind::Error);

    // Kept, it is listed by its metadata only, and offered to the next request of the service.
    const Json list = ok("secrets.list", Json{{"botId", "mia"}});
    ASSERT_EQ(list["credentials"].size(), 1u);
    // Searches the whole answer for the password value in its JSON quotes, so it would be found
    // under whatever key it leaked.
    EXPECT_EQ(list.dump().find("\"b\""), std::string::npos);
    const std::string credentialId = list["credentials"][0]["credentialId"];
    const std::string next = bots->requestSecret(QStringLiteral("mia"), QStringLiteral("c-mia"), QStringLiteral("GitHub"),
                                                 Json::array()).toStdString();
    EXPECT_EQ(ok("secrets.get", Json{{"botId", "mia"}, {"requestId", next}})["saved"][0]["credentialId"], credentialId);

    // A replacement asks again for the same fields; a disabled credential is not offered.
    const Json replaced = ok("secrets.replace", Json{{"botId", "mia"}, {"credentialId", credentialId}});
    EXPECT_EQ(replaced["state"], "pending");
    EXPECT_EQ(replaced["fields"].size(), 2u);
    // Disabling leaves the credential in the list with enabled false. The request in next offered
    // it before and no longer does, so the offer is worked out at each get and not fixed when the
    // request is made.
    ok("secrets.disable", Json{{"botId", "mia"}, {"credentialId", credentialId}});
    EXPECT_EQ(ok("secrets.list", Json{{"botId", "mia"}})["credentials"][0]["enabled"], false);
    EXPECT_TRUE(ok("secrets.get", Json{{"botId", "mia"}, {"requestId", next}})["saved"].empty());
    EXPECT_EQ(call("secrets.submit", Json{{"botId", "mia"}, {"requestId", next}, {"credentialId", credentialId}, {"save", false}}).kind,
              RpcAnswer::Kind::Error);
}

} // namespace
