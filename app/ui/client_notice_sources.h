#pragma once

#include "app/ui/connection_status.h"

namespace vudozor {

class VudozorClient;

// The client as the notices read it: its session, relay link, nodes and delivery queue, and its
// foreground notification holder.
class ClientConnectionStatus final : public ConnectionStatus {
    Q_OBJECT
public:
    explicit ClientConnectionStatus(VudozorClient& client, QObject* parent = nullptr);

    bool signedIn() const override;
    bool relayReady() const override;
    std::optional<QString> selectedNodeId() const override;
    bool nodeOnline(const QString& nodeId) const override;
    std::vector<Delivery> deliveries() const override;
    QString tr(const QString& zh, const QString& en) const override;

private:
    VudozorClient& client_;
};

class ClientForegroundNotices final : public ForegroundNotices {
    Q_OBJECT
public:
    explicit ClientForegroundNotices(VudozorClient& client, QObject* parent = nullptr);

    std::optional<Json> current() const override;
    void open(const Json& payload) override;

private:
    VudozorClient& client_;
};

} // namespace vudozor
