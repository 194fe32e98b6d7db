#pragma once

#include "app/data/json.h"

#include <qcoro/qcorotask.h>

namespace vudozor {

class VudozorClient;

// The account service's usage calls the statistics page makes. The client's form is below; page
// tests hand the page a small fake.
class UsageService {
public:
    virtual ~UsageService() = default;
    // Asks the service to collect fresh usage from the computers ({} or {nodeId}); its answer
    // lists the computers with `synced`.
    virtual QCoro::Task<Json> refresh(Json body) = 0;
    // The usage query; answered from the kept answer of the same query while the service cannot
    // be reached.
    virtual QCoro::Task<Json> query(Json query) = 0;
};

// The usage calls over the client's account session and its kept reads.
class ClientUsageService final : public UsageService {
public:
    explicit ClientUsageService(VudozorClient& client) : client_(client) {}

    QCoro::Task<Json> refresh(Json body) override;
    QCoro::Task<Json> query(Json query) override;

private:
    VudozorClient& client_;
};

} // namespace vudozor
