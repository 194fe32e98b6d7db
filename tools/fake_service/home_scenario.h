#pragma once

#include "tools/fake_service/simulated_node.h"

namespace vudozor::fake {

// The state a home page shows: two computers with bots, groups and conversations, an archived bot
// whose conversation stays listed by the node, a conversation that waits for the user's approval
// and one whose bot is working, Markdown and group texts to preview.
struct HomeScenario {
    SimulatedNode* studio = nullptr;
    SimulatedNode* laptop = nullptr;

    // Fills the service (the first account owns both computers). The studio is online; the laptop
    // is online too unless told otherwise.
    static HomeScenario install(FakeService& service, bool laptopOnline = true);

    // A node notification of a conversation, as the relay sends it.
    static void notify(FakeService& service, const QString& nodeId, const QString& conversationId,
                       const QString& notificationId = QStringLiteral("note-1"));
    // Many direct conversations, each with its bot and one message (the sidebar's large case).
    static void addMany(SimulatedNode& node, int count);
    // The live activity of a conversation.
    static void activity(SimulatedNode& node, const QString& conversationId, const QString& state);
};

} // namespace vudozor::fake
