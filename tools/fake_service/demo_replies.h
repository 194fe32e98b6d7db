#pragma once

#include "tools/fake_service/delivery_node.h"

#include <QObject>
#include <QTimer>

namespace vudozor::fake {

// The demo bot's answers: each message a client sends to the demo node is answered by a reply
// that streams in word by word (activity "thinking" with a run id, a "streaming" message, its
// deltas, then the finished message and activity "idle"), in real time on the fake's own timer.
class DemoReplies : public QObject {
    Q_OBJECT
public:
    static constexpr int kStepMs = 150;

    DemoReplies(DeliveryNode& node, QString botId);

    // The reply the demo bot gives to a text.
    static QString replyTo(const QString& text);

private:
    void start(const Json& message);

    DeliveryNode& node_;
    QString botId_;
    int runs_ = 0;
    // Marks the ids of this start of the stand-in, so that they never repeat those of another.
    const QString runMark_ = newId().left(8);
};

} // namespace vudozor::fake
