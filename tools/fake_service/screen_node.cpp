/*
 * Simulates a bot's screen service: its status, starting and stopping it, and who holds control.
 * The handlers check botId and then work on one shared status_ object, so every bot id sees the
 * same screen. Starting and stopping answer running and leave the later answers to an operation on
 * the node, while control() takes effect and answers at once.
 */
#include "tools/fake_service/screen_node.h"

#include "tools/fake_service/simulated_node.h"

#include <algorithm>

namespace vudozor::fake {

ScreenNode::ScreenNode(SimulatedNode& node) : QObject(&node), node_(node) {
    status_ = Json::object();
    status_["running"] = false;
    status_["installed"] = true;
    status_["holder"] = "bot";
    status_["controllerSessionId"] = nullptr;
    status_["blocker"] = nullptr;
    status_["installCommand"] = "sudo apt install vudozor-screen";
    auto requireBot = [](const Json& params) {
        if (!field(params, "botId").is_string()) throw SimulatedNode::Refusal{QStringLiteral("botId is required"), QStringLiteral("bad_request")};
    };
    node_.respond(QStringLiteral("screen.status"), [this, requireBot](const Json& p) {
        requireBot(p);
        return status_;
    });
    node_.respond(QStringLiteral("screen.start"), [this, requireBot](const Json& p) {
        requireBot(p);
        return operation(true);
    });
    node_.respond(QStringLiteral("screen.stop"), [this, requireBot](const Json& p) {
        requireBot(p);
        return operation(false);
    });
    node_.respond(QStringLiteral("screen.control"), [this, requireBot](const Json& p) {
        requireBot(p);
        return control(p);
    });
}

// Stopping needs no installed service, but starting is refused without one, before an operation id
// is used up.
Json ScreenNode::operation(bool start) {
    if (start && !status_["installed"].get<bool>())
        throw SimulatedNode::Refusal{QStringLiteral("The screen service is not installed"), QStringLiteral("not_installed")};
    const QString operationId = QStringLiteral("screen-%1").arg(++operations_);
    Json running = Json::object();
    running["status"] = "running";
    running["operationId"] = operationId.toStdString();
    running["detail"] = start ? "Starting the screen" : "Stopping the screen";
    Json done = running;
    done["status"] = "done";
    done["detail"] = start ? "The screen runs" : "The screen stopped";
    // With pollsToFinish at 3 the answers are running, running, done. std::max keeps zero or a
    // negative value from becoming a huge size_t; done is then the single answer.
    std::vector<Json> answers(size_t(std::max(0, pollsToFinish - 1)), running);
    answers.push_back(done);
    node_.addOperation(operationId, std::move(answers));
    // The screen is in its new state by the time the operation reads done.
    status_["running"] = start;
    // A stopped screen cannot stay under a person's control, so control returns to the bot.
    // Starting leaves the holder as it is.
    if (!start) {
        status_["holder"] = "bot";
        status_["controllerSessionId"] = nullptr;
    }
    return running;
}

Json ScreenNode::control(const Json& params) {
    const Json& action = field(params, "action");
    // holder and controllerSessionId change together: human with a session, bot with null. A take
    // replaces an earlier controller.
    if (action == "take") {
        const Json& session = field(params, "sessionId");
        if (!session.is_string())
            throw SimulatedNode::Refusal{QStringLiteral("Control needs a tunnel session"), QStringLiteral("bad_request")};
        status_["holder"] = "human";
        status_["controllerSessionId"] = session;
    } else if (action == "release" || action == "force-release") {
        status_["holder"] = "bot";
        status_["controllerSessionId"] = nullptr;
    } else {
        throw SimulatedNode::Refusal{QStringLiteral("Unknown control action"), QStringLiteral("bad_request")};
    }
    return status_;
}

} // namespace vudozor::fake
