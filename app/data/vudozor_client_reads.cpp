// Remote calls, cached reads and long operations: the one entry point through which pages talk
// to a node, the read views that keep read-only answers for offline use, deferred writes and
// the polling of long operations.
#include "app/data/errors.h"
#include "app/data/local_content.h"
#include "app/data/vudozor_client.h"

#include <QSet>

namespace vudozor {

namespace {

constexpr int64_t kOperationRetryMs = 1'000;

RelayError sessionEnded() {
    return RelayError(QStringLiteral("Session ended"), QStringLiteral("unauthorized"), 0);
}

} // namespace

bool VudozorClient::isCachedRead(const QString& method) {
    static const QSet<QString> methods = {
        QStringLiteral("routines.list"),        QStringLiteral("routines.get"),
        QStringLiteral("routines.executions"),  QStringLiteral("routines.execution"),
        QStringLiteral("sessions.list"),        QStringLiteral("sessions.history"),
        QStringLiteral("commands.list"),        QStringLiteral("files.get"),
        QStringLiteral("files.list"),           QStringLiteral("models.describe"),
        QStringLiteral("models.reasoning.get"), QStringLiteral("providers.list"),
        QStringLiteral("models.options"),       QStringLiteral("models.info"),
        QStringLiteral("bots.permissions.get"), QStringLiteral("hermes.settings.get"),
        QStringLiteral("hermes.shared.get"),    QStringLiteral("extensions.list"),
        QStringLiteral("extensions.content"),   QStringLiteral("memory.get"),
        QStringLiteral("memory.user.get"),      QStringLiteral("learning.list"),
        QStringLiteral("learning.get"),         QStringLiteral("operations.get"),
        QStringLiteral("operations.list"),      QStringLiteral("flow.get"),
    };
    return methods.contains(method);
}

bool VudozorClient::isDeferrable(const QString& method) {
    static const QSet<QString> methods = {
        QStringLiteral("hermes.settings.set"), QStringLiteral("hermes.shared.set"),
        QStringLiteral("models.reasoning.set"), QStringLiteral("models.assign"),
        QStringLiteral("bots.update"),          QStringLiteral("groups.update"),
        QStringLiteral("approvals.respond"),    QStringLiteral("routines.approvalRespond"),
        QStringLiteral("questions.respond"),    QStringLiteral("runs.stop"),
    };
    return methods.contains(method);
}

QString VudozorClient::viewKey(const QString& method, const Json& params, const std::optional<QString>& nodeId) {
    Json key = Json::array();
    key.push_back(nodeId ? Json(nodeId->toStdString()) : Json());
    key.push_back(method.toStdString());
    key.push_back(params);
    return QString::fromStdString(json::dump(key));
}

QCoro::Task<Json> VudozorClient::rpc(QString method, Json params, std::optional<QString> nodeId) {
    const std::optional<QString> node = nodeId ? nodeId : selectedNodeId_;
    if (isCachedRead(method)) co_return co_await readView(std::move(method), std::move(params), node);
    co_return co_await connection_->rpc(std::move(method), std::move(params), node);
}

QCoro::Task<Json> VudozorClient::readView(QString method, Json params, std::optional<QString> nodeId) {
    QPointer<VudozorClient> self(this);
    const std::optional<QString> token = session_->token();
    const QString key = viewKey(method, params, nodeId);
    std::optional<Json> held;
    if (const Json* found = views_.find(key)) held = *found;

    auto node = nodeId ? findNode(*nodeId) : nullptr;
    const bool reachable = connection_->ready() && node && node->online();
    if (!reachable && held) co_return *held;

    std::exception_ptr failure;
    try {
        Json answer = co_await connection_->rpc(std::move(method), std::move(params), nodeId);
        if (!current(self, token)) throw sessionEnded();
        views_.insertOrAssign(key, answer);
        scheduleViews();
        co_return answer;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only a connection failure falls back to the held answer; a refusal is the node's word.
    if (held && isTransientConnectionError(failure)) co_return *held;
    std::rethrow_exception(failure);
}

QCoro::Task<Json> VudozorClient::awaitOperation(Json params, std::optional<QString> nodeId) {
    QPointer<VudozorClient> self(this);
    const std::optional<QString> node = nodeId ? nodeId : selectedNodeId_;
    const std::optional<QString> token = session_->token();
    Clock& clock = clock_;
    while (token && current(self, token)) {
        try {
            co_return co_await connection_->rpc(QStringLiteral("operations.get"), params, node);
        } catch (...) {
            if (!isTransientConnectionError(std::current_exception())) throw;
        }
        co_await clock.sleep(kOperationRetryMs);
    }
    throw sessionEnded();
}

QCoro::Task<Json> VudozorClient::continueAction(QString method, Json params, std::optional<QString> nodeId) {
    if (!isDeferrable(method)) throw ArgumentError(QStringLiteral("This action cannot be deferred"));
    // Nothing runs that could be stopped.
    if (method == QLatin1String("runs.stop") && json::at(params, "runId").is_null()) co_return Json::object();
    const std::optional<QString> node = nodeId ? nodeId : selectedNodeId_;
    if (!node) throw StateError(QStringLiteral("No node is selected"));
    co_return co_await queueAction(std::move(method), std::move(params), *node);
}

QCoro::Task<Json> VudozorClient::statistics(Json query) {
    QPointer<VudozorClient> self(this);
    const std::optional<QString> token = session_->token();
    const QString key = viewKey(QStringLiteral("usage.query"), query, std::nullopt);
    std::optional<Json> held;
    if (const Json* found = views_.find(key)) held = *found;
    if (!connection_->ready() && held) co_return *held;

    Json answer;
    std::exception_ptr failure;
    try {
        answer = co_await session_->request(QStringLiteral("/usage/query"), QStringLiteral("POST"), std::move(query));
        if (!current(self, token)) throw sessionEnded();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (held && isTransientConnectionError(failure)) co_return *held;
        std::rethrow_exception(failure);
    }

    views_.insertOrAssign(key, answer);
    if (content_) {
        const std::shared_ptr<LocalContent> content = content_;
        try {
            co_await content->write(QStringLiteral("views"), viewsDocument());
        } catch (...) {
            // The answer stands; only keeping it for later failed.
            if (self && !disposed_) errorText_ = vudozor::errorText(std::current_exception());
        }
    }
    co_return answer;
}

} // namespace vudozor
