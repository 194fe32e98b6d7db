// Relay envelopes and node synchronisation: how each node's NodeData is brought up to date after
// a start, a reconnection or a node coming online, and kept there by the events that follow.
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/vudozor_client.h"

#include <QMetaObject>

#include <algorithm>

namespace vudozor {

namespace {

constexpr int64_t kBackfillPageSize = 50;
// A node that keeps answering full pages that never reach the viewed position is not followed
// further than this.
constexpr int kMaxBackfillPages = 200;
// Envelopes held back during one synchronisation; beyond this the node stays stale and the
// next synchronisation fetches what was dropped.
constexpr size_t kMaxBufferedEnvelopes = 100'000;
constexpr qint64 kMaxBufferedBytes = 64ll * 1024 * 1024;
// An event this far beyond the cursor is not waited for: the node is read whole again instead.
constexpr int64_t kMaxSeqJump = 1'000'000;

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

bool isMessageEvent(const Json& envelope) {
    const Json& payload = json::at(envelope, "payload");
    return json::at(envelope, "type") == "event" && json::at(payload, "kind") == "message.upserted";
}

int64_t seqOf(const Json& envelope) {
    return json::at(json::at(envelope, "payload"), "seq").get<int64_t>();
}

// The highest seq among the held events: the node had sent them before it answered, so its
// answer covers every seq up to there.
int64_t highestEventSeq(const std::vector<Json>& envelopes) {
    int64_t highest = 0;
    for (const auto& envelope : envelopes)
        if (json::at(envelope, "type") == "event") highest = std::max(highest, seqOf(envelope));
    return highest;
}

Json syncParams(int64_t cursor) {
    Json params = Json::object();
    if (cursor > 0) params["seq"] = cursor;
    return params;
}

} // namespace

bool VudozorClient::isIncoming(const ChatMessage& message) {
    if (message.author.type == QLatin1String("user") || message.status == QLatin1String("streaming")) return false;
    static const QString kinds[] = {QStringLiteral("text"), QStringLiteral("approval"), QStringLiteral("question"),
                                    QStringLiteral("system"), QStringLiteral("secret")};
    return std::find(std::begin(kinds), std::end(kinds), message.kind) != std::end(kinds);
}

bool VudozorClient::holds(const QPointer<VudozorClient>& self, const QString& nodeId,
                          const std::shared_ptr<NodeData>& node) {
    return self && !self->disposed_ && self->findNode(nodeId) == node;
}

void VudozorClient::markNodesStale() {
    for (auto& [id, node] : nodes_) node->setStale(true);
}

// ---- envelopes ----

void VudozorClient::receive(const Json& envelope) {
    const Json payload = json::object(json::at(envelope, "payload"));
    const Json& nodeValue = json::at(envelope, "nodeId");
    if (!nodeValue.is_null() && !nodeValue.is_string()) throw TypeError(QStringLiteral("nodeId must be text"));
    const std::optional<QString> nodeId = nodeValue.is_string() ? std::optional<QString>(qs(nodeValue)) : std::nullopt;
    const Json& typeValue = json::at(envelope, "type");
    const QString type = typeValue.is_string() ? qs(typeValue) : QString();

    if (type == QLatin1String("node.status")) {
        if (!nodeId) return;
        auto node = nodeData(*nodeId);
        const bool online = json::isTrue(json::at(payload, "online"));
        node->setOnline(online);
        // Events of an offline node do not reach the client; it catches up when it returns.
        if (!online) node->setStale(true);
        if (std::optional<Json> me = session_->me()) {
            if (me->is_object() && json::at(*me, "nodes").is_array()) {
                for (auto& entry : (*me)["nodes"])
                    if (json::at(entry, "nodeId") == nodeValue && entry.is_object()) entry["online"] = json::at(payload, "online");
                session_->setMe(std::move(me));
            }
        }
        if (online) {
            onlineRuns_->request(QStringLiteral("me"), "account refresh", [this] { return refreshMe(); }, failureHandler());
            // Posted: the catch-up and the drain talk to the transport, which is handing over
            // this very envelope.
            QMetaObject::invokeMethod(
                this,
                [this, id = *nodeId] {
                    if (disposed_) return;
                    if (selectedNodeId_ == id)
                        onlineRuns_->request(QStringLiteral("sync:") + id, "node synchronisation",
                                             [this, id] { return synchronize(id); }, failureHandler());
                    onlineRuns_->request(QStringLiteral("drain:") + id, "delivery drain",
                                         [this] { return deliveries().drain(); }, failureHandler());
                },
                Qt::QueuedConnection);
            restored_->raise();
        }
        notify();
    } else if (type == QLatin1String("event") || type == QLatin1String("live")) {
        if (!nodeId) return;
        receiveNodeEnvelope(type, envelope, payload, *nodeId);
    } else if (type == QLatin1String("notify")) {
        if (nodeId) {
            Json item = payload;
            item["nodeId"] = nodeId->toStdString();
            Q_EMIT relayNotification(item);
        }
        notify();
    } else if (type == QLatin1String("error")) {
        errorText_ = json::text(json::at(payload, "message"));
        notify();
    } else {
        notify();
    }
}

void VudozorClient::receiveNodeEnvelope(const QString& type, const Json& envelope, const Json& payload,
                                        const QString& nodeId) {
    const bool event = type == QLatin1String("event");
    // Checked on arrival, so that a malformed event is reported now and never waits in a buffer.
    const int64_t seq = event ? json::requireInt64(payload, "seq") : 0;
    auto node = nodeData(nodeId);
    auto& buffer = node->bufferedEnvelopes();
    if (node->syncing() || !buffer.empty()) {
        qint64& bytes = bufferedBytes_[nodeId];
        if (buffer.empty()) bytes = 0;
        const qint64 size = qint64(json::dump(envelope).size());
        if (buffer.size() < kMaxBufferedEnvelopes && bytes + size <= kMaxBufferedBytes) {
            buffer.push_back(envelope);
            bytes += size;
        } else {
            // Dropped, all of it: the node is read whole again once the running catch-up ends.
            buffer.clear();
            bytes = 0;
            node->setStale(true);
            snapshotDue_.insert(nodeId);
            if (!node->syncing()) requestCatchUp(nodeId, true);
        }
    } else if (event && !node->stale() && seq > node->headSeq() + kMaxSeqJump) {
        // Not held: folding it would move the cursor past every real event to come.
        requestCatchUp(nodeId, true);
    } else if (event && !node->stale() && seq > node->headSeq() + 1) {
        // Events between are missing: this one waits for them, and so does everything after it.
        buffer.push_back(envelope);
        requestCatchUp(nodeId, false);
    } else if (!event || !node->stale()) {
        const bool newMessage = event && json::at(payload, "kind") == "message.upserted" && seq > node->headSeq();
        node->update(envelope);
        if (newMessage) rememberIncoming(nodeId, ChatMessage::fromJson(json::object(json::at(payload, "data"))));
    }
    // A stale node's event is dropped here: the catch-up asks the node for it again.

    const QString conversationId = conversationOf(payload);
    if (!conversationId.isEmpty() && node->messages(conversationId)) {
        saveContent(nodeId, conversationId);
    } else {
        saveContent(nodeId);
    }
}

void VudozorClient::foldEnvelope(const QString& nodeId, NodeData& node, const Json& envelope) {
    const bool newMessage =
        isMessageEvent(envelope) && json::requireInt64(json::at(envelope, "payload"), "seq") > node.headSeq();
    node.fold(envelope);
    if (newMessage)
        rememberIncoming(nodeId, ChatMessage::fromJson(json::object(json::at(json::at(envelope, "payload"), "data"))));
}

void VudozorClient::requestCatchUp(const QString& nodeId, bool snapshot) {
    // Posted: the catch-up talks to the transport, which is handing over an envelope.
    QMetaObject::invokeMethod(
        this,
        [this, nodeId, snapshot] {
            if (disposed_) return;
            detach(this, "node synchronisation", [&] { return synchronize(nodeId, snapshot); }, failureHandler());
        },
        Qt::QueuedConnection);
}

std::vector<Json> VudozorClient::replay(const QString& nodeId, NodeData& node, std::vector<Json> envelopes,
                                        int64_t covered) {
    std::vector<Json> events;
    std::vector<Json> live;
    for (auto& envelope : envelopes) (json::at(envelope, "type") == "event" ? events : live).push_back(std::move(envelope));
    // Events in sequence order on top of the snapshot; live state only after all of them, so that
    // it is never overwritten by older state.
    std::stable_sort(events.begin(), events.end(), [](const Json& a, const Json& b) {
        return json::at(json::at(a, "payload"), "seq").get<int64_t>() <
               json::at(json::at(b, "payload"), "seq").get<int64_t>();
    });
    std::vector<Json> held;
    if (!node.stale()) {
        for (size_t i = 0; i < events.size(); ++i) {
            const Json& envelope = events[i];
            const int64_t seq = seqOf(envelope);
            if (seq > node.headSeq() + kMaxSeqJump) continue;
            if (seq > covered && seq > node.headSeq() + 1) {
                held.assign(std::make_move_iterator(events.begin() + qsizetype(i)), std::make_move_iterator(events.end()));
                break;
            }
            try {
                foldEnvelope(nodeId, node, envelope);
            } catch (const std::exception&) {
                // A malformed payload changes nothing but its own cursor; the rest still folds.
            }
        }
    }
    for (const auto& envelope : live) {
        try {
            foldEnvelope(nodeId, node, envelope);
        } catch (const std::exception&) {
        }
    }
    return held;
}

void VudozorClient::rememberIncoming(const QString& nodeId, const ChatMessage& message) {
    if (isIncoming(message)) readPositions_->received(nodeId, message.conversationId, message.seq);
}

void VudozorClient::rememberLoaded(const QString& nodeId, const NodeData& node) {
    for (auto it = node.messageLists().constBegin(); it != node.messageLists().constEnd(); ++it) {
        const std::shared_ptr<MessageList> list = it.value();
        for (const auto& message : list->items()) rememberIncoming(nodeId, message);
    }
}

int64_t VudozorClient::incomingSequence(const QString& conversationId) {
    if (!selectedNodeId_) throw StateError(QStringLiteral("No node is selected"));
    const QString nodeId = *selectedNodeId_;
    int64_t best = readPositions_->latest(nodeId, conversationId);
    auto node = nodeData(nodeId);
    if (const ChatMessage* latest = node->latest().find(conversationId); latest && isIncoming(*latest))
        best = std::max(best, latest->seq);
    if (auto list = node->messages(conversationId))
        for (const auto& message : list->items())
            if (isIncoming(message)) best = std::max(best, message.seq);
    return best;
}

// ---- synchronisation ----

QCoro::Task<void> VudozorClient::synchronize(QString nodeId, bool snapshot) {
    auto node = nodeData(nodeId);
    // The running synchronisation takes care of whatever arrives meanwhile.
    if (node->syncing()) co_return;
    node->setSyncing(true);
    // Until the node's answer is applied it counts as stale: a catch-up that fails before then
    // drops the events held back meanwhile rather than fold them over what it failed to fetch.
    node->setStale(true);
    QPointer<VudozorClient> self(this);
    int64_t covered = 0;
    try {
        co_await catchUp(nodeId, node, snapshot, covered);
    } catch (...) {
        if (self && !disposed_ && !isTransientConnectionError(std::current_exception()))
            errorText_ = vudozor::errorText(std::current_exception());
    }
    if (!self) co_return;
    std::vector<Json> taken = std::exchange(node->bufferedEnvelopes(), {});
    node->setSyncing(false);
    if (!holds(self, nodeId, node)) co_return;
    // After a failed catch-up the node is still stale: its held-back events are dropped (the next
    // synchronisation asks for them again) and only live items fold.
    std::vector<Json> held = replay(nodeId, *node, std::move(taken), covered);
    node->notifySnapshot();
    saveContent(nodeId);
    for (auto it = node->messageLists().constBegin(); it != node->messageLists().constEnd(); ++it)
        saveContent(nodeId, it.key());
    if (snapshotDue_.contains(nodeId) && !node->syncing()) {
        requestCatchUp(nodeId, true);
    } else if (!held.empty()) {
        // A gap that opened after the answer: one more catch-up, with what followed it held.
        node->bufferedEnvelopes() = std::move(held);
        requestCatchUp(nodeId, false);
    }
}

QCoro::Task<void> VudozorClient::catchUp(QString nodeId, std::shared_ptr<NodeData> node, bool snapshot,
                                          int64_t& covered) {
    QPointer<VudozorClient> self(this);
    const int64_t cursor = node->headSeq();
    if (snapshotDue_.remove(nodeId)) snapshot = true;
    const bool fresh = cursor == 0 || snapshot;
    // Made before co_await: some compilers destroy a conditional temporary in it twice.
    const QString method = fresh ? QStringLiteral("sync.snapshot") : QStringLiteral("sync.since");
    Json params = fresh ? Json::object() : syncParams(cursor);
    Json answer = co_await connection_->rpc(method, std::move(params), nodeId);
    if (!holds(self, nodeId, node)) co_return;
    covered = highestEventSeq(node->bufferedEnvelopes());

    bool snapshotTaken = false;
    if (fresh) {
        node->snapshot(answer);
        // Set only when the node has none, so that a first sight of a node does not mark its
        // whole history unread.
        readPositions_->baseline(nodeId, node->headSeq());
        snapshotTaken = true;
    } else if (json::isTrue(json::at(answer, "resyncRequired"))) {
        Json snapshot = co_await connection_->rpc(QStringLiteral("sync.snapshot"), Json::object(), nodeId);
        if (!holds(self, nodeId, node)) co_return;
        node->snapshot(snapshot);
        snapshotTaken = true;
    } else {
        for (const auto& payload : json::objects(json::at(answer, "events"))) foldEnvelope(nodeId, *node, eventEnvelope(payload));
    }
    // The answer and what arrives after it (held back meanwhile) make the node whole again,
    // unless the buffer overflowed while the node was being asked.
    if (!snapshotDue_.contains(nodeId)) node->setStale(false);

    for (const auto& [conversationId, message] : node->latest()) rememberIncoming(nodeId, message);
    rememberLoaded(nodeId, *node);

    if (snapshotTaken) {
        co_await backfill(nodeId, node);
        if (!holds(self, nodeId, node)) co_return;
    }

    node->bufferedEnvelopes() = replay(nodeId, *node, std::exchange(node->bufferedEnvelopes(), {}), covered);
    rememberLoaded(nodeId, *node);
    errorText_.clear();

    if (selectedNodeId_ == nodeId && activeConversationId_) {
        co_await loadMessages(*activeConversationId_, std::nullopt, std::nullopt, nodeId);
    }
}

QCoro::Task<void> VudozorClient::backfill(QString nodeId, std::shared_ptr<NodeData> node) {
    QPointer<VudozorClient> self(this);
    // The conversations and their latest seq as they stand now; folding during the pages does
    // not change which ones are looked at.
    std::vector<std::pair<QString, int64_t>> conversations;
    for (const auto& [conversationId, message] : node->latest()) conversations.emplace_back(conversationId, message.seq);

    for (const auto& [conversationId, latestSeq] : conversations) {
        const int64_t seen = readPositions_->mark(nodeId + QLatin1Char(':') + conversationId)
                                 .value_or(readPositions_->mark(nodeId).value_or(0));
        if (seen >= latestSeq) continue;
        if (readPositions_->latest(nodeId, conversationId) > seen) continue;

        std::optional<int64_t> before;
        for (int page = 0; page < kMaxBackfillPages; ++page) {
            Json params = Json::object();
            params["conversationId"] = conversationId.toStdString();
            params["limit"] = kBackfillPageSize;
            if (before) params["beforeSeq"] = *before;
            Json answer = co_await connection_->rpc(QStringLiteral("messages.list"), std::move(params), nodeId);
            if (!holds(self, nodeId, node)) co_return;
            std::vector<ChatMessage> messages;
            for (const auto& entry : json::objects(json::at(answer, "messages"))) messages.push_back(ChatMessage::fromJson(entry));
            for (const auto& message : messages) rememberIncoming(nodeId, message);
            if (messages.empty()) break;
            int64_t smallest = messages.front().seq;
            for (const auto& message : messages) smallest = std::min(smallest, message.seq);
            if (smallest <= seen || qsizetype(messages.size()) < kBackfillPageSize) break;
            if (readPositions_->latest(nodeId, conversationId) > seen) break;
            // A page that does not reach further back than the previous one would repeat for ever.
            if (before && smallest >= *before) break;
            before = smallest;
        }
    }
}

} // namespace vudozor
