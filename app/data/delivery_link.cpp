/*
 * Connects the delivery queue to the client's services by passing each request on to the part that
 * handles it. It keeps no state beyond references to those parts, so they must outlive it. The
 * calls that give a task are plain functions, not coroutines: they hand back the part's own task
 * for the caller to await.
 */
#include "app/data/delivery_link.h"

#include "app/data/account_session.h"
#include "app/data/content_folder.h"
#include "app/data/error_sink.h"
#include "app/data/message_history.h"
#include "app/data/node_registry.h"
#include "app/data/operation_waiter.h"
#include "app/data/relay_transport.h"

namespace vudozor {

// Asked anew each time, since DeliveryQueue::restore() compares two answers to notice that the
// folder changed during its read.
std::shared_ptr<LocalContent> DeliveryLink::contentHandle() const {
    return parts_.folder.handle();
}

bool DeliveryLink::relayReady() const {
    return parts_.relay.ready();
}

std::optional<QString> DeliveryLink::sessionToken() const {
    return parts_.session.token();
}

std::shared_ptr<NodeData> DeliveryLink::findNode(const QString& nodeId) const {
    return parts_.nodes.findNode(nodeId);
}

QCoro::Task<Json> DeliveryLink::call(QString method, Json params, QString nodeId) {
    return parts_.relay.rpc(std::move(method), std::move(params), std::move(nodeId));
}

QCoro::Task<Json> DeliveryLink::awaitOperation(Json params, QString nodeId) {
    return parts_.operations.await(std::move(params), std::move(nodeId));
}

QCoro::Task<int> DeliveryLink::putBytes(QString path, std::vector<std::pair<QString, QString>> query, QByteArray body,
                                        std::optional<QString> token, int64_t timeoutMs) {
    return parts_.session.putBytes(std::move(path), std::move(query), std::move(body), std::move(token), timeoutMs);
}

QCoro::Task<void> DeliveryLink::reloadConversation(QString conversationId, QString nodeId) {
    return parts_.history.loadMessages(std::move(conversationId), std::nullopt, std::nullopt, std::move(nodeId));
}

// The `describe` callable may be empty; the text then comes from clientCodeName().
QString DeliveryLink::describe(ClientCode code, int status) const {
    return parts_.describe ? parts_.describe(code, status) : clientCodeName(code, status);
}

void DeliveryLink::reportError(QString text) {
    parts_.errors.set(std::move(text));
}

} // namespace vudozor
