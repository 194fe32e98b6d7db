#pragma once

#include "tools/fake_service/wire_json.h"

#include <QObject>
#include <QString>

#include <map>

class QTimer;

namespace vudozor::fake {

class DeliveryNode;

// The bot's tools side of a simulated node: its skills and plugins ("extensions.list" with icons
// as data addresses, emoji and none, "extensions.content", "extensions.install" and
// "extensions.toggle" as operations that run for a poll, then end "done"), its learning journey
// ("learning.list", "learning.get", "learning.save") and the flow of a turn: every message the
// node takes runs a plan with tool steps in lanes, step by step, while the demo bot replies; a
// group conversation's flow holds its other bots as queued. The "/journey" command opens the
// learning page.
class ToolsNode : public QObject {
    // No signals of its own: a plain QObject for its owner and its timers.
public:
    // One step of a played flow every this many milliseconds.
    static constexpr int kFlowStepMs = 700;

    // Installs itself on the node (after the demo replies, whose message hook it chains); owned
    // by it.
    ToolsNode(DeliveryNode& node, QString botId);

    // The entries of "extensions.list" of a kind.
    Json& extensions(const QString& kind) { return extensions_[kind]; }
    // A learning entry's text by id.
    Json& learning() { return learning_; }
    // Plays the demo flow in a conversation now.
    void playFlow(const QString& conversationId, const QString& replyMessageId);

private:
    Json operationFor(const QString& what);

    DeliveryNode& delivery_;
    QString botId_;
    std::map<QString, Json> extensions_;
    Json learning_;
    int operations_ = 0;
    int flows_ = 0;
};

} // namespace vudozor::fake
