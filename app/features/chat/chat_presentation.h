#pragma once

#include "app/data/chat_message.h"
#include "app/data/json.h"
#include "app/data/node_data.h"

#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

// What the chat page, the timeline and the composer read of one conversation: its group and
// bots, the bot leading it now, its title, its live activity with the status line, the messages
// shown and the lead bot's messages since the user last wrote. Rebuilt on every build of the
// page; the message pointers lead into the held list, which the presentation keeps alive.
class ChatPresentation {
public:
    // With the previous presentation of the same conversation, the messages shown before the
    // first one changed since are taken over from it instead of being read again.
    ChatPresentation(const NodeData& data, const ConversationRecord& conversation, bool focus,
                     const ChatPresentation* previous = nullptr);

    const std::optional<GroupRecord>& group() const { return group_; }
    const std::optional<BotRecord>& bot() const { return bot_; }
    const std::vector<BotRecord>& members() const { return members_; }
    const ConversationActivity& activity() const { return activity_; }
    const std::vector<const ChatMessage*>& messages() const { return messages_; }
    const std::vector<const ChatMessage*>& turn() const { return turn_; }
    const QString& title() const { return title_; }
    // How many messages the conversation holds (shown or not).
    qsizetype heldCount() const { return held_ ? held_->size() : 0; }
    // How many of the shown messages, from the first, are those the previous presentation showed
    // and have not changed since (0 without a previous one).
    size_t unchanged() const { return unchanged_; }

    std::vector<Json> memberAvatars() const;
    bool working() const;
    bool running() const;
    bool waiting() const;
    bool thinking() const;
    // The header's status line for whether the node can be reached and the language, or none
    // while idle and connected.
    std::optional<QString> status(bool online, bool zh) const;
    // The member bot with this id.
    const BotRecord* member(const std::optional<QString>& botId) const;

private:
    std::shared_ptr<MessageList> held_;
    std::optional<GroupRecord> group_;
    std::optional<BotRecord> bot_;
    std::vector<BotRecord> members_;
    ConversationActivity activity_;
    std::vector<const ChatMessage*> messages_;
    // The index in the held list of each shown message, and the list's revision they were read at.
    std::vector<size_t> shownAt_;
    uint64_t revision_ = 0;
    bool focus_ = false;
    size_t unchanged_ = 0;
    std::vector<const ChatMessage*> turn_;
    QString title_;
};

} // namespace vudozor
