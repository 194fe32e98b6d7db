#pragma once

#include "tools/fake_service/simulated_node.h"

#include <memory>

namespace vudozor::fake {

// A conversation "c-work" of the bot "mia" on a node: a finished run of three tool steps (1200,
// 800 and 0 ms, the second failed, with previews and results), a running web search, settled
// approvals, and the requests that wait for the user: an approval without choices, one with all
// four, a multi-select question, a single-select question, a free question and a routine's
// approval. The node answers "approvals.respond", "questions.respond" and
// "routines.approvalRespond" by settling the message (status "done", the choice or answer
// stored). They answer in one of three ways: at once, with an error, or delayed: held unanswered,
// the message still open, until the test releases them (then settled and answered). failNext on
// those methods fails one call as for any method of the node.
class WorkScenario {
public:
    enum class Respond { ok, error, delayed };
    static inline const char* kConversation = "c-work";

    static WorkScenario install(FakeService& service, SimulatedNode& node);

    void setRespond(Respond mode);
    // Settles and answers the oldest delayed answer; false when none waits.
    bool releaseDelayed();
    int delayedCount() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace vudozor::fake
