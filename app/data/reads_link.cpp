/*
 * Forwards what the cached reads need to the session, relay, node registry, content folder and
 * error line, keeping no state of its own. A token taken from sessionToken() can be handed to
 * current() later, to tell whether the same session still holds.
 */
#include "app/data/reads_link.h"

#include "app/data/account_session.h"
#include "app/data/content_folder.h"
#include "app/data/error_sink.h"
#include "app/data/node_registry.h"
#include "app/data/relay_transport.h"

namespace vudozor {

std::optional<QString> ReadsLink::sessionToken() const {
    return parts_.session.token();
}

bool ReadsLink::current(const std::optional<QString>& token) const {
    // Two absent tokens compare equal, so a signed-out state also counts as current until the
    // session is disposed.
    return !parts_.session.disposed() && parts_.session.token() == token;
}

bool ReadsLink::reachable(const std::optional<QString>& nodeId) const {
    // Without an id, the result is false even when the relay is ready.
    const auto node = nodeId ? parts_.nodes.findNode(*nodeId) : nullptr;
    return parts_.relay.ready() && node && node->online();
}

bool ReadsLink::relayReady() const {
    return parts_.relay.ready();
}

QCoro::Task<Json> ReadsLink::call(QString method, Json params, std::optional<QString> nodeId) {
    return parts_.relay.rpc(std::move(method), std::move(params), std::move(nodeId));
}

QCoro::Task<Json> ReadsLink::requestUsage(Json query) {
    return parts_.session.request(QStringLiteral("/usage/query"), QStringLiteral("POST"), std::move(query));
}

std::shared_ptr<LocalContent> ReadsLink::contentHandle() const {
    return parts_.folder.handle();
}

QString ReadsLink::describe(ClientCode code, int status) const {
    return parts_.describe ? parts_.describe(code, status) : clientCodeName(code, status);
}

void ReadsLink::storageFailed(QString text) {
    // A failure reported after the session's disposal is dropped.
    if (!parts_.session.disposed()) parts_.errors.set(std::move(text));
}

} // namespace vudozor
