#pragma once

#include "app/data/json.h"
#include "app/data/node_records.h"

#include <QString>

#include <vector>

namespace vudozor {

class NodeData;

// Which of a node's conversations are visible: those whose bot (kind "dm") or group (any other
// kind) exists and is not archived. Built in one pass over the node's indexed records, so a node
// with thousands of conversations is read once. It points into the node's lists: make a new one
// after the node changes.
class ConversationDirectory {
public:
    explicit ConversationDirectory(const NodeData& node);

    const NodeData& node() const { return node_; }
    const BotRecord* bot(const QString& botId) const;
    const GroupRecord* group(const QString& groupId) const;
    // The conversation's bot (direct) or group (any other kind) when it exists and is not
    // archived; null otherwise. Only one of the two can be set for a conversation.
    const BotRecord* targetBot(const ConversationRecord& conversation) const;
    const GroupRecord* targetGroup(const ConversationRecord& conversation) const;
    bool hasTarget(const ConversationRecord& conversation) const {
        return targetBot(conversation) || targetGroup(conversation);
    }
    // The visible conversations in the node's order.
    const std::vector<const ConversationRecord*>& visible() const { return visible_; }
    const ConversationRecord* findVisible(const QString& conversationId) const;
    // Copies of the avatars of the node's bots that belong to the group, in the node's bot order.
    Json memberAvatars(const GroupRecord& group) const;

private:
    const NodeData& node_;
    std::vector<const ConversationRecord*> visible_;
};

// A text value of a record, or "" when the key is missing or not text.
QString recordText(const Json& record, std::string_view key);

} // namespace vudozor
