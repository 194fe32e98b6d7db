/*
 * Exercises the provider and model handlers of a simulated node by calling them straight from its
 * handler table. The fixture builds a new service with one account and one node for each test, so
 * a sign-in or a saved source never carries over into the next. Tests use ok() where a call has to
 * succeed and call() where the refusal itself is checked. The node keeps state between calls, so
 * the order of the calls inside a test matters.
 */
#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/model_node.h"
#include "tools/fake_service/simulated_node.h"

#include <gtest/gtest.h>

using namespace vudozor::fake;

namespace {

// The model side of a node, asked through its handlers as the relay would.
class ModelNodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        service.addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        delivery = &DeliveryNode::add(service, QStringLiteral("n1"), QStringLiteral("Desk"));
        models = new ModelNode(*delivery);
    }
    // Hands back the raw answer, errors included. The node is looked up by its id each time, so
    // the call goes through the service's own record of it.
    RpcAnswer call(const char* method, Json params = Json::object()) {
        return service.node(QStringLiteral("n1"))->handlers.at(method)(params);
    }
    // A failed call is recorded with the method name and the node's message, but the test goes on
    // with whatever result came back: the ASSERT macros can't be used in a function that returns a
    // value.
    Json ok(const char* method, Json params = Json::object()) {
        const RpcAnswer answer = call(method, std::move(params));
        EXPECT_EQ(answer.kind, RpcAnswer::Kind::Ok) << method << ": " << answer.message.toStdString();
        return answer.result;
    }

    FakeService service;
    DeliveryNode* delivery = nullptr;
    ModelNode* models = nullptr;
};

TEST_F(ModelNodeTest, ListsProvidersAndReadySources) {
    const Json list = ok("providers.list");
    // Asserted rather than expected, because the next line reads index 2 and needs all three
    // entries to be there.
    ASSERT_EQ(list["oauth"].size(), 3u);
    EXPECT_EQ(list["oauth"][2]["flow"], "manual");
    // The signed-in provider's source comes first, then the custom ones.
    EXPECT_EQ(list["sources"][0]["sourceId"], "oauth:orbit");
    EXPECT_EQ(list["sources"][1]["kind"], "custom");
    // A source without models still answers Ok: the list is empty and a warning text says so,
    // instead of an error.
    const Json empty = ok("models.options", Json{{"sourceId", "src-lab"}, {"refresh", true}});
    EXPECT_TRUE(empty["models"].empty());
    EXPECT_TRUE(empty["warning"].is_string());
    EXPECT_EQ(ok("models.options", Json{{"sourceId", "oauth:orbit"}, {"refresh", true}})["models"].size(), 3u);
    EXPECT_EQ(ok("models.describe", Json{{"sourceId", "oauth:orbit"}, {"model", "orbit-coder-34b"}})["catalogProvider"],
              "orbit");
    // For an unknown model the key is left out altogether, not set to null, and the call still
    // succeeds.
    EXPECT_FALSE(ok("models.describe", Json{{"sourceId", "x"}, {"model", "unknown"}}).contains("catalogProvider"));
}

TEST_F(ModelNodeTest, ADeviceSignInIsApprovedOnTheThirdPoll) {
    const Json start = ok("providers.authorize", Json{{"provider", "nimbus"}, {"action", "start"}});
    EXPECT_EQ(start["status"], "pending");
    // The session id from the start answer ties the polls to this sign-in. The same parameters are
    // sent each time, so the change from pending to approved comes from the node's own count.
    const Json poll{{"provider", "nimbus"}, {"action", "poll"}, {"sessionId", start["session_id"]}};
    EXPECT_EQ(ok("providers.authorize", poll)["status"], "pending");
    EXPECT_EQ(ok("providers.authorize", poll)["status"], "pending");
    EXPECT_EQ(ok("providers.authorize", poll)["status"], "approved");
    // The providers' order: the new source comes before the one signed in already.
    EXPECT_EQ(ok("providers.list")["sources"][0]["sourceId"], "oauth:nimbus");
    // Approval ends the session, so a fourth poll with the same id is an error.
    EXPECT_EQ(call("providers.authorize", poll).kind, RpcAnswer::Kind::Error);
    EXPECT_EQ(call("providers.authorize", Json{{"provider", "terminal"}, {"action", "start"}}).kind,
              RpcAnswer::Kind::Error);
    // Disconnecting takes no session id. The provider stays in the oauth list and only its status
    // changes.
    ok("providers.authorize", Json{{"provider", "nimbus"}, {"action", "disconnect"}});
    EXPECT_EQ(ok("providers.list")["oauth"][0]["status"]["logged_in"], false);
}

TEST_F(ModelNodeTest, CustomSourcesKeepOnlyTheKeysLastFour) {
    const Json created = ok("providers.set", Json{{"kind", "custom"},
                                                  {"name", "Mine"},
                                                  {"baseUrl", "https://x.test/v1"},
                                                  {"apiMode", ""},
                                                  {"apiKey", "sk-abcdef9876"}});
    const std::string id = created["sourceId"];
    const Json list = ok("providers.list");
    // A new custom source is appended, so back() finds it. The entry refers into list, which is
    // why the answer is kept in a variable of its own.
    const Json& entry = list["sources"].back();
    EXPECT_EQ(entry["sourceId"], id);
    EXPECT_EQ(entry["apiKeyLast4"], "9876");
    // Searching the dump of the whole entry would catch the start of the key under any field name,
    // not just the expected one.
    EXPECT_EQ(entry.dump().find("sk-abcdef"), std::string::npos);
    // Saved again without a key: the stored one stays.
    ok("providers.set", Json{{"kind", "custom"}, {"sourceId", id}, {"name", "Mine 2"}, {"baseUrl", "https://x.test"},
                             {"apiMode", "chat_completions"}});
    EXPECT_EQ(ok("providers.list")["sources"].back()["apiKeyLast4"], "9876");
    EXPECT_EQ(call("providers.set", Json{{"kind", "custom"}, {"name", "N"}, {"baseUrl", "ftp://x"}}).kind,
              RpcAnswer::Kind::Error);

    // A connection test runs, then passes with the protocol it found.
    const Json running = ok("providers.test", Json{{"sourceId", id}, {"model", "custom-large-latest"}});
    EXPECT_EQ(running["status"], "running");
    // The start answer and the first get both say running; the second get says done. A further get
    // added in between would shift that.
    EXPECT_EQ(ok("operations.get", Json{{"operationId", running["operationId"]}})["status"], "running");
    const Json done = ok("operations.get", Json{{"operationId", running["operationId"]}});
    EXPECT_EQ(done["status"], "done");
    EXPECT_EQ(done["results"][0]["native"]["apiMode"], "chat_completions");
}

} // namespace
