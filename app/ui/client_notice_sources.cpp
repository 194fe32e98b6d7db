/*
 * Adapts the client to the two narrow interfaces that the notices work with. Both adapters keep no
 * copy of the client's data: each query reads it afresh, and the signals only say that something
 * changed, so listeners have to ask again. They hold the client by reference, so it must outlive
 * them.
 */
#include "app/ui/client_notice_sources.h"

#include "app/data/vudozor_client.h"

namespace vudozor {

ClientConnectionStatus::ClientConnectionStatus(VudozorClient& client, QObject* parent)
    : ConnectionStatus(parent), client_(client) {
    // Several sources end in one signal without arguments. A new query that depends on other
    // client state needs its signal connected here too, or listeners keep showing the old answer.
    for (ValueCounter* counter : {&client_.accountChanged(), &client_.onlineChanged(),
                                  &client_.computersOnlineChanged(), &client_.languageChanged()})
        connect(counter, &ValueCounter::changed, this, &ConnectionStatus::changed);
    connect(&client_.nodeRegistry(), &NodeRegistry::selectionChanged, this, &ConnectionStatus::changed);
    connect(&client_.connection(), &RelayTransport::changed, this, &ConnectionStatus::changed);
    connect(&client_.deliveries(), &DeliveryQueue::changed, this, &ConnectionStatus::changed);
}

bool ClientConnectionStatus::signedIn() const {
    // Having a token is enough; whether the server still accepts it is not checked here.
    return client_.session().token().has_value();
}

bool ClientConnectionStatus::relayReady() const {
    return client_.connection().ready();
}

std::optional<QString> ClientConnectionStatus::selectedNodeId() const {
    return client_.nodeRegistry().selectedNodeId();
}

bool ClientConnectionStatus::nodeOnline(const QString& nodeId) const {
    const auto node = client_.nodeRegistry().findNode(nodeId);
    // A node that the registry does not know counts as offline.
    return node && node->online();
}

// Builds a new list in the queue's order. Items that are neither queued nor sending stay in it as
// `other`, so callers have to filter by state.
std::vector<ConnectionStatus::Delivery> ClientConnectionStatus::deliveries() const {
    std::vector<Delivery> out;
    for (const DeliveryQueue::Item& item : client_.deliveries().items()) {
        const Json& state = json::at(*item, "state");
        out.push_back({state == "queued"    ? DeliveryState::queued
                       : state == "sending" ? DeliveryState::sending
                                            : DeliveryState::other,
                       json::text(json::at(*item, "nodeId")), json::isTrue(json::at(*item, "action"))});
    }
    return out;
}

QString ClientConnectionStatus::tr(const QString& zh, const QString& en) const {
    return client_.tr(zh, en);
}

ClientForegroundNotices::ClientForegroundNotices(VudozorClient& client, QObject* parent)
    : ForegroundNotices(parent), client_(client) {
    connect(&client_, &VudozorClient::foregroundNoticeChanged, this, &ForegroundNotices::changed);
}

std::optional<Json> ClientForegroundNotices::current() const {
    return client_.foregroundNotice();
}

void ClientForegroundNotices::open(const Json& payload) {
    client_.openNotification(payload);
}

} // namespace vudozor
