#include "app/data/chat_message.h"

namespace vudozor {

MessageAuthor MessageAuthor::fromJson(const Json& json) {
    MessageAuthor author;
    author.type = json::requireString(json, "type");
    author.id = json::optionalString(json, "id");
    return author;
}

Json MessageAuthor::toJson() const {
    Json out = Json::object();
    out["type"] = type.toStdString();
    if (id) out["id"] = id->toStdString();
    return out;
}

ChatMessage ChatMessage::fromJson(const Json& json) {
    ChatMessage m;
    m.clientMsgId = json::optionalString(json, "clientMsgId");
    m.messageId = json::requireString(json, "messageId");
    m.conversationId = json::requireString(json, "conversationId");
    m.kind = json::requireString(json, "kind");
    m.status = json::requireString(json, "status");
    m.createdAt = json::requireString(json, "createdAt");
    m.seq = json::requireInt64(json, "seq");
    m.author = MessageAuthor::fromJson(json::requireObject(json, "author"));
    m.content = json::object(json::requireObject(json, "content"));
    return m;
}

Json ChatMessage::toJson() const {
    Json out = Json::object();
    out["messageId"] = messageId.toStdString();
    out["conversationId"] = conversationId.toStdString();
    if (clientMsgId) out["clientMsgId"] = clientMsgId->toStdString();
    out["kind"] = kind.toStdString();
    out["status"] = status.toStdString();
    out["createdAt"] = createdAt.toStdString();
    out["seq"] = seq;
    out["author"] = author.toJson();
    out["content"] = content;
    return out;
}

QString ChatMessage::text() const {
    const Json& t = json::at(content, "text");
    return t.is_string() ? qs(t) : QString();
}

} // namespace vudozor
