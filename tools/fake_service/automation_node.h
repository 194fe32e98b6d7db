#pragma once

#include "tools/fake_service/wire_json.h"

#include <QObject>
#include <QString>

#include <map>

namespace vudozor::fake {

class DeliveryNode;

// The bot tools of a simulated node that the automation pages use: the user memory all bots
// share (a revision, additions from bots to review and a colliding edit), the wake-word listener
// and transcription, the pet gallery with generated drafts and the Nous subscription. Answers go
// through the node's respond(), so hold and failNext apply.
class AutomationNode : public QObject {
    Q_OBJECT
public:
    // Installs itself on the node, with the demo commands "/voice", "/pets", "/hatch" and
    // "/subscription" for botId; owned by the node.
    AutomationNode(DeliveryNode& node, const QString& botId);

    // Feeds a listener takes before it reports the wake phrase.
    int feedsUntilDetected = 5;
    // The shared document as the node holds it.
    Json& shared() { return shared_; }

    // A small PNG picture: a round figure of the colour (0xRRGGBB) on transparent ground.
    static QByteArray figurePng(int side, unsigned color);

private:
    Json memoryAnswer() const;
    Json saveMemory(const Json& params);
    Json feed(const Json& params);
    Json transcribe(const Json& params);
    Json petList() const;
    Json managePets(const Json& params);

    DeliveryNode& delivery_;
    Json shared_;
    Json pets_;
    QString activePet_;
    std::map<QString, int> feeds_;
    int listeners_ = 0;
    int operations_ = 0;
};

} // namespace vudozor::fake
