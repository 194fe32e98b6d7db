#pragma once

#include "tools/fake_service/wire_json.h"

#include <QObject>
#include <QString>

#include <map>

namespace vudozor::fake {

class SimulatedNode;

// The desktop side of a simulated node: whether each bot may operate the computer's desktop
// ("bots.desktopControl", which sets the switch when given `enabled`) and the computer's
// readiness for it ("desktop.status"). Answers go through the node's respond(), so hold and
// failNext apply.
class DesktopNode : public QObject {
    Q_OBJECT
public:
    // Installs itself on the node; owned by it.
    explicit DesktopNode(SimulatedNode& node);

    // The status object "desktop.status" answers under `desktopControl`: {installed, ready,
    // canGrant, detail}. A driver that is installed but lacks the system permissions at first.
    Json& status() { return status_; }
    bool enabled(const QString& botId) const;
    // The node keeps this bot's switch as it is whatever a change asks, and answers its value.
    void refuseChanges(const QString& botId) { refused_[botId] = true; }

private:
    Json control(const Json& params);

    std::map<QString, bool> enabled_;
    std::map<QString, bool> refused_;
    Json status_;
};

} // namespace vudozor::fake
