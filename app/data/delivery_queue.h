#pragma once

#include "app/data/clock.h"
#include "app/data/delivery_item.h"
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/json.h"
#include "app/data/one_shot.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vudozor {

class LocalContent;
class NodeData;

// What the delivery queue needs of the rest of the client: relay calls, the content folder, the
// clock and the nodes' presence, and where to report. The client implements it; tests pass a
// small fake.
class DeliveryEnvironment {
public:
    virtual ~DeliveryEnvironment() = default;
    virtual Clock& clock() const = 0;
    // The open content folder of the signed-in user, or null.
    virtual std::shared_ptr<LocalContent> contentHandle() const = 0;
    // The relay link is up and the session holds a token.
    virtual bool relayReady() const = 0;
    virtual std::optional<QString> sessionToken() const = 0;
    // The NodeData of a node when one is held (presence and the messages it is known to hold).
    virtual std::shared_ptr<NodeData> findNode(const QString& nodeId) const = 0;
    // A remote call to a node over the relay.
    virtual QCoro::Task<Json> call(QString method, Json params, QString nodeId) = 0;
    // One "operations.get" answer, waiting out connection failures.
    virtual QCoro::Task<Json> awaitOperation(Json params, QString nodeId) = 0;
    // One authenticated PUT of bytes to the service; gives the HTTP status.
    virtual QCoro::Task<int> putBytes(QString path, std::vector<std::pair<QString, QString>> query, QByteArray body,
                                      std::optional<QString> token, int64_t timeoutMs) = 0;
    // Loads the latest messages of a conversation again (the delivered message shows).
    virtual QCoro::Task<void> reloadConversation(QString conversationId, QString nodeId) = 0;
    // The words of the queue's own failures.
    virtual QString describe(ClientCode code, int status = 0) const = 0;
    // An error nobody waits for: shown by the client.
    virtual void reportError(QString text) = 0;
};

// A file entry that lives inside a JSON document someone else holds: a queue item's "files" list
// or a record of the bot editor. The upload writes importId, offset and fileId into that document
// itself, so the holder (and the stored queue) sees the progress.
struct EntryHandle {
    std::shared_ptr<Json> document;
    // Where the entry sits in the document; empty for the document itself.
    Json::json_pointer path;

    Json& get() const { return path.empty() ? *document : document->at(path); }
};

// The durable outbox of the client. Everything the user sends to a node that must not be lost
// while the relay or the node is away goes through it: chat messages with their attachments
// ("messages.send"), slash commands ("commands.execute") and deferred actions. An item is written
// to the user's content cache before anything is sent, and every step of its progress is written
// before the next network step, so an interruption of any kind (relay loss, node offline,
// restart) resumes where the item stood.
//
// Items are shared, mutable JSON objects: the drain changes an item's keys in place and saves the
// whole list. Items with one key (node and conversation, or one action) go strictly one after
// another in list order; different keys proceed at once. The generation is the only cancellation
// signal: a step that resumes after a wait and finds it changed stops without touching the item.
//
// States: "queued" → "sending" → removed, or → "accepted" (a command followed as a long
// operation) → "completed" / "failed"; "completed" ⇄ "observing" belongs to the composer's
// command follow-up. A "failed" item holds back its key until it is cancelled.
class DeliveryQueue : public QObject {
    Q_OBJECT
public:
    using Item = std::shared_ptr<Json>;

    // The name of the queue's document in the content cache: {"items": [...]}.
    static inline const QString kDocument = QStringLiteral("deliveries");
    // Attachments travel in chunks of this size, each acknowledged and saved as progress, so an
    // interruption repeats at most one chunk.
    static constexpr qint64 kChunkBytes = 196'608;
    static constexpr int64_t kUploadTimeoutMs = 30'000;
    static constexpr int64_t kRetryDelayMs = 2'000;
    static constexpr int64_t kCommandPollMs = 500;

    explicit DeliveryQueue(DeliveryEnvironment& environment, QObject* parent = nullptr);
    ~DeliveryQueue() override;

