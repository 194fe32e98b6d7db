// Remote calls, cached reads and long operations: the one entry point through which pages talk
// to a node, the read views that keep read-only answers for offline use, deferred writes and
// the polling of long operations.
#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/vudozor_client.h"

#include <QSet>

namespace vudozor {

bool VudozorClient::isDeferrable(const QString& method) {
    static const QSet<QString> methods = {
        QStringLiteral("hermes.settings.set"),  QStringLiteral("hermes.shared.set"),
        QStringLiteral("models.reasoning.set"), QStringLiteral("models.assign"),
        QStringLiteral("bots.update"),          QStringLiteral("groups.update"),
        QStringLiteral("approvals.respond"),    QStringLiteral("routines.approvalRespond"),
        QStringLiteral("questions.respond"),    QStringLiteral("runs.stop"),
    };
    return methods.contains(method);
}

QCoro::Task<Json> VudozorClient::rpc(QString method, Json params, QString nodeId) {
    requireNode(nodeId);
    if (CachedReads::isCachedRead(method)) co_return co_await readView(std::move(method), std::move(params), nodeId);
    co_return co_await connection_->rpc(std::move(method), std::move(params), std::move(nodeId));
}

QCoro::Task<Json> VudozorClient::readView(QString method, Json params, QString nodeId) {
    requireNode(nodeId);
    co_return co_await reads_->read(std::move(method), std::move(params), std::move(nodeId));
}

QCoro::Task<Json> VudozorClient::continueAction(QString method, Json params, QString nodeId) {
    if (!isDeferrable(method)) throw ArgumentError(QStringLiteral("This action cannot be deferred"));
    // Nothing runs that could be stopped.
    if (method == QLatin1String("runs.stop") && json::at(params, "runId").is_null()) co_return Json::object();
    requireNode(nodeId);
    co_return co_await queueAction(std::move(method), std::move(params), std::move(nodeId));
}

void VudozorClient::requireNode(const QString& nodeId) const {
    if (nodeId.isEmpty()) throw RelayError(ClientCode::noComputer, describer());
}

QCoro::Task<Json> VudozorClient::statistics(Json query) {
    return reads_->statistics(std::move(query));
}

} // namespace vudozor
