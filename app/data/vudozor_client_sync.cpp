// Relay envelopes: node events and live items go to the synchronizer; node status, notifications
// and relay errors are the client's own.
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/vudozor_client.h"

#include <QMetaObject>

#include <algorithm>

namespace vudozor {

// ---- envelopes ----

void VudozorClient::receive(const Json& envelope) {
    const Json payload = json::object(json::at(envelope, "payload"));
    const Json& nodeValue = json::at(envelope, "nodeId");
    if (!nodeValue.is_null() && !nodeValue.is_string()) throw TypeError(QStringLiteral("nodeId must be text"));
    const std::optional<QString> nodeId = nodeValue.is_string() ? std::optional<QString>(qs(nodeValue)) : std::nullopt;
    const Json& typeValue = json::at(envelope, "type");
    const QString type = typeValue.is_string() ? qs(typeValue) : QString();

    if (type == QLatin1String("node.status")) {
        if (nodeId) receiveStatus(*nodeId, payload);
    } else if (type == QLatin1String("event") || type == QLatin1String("live")) {
        if (nodeId) synchronizer_->receive(type, envelope, payload, *nodeId);
    } else if (type == QLatin1String("notify")) {
        if (nodeId) {
            Json item = payload;
            item["nodeId"] = nodeId->toStdString();
            Q_EMIT relayNotification(item);
        }
        notify();
    } else if (type == QLatin1String("error")) {
        errors_.set(json::text(json::at(payload, "message")));
        notify();
    } else {
        notify();
    }
}

void VudozorClient::receiveStatus(const QString& nodeId, const Json& payload) {
    // A node the account does not list gets nothing of its own here; the account is asked again.
    if (!synchronizer_->admit(nodeId)) return;
    auto node = nodes_.nodeData(nodeId);
    const Json online = json::at(payload, "online");
    node->setOnline(json::isTrue(online));
    // Events of an offline node do not reach the client; it catches up when it returns.
    if (!node->online()) synchronizer_->markStale(nodeId);
    if (std::optional<Json> me = session_->me()) {
        if (me->is_object() && json::at(*me, "nodes").is_array()) {
            const std::string id = nodeId.toStdString();
            for (auto& entry : (*me)["nodes"])
                if (entry.is_object() && json::at(entry, "nodeId") == id) entry["online"] = online;
            session_->setMe(std::move(me));
        }
    }
    if (node->online()) {
        onlineRuns_->request(
            QStringLiteral("me"), "account refresh", [this] { return refreshMe(); }, failureHandler());
        // Posted: the catch-up and the drain talk to the transport, which is handing over this
        // very envelope.
        QMetaObject::invokeMethod(
            this,
            [this, nodeId] {
                if (disposed_) return;
                // Any computer that may have missed events while it was away is caught up, not
                // only the selected one: its live events wait for that.
                if (nodes_.selectedNodeId() == nodeId || synchronizer_->stale(nodeId))
                    onlineRuns_->request(
                        QStringLiteral("sync:") + nodeId, "node synchronisation",
                        [this, nodeId] { return synchronizer_->synchronize(nodeId); }, failureHandler());
                onlineRuns_->request(
                    QStringLiteral("drain:") + nodeId, "delivery drain", [this] { return deliveries().drain(); },
                    failureHandler());
            },
            Qt::QueuedConnection);
        restored_->raise();
    }
    notify();
}

// ---- synchronisation ----

int64_t VudozorClient::incomingSequence(const QString& conversationId) {
    if (!nodes_.selectedNodeId()) throw StateError(QStringLiteral("No node is selected"));
    const QString nodeId = *nodes_.selectedNodeId();
    int64_t best = readPositions_->latest(nodeId, conversationId);
    auto node = nodes_.nodeData(nodeId);
    if (const ChatMessage* latest = node->latest().find(conversationId);
        latest && NodeSynchronizer::isIncoming(*latest))
        best = std::max(best, latest->seq);
    if (auto list = node->messages(conversationId))
        for (const auto& message : list->items())
            if (NodeSynchronizer::isIncoming(message)) best = std::max(best, message.seq);
    return best;
}

} // namespace vudozor
