#pragma once

#include "app/data/chat_message.h"

#include <QWidget>
#include <vector>

namespace vudozor {

class VudozorClient;

// A bot's run of work steps (tool calls and allowed approvals) gathered in one card. This build
// shows the number of steps; the step rows come with the work blocks themselves.
class WorkBlock : public QWidget {
    Q_OBJECT
public:
    WorkBlock(VudozorClient& client, std::vector<ChatMessage> steps, bool live, QWidget* parent = nullptr);

    const std::vector<ChatMessage>& steps() const { return steps_; }
    bool live() const { return live_; }

private:
    std::vector<ChatMessage> steps_;
    bool live_;
};

} // namespace vudozor
