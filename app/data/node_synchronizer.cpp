#include "app/data/node_synchronizer.h"

#include "app/data/detach.h"
#include "app/data/node_data.h"
#include "app/data/read_positions.h"

#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <utility>

namespace vudozor {

struct NodeSynchronizer::NodeSync {
    // The NodeData this state belongs to: a node made again (after a sign-out) starts afresh.
    std::weak_ptr<NodeData> node;
    bool syncing = false;
    // Whether events may have been missed since the last successful catch-up: a node met for the
    // first time, a lost relay link, the node going offline, a failed catch-up. Events of a stale
    // node are not folded, since folding one would move the cursor past those missed and the next
    // catch-up would never ask for them.
    bool stale = true;
    // The held envelopes were dropped, or an event came absurdly far ahead: the next catch-up
    // reads the node whole.
    bool snapshotDue = false;
    std::vector<Json> held;
    qint64 heldBytes = 0;
    int catchUps = 0;
    // Conversations whose messages the running catch-up changed (every one after a reset): only
    // their documents are written when it ends.
    QSet<QString> touched;
    bool allTouched = false;
    // Held envelopes that could not be folded when their catch-up ended, since the node was first
    // met: each one is logged with this count, so a node that keeps sending malformed envelopes
    // shows as one rising figure instead of disappearing.
    int64_t unfolded = 0;
};

namespace {

Q_LOGGING_CATEGORY(synchronisation, "vudozor.sync")

QString conversationOf(const Json& payload) {
    const Json& fromData = json::at(json::at(payload, "data"), "conversationId");
    if (fromData.is_string()) return qs(fromData);
    const Json& fromPayload = json::at(payload, "conversationId");
    return fromPayload.is_string() ? qs(fromPayload) : QString();
}

Json eventEnvelope(const Json& payload) {
    Json envelope = Json::object();
    envelope["type"] = "event";
    envelope["payload"] = payload;
    return envelope;
}

bool isEvent(const Json& envelope) {
    return json::at(envelope, "type") == "event";
}

bool isMessageEvent(const Json& envelope) {
    return isEvent(envelope) && json::at(json::at(envelope, "payload"), "kind") == "message.upserted";
}

int64_t seqOf(const Json& envelope) {
    return json::at(json::at(envelope, "payload"), "seq").get<int64_t>();
}

qint64 encodedSize(const Json& envelope) {
    return qint64(json::dump(envelope).size());
}

// The highest seq among the held events: the node had sent them before it answered, so its
// answer covers every seq up to there. An event absurdly far beyond the cursor says nothing of
// what the node sent.
int64_t highestEventSeq(const std::vector<Json>& envelopes, int64_t cursor) {
    int64_t highest = 0;
    for (const auto& envelope : envelopes) {
        if (!isEvent(envelope)) continue;
        const int64_t seq = seqOf(envelope);
        if (seq <= cursor + NodeSynchronizer::kMaxSeqJump) highest = std::max(highest, seq);
    }
    return highest;
}

Json syncParams(int64_t cursor) {
    Json params = Json::object();
    if (cursor > 0) params["seq"] = cursor;
    return params;
}

} // namespace

NodeSynchronizer::NodeSynchronizer(SynchronizationEnvironment& environment, ReadPositions& readPositions,
                                   QObject* parent)
    : QObject(parent), env_(environment), readPositions_(readPositions) {
    accountTimer_ = env_.clock().createTimer(true, [this] {
        if (disposed_) return;
        lastAccountAsk_ = env_.clock().steadyMs();
        env_.refreshAccount();
    });
}

NodeSynchronizer::~NodeSynchronizer() = default;

bool NodeSynchronizer::isIncoming(const ChatMessage& message) {
    if (message.fromUser() || message.streaming()) return false;
    switch (message.kind.value()) {
    case MessageKind::text:
    case MessageKind::approval:
    case MessageKind::question:
    case MessageKind::system:
    case MessageKind::secret: return true;
    default: return false;
    }
}

void NodeSynchronizer::rememberIncoming(const QString& nodeId, const ChatMessage& message) {
    if (isIncoming(message)) readPositions_.received(nodeId, message.conversationId, message.seq);
}

void NodeSynchronizer::rememberLoaded(const QString& nodeId, const NodeData& node) {
    for (auto it = node.messageLists().constBegin(); it != node.messageLists().constEnd(); ++it) {
        const std::shared_ptr<MessageList> list = it.value();
        for (const auto& message : list->items()) rememberIncoming(nodeId, message);
    }
}

// ---- per-node state ----

std::shared_ptr<NodeSynchronizer::NodeSync> NodeSynchronizer::stateFor(const QString& nodeId,
                                                                       const std::shared_ptr<NodeData>& node) {
    std::shared_ptr<NodeSync>& state = states_[nodeId];
    if (!state || state->node.lock() != node) {
        state = std::make_shared<NodeSync>();
        state->node = node;
    }
    return state;
}

const NodeSynchronizer::NodeSync* NodeSynchronizer::find(const QString& nodeId) const {
    const auto it = states_.constFind(nodeId);
    if (it == states_.constEnd()) return nullptr;
    const auto node = env_.findNode(nodeId);
    return node && (*it)->node.lock() == node ? it->get() : nullptr;
}

bool NodeSynchronizer::holds(const QString& nodeId, const std::shared_ptr<NodeData>& node) const {
    return !disposed_ && env_.active() && env_.findNode(nodeId) == node;
}

bool NodeSynchronizer::syncing(const QString& nodeId) const {
    const NodeSync* state = find(nodeId);
    return state && state->syncing;
}

bool NodeSynchronizer::stale(const QString& nodeId) const {
    const NodeSync* state = find(nodeId);
    return !state || state->stale;
}

size_t NodeSynchronizer::heldEnvelopes(const QString& nodeId) const {
    const NodeSync* state = find(nodeId);
    return state ? state->held.size() : 0;
}

int NodeSynchronizer::catchUps(const QString& nodeId) const {
    const NodeSync* state = find(nodeId);
    return state ? state->catchUps : 0;
}

void NodeSynchronizer::markStale(const QString& nodeId) {
    if (auto node = env_.findNode(nodeId)) stateFor(nodeId, node)->stale = true;
}

void NodeSynchronizer::markAllStale() {
    for (auto& state : states_) state->stale = true;
}

void NodeSynchronizer::dispose() {
    disposed_ = true;
    accountTimer_->stop();
    waiting_.clear();
}

// ---- catching up every listed node ----

void NodeSynchronizer::catchUpListed() {
    if (disposed_) return;
    for (const auto& nodeId : env_.listedNodes())
        if (!waiting_.contains(nodeId)) waiting_.append(nodeId);
    startWaiting();
}

void NodeSynchronizer::startWaiting() {
    while (!disposed_ && env_.active() && running_ < kMaxConcurrentCatchUps && !waiting_.isEmpty()) {
        const QString nodeId = waiting_.takeFirst();
        const auto node = env_.findNode(nodeId);
        // An offline node is caught up when it reports itself online; one caught up meanwhile
        // (its own events asked for it) or being caught up needs nothing more.
        if (!node || !node->online() || !env_.listed(nodeId)) continue;
        if (const NodeSync* state = find(nodeId); state && (state->syncing || !state->stale)) continue;
        ++running_;
        detach(
            this, "node synchronisation", [&] { return catchUpInTurn(nodeId); },
            [this](std::exception_ptr error) { env_.reportFailure(error); });
    }
}

QCoro::Task<void> NodeSynchronizer::catchUpInTurn(QString nodeId) {
    QPointer<NodeSynchronizer> self(this);
    std::exception_ptr failure;
    try {
        co_await synchronize(nodeId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    --running_;
    startWaiting();
    if (failure) std::rethrow_exception(failure);
}

// ---- unlisted nodes ----

bool NodeSynchronizer::admit(const QString& nodeId) {
    if (env_.listed(nodeId)) return true;
    if (unlisted_.size() < kMaxUnlistedNodes || unlisted_.contains(nodeId)) {
        unlisted_.insert(nodeId);
    } else {
        unlistedOverflow_ = true;
    }
    askForAccount();
    return false;
}

void NodeSynchronizer::askForAccount() {
    if (disposed_ || accountTimer_->isActive()) return;
    const int64_t now = env_.clock().steadyMs();
    if (!lastAccountAsk_ || now - *lastAccountAsk_ >= kAccountAskIntervalMs) {
        lastAccountAsk_ = now;
        env_.refreshAccount();
    } else {
        accountTimer_->start(*lastAccountAsk_ + kAccountAskIntervalMs - now);
    }
}

void NodeSynchronizer::accountApplied() {
    QSet<QString> spoke = std::exchange(unlisted_, {});
    if (std::exchange(unlistedOverflow_, false)) {
        // Too many ids spoke to remember them all: any listed node not met yet may be one.
        for (const auto& nodeId : env_.listedNodes())
            if (!find(nodeId)) spoke.insert(nodeId);
    }
    QSet<QString> askAgain;
    for (const auto& nodeId : std::as_const(spoke)) {
        if (!env_.listed(nodeId)) {
            // An answer already under way when the node spoke may predate its pairing: one more
            // ask, within the usual period, settles it.
            if (!askedAgain_.remove(nodeId)) askAgain.insert(nodeId);
            continue;
        }
        askedAgain_.remove(nodeId);
        if (auto node = env_.findNode(nodeId); node && node->online()) requestCatchUp(nodeId, true);
    }
    for (const auto& nodeId : std::as_const(askAgain)) {
        if (unlisted_.size() >= kMaxUnlistedNodes || askedAgain_.size() >= kMaxUnlistedNodes) break;
        unlisted_.insert(nodeId);
        askedAgain_.insert(nodeId);
    }
    if (!unlisted_.isEmpty()) askForAccount();
}

// ---- envelopes ----

void NodeSynchronizer::receive(const QString& type, const Json& envelope, const Json& payload, const QString& nodeId) {
    if (!admit(nodeId)) return;
    const bool event = type == QLatin1String("event");
    // Checked on arrival, so that a malformed event is reported now and never waits in a buffer.
    const int64_t seq = event ? json::requireInt64(payload, "seq") : 0;
    auto node = env_.nodeData(nodeId);
    const auto state = stateFor(nodeId, node);
    if (state->syncing || !state->held.empty()) {
        hold(nodeId, *state, envelope);
    } else if (event && !state->stale && seq > node->headSeq() + kMaxSeqJump) {
        // Not held: folding it would move the cursor past every real event to come.
        requestCatchUp(nodeId, true);
    } else if (event && !state->stale && seq > node->headSeq() + 1) {
        // Events between are missing: this one waits for them, and so does everything after it.
        hold(nodeId, *state, envelope);
        if (!state->snapshotDue) requestCatchUp(nodeId, false);
    } else if (event && state->stale && node->online()) {
        // Events may have been missed before this one (a node met for the first time, a link
        // restored): it waits for one catch-up, which asks for them, and folds on top of its answer.
        hold(nodeId, *state, envelope);
        if (!state->snapshotDue) requestCatchUp(nodeId, false);
    } else if (!event || !state->stale) {
        const bool newMessage = event && json::at(payload, "kind") == "message.upserted" && seq > node->headSeq();
        node->update(envelope);
        if (newMessage) rememberIncoming(nodeId, ChatMessage::fromJson(json::object(json::at(payload, "data"))));
    }
    // An offline node's event is dropped here: the catch-up when it returns asks for it again.

    const QString conversationId = conversationOf(payload);
    if (!conversationId.isEmpty() && node->messages(conversationId)) {
        env_.saveContent(nodeId, conversationId);
    } else {
        env_.saveContent(nodeId, std::nullopt);
    }
}

void NodeSynchronizer::hold(const QString& nodeId, NodeSync& state, const Json& envelope) {
    if (state.held.empty()) state.heldBytes = 0;
    const qint64 size = encodedSize(envelope);
    if (state.held.size() < kMaxHeldEnvelopes && state.heldBytes + size <= kMaxHeldBytes) {
        state.held.push_back(envelope);
        state.heldBytes += size;
        return;
    }
    // Dropped, all of it: the node is read whole again once the running catch-up ends.
    state.held.clear();
    state.heldBytes = 0;
    state.stale = true;
    state.snapshotDue = true;
    if (!state.syncing) requestCatchUp(nodeId, true);
}

void NodeSynchronizer::foldEnvelope(const QString& nodeId, NodeData& node, const Json& envelope, NodeSync& state) {
    const bool newMessage =
        isMessageEvent(envelope) && json::requireInt64(json::at(envelope, "payload"), "seq") > node.headSeq();
    const NodeChange change = node.fold(envelope);
    for (const auto& conversationId : change.conversations) state.touched.insert(conversationId);
    if (newMessage)
        rememberIncoming(nodeId, ChatMessage::fromJson(json::object(json::at(json::at(envelope, "payload"), "data"))));
}

void NodeSynchronizer::requestCatchUp(const QString& nodeId, bool snapshot) {
    if (snapshot)
        if (auto node = env_.findNode(nodeId)) stateFor(nodeId, node)->snapshotDue = true;
    // Posted: the catch-up talks to the transport, which is handing over an envelope.
    QMetaObject::invokeMethod(
        this,
        [this, nodeId] {
            if (disposed_ || !env_.active()) return;
            detach(
                this, "node synchronisation", [&] { return synchronize(nodeId); },
                [this](std::exception_ptr error) { env_.reportFailure(error); });
        },
        Qt::QueuedConnection);
}

std::vector<Json> NodeSynchronizer::replay(const QString& nodeId, NodeData& node, NodeSync& state,
                                           std::vector<Json> envelopes, int64_t covered) {
    std::vector<Json> events;
    std::vector<Json> live;
    for (auto& envelope : envelopes) (isEvent(envelope) ? events : live).push_back(std::move(envelope));
    // Events in sequence order on top of the snapshot; live state only after all of them, so that
    // it is never overwritten by older state.
    std::stable_sort(events.begin(), events.end(), [](const Json& a, const Json& b) { return seqOf(a) < seqOf(b); });
    // A malformed payload changes nothing but its own cursor; the rest still folds. Nobody waits
    // for a replayed envelope, so its failure is not the user's to see: it is recorded with what
    // identifies it (never the payload, which may hold the user's text).
    const auto foldTolerating = [&](const Json& envelope) {
        try {
            foldEnvelope(nodeId, node, envelope, state);
        } catch (const std::exception&) {
            ++state.unfolded;
            const Failure failure = classifyFailure(std::current_exception());
            const Json& type = json::at(envelope, "type");
            const std::optional<int64_t> seq = json::asInt64(json::at(json::at(envelope, "payload"), "seq"));
            qCWarning(synchronisation).noquote()
                << QStringLiteral("node %1 held %2 at seq %3 not folded (%4): %5; unfolded so far: %6")
                       .arg(nodeId, type.is_string() ? qs(type) : QStringLiteral("envelope"),
                            seq ? QString::number(*seq) : QStringLiteral("-"), failureKindName(failure.kind),
                            failure.text, QString::number(state.unfolded));
        }
    };
    std::vector<Json> held;
    if (!state.stale) {
        for (size_t i = 0; i < events.size(); ++i) {
            const Json& envelope = events[i];
            const int64_t seq = seqOf(envelope);
            if (seq > node.headSeq() + kMaxSeqJump) {
                // Still absurdly far ahead after the node's answer: the node is read whole.
                state.snapshotDue = true;
                continue;
            }
            if (seq > covered && seq > node.headSeq() + 1) {
                held.assign(std::make_move_iterator(events.begin() + qsizetype(i)),
                            std::make_move_iterator(events.end()));
                break;
            }
            foldTolerating(envelope);
        }
    }
    for (const auto& envelope : live) foldTolerating(envelope);
    return held;
}

// ---- synchronisation ----

QCoro::Task<void> NodeSynchronizer::synchronize(QString nodeId, bool snapshot) {
    if (disposed_) co_return;
    auto node = env_.nodeData(nodeId);
    const auto state = stateFor(nodeId, node);
    // The running synchronisation takes care of whatever arrives meanwhile.
    if (state->syncing) co_return;
    state->syncing = true;
    ++state->catchUps;
    state->touched.clear();
    state->allTouched = false;
    // Until the node's answer is applied it counts as stale: a catch-up that fails before then
    // drops the events held back meanwhile rather than fold them over what it failed to fetch.
    state->stale = true;
    QPointer<NodeSynchronizer> self(this);
    int64_t covered = 0;
    std::exception_ptr failure;
    try {
        covered = co_await catchUp(nodeId, node, state, snapshot);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    std::vector<Json> taken = std::exchange(state->held, {});
    state->heldBytes = 0;
    state->syncing = false;
    if (!holds(nodeId, node)) co_return;
    if (failure) env_.reportFailure(failure);
    // After a failed catch-up the node is still stale: its held-back events are dropped (the next
    // synchronisation asks for them again) and only live items fold.
    std::vector<Json> held = replay(nodeId, *node, *state, std::move(taken), covered);
    node->notifySnapshot();
    env_.saveContent(nodeId, std::nullopt);
    // Only the open conversations this catch-up changed: with many open, a busy node would
    // otherwise have every one of them rewritten after each catch-up.
    for (auto it = node->messageLists().constBegin(); it != node->messageLists().constEnd(); ++it)
        if (state->allTouched || state->touched.contains(it.key())) env_.saveContent(nodeId, it.key());
    state->touched.clear();
    state->allTouched = false;
    if (state->snapshotDue) {
        requestCatchUp(nodeId, true);
    } else if (!held.empty()) {
        // A gap that opened after the answer: one more catch-up, with what followed it held.
        state->held = std::move(held);
        for (const auto& envelope : state->held) state->heldBytes += encodedSize(envelope);
        requestCatchUp(nodeId, false);
    }
}

QCoro::Task<int64_t> NodeSynchronizer::catchUp(QString nodeId, std::shared_ptr<NodeData> node,
                                               std::shared_ptr<NodeSync> state, bool snapshot) {
    QPointer<NodeSynchronizer> self(this);
    const int64_t cursor = node->headSeq();
    if (std::exchange(state->snapshotDue, false)) snapshot = true;
    const bool fresh = cursor == 0 || snapshot;
    // Made before co_await: some compilers destroy a conditional temporary in it twice.
    const QString method = fresh ? QStringLiteral("sync.snapshot") : QStringLiteral("sync.since");
    Json params = fresh ? Json::object() : syncParams(cursor);
    Json answer = co_await env_.call(method, std::move(params), nodeId);
    if (!self || !holds(nodeId, node)) co_return 0;
    const int64_t covered = highestEventSeq(state->held, cursor);

    bool snapshotTaken = false;
    if (fresh) {
        node->snapshot(answer);
        // Set only when the node has none, so that a first sight of a node does not mark its
        // whole history unread.
        readPositions_.baseline(nodeId, node->headSeq());
        snapshotTaken = true;
    } else if (json::isTrue(json::at(answer, "resyncRequired"))) {
        Json whole = co_await env_.call(QStringLiteral("sync.snapshot"), Json::object(), nodeId);
        if (!self || !holds(nodeId, node)) co_return covered;
        node->snapshot(whole);
        snapshotTaken = true;
    } else {
        for (const auto& payload : json::objects(json::at(answer, "events")))
            foldEnvelope(nodeId, *node, eventEnvelope(payload), *state);
    }
    // The answer and what arrives after it (held back meanwhile) make the node whole again,
    // unless the held envelopes overflowed while the node was being asked.
    if (!state->snapshotDue) state->stale = false;
    if (snapshotTaken && node->headSeq() < cursor) {
        // The node was reset: its log restarted below what the client had seen. The messages held
        // for its conversations came from the old log and would collide with the new one (same
        // ids, seqs that sort wrongly); they are dropped and the open ones read again.
        for (auto it = node->messageLists().constBegin(); it != node->messageLists().constEnd(); ++it)
            it.value()->assign({});
        state->allTouched = true;
        env_.forgetStoredMessages(nodeId);
        // Its read marks counted seqs of the old log: the node starts again as first seen.
        readPositions_.forgetNode(nodeId);
        readPositions_.baseline(nodeId, node->headSeq());
    }

    for (const auto& [conversationId, message] : node->latest()) rememberIncoming(nodeId, message);
    rememberLoaded(nodeId, *node);

    if (snapshotTaken) {
        co_await backfill(nodeId, node);
        if (!self || !holds(nodeId, node)) co_return covered;
    }

    state->held = replay(nodeId, *node, *state, std::exchange(state->held, {}), covered);
    state->heldBytes = 0;
    for (const auto& envelope : state->held) state->heldBytes += encodedSize(envelope);
    rememberLoaded(nodeId, *node);
    env_.clearError();

    co_await env_.caughtUp(nodeId);
    co_return covered;
}

QCoro::Task<void> NodeSynchronizer::backfill(QString nodeId, std::shared_ptr<NodeData> node) {
    QPointer<NodeSynchronizer> self(this);
    // The conversations and their latest seq as they stand now; folding during the pages does
    // not change which ones are looked at.
    std::vector<std::pair<QString, int64_t>> conversations;
    for (const auto& [conversationId, message] : node->latest())
        conversations.emplace_back(conversationId, message.seq);

    for (const auto& [conversationId, latestSeq] : conversations) {
        const int64_t seen = readPositions_.mark(nodeId + QLatin1Char(':') + conversationId)
                                 .value_or(readPositions_.mark(nodeId).value_or(0));
        if (seen >= latestSeq) continue;
        if (readPositions_.latest(nodeId, conversationId) > seen) continue;

        std::optional<int64_t> before;
        for (int page = 0; page < kMaxBackfillPages; ++page) {
            Json params = Json::object();
            params["conversationId"] = conversationId.toStdString();
            params["limit"] = kBackfillPageSize;
            if (before) params["beforeSeq"] = *before;
            Json answer = co_await env_.call(QStringLiteral("messages.list"), std::move(params), nodeId);
            if (!self || !holds(nodeId, node)) co_return;
            std::vector<ChatMessage> messages;
            for (const auto& entry : json::objects(json::at(answer, "messages")))
                messages.push_back(ChatMessage::fromJson(entry));
            for (const auto& message : messages) rememberIncoming(nodeId, message);
            if (messages.empty()) break;
            int64_t smallest = messages.front().seq;
            for (const auto& message : messages) smallest = std::min(smallest, message.seq);
            if (smallest <= seen || qsizetype(messages.size()) < kBackfillPageSize) break;
            if (readPositions_.latest(nodeId, conversationId) > seen) break;
            // A page that does not reach further back than the previous one would repeat for ever.
            if (before && smallest >= *before) break;
            before = smallest;
        }
    }
}

} // namespace vudozor
