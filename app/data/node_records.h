#pragma once

#include "app/data/json.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>
#include <vector>

namespace vudozor {

// Typed views over the records a node sends for its bots, groups and conversations. Each keeps
// the object exactly as it came, since the node index document stores it whole and keys this
// build does not read must survive; the fields the client reads are taken once, when the record
// arrives, and are lenient: a key that is missing or of another type reads as "" or absent, so
// one odd record never fails a whole snapshot.

class BotRecord {
public:
    static constexpr std::string_view kIdKey = "botId";

    BotRecord() = default;
    explicit BotRecord(Json json);

    const Json& json() const { return json_; }
    const QString& id() const { return botId_; }
    const QString& botId() const { return botId_; }
    const QString& displayName() const { return displayName_; }
    const QString& handle() const { return handle_; }
    const std::optional<QString>& role() const { return role_; }
    // The avatar object ({color, shape}), an empty object when the record has none.
    const Json& avatar() const;
    bool archived() const { return archived_; }

private:
    Json json_ = Json::object();
    QString botId_;
    QString displayName_;
    QString handle_;
    std::optional<QString> role_;
    bool archived_ = false;
};

class GroupRecord {
public:
    static constexpr std::string_view kIdKey = "groupId";

    GroupRecord() = default;
    explicit GroupRecord(Json json);

    const Json& json() const { return json_; }
    const QString& id() const { return groupId_; }
    const QString& groupId() const { return groupId_; }
    const QString& name() const { return name_; }
    // The member bots in the group's order; entries that are not text are left out.
    const QStringList& botIds() const { return botIds_; }
    const std::optional<QString>& leadBotId() const { return leadBotId_; }
    bool archived() const { return archived_; }

private:
    Json json_ = Json::object();
    QString groupId_;
    QString name_;
    QStringList botIds_;
    std::optional<QString> leadBotId_;
    bool archived_ = false;
};

class ConversationRecord {
public:
    static constexpr std::string_view kIdKey = "conversationId";

    ConversationRecord() = default;
    explicit ConversationRecord(Json json);

    const Json& json() const { return json_; }
    const QString& id() const { return conversationId_; }
    const QString& conversationId() const { return conversationId_; }
    // "dm" for a conversation with one bot, "group" for a group's.
    const QString& kind() const { return kind_; }
    bool isDirect() const { return kind_ == QLatin1String("dm"); }
    bool isGroup() const { return kind_ == QLatin1String("group"); }
    const std::optional<QString>& botId() const { return botId_; }
    const std::optional<QString>& groupId() const { return groupId_; }
    // The bot session messages and commands of the conversation go to, when it has one.
    const std::optional<QString>& sessionId() const { return sessionId_; }

private:
    Json json_ = Json::object();
    QString conversationId_;
    QString kind_;
    std::optional<QString> botId_;
    std::optional<QString> groupId_;
    std::optional<QString> sessionId_;
};

// A node's list of one kind of record, in the node's order, indexed by id. Upserts and removals
// compare the raw id values, as the events name them; the index finds the first record of a text
// id, as a search from the front would.
template <typename R>
class RecordList {
public:
    using const_iterator = typename std::vector<R>::const_iterator;

    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const R& operator[](size_t i) const { return items_[i]; }
    const R& front() const { return items_.front(); }

    const R* find(const QString& id) const {
        const auto it = index_.constFind(id);
        return it == index_.constEnd() ? nullptr : &items_[*it];
    }

    // Every element of a JSON list; each must be an object (json::objects).
    static RecordList fromJson(const Json& list) {
        RecordList out;
        for (const Json& element : json::objects(list)) out.items_.emplace_back(element);
        out.reindex();
        return out;
    }
    Json toJson() const {
        Json out = Json::array();
        for (const R& record : items_) out.push_back(record.json());
        return out;
    }

    // Replaces the first record whose id value equals the new one's, in its place; else appends.
    void upsert(R record) {
        const Json& id = json::at(record.json(), R::kIdKey);
        for (R& held : items_)
            if (json::at(held.json(), R::kIdKey) == id) {
                // The same id value: the index stays right.
                held = std::move(record);
                return;
            }
        if (!index_.contains(record.id())) index_.insert(record.id(), items_.size());
        items_.push_back(std::move(record));
    }
    // Removes every record whose id value equals id; whether any was removed.
    bool removeAll(const Json& id) {
        const size_t before = items_.size();
        std::erase_if(items_, [&](const R& held) { return json::at(held.json(), R::kIdKey) == id; });
        if (items_.size() == before) return false;
        reindex();
        return true;
    }

private:
    void reindex() {
        index_.clear();
        index_.reserve(qsizetype(items_.size()));
        for (size_t i = 0; i < items_.size(); ++i)
            if (!index_.contains(items_[i].id())) index_.insert(items_[i].id(), i);
    }

    std::vector<R> items_;
    QHash<QString, size_t> index_;
};

} // namespace vudozor
