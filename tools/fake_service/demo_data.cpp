#include "tools/fake_service/demo_data.h"

#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/fake_auth.h"
#include "tools/fake_service/fake_pairing.h"
#include "tools/fake_service/simulated_node.h"

namespace vudozor::fake {

void installDemo(FakeService& service, const DemoAccount& demo) {
    // A fresh token per run: nothing secret is built into the stand-in.
    service.addAccount(demo.email, demo.password, newId(), QStringLiteral("user-demo"));
    new FakeAuth(service);
    auto* pairing = new FakePairing(service);
    pairing->autoPairAfterMs = demo.autoPairMs;
    SimulatedNode& node = SimulatedNode::add(service, QStringLiteral("node-demo"), QStringLiteral("Demo computer"));
    node.node().online = true;
    // It takes what the client delivers: messages, commands, settings and attachments.
    new DeliveryNode(service, node);

    // Something to show: one bot with its conversation and a short exchange.
    node.upsertBot(Json::parse(R"({"botId":"bot-demo","displayName":"Demo bot","role":"Answers questions","avatar":{"shape":"bunny","color":"#E25C4B"},"archived":false})"));
    node.upsertConversation(Json::parse(R"({"conversationId":"conv-demo","kind":"dm","botId":"bot-demo"})"));
    node.say(QStringLiteral("conv-demo"), QStringLiteral("Hello! Ask me anything."), QStringLiteral("bot"));
}

} // namespace vudozor::fake
