#include "app/features/conversations/conversation_directory.h"

#include "app/data/node_data.h"

#include <QSet>

namespace vudozor {

namespace {

// The first record with an id wins, as a search from the front would find it.
QHash<QString, qsizetype> indexBy(const Json& list, std::string_view key) {
    QHash<QString, qsizetype> index;
    index.reserve(qsizetype(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
        const QString id = recordText(list[i], key);
        if (!index.contains(id)) index.insert(id, qsizetype(i));
    }
    return index;
}

} // namespace

QString recordText(const Json& record, std::string_view key) {
    const Json& value = json::at(record, key);
    return value.is_string() ? qs(value) : QString();
}

ConversationDirectory::ConversationDirectory(const NodeData& node)
    : node_(node), bots_(indexBy(node.bots(), "botId")), groups_(indexBy(node.groups(), "groupId")) {
    for (const Json& conversation : node.conversations())
        if (target(conversation)) visible_.push_back(&conversation);
}

const Json* ConversationDirectory::bot(const QString& botId) const {
    const auto it = bots_.constFind(botId);
    return it == bots_.constEnd() ? nullptr : &node_.bots()[size_t(*it)];
}

const Json* ConversationDirectory::group(const QString& groupId) const {
    const auto it = groups_.constFind(groupId);
    return it == groups_.constEnd() ? nullptr : &node_.groups()[size_t(*it)];
}

bool ConversationDirectory::isDirect(const Json& conversation) {
    return recordText(conversation, "kind") == QLatin1String("dm");
}

const Json* ConversationDirectory::target(const Json& conversation) const {
    if (!conversation.is_object()) return nullptr;
    const Json* record =
        isDirect(conversation) ? bot(recordText(conversation, "botId")) : group(recordText(conversation, "groupId"));
    if (!record || json::isTrue(json::at(*record, "archived"))) return nullptr;
    return record;
}

const Json* ConversationDirectory::findVisible(const QString& conversationId) const {
    for (const Json* conversation : visible_)
        if (recordText(*conversation, "conversationId") == conversationId) return conversation;
    return nullptr;
}

Json ConversationDirectory::memberAvatars(const Json& group) const {
    QSet<QString> members;
    for (const Json& id : json::at(group, "botIds"))
        if (id.is_string()) members.insert(qs(id));
    Json avatars = Json::array();
    for (const Json& bot : node_.bots())
        if (members.contains(recordText(bot, "botId"))) {
            const Json& avatar = json::at(bot, "avatar");
            avatars.push_back(avatar.is_object() ? avatar : Json::object());
        }
    return avatars;
}

} // namespace vudozor
