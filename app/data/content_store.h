#pragma once

#include "app/data/chat_message.h"
#include "app/data/clock.h"
#include "app/data/json.h"
#include "app/data/one_shot.h"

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
#include <unordered_set>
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
// Marking runs at every event a node sends, on the window's thread: it costs a few look-ups
// whatever the number of documents marked, so that a flood over many conversations stays as
// cheap per event as one over a few.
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
    // What a conversation's last written change was made from: the list and its revision then.
    struct Written {
        std::weak_ptr<const MessageList> list;
        uint64_t revision = 0;
    };
    using ConversationKey = std::pair<QString, QString>;
    struct KeyHash {
        size_t operator()(const ConversationKey& key) const { return qHash(key.first) ^ (qHash(key.second) * 31u); }
    };

    // A change of a conversation copied when it was marked, for the next flush.
    struct Pending {
        bool whole = false;
        std::vector<ChatMessage> messages;
    };

    // Adds a mark unless it is there; the marks keep the order they were first made in.
    void markNode(const QString& nodeId);
    void markConversation(const ConversationKey& key);
    // Copies what the held list gained since it was last copied.
    void capture(const std::pair<QString, QString>& key, const std::shared_ptr<const MessageList>& list);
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
    std::unordered_map<ConversationKey, Written, KeyHash> written_;
    std::weak_ptr<LocalContent> writtenFolder_;
    std::unordered_map<ConversationKey, Pending, KeyHash> pending_;
    bool running_ = false;
    // The flush that runs after the running one, shared by everyone who asked meanwhile.
    std::optional<OneShot<Done>> next_;
    // The marks in order, each beside a set of the same marks to look them up in.
    QStringList dirtyNodes_;
    QSet<QString> dirtyNodeSet_;
    // (node id, conversation id): node ids may themselves hold "/", so the pair is kept whole.
    std::vector<ConversationKey> dirtyConversations_;
    std::unordered_set<ConversationKey, KeyHash> dirtyConversationSet_;
    std::unique_ptr<Timer> saveTimer_;
    bool disposed_ = false;
};

} // namespace vudozor
