// Message history and flows, and the follow-up of long operations: the client's entry points,
// answered by its parts. Each is a coroutine of its own, so that a call naming no node fails
// in the task it returns, like any other failure of the call.
#include "app/data/vudozor_client.h"

namespace vudozor {

QCoro::Task<void> VudozorClient::loadMessages(QString conversationId, std::optional<QString> around,
                                              std::optional<int64_t> before, QString nodeId) {
    requireNode(nodeId);
    co_await history_->loadMessages(std::move(conversationId), std::move(around), before, std::move(nodeId));
}

QCoro::Task<void> VudozorClient::loadFlow(QString conversationId, QString nodeId) {
    requireNode(nodeId);
    co_await history_->loadFlow(std::move(conversationId), std::move(nodeId));
}

QCoro::Task<Json> VudozorClient::awaitOperation(Json params, QString nodeId) {
    requireNode(nodeId);
    co_return co_await operations_->await(std::move(params), std::move(nodeId));
}

} // namespace vudozor
