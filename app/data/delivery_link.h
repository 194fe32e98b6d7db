#pragma once

#include "app/data/delivery_queue.h"

namespace vudozor {

class AccountSession;
class ContentFolder;
class ErrorSink;
class MessageHistory;
class NodeRegistry;
class OperationWaiter;
class RelayTransport;

// What the delivery queue reaches: the relay for its calls, the session for its token and
// uploads, the paired computers, the content folder its items are kept in, operation follow-up,
// conversation reloads and the error line.
class DeliveryLink final : public DeliveryEnvironment {
public:
    struct Parts {
        Clock& clock;
        AccountSession& session;
        RelayTransport& relay;
        NodeRegistry& nodes;
        ContentFolder& folder;
        OperationWaiter& operations;
        MessageHistory& history;
        ErrorSink& errors;
        DescribeCode describe;
    };
    explicit DeliveryLink(Parts parts) : parts_(std::move(parts)) {}

    Clock& clock() const override { return parts_.clock; }
    std::shared_ptr<LocalContent> contentHandle() const override;
    bool relayReady() const override;
    std::optional<QString> sessionToken() const override;
    std::shared_ptr<NodeData> findNode(const QString& nodeId) const override;
    QCoro::Task<Json> call(QString method, Json params, QString nodeId) override;
    QCoro::Task<Json> awaitOperation(Json params, QString nodeId) override;
    QCoro::Task<int> putBytes(QString path, std::vector<std::pair<QString, QString>> query, QByteArray body,
                              std::optional<QString> token, int64_t timeoutMs) override;
    QCoro::Task<void> reloadConversation(QString conversationId, QString nodeId) override;
    QString describe(ClientCode code, int status) const override;
    void reportError(QString text) override;

private:
    Parts parts_;
};

} // namespace vudozor
