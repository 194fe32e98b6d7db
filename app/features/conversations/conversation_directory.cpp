/*
 * Resolves conversations to the bot or group behind them and treats an archived target as none.
 * The visible list is filled once, at construction, and keeps the order of the node's
 * conversations, while single lookups ask the node each time. After the node's records change, a
 * new directory is needed for the list to follow.
 */
#include "app/features/conversations/conversation_directory.h"

#include "app/data/node_data.h"

#include <QSet>

namespace vudozor {

QString recordText(const Json& record, std::string_view key) {
    const Json& value = json::at(record, key);
    // A value of another type gives empty text instead of being converted.
    return value.is_string() ? qs(value) : QString();
}

ConversationDirectory::ConversationDirectory(const NodeData& node) : node_(node) {
    // Stores pointers to the node's records, not copies, so those records must stay in place as
    // long as the list is used.
    for (const ConversationRecord& conversation : node.conversations())
        if (hasTarget(conversation)) visible_.push_back(&conversation);
}

const BotRecord* ConversationDirectory::bot(const QString& botId) const {
    return node_.bot(botId);
}

const GroupRecord* ConversationDirectory::group(const QString& groupId) const {
    return node_.group(groupId);
}

const BotRecord* ConversationDirectory::targetBot(const ConversationRecord& conversation) const {
    // Here and in targetGroup the isDirect test comes first, so a conversation never resolves to
    // both a bot and a group.
    if (!conversation.isDirect()) return nullptr;
    const BotRecord* record = bot(conversation.botId().value_or(QString()));
    return record && !record->archived() ? record : nullptr;
}

const GroupRecord* ConversationDirectory::targetGroup(const ConversationRecord& conversation) const {
    if (conversation.isDirect()) return nullptr;
    const GroupRecord* record = group(conversation.groupId().value_or(QString()));
    return record && !record->archived() ? record : nullptr;
}

const ConversationRecord* ConversationDirectory::findVisible(const QString& conversationId) const {
    const ConversationRecord* record = node_.findConversationRecord(conversationId);
    return record && hasTarget(*record) ? record : nullptr;
}

Json ConversationDirectory::memberAvatars(const GroupRecord& group) const {
    const QSet<QString> members(group.botIds().begin(), group.botIds().end());
    Json avatars = Json::array();
    // Walking the node's bots gives the avatars in the node's order, not the group's; member ids
    // without a bot record add nothing.
    for (const BotRecord& bot : node_.bots())
        if (members.contains(bot.botId())) avatars.push_back(bot.avatar());
    return avatars;
}

} // namespace vudozor