    // Fields, in the order of the queue model.
    const std::vector<Item>& items() const { return items_; }
    const QSet<QString>& drainingKeys() const { return draining_; }
    bool retryPending() const { return retryTimer_->isActive(); }
    int64_t generation() const { return generation_; }
    bool disposed() const { return disposed_; }
    bool hasWaiter(const QString& id) const { return waiters_.contains(id); }
    // How many drains were asked for (each look at every key), for the bounds a trigger keeps.
    int drains() const { return drains_; }

    // The first item with this id, or null.
    Item find(const QString& id) const;

    // Stores a message or command ("messages.send", "commands.execute") whose id is
    // params.clientMsgId (text), starts a drain and gives the stored item. Fails with StateError
    // "Local account storage is not ready" without an open content cache; a failed save takes the
    // item out again and passes the error on.
    QCoro::Task<Item> enqueue(QString method, Json params, QString nodeId, Json files);
    // Queues a command and waits for its final answer (status "done"). An operation that ends
    // otherwise fails the wait with RelayError(detail, ""); other failures of the item fail it too.
    QCoro::Task<Json> command(Json params, QString nodeId);
    // Queues a deferrable call under a fresh id and waits for the node's answer, which may come
    // after the link is back.
    QCoro::Task<Json> action(QString method, Json params, QString nodeId);
    // Removes an item that is not being sent and either was never handed to the relay or failed.
    // A caller waiting for it gets RelayError "cancelled" instead of waiting for ever.
    QCoro::Task<void> cancel(QString id);
    // Removes a command whose follow-up has ended ("completed" or "observing") and saves.
    QCoro::Task<void> dismiss(QString id);
    // One resumable upload of a staged file: imports.create (unless the entry has an importId),
    // chunks PUT from the stored offset, then files.receive. Gives the file id; the entry keeps
    // importId, offset and fileId.
    QCoro::Task<QString> upload(EntryHandle entry, QString nodeId, QString conversationId);
    // Sends what can be sent now: every key with a "queued" or "accepted" item, all at once.
    // Does nothing while disposed, the relay is not ready or no session token is held.
    QCoro::Task<void> drain();
    // drain() without waiting; for the client's triggers.
    void startDrain();
    // Writes the deliveries document when the content cache is open, then notifies.
    QCoro::Task<void> save();
    // Reads the deliveries document of the open content cache: interrupted "sending" items come
    // back "queued", "observing" ones "completed". Starts no drain.
    QCoro::Task<void> restore();
    // Ends the current session's work: raises the generation, stops the retry, empties the items
    // in memory (not on disk) and fails every waiter with "Session ended".
    void suspend();
    // Suspends for good and goes quiet.
    void dispose();

    // Items with one key are sent one after another: "<node>:action:<id>" for an action,
    // "<node>:<conversationId>" otherwise.
    static QString key(const Json& item);
    static DeliveryItem view(const Item& item) { return DeliveryItem(item); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> drainConversation(QString key);
    // Works on one item; true to go on with the next item of the key.
    QCoro::Task<bool> deliver(Item item, int64_t generation);
    QCoro::Task<bool> attempt(Item item, int64_t generation);
    // The answer that stands for the call when the node already holds what it would set.
    QCoro::Task<std::optional<Json>> alreadyApplied(QString method, Json params, QString nodeId);
    QCoro::Task<void> applySessionRule(Item item, Json params, QString nodeId);
    Json document() const;
    void removeItem(const Item& item);
    void completeWaiter(const QString& id, const Json& result);
    void failWaiter(const QString& id, std::exception_ptr error);
    void scheduleRetry();
    bool stale(int64_t generation) const { return disposed_ || generation != generation_; }

    DeliveryEnvironment& env_;
    std::vector<Item> items_;
    QSet<QString> draining_;
    std::unique_ptr<Timer> retryTimer_;
    int64_t generation_ = 0;
    bool disposed_ = false;
    int drains_ = 0;
    QHash<QString, OneShot<Json>> waiters_;
};

} // namespace vudozor
