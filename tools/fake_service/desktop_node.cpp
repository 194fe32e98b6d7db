/*
 * Answers two methods of a simulated node from the state held here: a switch per bot, which
 * control() reads and sets, and one status object. The status is copied into the answer at each
 * call, so an edit made through status() shows in the next one.
 */
#include "tools/fake_service/desktop_node.h"

#include "tools/fake_service/simulated_node.h"

namespace vudozor::fake {

DesktopNode::DesktopNode(SimulatedNode& node) : QObject(&node) {
    status_ = Json::object();
    status_["installed"] = true;
    status_["ready"] = false;
    status_["canGrant"] = true;
    status_["detail"] = "";
    node.respond(QStringLiteral("bots.desktopControl"), [this](const Json& p) { return control(p); });
    node.respond(QStringLiteral("desktop.status"), [this](const Json&) {
        Json out = Json::object();
        out["desktopControl"] = status_;
        return out;
    });
}

// A bot that was never switched counts as off, and find() avoids adding an entry for it.
bool DesktopNode::enabled(const QString& botId) const {
    const auto it = enabled_.find(botId);
    return it != enabled_.end() && it->second;
}

Json DesktopNode::control(const Json& params) {
    const Json& bot = field(params, "botId");
    if (!bot.is_string()) throw SimulatedNode::Refusal{QStringLiteral("botId is required"), QStringLiteral("bad_request")};
    const QString botId = str(bot);
    const Json& change = field(params, "enabled");
    if (!change.is_null()) {
        if (!change.is_boolean())
            throw SimulatedNode::Refusal{QStringLiteral("enabled must be a boolean"), QStringLiteral("bad_request")};
        // A refused change raises no error, so the caller learns the outcome only from the value
        // answered below.
        if (!refused_.count(botId)) enabled_[botId] = change.get<bool>();
    }
    Json out = Json::object();
    out["enabled"] = enabled(botId);
    return out;
}

} // namespace vudozor::fake
