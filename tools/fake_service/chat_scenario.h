#pragma once

#include "tools/fake_service/simulated_node.h"

namespace vudozor::fake {

// Conversations a chat page shows, on the "studio" node of a fresh service: "c-mia" with Mia
// holds a message of every kind (system notices with and without a command, a streaming reply,
// failed and cancelled turns, a failed introduction, work steps, a question and an approval,
// queued and routine results, files); "c-long" holds many messages for paging; "c-team" is a
// group conversation of Mia and Leo. The node answers "bots.welcome.retry" by restarting the
// introduction as a streaming message.
struct ChatScenario {
    SimulatedNode* studio = nullptr;

    static ChatScenario install(FakeService& service, int longCount = 60);
    // Messages of one conversation: alternating user and bot texts, `count` of them, a minute
    // apart with an hour's gap every 40, from seq-ordered times.
    static void addMany(SimulatedNode& node, const QString& conversationId, int count);
    // A streamed piece of a reply, as the node sends it live.
    static void delta(SimulatedNode& node, const QString& conversationId, const QString& messageId, int64_t offset,
                      const QString& text);
};

} // namespace vudozor::fake
