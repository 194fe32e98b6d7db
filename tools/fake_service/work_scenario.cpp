/*
 * Fills a simulated node with one conversation of the bot "mia" and takes over the three methods
 * that answer its open requests. Install writes the messages first, then registers the answers
 * that settle a message, and last wraps each of these in a handler that looks up the current mode
 * on every call. The wrappers and all copies of the scenario share one State, so a mode set after
 * install governs the calls that follow. In delayed mode a call is put in a queue in that State,
 * and neither the message nor the caller hears of it until a release.
 */
#include "tools/fake_service/work_scenario.h"

namespace vudozor::fake {

namespace {

// The status defaults to "done"; a message that still runs or waits for the user is made with
// "streaming".
Json message(const char* id, const char* kind, Json content, const char* status = "done") {
    return Json{{"messageId", id},
                {"conversationId", WorkScenario::kConversation},
                {"kind", kind},
                {"status", status},
                {"author", {{"type", "bot"}, {"id", "mia"}}},
                {"content", std::move(content)}};
}

// Settles the held message whose key equals value with the answer under answerKey.
Json settle(SimulatedNode& node, const char* key, const Json& value, const char* answerKey, const Json& answer) {
    for (const Json& held : node.messages(QString::fromLatin1(WorkScenario::kConversation))) {
        // "messageId" is looked up on the message itself, every other key inside its content. The
        // routine's approval needs this: it is found by its "requestId" ("req-3"), while its
        // message id is "routine-approval:r1".
        const Json& own = std::string_view(key) == "messageId" ? field(held, "messageId") : field(field(held, "content"), key);
        if (own != value) continue;
        // A copy is changed, not the held message, and the loop is left straight after the upsert,
        // so it never walks on through a list that the upsert may have altered.
        Json next = held;
        next["status"] = "done";
        next["content"][answerKey] = answer;
        // The copy goes back without its old "seq", like the messages that install writes, none of
        // which carries one.
        next.erase("seq");
        node.upsertMessage(std::move(next));
        return Json::object();
    }
    // When no message matches, nothing changes and the caller gets the same empty object as after
    // a match.
    return Json::object();
}

} // namespace

// Held by shared pointer in the scenario and in the three wrapped handlers, so the handlers still
// have a mode and a queue when the scenario object is gone. The service is only pointed to and has
// to outlive them.
struct WorkScenario::State {
    // What is needed to finish a call later: the id to answer under, the settling handler, and a
    // copy of the parameters, because the reference the handler received may not outlive the call.
    struct Delayed {
        QString callId;
        RpcHandler answer;
        Json params;
    };
    FakeService* service = nullptr;
    Respond mode = Respond::ok;
    std::vector<Delayed> delayed;
};

// The mode is read when a call arrives, so a change leaves the calls already held in the queue.
void WorkScenario::setRespond(Respond mode) {
    state_->mode = mode;
}

int WorkScenario::delayedCount() const {
    return int(state_->delayed.size());
}

bool WorkScenario::releaseDelayed() {
    if (state_->delayed.empty()) return false;
    // The entry leaves the queue before it is answered, so whatever the answer sets off finds the
    // queue already one shorter.
    State::Delayed held = std::move(state_->delayed.front());
    state_->delayed.erase(state_->delayed.begin());
    // The inner call settles the message and gives the payload; only then is the held call
    // answered with it.
    state_->service->answerCall(held.callId, held.answer(held.params).payload());
    return true;
}

// The handlers registered here keep a pointer to the node and a reference to the service, so both
// must outlive any call to them.
WorkScenario WorkScenario::install(FakeService& service, SimulatedNode& node) {
    WorkScenario scenario;
    scenario.state_ = std::make_shared<State>();
    scenario.state_->service = &service;
    bool hasBot = false;
    for (const Json& bot : node.bots()) hasBot = hasBot || bot["botId"] == "mia";
    // A "mia" that the node already has keeps its own name and avatar.
    if (!hasBot)
        node.upsertBot(Json{{"botId", "mia"}, {"displayName", "Mia"}, {"avatar", {{"shape", "bunny"}, {"color", "#E25C4B"}}},
                            {"archived", false}});
    node.upsertConversation(Json{{"conversationId", kConversation}, {"kind", "dm"}, {"botId", "mia"}});
    node.upsertMessage(Json{{"messageId", "w-ask"},
                            {"conversationId", kConversation},
                            {"kind", "text"},
                            {"author", {{"type", "user"}}},
                            {"content", {{"text", "Check the build"}}}});
    node.upsertMessage(message("w-tool-1", "tool",
                               {{"tool", "terminal"}, {"context", "make -j3\nsecond line"}, {"durationMs", 1200},
                                {"preview", "make -j3"}, {"resultPreview", "built 12 targets"}}));
    node.upsertMessage(message("w-tool-2", "tool",
                               {{"tool", "read_file"}, {"context", "build.log"}, {"durationMs", 800}, {"error", true},
                                {"resultPreview", "No such file"}}));
    node.upsertMessage(message("w-tool-3", "tool", {{"tool", "skills_list"}, {"context", "all"}, {"durationMs", 0}}));
    node.upsertMessage(message("w-done", "text", {{"text", "The build is fine."}}));
    node.upsertMessage(message("w-deny", "approval", {{"command", "rm -rf /tmp/cache\nmore"}, {"choice", "deny"}}));
    node.upsertMessage(message("w-approve", "approval", {{"command", "git push --force\n# to main"}}, "streaming"));
    node.upsertMessage(message("w-approve-all", "approval",
                               {{"prompt", "Install the package"}, {"choices", {"once", "session", "always", "deny"}}},
                               "streaming"));
    node.upsertMessage(message("w-multi", "question",
                               {{"question", "Which formats?"}, {"choices", {"PDF", "Word", "Slides"}}, {"multiSelect", true}},
                               "streaming"));
    // The two strings become a JSON array: a braced list turns into an object only when each of
    // its elements is itself a pair that starts with a string.
    node.upsertMessage(message("w-single", "question",
                               {{"question", "Ship on Friday?"}, {"choices", {"Yes", "No"}}}, "streaming"));
    node.upsertMessage(message("w-free", "question", {{"question", "What should the title be?"}}, "streaming"));
    node.upsertMessage(message("routine-approval:r1", "approval",
                               {{"command", "backup --all"}, {"botId", "mia"}, {"runId", "run-7"}, {"requestId", "req-3"}},
                               "streaming"));
    node.upsertMessage(message("w-search", "tool", {{"tool", "web_search"}, {"context", "Qt 6 release notes"}},
                               "streaming"));

    SimulatedNode* self = &node;
    node.respond(QStringLiteral("approvals.respond"), [self](const Json& params) {
        return settle(*self, "messageId", field(params, "messageId"), "choice", field(params, "choice"));
    });
    node.respond(QStringLiteral("questions.respond"), [self](const Json& params) {
        return settle(*self, "messageId", field(params, "messageId"), "answer", field(params, "answer"));
    });
    node.respond(QStringLiteral("routines.approvalRespond"), [self](const Json& params) {
        return settle(*self, "requestId", field(params, "promptId"), "choice", field(params, "choice"));
    });
    for (const char* method : {"approvals.respond", "questions.respond", "routines.approvalRespond"}) {
        // The settling handler is copied out before the wrapper goes in under the same method
        // name, so the wrapper calls that one and not itself. The respond calls above therefore
        // have to come first.
        RpcHandler answer = node.node().handlers[method];
        node.node().on(method, [state = scenario.state_, answer, &service](const Json& params) {
            switch (state->mode) {
            case Respond::ok: return answer(params);
            case Respond::error:
                return RpcAnswer::error(QStringLiteral("The node could not take the answer"), QStringLiteral("respond_failed"));
            case Respond::delayed:
                // The call being answered is the one the service recorded last.
                state->delayed.push_back({service.calls().back().callId, answer, params});
                // The settling handler has not run at this point, so the message stays open as
                // well as the call.
                return RpcAnswer::none();
            }
            // Reached only if the mode holds a value outside the enumerators; the call is then
            // answered at once.
            return answer(params);
        });
    }
    return scenario;
}

} // namespace vudozor::fake
