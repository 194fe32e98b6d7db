#pragma once

#include "app/data/chat_message.h"
#include "app/data/clock.h"
#include "app/data/json.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

class NodeData;
class ReadPositions;

// What node synchronisation needs of the rest of the client: the account's list of nodes, the
// nodes' data, relay calls, the content cache's save marks and where failures go. The client
// implements it; tests pass a small fake.
class SynchronizationEnvironment {
public:
    virtual ~SynchronizationEnvironment() = default;
    virtual Clock& clock() const = 0;
    // The client has not been disposed.
    virtual bool active() const = 0;
    // The account's record lists the node, and every node it lists.
    virtual bool listed(const QString& nodeId) const = 0;
    virtual QStringList listedNodes() const = 0;
    // The NodeData of a node when one is held, and the same made when absent.
    virtual std::shared_ptr<NodeData> findNode(const QString& nodeId) const = 0;
    virtual std::shared_ptr<NodeData> nodeData(const QString& nodeId) = 0;
    // A remote call to a node over the relay.
    virtual QCoro::Task<Json> call(QString method, Json params, QString nodeId) = 0;
    // Marks the node's index (or, with a conversation, its messages) to be written.
    virtual void saveContent(const QString& nodeId, std::optional<QString> conversationId) = 0;
    // The node is caught up: the open conversation, when it is one of this node's, loads again.
    virtual QCoro::Task<void> caughtUp(QString nodeId) = 0;
    // The node's log started afresh (its head fell behind the cursor): the stored messages of its
    // conversations belong to a log that is gone.
    virtual void forgetStoredMessages(const QString& nodeId) { Q_UNUSED(nodeId); }
    // Asks the service for the account again (a node it does not list spoke on the relay).
    virtual void refreshAccount() = 0;
    // A failure of synchronisation: passing connection failures are dropped, the rest shown.
    virtual void reportFailure(std::exception_ptr error) = 0;
    // A catch-up succeeded: an error it had shown is over.
    virtual void clearError() = 0;
};

// Keeps each node's NodeData up to date: from a snapshot when nothing is known of the node (or
// the node asks for one), else from the events after its cursor, and then by every event and live
// item the relay hands over.
//
// Per node it holds whether a catch-up runs, whether events may have been missed (stale) and the
// envelopes held back meanwhile. At most one catch-up runs per node; what arrives during it is
// held and folded afterwards in seq order. A live event that skips seqs waits for one catch-up
// that asks for what lies between; a seq absurdly far ahead is never waited for: the node is read
// whole again. Held envelopes have a count and a byte budget, past which they are dropped and the
// node is read from a snapshot.
//
// Envelopes of a node the account does not list change nothing and are not kept; they ask for
// the account again, at most once per kAccountAskIntervalMs, and a node the account then lists
// is read from a snapshot.
class NodeSynchronizer : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kBackfillPageSize = 50;
    // A node that keeps answering full pages that never reach the viewed position is not followed
    // further than this.
    static constexpr int kMaxBackfillPages = 200;
    static constexpr size_t kMaxHeldEnvelopes = 100'000;
    static constexpr qint64 kMaxHeldBytes = 64ll * 1024 * 1024;
    // An event this far beyond the cursor is not waited for: the node is read whole again instead.
    static constexpr int64_t kMaxSeqJump = 1'000'000;
    static constexpr int64_t kAccountAskIntervalMs = 10'000;
    // Unlisted nodes remembered until the account is read again. Past this many, the next
    // answer reads every listed node that has not been synchronised yet instead.
    static constexpr qsizetype kMaxUnlistedNodes = 16;
    // Catch-ups of listed nodes after a reconnection that run at once; the others wait their turn.
    static constexpr int kMaxConcurrentCatchUps = 4;

    NodeSynchronizer(SynchronizationEnvironment& environment, ReadPositions& readPositions,
                     QObject* parent = nullptr);
    ~NodeSynchronizer() override;

    // Whether a message counts as incoming for unread marks: written by a bot (not the user),
    // complete, and of a kind a reader waits for.
    static bool isIncoming(const ChatMessage& message);
    // Raises the received mark of the conversation when the message counts as incoming.
    void rememberIncoming(const QString& nodeId, const ChatMessage& message);

    // An "event" or "live" envelope of a node (type and payload read by the caller). A malformed
    // event is refused (TypeError) before anything is held.
    void receive(const QString& type, const Json& envelope, const Json& payload, const QString& nodeId);
    // Whether the account lists the node; when it does not, the account is asked for again.
    bool admit(const QString& nodeId);
    // The account was read again: nodes that spoke unlisted and are listed now are read whole.
    void accountApplied();

    // Brings the node up to date from its cursor (or from a snapshot, when asked or when it has
    // none). Never fails: failures go to the environment. A second call while one runs returns.
    QCoro::Task<void> synchronize(QString nodeId, bool snapshot = false);
    // Events of the node (or of every node) may have been missed: they are not folded until a
    // catch-up has asked for them.
    void markStale(const QString& nodeId);
    void markAllStale();
    // Catches up every listed node that is online and stale (after the relay link was restored),
    // at most kMaxConcurrentCatchUps at a time; a node caught up meanwhile is not asked again.
    void catchUpListed();

    // Observations of a node, as its current NodeData stands.
    bool syncing(const QString& nodeId) const;
    bool stale(const QString& nodeId) const;
    size_t heldEnvelopes(const QString& nodeId) const;
    // Catch-ups started for the node (each is one "sync.since" or "sync.snapshot" first call).
    int catchUps(const QString& nodeId) const;
    // Unlisted nodes remembered for the next account answer.
    qsizetype unlistedNodes() const { return unlisted_.size(); }

    // Goes quiet for good.
    void dispose();

