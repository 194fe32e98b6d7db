/*
 * Forwards both calls to the client: refresh posts straight through its session, while query takes
 * the client's statistics path.
 */
#include "app/data/usage/usage_service.h"

#include "app/data/account_session.h"
#include "app/data/vudozor_client.h"

namespace vudozor {

QCoro::Task<Json> ClientUsageService::refresh(Json body) {
    return client_.session().request(QStringLiteral("/usage/refresh"), QStringLiteral("POST"), std::move(body));
}

QCoro::Task<Json> ClientUsageService::query(Json query) {
    return client_.statistics(std::move(query));
}

} // namespace vudozor
