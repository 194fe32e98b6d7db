#pragma once

#include "app/data/chat_message.h"

#include <QWidget>

namespace vudozor {

class VudozorClient;

// A bot's question or approval request as a card. This build shows the request's text; the
// answers come with the question and approval cards themselves.
class ControlCard : public QWidget {
    Q_OBJECT
public:
    ControlCard(VudozorClient& client, ChatMessage message, QWidget* parent = nullptr);

    const ChatMessage& message() const { return message_; }

private:
    ChatMessage message_;
};

} // namespace vudozor
