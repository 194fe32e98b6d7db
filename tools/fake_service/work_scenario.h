#pragma once

#include "tools/fake_service/simulated_node.h"

namespace vudozor::fake {

// A conversation "c-work" of the bot "mia" on a node: a finished run of three tool steps (1200,
// 800 and 0 ms, the second failed, with previews and results), a running web search, settled
// approvals, and the requests that wait for the user: an approval without choices, one with all
// four, a multi-select question, a single-select question, a free question and a routine's
// approval. The node answers "approvals.respond", "questions.respond" and
// "routines.approvalRespond" by settling the message (status "done", the choice or answer
// stored); failNext and hold on those methods give the error and the delayed answer.
struct WorkScenario {
    static void install(SimulatedNode& node);
    static inline const char* kConversation = "c-work";
};

} // namespace vudozor::fake
