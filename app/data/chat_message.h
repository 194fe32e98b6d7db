#pragma once

#include "app/data/coded_text.h"
#include "app/data/json.h"

#include <QString>
#include <optional>

namespace vudozor {

// The kinds of message the client tells apart; any other kind is shown as text.
enum class MessageKind { text, commentary, tool, approval, question, secret, system, routine, unknown };
// The one text table of the kinds ("" for unknown).
QString messageKindText(MessageKind kind);
MessageKind messageKindFromText(QStringView text);
using MessageKindText = CodedText<MessageKind, messageKindText, messageKindFromText>;

// The statuses the client tells apart: a bot's reply still growing, a failed and a cancelled
// message. Every other status (a finished message's) is carried as it comes.
enum class MessageStatus { streaming, failed, cancelled, unknown };
QString messageStatusText(MessageStatus status);
MessageStatus messageStatusFromText(QStringView text);
using MessageStatusText = CodedText<MessageStatus, messageStatusText, messageStatusFromText>;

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
    MessageKindText kind;
    MessageStatusText status;
    QString createdAt;
    int64_t seq = 0;
    MessageAuthor author;
    Json content = Json::object();

    static ChatMessage fromJson(const Json& json);
    Json toJson() const;

    // The message text (content.text), or "" when it is not text.
    QString text() const;
    bool streaming() const { return status == MessageStatus::streaming; }
    bool fromUser() const { return author.type == QLatin1String("user"); }
    bool fromBot() const { return author.type == QLatin1String("bot"); }
};

} // namespace vudozor
