/*
 * Turns chat messages into JSON and back, and maps their kinds and statuses between enum and text.
 * Each mapping has one table, searched in both directions by a pair of templates; the four public
 * functions wrap those searches and are what CodedText calls for a message's kind and status.
 * fromJson() and toJson() mirror each other key by key, with the author converted by its own pair.
 */
#include "app/data/chat_message.h"

#include <array>

namespace vudozor {

namespace {

constexpr std::array<std::pair<MessageKind, QStringView>, 8> kKindTexts = {{
    {MessageKind::text, u"text"},
    {MessageKind::commentary, u"commentary"},
    {MessageKind::tool, u"tool"},
    {MessageKind::approval, u"approval"},
    {MessageKind::question, u"question"},
    {MessageKind::secret, u"secret"},
    {MessageKind::system, u"system"},
    {MessageKind::routine, u"routine"},
}};

// Only statuses that change how a message is treated have a row. Any other text, say "done", reads
// as unknown.
constexpr std::array<std::pair<MessageStatus, QStringView>, 3> kStatusTexts = {{
    {MessageStatus::streaming, u"streaming"},
    {MessageStatus::failed, u"failed"},
    {MessageStatus::cancelled, u"cancelled"},
}};

template <typename E, size_t N>
QString textIn(const std::array<std::pair<E, QStringView>, N>& table, E value) {
    for (const auto& [entry, text] : table)
        if (entry == value) return text.toString();
    // Reached for E::unknown, which has no row in either table.
    return QString();
}

// E must have an enumerator named unknown, the result when no row matches. The comparison is
// exact, so "Tool" does not match "tool".
template <typename E, size_t N>
E valueIn(const std::array<std::pair<E, QStringView>, N>& table, QStringView text) {
    for (const auto& [entry, name] : table)
        if (name == text) return entry;
    return E::unknown;
}

} // namespace

QString messageKindText(MessageKind kind) {
    return textIn(kKindTexts, kind);
}

MessageKind messageKindFromText(QStringView text) {
    return valueIn(kKindTexts, text);
}

QString messageStatusText(MessageStatus status) {
    return textIn(kStatusTexts, status);
}

MessageStatus messageStatusFromText(QStringView text) {
    return valueIn(kStatusTexts, text);
}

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
    // The explicit CodedText constructor looks up the enum and keeps the text too, so an
    // unfamiliar kind is accepted here, not rejected.
    m.kind = MessageKindText(json::requireString(json, "kind"));
    m.status = MessageStatusText(json::requireString(json, "status"));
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
    // Left out when there is none, not written as null.
    if (clientMsgId) out["clientMsgId"] = clientMsgId->toStdString();
    // Written from the kept text, not from the enum: a kind "poll" has the value unknown, whose
    // table text is "", and would otherwise be lost on the way through the cache.
    out["kind"] = kind.text().toStdString();
    out["status"] = status.text().toStdString();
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
