// Message history and flows, and the follow-up of long operations: the client's entry points,
// answered by its parts.
#include "app/data/vudozor_client.h"

namespace vudozor {

QCoro::Task<void> VudozorClient::loadMessages(QString conversationId, std::optional<QString> around,
                                              std::optional<int64_t> before, std::optional<QString> target) {
    return history_->loadMessages(std::move(conversationId), std::move(around), before, std::move(target));
}

QCoro::Task<void> VudozorClient::loadFlow(QString conversationId) {
    return history_->loadFlow(std::move(conversationId));
}

QCoro::Task<Json> VudozorClient::awaitOperation(Json params, std::optional<QString> nodeId) {
    return operations_->await(std::move(params), std::move(nodeId));
}

} // namespace vudozor
