#pragma once

#include "tools/fake_service/wire_json.h"

#include <QObject>
#include <QString>

namespace vudozor::fake {

class SimulatedNode;

// The screen service of a simulated node: "screen.status", "screen.start" and "screen.stop"
// (operations that run for one "operations.get" poll, then are done) and "screen.control" (take,
// release, force-release). One screen per node; the bot id only has to be a text.
class ScreenNode : public QObject {
    Q_OBJECT
public:
    // Installs itself on the node; owned by it.
    explicit ScreenNode(SimulatedNode& node);

    // The status map the calls answer: running, installed, holder, controllerSessionId, blocker,
    // installCommand.
    Json& status() { return status_; }
    // Polls a start or stop stays "running" before it is done.
    int pollsToFinish = 1;

private:
    Json operation(bool start);
    Json control(const Json& params);

    SimulatedNode& node_;
    Json status_;
    int operations_ = 0;
};

} // namespace vudozor::fake
