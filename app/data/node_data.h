#pragma once

#include "app/data/chat_message.h"
#include "app/data/flow_snapshot.h"
#include "app/data/json.h"
#include "app/data/node_records.h"
#include "app/data/ordered_map.h"
#include "app/data/value_counter.h"

#include <QHash>
#include <QVarLengthArray>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

// A group's chain of bot turns: how many turns ran and how many are allowed.
struct GroupActivity {
    int64_t count = 0;
    int64_t max = 0;

    // Both numbers are required integers.
    static GroupActivity fromJson(const Json& json);
    Json toJson() const;

    bool operator==(const GroupActivity&) const = default;
};

// What a conversation is doing right now, as the node reports it live. The states that views
// tell apart are "thinking", "tool", "waiting_approval", "waiting_question", "unknown" and
// "idle"; any other state is carried as it comes.
struct ConversationActivity {
    std::optional<QString> runId;
    QString state;
    std::optional<QString> botId;
    // "reconnecting" while the bot's own connection is being restored.
    std::optional<QString> connection;
    std::optional<QString> detail;
    bool stalled = false;
    std::optional<GroupActivity> chain;

    // Reads a live "activity" payload or a stored activity: state is required text, the four
    // optional keys are text or absent, stalled counts only when exactly true.
    static ConversationActivity fromJson(const Json& json);
    // Keys state, runId?, botId?, connection?, detail?, stalled, chain?.
    Json toJson() const;

    bool operator==(const ConversationActivity&) const = default;
};

// The message list of one open conversation. Its identity matters: a load that finishes after
// the view released the conversation must not land in a newer list, so lists are held by
// shared_ptr and compared by pointer. An index by message id keeps upserts constant-time, and a
// deque keeps a growing list from moving every held message whenever it outgrows its storage.
class MessageList {
public:
    const std::deque<ChatMessage>& items() const { return items_; }
    qsizetype size() const { return qsizetype(items_.size()); }
    bool empty() const { return items_.empty(); }

    // The first message with this id, or null.
    const ChatMessage* find(const QString& messageId) const;
    // The same, to be changed in place: the change is noted as one of the message's.
    ChatMessage* edit(const QString& messageId);

    // Replaces the message with the same id in its place, or appends it at the end (whatever its
    // seq: the list is sorted only when a whole page is merged).
    void upsert(ChatMessage message);
    // Replaces the whole content.
    void assign(std::vector<ChatMessage> messages);

    // Rises with every change. A view that remembers the revision it was built at asks
    // firstChangedSince for where to start again: an appended or rewritten message leaves
    // everything before it as it was, so a long conversation costs only its changed end.
    uint64_t revision() const { return revision_; }
    // The lowest index changed after `revision`: size() when nothing changed, 0 when the whole
    // list was replaced or the record of changes no longer reaches back that far.
    size_t firstChangedSince(uint64_t revision) const;

private:
    void reindex();
    void changedAt(size_t index);

    // How many changes are remembered; a reader further behind starts from the top.
    static constexpr size_t kChangeLog = 64;

    std::deque<ChatMessage> items_;
    QHash<QString, size_t> index_;
    uint64_t revision_ = 0;
    // (revision, index) of the last changes, and the revision from which on the record is whole.
    std::deque<std::pair<uint64_t, size_t>> changes_;
    uint64_t recordedFrom_ = 0;
};

// Where the chat page stood when it closed; only in memory.
struct ReadingPlace {
    double offset = 0;
    int64_t oldestSeq = 0;
    int64_t since = 0;
};

// What one fold changed, so that the object can notify once, afterwards.
struct NodeChange {
    // The node's lists (bots, groups, conversations, screens) changed: the object's listeners.
    bool lists = false;
    // A conversation's summary (latest message, activity) changed: the summary counter.
    bool summary = false;
    // Conversations whose revision counter rises, each once, in order of first change.
    QVarLengthArray<QString, 2> conversations;

    bool any() const { return lists || summary || !conversations.empty(); }
    void touch(const QString& conversationId);
};

// Everything the client knows about one paired computer. Node synchronisation fills it from a
// snapshot and folds every event and live item of the node into it; pages only read it and
// listen. Three signals let a view listen narrowly: the object's changed() (lists, snapshots),
// the summary counter (sidebar) and one counter per conversation (chat page).
class NodeData : public QObject {
    Q_OBJECT
public:
    explicit NodeData(QObject* parent = nullptr);
    ~NodeData() override;

    // Raised by notifySnapshot and by conversationChanged(..., summary = true).
    ValueCounter& summary() { return *summary_; }
    // The conversation's revision counter, made at 0 on first request.
    ValueCounter& conversation(const QString& conversationId);
    // The counter when it exists, without making one.
    ValueCounter* findConversation(const QString& conversationId) const;

    const RecordList<BotRecord>& bots() const { return bots_; }
    const RecordList<GroupRecord>& groups() const { return groups_; }
    const RecordList<ConversationRecord>& conversations() const { return conversations_; }
    // The first record of the id, or null.
    const BotRecord* bot(const QString& botId) const { return bots_.find(botId); }
    const GroupRecord* group(const QString& groupId) const { return groups_.find(groupId); }
    const ConversationRecord* findConversationRecord(const QString& conversationId) const {
        return conversations_.find(conversationId);
    }
    const Json& node() const { return node_; }

