#pragma once

#include "app/data/json.h"

#include <QHash>
#include <QString>

#include <vector>

namespace vudozor {

class NodeData;

// One node's bots and groups by id, and which of its conversations are visible: those whose bot
// (kind "dm") or group (any other kind) exists and is not archived. Built in one pass, so a node
// with thousands of conversations is read once. It points into the node's lists: make a new one
// after the node changes.
class ConversationDirectory {
public:
    explicit ConversationDirectory(const NodeData& node);

    const NodeData& node() const { return node_; }
    const Json* bot(const QString& botId) const;
    const Json* group(const QString& groupId) const;
    // The conversation's bot or group when it exists and is not archived; null otherwise.
    const Json* target(const Json& conversation) const;
    static bool isDirect(const Json& conversation);
    // The visible conversations in the node's order.
    const std::vector<const Json*>& visible() const { return visible_; }
    const Json* findVisible(const QString& conversationId) const;
    // Copies of the avatars of the node's bots that belong to the group, in the node's bot order.
    Json memberAvatars(const Json& group) const;

private:
    const NodeData& node_;
    QHash<QString, qsizetype> bots_;
    QHash<QString, qsizetype> groups_;
    std::vector<const Json*> visible_;
};

// A text value of a record, or "" when the key is missing or not text.
QString recordText(const Json& record, std::string_view key);

} // namespace vudozor
