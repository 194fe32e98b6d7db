#pragma once

#include "tools/fake_service/fake_service.h"

namespace vudozor::fake {

struct DemoAccount {
    QString email = QStringLiteral("demo@vudozor.local");
    QString password = QStringLiteral("demo-password");
    // A computer pairs by itself this long after the pairing page asks for a code (0: never).
    int autoPairMs = 10000;
};

// Fills the service with the demo account and one simulated node for the local demo run, with
// sign-up, verification, password reset and pairing codes. Gives the pairing codes' keeper.
class FakePairing;
FakePairing& installDemo(FakeService& service, const DemoAccount& demo);

class DeliveryNode;
// The demo bot's native commands and how its node answers some of them (a page, a client
// action, a prefill).
void installDemoCommands(DeliveryNode& node, const QString& botId);

class BotsNode;
// The demo bot's kept credentials (one in use, one disabled) and a pending sign-in request in
// its conversation.
void installSecretsDemo(BotsNode& bots, const QString& botId, const QString& conversationId);

} // namespace vudozor::fake
