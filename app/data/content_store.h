#pragma once

#include "app/data/chat_message.h"
#include "app/data/clock.h"
#include "app/data/json.h"
#include "app/data/one_shot.h"

#include <QHashFunctions>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vudozor {

class LocalContent;
class MessageList;

// What the content store writes, asked of the rest of the client at the moment of a flush, so
// that one flush captures one moment of the state. The client implements it; tests pass a fake.
class ContentSource {
public:
    virtual ~ContentSource() = default;
    virtual Clock& clock() const = 0;
    // The open folder, or null; and whether the account is known (nothing is written before).
    virtual std::shared_ptr<LocalContent> contentHandle() const = 0;
    virtual bool accountKnown() const = 0;
    virtual Json accountDocument() const = 0;
    // What makes a node's index document (on the folder's thread, from values copied now); empty
    // when the node is not held.
    virtual std::function<Json()> nodeIndex(const QString& nodeId) const = 0;
    // A conversation's message list; null when no view holds the conversation.
    virtual std::shared_ptr<const MessageList> messageList(const QString& nodeId,
                                                           const QString& conversationId) const = 0;
    // The views document; taking it for a flush ends the views' own pending write.
    virtual Json takeViewsDocument() = 0;
    // What makes the read marks' document when they changed since it was last taken; empty
    // otherwise.
    virtual std::function<Json()> takeReadsDocument() { return {}; }
    // The flush that took the read marks' document failed: they are written with the next one.
    virtual void readsNotWritten() {}
    // Runs first in every flush, whether or not there is a folder to write.
    virtual void beforeFlush() = 0;
    // A flush nobody waited for failed.
    virtual void flushFailed(std::exception_ptr error) = 0;
};

// The per-user content cache's writer: remembers which node indexes and conversations changed
// and writes them, with the account, the views and the read marks, kSaveDelayMs after the first
// change of a burst (not postponed by later ones), or at once on flush().
//
// One flush runs at a time. A flush asked for while one runs (by the timer or a caller) waits
// for it and then runs once for everything marked meanwhile, however many asked. What a held
// conversation gained is copied as it is marked (its whole list the first time, or after a failed
// flush), so a flush only gathers those copies and copies what the other documents are made of;
// encoding and writing happen on the folder's thread.
//
// Marking runs at every event a node sends, on the window's thread: it costs one look-up of the
// conversation whatever the number of documents marked, so that a flood over many conversations
// stays as cheap per event as one over a few.
class ContentStore : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kSaveDelayMs = 500;

    explicit ContentStore(ContentSource& source, QObject* parent = nullptr);
    ~ContentStore() override;

    // Marks documents to write and schedules a flush. Without an open folder nothing is marked.
    void save(std::optional<QString> nodeId = std::nullopt, std::optional<QString> conversationId = std::nullopt);
    // Writes what is marked, now, or after the running flush. A failed write marks its documents
    // again and fails the flush.
    QCoro::Task<void> flush();
    // Whether a flush is writing.
    bool flushing() const { return running_; }
    // flush() without waiting; its failure goes to the source.
    void flushDetached();
    // Forgets what is marked and stops the timer (sign-out).
    void clear();
    void dispose();

    // What the next flush writes, in the order first marked.
    const QStringList& dirtyNodes() const { return dirtyNodes_; }
    const std::vector<std::pair<QString, QString>>& dirtyConversations() const { return dirtyConversations_; }

private:
    using ConversationKey = std::pair<QString, QString>;
    // Seeded per process, as QHash is: ids come from the network, and a fixed hash would let a
    // node pick ids that all land in one bucket.
    struct KeyHash {
        size_t operator()(const ConversationKey& key) const {
            return qHashMulti(QHashSeed::globalSeed(), key.first, key.second);
        }
    };
    // What the store keeps of a conversation, under one key, so that marking it at an event costs
    // one look-up.
    struct Conversation {
        // What its last copied change was made from: the list and its revision then. No list
        // before the first copy for this folder and after a failed flush: the next copy is whole.
        std::weak_ptr<const MessageList> list;
        uint64_t revision = 0;
        // The change copied since the last flush: the whole list, or the messages from the first
        // one that changed.
        bool whole = false;
        std::vector<ChatMessage> messages;
        // How many messages the last flush took: room for as many is made at the first copy
        // after it, since a busy conversation gains about as much in every period.
        size_t lastTaken = 0;
        // Whether it is among the dirty conversations.
        bool marked = false;
    };

    // Adds a mark unless it is there; the marks keep the order they were first made in.
    void markNode(const QString& nodeId);
    void markConversation(const ConversationKey& key, Conversation& state);
    // Copies what the held list gained since it was last copied.
    static void capture(Conversation& state, const std::shared_ptr<const MessageList>& list);
    // One flush: takes the marks and the documents now and waits for their writes.
    QCoro::Task<void> flushOnce();
    // Runs the flushes asked for while one ran, one after another.
    QCoro::Task<void> flushQueued();
    // How a flush ended: its failure, if any (a task's value cannot be an exception_ptr itself).
    struct FlushEnd {
        std::exception_ptr failure;
    };
    // One flush with `running_` set while it writes; its failure is handed back, not thrown.
    QCoro::Task<FlushEnd> flushMarkedRunning();

    ContentSource& source_;
    // The conversations marked or copied for the folder of writtenFolder_.
    std::unordered_map<ConversationKey, Conversation, KeyHash> conversations_;
    std::weak_ptr<LocalContent> writtenFolder_;
    bool running_ = false;
    // The flush that runs after the running one, shared by everyone who asked meanwhile.
    std::optional<OneShot<Done>> next_;
    // The marks in order; a node's are looked up in the set beside them, a conversation's in its
    // state.
    QStringList dirtyNodes_;
    QSet<QString> dirtyNodeSet_;
    // (node id, conversation id): node ids may themselves hold "/", so the pair is kept whole.
    std::vector<ConversationKey> dirtyConversations_;
    std::unique_ptr<Timer> saveTimer_;
    bool disposed_ = false;
};

} // namespace vudozor
