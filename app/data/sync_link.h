#pragma once

#include "app/data/node_synchronizer.h"

#include <QObject>

#include <exception>

namespace vudozor {

class AccountSession;
class ContentFolder;
class ContentStore;
class ErrorSink;
class MessageHistory;
class NodeRegistry;
class RelayTransport;

// What node synchronisation reaches: the account's list of computers, the registry of their data,
// the relay, the content store and folder, message history for the open conversation, and the
// error line. What only the account lifecycle can do (asking for the account again, judging a
// failure) is told by signal to whoever listens.
class SyncLink final : public QObject, public SynchronizationEnvironment {
    Q_OBJECT
public:
    struct Parts {
        Clock& clock;
        AccountSession& session;
        RelayTransport& relay;
        NodeRegistry& nodes;
        ContentFolder& folder;
        ContentStore& store;
        MessageHistory& history;
        ErrorSink& errors;
    };
    explicit SyncLink(Parts parts, QObject* parent = nullptr) : QObject(parent), parts_(parts) {}

    Clock& clock() const override { return parts_.clock; }
    bool active() const override;
    bool listed(const QString& nodeId) const override;
    QStringList listedNodes() const override;
    std::shared_ptr<NodeData> findNode(const QString& nodeId) const override;
    std::shared_ptr<NodeData> nodeData(const QString& nodeId) override;
    QCoro::Task<Json> call(QString method, Json params, QString nodeId) override;
    void saveContent(const QString& nodeId, std::optional<QString> conversationId) override;
    QCoro::Task<void> caughtUp(QString nodeId) override;
    void forgetStoredMessages(const QString& nodeId) override;
    void refreshAccount() override { Q_EMIT accountWanted(); }
    void reportFailure(std::exception_ptr error) override { Q_EMIT failed(error); }
    void clearError() override;

Q_SIGNALS:
    // A node the account does not list spoke on the relay: the account should be asked again.
    void accountWanted();
    // Synchronisation failed; passing connection failures included (the listener sorts them).
    void failed(std::exception_ptr error);

private:
    Parts parts_;
};

} // namespace vudozor