    // The conversation's list while a view retains it, else null.
    std::shared_ptr<MessageList> messages(const QString& conversationId) const;
    // Every retained conversation with its list.
    const QHash<QString, std::shared_ptr<MessageList>>& messageLists() const { return messages_; }
    int retainCount(const QString& conversationId) const { return retains_.value(conversationId, 0); }

    std::optional<ReadingPlace> readingPlace(const QString& conversationId) const;
    void setReadingPlace(const QString& conversationId, ReadingPlace place);
    void removeReadingPlace(const QString& conversationId);

    const OrderedMap<ChatMessage>& latest() const { return latest_; }
    const OrderedMap<ConversationActivity>& activities() const { return activities_; }
    OrderedMap<ConversationActivity>& activities() { return activities_; }
    const OrderedMap<Json>& screens() const { return screens_; }
    const OrderedMap<FlowSnapshot>& flows() const { return flows_; }
    OrderedMap<FlowSnapshot>& flows() { return flows_; }

    int64_t headSeq() const { return headSeq_; }
    bool online() const { return online_; }
    void setOnline(bool online) { online_ = online; }
    // Replaces bots, groups, conversations, latest, the cursor, node and flows from a
    // "sync.snapshot" answer or a stored index document. Message lists, retains, reading places,
    // activities, screens and the flags stay. Does not notify: the caller replays what it
    // buffered first, then calls notifySnapshot(). A failed read leaves the state as it was.
    void snapshot(const Json& json);

    // Folds one relay envelope ({type, payload}) into the state without notifying anyone and
    // returns what changed. Throws TypeError on a malformed payload; for an "event" the cursor
    // has already risen by then.
    NodeChange fold(const Json& envelope);
    // fold, then notify once for what changed.
    void update(const Json& envelope);
    // Notifies the listeners and counters named by a change.
    void notify(const NodeChange& change);

    // Notifies the listeners and raises the summary counter and every existing conversation
    // counter by one.
    void notifySnapshot();
    // Raises the conversation's counter (making it when needed) and, with summary, the summary
    // counter. Called by whoever changes a conversation's messages or flow.
    void conversationChanged(const QString& conversationId, bool summary = false);

    // A view opens a conversation: one more holder, and an empty list when none is held.
    void retainMessages(const QString& conversationId);
    // A view closes it: the last holder drops the list; extra releases change nothing.
    void releaseMessages(const QString& conversationId);

    // The node index document: bots, groups, conversations, latest, headSeq, node, flows,
    // activities.
    Json indexJson() const;
    // What the index document is made of, copied: the document can then be made on another
    // thread while this object goes on changing. The lists, the latest messages and the node's
    // record are copied once and shared until they change, so that a node whose conversations
    // stand still does not have them copied again at every flush.
    struct IndexParts {
        std::shared_ptr<const RecordList<BotRecord>> bots;
        std::shared_ptr<const RecordList<GroupRecord>> groups;
        std::shared_ptr<const RecordList<ConversationRecord>> conversations;
        std::shared_ptr<const OrderedMap<ChatMessage>> latest;
        int64_t headSeq = 0;
        std::shared_ptr<const Json> node;
        OrderedMap<FlowSnapshot> flows;
        OrderedMap<ConversationActivity> activities;

        Json toJson() const;
    };
    IndexParts indexParts() const;
    // Adds the activities of a stored index document (an object from conversation id to
    // activity; null counts as empty). Does not notify.
    void restoreActivities(const Json& activities);

    // The counters and the object go quiet for good; later notifications do nothing.
    void dispose();
    bool disposed() const { return disposed_; }

Q_SIGNALS:
    void changed();

private:
    void foldEvent(const Json& payload, NodeChange& change);
    void foldLive(const Json& payload, NodeChange& change);
    void foldMessage(const Json& data, NodeChange& change);
    void foldDelta(const Json& payload, NodeChange& change);

    ValueCounter* summary_;
    QHash<QString, ValueCounter*> counters_;
    RecordList<BotRecord> bots_;
    RecordList<GroupRecord> groups_;
    RecordList<ConversationRecord> conversations_;
    Json node_ = Json::object();
    QHash<QString, std::shared_ptr<MessageList>> messages_;
    QHash<QString, int> retains_;
    QHash<QString, ReadingPlace> readingPlaces_;
    OrderedMap<ChatMessage> latest_;
    OrderedMap<ConversationActivity> activities_;
    OrderedMap<Json> screens_;
    OrderedMap<FlowSnapshot> flows_;
    int64_t headSeq_ = 0;
    bool online_ = false;
    bool disposed_ = false;
    // The shared copies of indexParts(), made when first asked for; each is dropped when its part
    // changes. Only this object's thread touches the pointers; the copies never change.
    struct IndexCopies {
        std::shared_ptr<const RecordList<BotRecord>> bots;
        std::shared_ptr<const RecordList<GroupRecord>> groups;
        std::shared_ptr<const RecordList<ConversationRecord>> conversations;
        std::shared_ptr<const OrderedMap<ChatMessage>> latest;
        std::shared_ptr<const Json> node;
    };
    mutable IndexCopies indexCopies_;
};

} // namespace vudozor
