#pragma once

#include "app/data/json.h"

#include <QString>
#include <optional>

namespace vudozor {

// Who wrote a message: "user" for the signed-in user, "bot" for a bot; other types pass through.
struct MessageAuthor {
    QString type;
    std::optional<QString> id;

    static MessageAuthor fromJson(const Json& json);
    Json toJson() const;
};

// One message of a conversation, exactly as a node sends it and as the content cache stores it.
// Readers are strict: a missing required key or a wrong type is a TypeError.
struct ChatMessage {
    std::optional<QString> clientMsgId;
    QString messageId;
    QString conversationId;
    QString kind;
    QString status;
    QString createdAt;
    int64_t seq = 0;
    MessageAuthor author;
    Json content = Json::object();

    static ChatMessage fromJson(const Json& json);
    Json toJson() const;

    // The message text (content.text), or "" when it is not text.
    QString text() const;
};

} // namespace vudozor
