/*
 * Passes the requests of node synchronisation on to the session, registry, relay, store, history
 * and error line, and keeps no data of its own. The parts are held by reference, so they must
 * outlive the link.
 */
#include "app/data/sync_link.h"

#include "app/data/account_session.h"
#include "app/data/content_folder.h"
#include "app/data/content_store.h"
#include "app/data/detach.h"
#include "app/data/error_sink.h"
#include "app/data/local_content.h"
#include "app/data/message_history.h"
#include "app/data/node_registry.h"
#include "app/data/relay_transport.h"

namespace vudozor {

namespace {

// A task with nothing to do, for caughtUp, which is not a coroutine itself and must still return
// one.
QCoro::Task<void> noWork() {
    co_return;
}

} // namespace

bool SyncLink::active() const {
    return !parts_.session.disposed();
}

// Before there is an account record, no node counts as listed.
bool SyncLink::listed(const QString& nodeId) const {
    const std::optional<AccountRecord>& account = parts_.session.account();
    return account && account->lists(nodeId);
}

QStringList SyncLink::listedNodes() const {
    QStringList ids;
    if (const std::optional<AccountRecord>& account = parts_.session.account())
        for (const AccountNode& node : account->nodes()) ids << node.nodeId;
    return ids;
}

std::shared_ptr<NodeData> SyncLink::findNode(const QString& nodeId) const {
    return parts_.nodes.findNode(nodeId);
}

std::shared_ptr<NodeData> SyncLink::nodeData(const QString& nodeId) {
    return parts_.nodes.nodeData(nodeId);
}

QCoro::Task<Json> SyncLink::call(QString method, Json params, QString nodeId) {
    return parts_.relay.rpc(std::move(method), std::move(params), std::move(nodeId));
}

void SyncLink::saveContent(const QString& nodeId, std::optional<QString> conversationId) {
    parts_.store.save(nodeId, std::move(conversationId));
}

// Loads messages only if the node is the selected one and a conversation is open. nodeId is moved
// last, after the comparison has read it.
QCoro::Task<void> SyncLink::caughtUp(QString nodeId) {
    const std::optional<QString>& conversationId = parts_.nodes.activeConversationId();
    if (parts_.nodes.selectedNodeId() != nodeId || !conversationId) return noWork();
    return parts_.history.loadMessages(*conversationId, std::nullopt, std::nullopt, std::move(nodeId));
}

// Without a folder handle this does nothing. An error from the removal comes out through the
// failed signal, not to the caller.
void SyncLink::forgetStoredMessages(const QString& nodeId) {
    if (const std::shared_ptr<LocalContent> content = parts_.folder.handle())
        detach(
            this, "forgetting stored messages", [&] { return content->removeMessages(nodeId); },
            [this](std::exception_ptr error) { Q_EMIT failed(error); });
}

void SyncLink::clearError() {
    parts_.errors.clear();
}

} // namespace vudozor
