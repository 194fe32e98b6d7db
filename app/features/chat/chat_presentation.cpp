/*
 * Works out what is to be shown of one conversation in a single pass of the constructor, whose
 * steps build on each other: members and shown messages are read first, the lead bot is picked
 * from them, and the title and current turn follow from the lead. The methods after it answer from
 * those stored values, mostly by comparing the activity's state string. A given earlier instance
 * lets the unchanged start of the message list be copied instead of filtered again.
 */
#include "app/features/chat/chat_presentation.h"

#include "app/features/chat/work.h"

#include <algorithm>

namespace vudozor {

namespace {} // namespace

ChatPresentation::ChatPresentation(const NodeData& data, const ConversationRecord& conversation, bool focus,
                                   const ChatPresentation* previous)
    : focus_(focus) {
    const QString& conversationId = conversation.conversationId();
    // A group conversation whose record is not held leaves `group_` empty and is treated below
    // like a bot conversation.
    if (conversation.isGroup())
        if (const GroupRecord* group = data.group(conversation.groupId().value_or(QString()))) group_ = *group;
    if (const ConversationActivity* activity = data.activities().find(conversationId))
        activity_ = *activity;
    else
        activity_.state = QStringLiteral("idle");

    if (group_) {
        const Json& ids = json::at(group_->json(), "botIds");
        // Members come out in the order of the data's bots, not in the order the group lists their
        // ids. If `botIds` is no array, the group has no members.
        for (const BotRecord& bot : data.bots()) {
            const Json& id = json::at(bot.json(), "botId");
            if (ids.is_array() && std::find(ids.begin(), ids.end(), id) != ids.end()) members_.push_back(bot);
        }
    } else {
        const QString botId = conversation.botId().value_or(QString());
        for (const BotRecord& bot : data.bots())
            if (bot.botId() == botId) members_.push_back(bot);
    }

    held_ = data.messages(conversationId);
    if (held_) {
        messages_.reserve(size_t(held_->size()));
        shownAt_.reserve(size_t(held_->size()));
        size_t from = 0;
        // Taking over needs the same list object and the same focus setting, since focus decides
        // which messages are filtered out.
        if (previous && previous->held_ == held_ && previous->focus_ == focus) {
            from = held_->firstChangedSince(previous->revision_);
            // `shownAt_` rises, so a binary search finds the first shown message at or after the
            // change. With shown indices 0, 2, 3, 5 and a first change at 3, the cut falls after
            // two entries: those are copied, and the loop below reads again from index 3.
            const auto cut = std::lower_bound(previous->shownAt_.begin(), previous->shownAt_.end(), from);
            unchanged_ = size_t(cut - previous->shownAt_.begin());
            messages_.assign(previous->messages_.begin(), previous->messages_.begin() + qsizetype(unchanged_));
            shownAt_.assign(previous->shownAt_.begin(), cut);
        }
        const auto& items = held_->items();
        for (size_t i = from; i < items.size(); ++i) {
            const ChatMessage& message = items[i];
            // Skipped messages stay in the held list, so `shownAt_` can have gaps and
            // `heldCount()` can exceed the number shown.
            if (focus && message.kind == MessageKind::tool) continue;
            if (message.kind == MessageKind::commentary && message.text().trimmed().isEmpty()) continue;
            messages_.push_back(&message);
            shownAt_.push_back(i);
        }
        // Remembered so that the next presentation can ask the list what changed after this point.
        revision_ = held_->revision();
    }

    // The lead is the bot named by the activity, else the author of the newest shown bot message,
    // else the group's lead, else the conversation's own bot. An id that belongs to no member
    // falls back to the first member; without members there is no lead.
    std::optional<QString> wanted = activity_.botId;
    if (!wanted)
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
            if ((*it)->fromBot()) {
                wanted = (*it)->author.id;
                break;
            }
    if (!wanted && group_) wanted = group_->leadBotId();
    if (!wanted) wanted = conversation.botId();
    if (const BotRecord* lead = member(wanted))
        bot_ = *lead;
    else if (!members_.empty())
        bot_ = members_.front();

    if (group_ && !group_->name().isEmpty())
        title_ = group_->name();
    else if (bot_ && !bot_->displayName().isEmpty())
        title_ = bot_->displayName();
    else
        title_ = QStringLiteral("Bot");

    if (held_) {
        const auto& items = held_->items();
        auto start = items.begin();
        // Walks back to the last user message; the turn starts right after it, or at the first
        // held message if the user never wrote.
        for (auto it = items.end(); it != items.begin();) {
            --it;
            if (it->fromUser()) {
                start = it + 1;
                break;
            }
        }
        // The turn is read from the held list, so tool messages hidden by focus still count. With
        // user, A, user, A, B and A leading, it holds just the second A; without a lead it takes
        // the messages of every bot.
        const std::optional<QString> leadId = bot_ ? std::optional<QString>(bot_->botId()) : std::nullopt;
        for (auto it = start; it != items.end(); ++it)
            if (it->fromBot() && (!leadId || it->author.id == leadId)) turn_.push_back(&*it);
    }
}

// The pointer leads into `members_`, so it must not outlive this presentation. No id, or an
// unknown one, gives null.
const BotRecord* ChatPresentation::member(const std::optional<QString>& botId) const {
    if (!botId) return nullptr;
    for (const BotRecord& bot : members_)
        if (bot.botId() == *botId) return &bot;
    return nullptr;
}

std::vector<Json> ChatPresentation::memberAvatars() const {
    std::vector<Json> out;
    for (const BotRecord& bot : members_) out.push_back(bot.avatar());
    return out;
}

// An "unknown" state does not count as working, yet it does count as running and as waiting.
bool ChatPresentation::working() const {
    return activity_.state != QLatin1String("idle") && activity_.state != QLatin1String("unknown");
}

bool ChatPresentation::running() const {
    return activity_.state != QLatin1String("idle");
}

bool ChatPresentation::waiting() const {
    return activity_.state == QLatin1String("waiting_approval") ||
           activity_.state == QLatin1String("waiting_question") || activity_.state == QLatin1String("unknown");
}

// False while ordinary reply text is streaming in as the last shown message, because that text
// already shows the progress; a streaming tool or progress message keeps it true.
bool ChatPresentation::thinking() const {
    if (activity_.state != QLatin1String("thinking") && activity_.state != QLatin1String("tool")) return false;
    if (messages_.empty() || !messages_.back()->streaming()) return true;
    const ChatMessage& last = *messages_.back();
    return last.kind == MessageKind::tool || work::isProgressMessage(last);
}

// The first match wins: being offline hides everything else, then a reconnect, then a stall, and
// just after those the activity state. A reconnect is therefore reported even when the bot is
// idle.
std::optional<QString> ChatPresentation::status(bool online, bool zh) const {
    const auto tr = [zh](const QString& chinese, const QString& english) { return zh ? chinese : english; };
    if (!online) return tr(QStringLiteral("离线"), QStringLiteral("Offline"));
    if (activity_.connection == QLatin1String("reconnecting"))
        return tr(QStringLiteral("重连中"), QStringLiteral("Reconnecting"));
    if (activity_.stalled) return tr(QStringLiteral("可能卡住"), QStringLiteral("No recent progress"));
    const QString& state = activity_.state;
    if (state == QLatin1String("thinking")) return tr(QStringLiteral("回复中"), QStringLiteral("Replying"));
    if (state == QLatin1String("tool")) return tr(QStringLiteral("工具运行中"), QStringLiteral("Using tools"));
    if (state == QLatin1String("waiting_approval"))
        return tr(QStringLiteral("等你确认"), QStringLiteral("Needs your OK"));
    if (state == QLatin1String("waiting_question"))
        return tr(QStringLiteral("等你回答"), QStringLiteral("Needs your answer"));
    if (state == QLatin1String("unknown"))
        return tr(QStringLiteral("执行中断，待确认"), QStringLiteral("Execution interrupted"));
    return std::nullopt;
}

} // namespace vudozor