private:
    struct NodeSync;
    std::shared_ptr<NodeSync> stateFor(const QString& nodeId, const std::shared_ptr<NodeData>& node);
    const NodeSync* find(const QString& nodeId) const;
    bool holds(const QString& nodeId, const std::shared_ptr<NodeData>& node) const;
    // Holds an envelope for the running or requested catch-up, within the budgets.
    void hold(const QString& nodeId, NodeSync& state, const Json& envelope);
    // Starts a synchronisation of the node once the envelope being handed over is done.
    void requestCatchUp(const QString& nodeId, bool snapshot);
    // Gives the highest seq the node's answer covers.
    QCoro::Task<int64_t> catchUp(QString nodeId, std::shared_ptr<NodeData> node, std::shared_ptr<NodeSync> state,
                                 bool snapshot);
    QCoro::Task<void> backfill(QString nodeId, std::shared_ptr<NodeData> node);
    // Folds held envelopes: events ascending by seq (a stale node drops them), then live items in
    // their order of arrival. Events above covered that leave a gap after the cursor are not
    // folded but returned, to be held until the node is asked for what lies between.
    std::vector<Json> replay(const QString& nodeId, NodeData& node, NodeSync& state, std::vector<Json> envelopes,
                             int64_t covered);
    void foldEnvelope(const QString& nodeId, NodeData& node, const Json& envelope, NodeSync& state);
    void rememberLoaded(const QString& nodeId, const NodeData& node);
    void askForAccount();
    // Starts waiting catch-ups of listed nodes while fewer than kMaxConcurrentCatchUps run.
    void startWaiting();
    QCoro::Task<void> catchUpInTurn(QString nodeId);

    SynchronizationEnvironment& env_;
    ReadPositions& readPositions_;
    QHash<QString, std::shared_ptr<NodeSync>> states_;
    QSet<QString> unlisted_;
    // Ids asked about once more because the answer that came may have been sent before they spoke.
    QSet<QString> askedAgain_;
    bool unlistedOverflow_ = false;
    QStringList waiting_;
    int running_ = 0;
    std::unique_ptr<Timer> accountTimer_;
    std::optional<int64_t> lastAccountAsk_;
    bool disposed_ = false;
};

} // namespace vudozor
