#include "app/features/chat/chat_presentation.h"

#include "app/data/vudozor_client.h"
#include "app/features/chat/work.h"

#include <algorithm>

namespace vudozor {

namespace {

QString field(const Json& record, std::string_view key) {
    const Json& value = json::at(record, key);
    return value.is_string() ? qs(value) : QString();
}

bool isUser(const ChatMessage& message) {
    return message.author.type == QLatin1String("user");
}

} // namespace

ChatPresentation::ChatPresentation(const NodeData& data, const Json& conversation, bool focus,
                                   const ChatPresentation* previous)
    : focus_(focus) {
    const QString conversationId = field(conversation, "conversationId");
    if (field(conversation, "kind") == QLatin1String("group")) {
        const QString groupId = field(conversation, "groupId");
        for (const Json& group : data.groups())
            if (field(group, "groupId") == groupId) {
                group_ = group;
                break;
            }
    }
    if (const ConversationActivity* activity = data.activities().find(conversationId))
        activity_ = *activity;
    else
        activity_.state = QStringLiteral("idle");

    if (group_) {
        const Json& ids = json::at(*group_, "botIds");
        for (const Json& bot : data.bots()) {
            const Json& id = json::at(bot, "botId");
            if (ids.is_array() && std::find(ids.begin(), ids.end(), id) != ids.end()) members_.push_back(bot);
        }
    } else {
        const QString botId = field(conversation, "botId");
        for (const Json& bot : data.bots())
            if (field(bot, "botId") == botId) members_.push_back(bot);
    }

    held_ = data.messages(conversationId);
    if (held_) {
        messages_.reserve(size_t(held_->size()));
        shownAt_.reserve(size_t(held_->size()));
        size_t from = 0;
        if (previous && previous->held_ == held_ && previous->focus_ == focus) {
            from = held_->firstChangedSince(previous->revision_);
            const auto cut = std::lower_bound(previous->shownAt_.begin(), previous->shownAt_.end(), from);
            unchanged_ = size_t(cut - previous->shownAt_.begin());
            messages_.assign(previous->messages_.begin(), previous->messages_.begin() + qsizetype(unchanged_));
            shownAt_.assign(previous->shownAt_.begin(), cut);
        }
        const auto& items = held_->items();
        for (size_t i = from; i < items.size(); ++i) {
            const ChatMessage& message = items[i];
            if (focus && message.kind == QLatin1String("tool")) continue;
            if (message.kind == QLatin1String("commentary") && message.text().trimmed().isEmpty()) continue;
            messages_.push_back(&message);
            shownAt_.push_back(i);
        }
        revision_ = held_->revision();
    }

    std::optional<QString> wanted = activity_.botId;
    if (!wanted)
        for (auto it = messages_.rbegin(); it != messages_.rend(); ++it)
            if ((*it)->author.type == QLatin1String("bot")) {
                wanted = (*it)->author.id;
                break;
            }
    if (!wanted && group_ && json::at(*group_, "leadBotId").is_string()) wanted = field(*group_, "leadBotId");
    if (!wanted && json::at(conversation, "botId").is_string()) wanted = field(conversation, "botId");
    if (const Json* lead = member(wanted))
        bot_ = *lead;
    else if (!members_.empty())
        bot_ = members_.front();

    if (group_ && !field(*group_, "name").isEmpty())
        title_ = field(*group_, "name");
    else if (bot_ && !field(*bot_, "displayName").isEmpty())
        title_ = field(*bot_, "displayName");
    else
        title_ = QStringLiteral("Bot");

    if (held_) {
        const auto& items = held_->items();
        auto start = items.begin();
        for (auto it = items.end(); it != items.begin();) {
            --it;
            if (isUser(*it)) {
                start = it + 1;
                break;
            }
        }
        const std::optional<QString> leadId = bot_ ? std::optional<QString>(field(*bot_, "botId")) : std::nullopt;
        for (auto it = start; it != items.end(); ++it)
            if (it->author.type == QLatin1String("bot") && (!leadId || it->author.id == leadId)) turn_.push_back(&*it);
    }
}

const Json* ChatPresentation::member(const std::optional<QString>& botId) const {
    if (!botId) return nullptr;
    for (const Json& bot : members_)
        if (field(bot, "botId") == *botId) return &bot;
    return nullptr;
}

std::vector<Json> ChatPresentation::memberAvatars() const {
    std::vector<Json> out;
    for (const Json& bot : members_) {
        const Json& avatar = json::at(bot, "avatar");
        out.push_back(avatar.is_object() ? avatar : Json::object());
    }
    return out;
}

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

bool ChatPresentation::thinking() const {
    if (activity_.state != QLatin1String("thinking") && activity_.state != QLatin1String("tool")) return false;
    if (messages_.empty() || messages_.back()->status != QLatin1String("streaming")) return true;
    const ChatMessage& last = *messages_.back();
    return last.kind == QLatin1String("tool") || work::isProgressMessage(last);
}

std::optional<QString> ChatPresentation::status(const VudozorClient& client) const {
    return status(client.online(), client.zh());
}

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
