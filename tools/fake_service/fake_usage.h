#pragma once

#include "tools/fake_service/fake_service.h"

#include <QDate>
#include <QObject>

namespace vudozor::fake {

// The account service's usage side: POST /api/usage/query answers a usage summary of the asked
// days (a year and a half of history for "all"), computed from a fixed pattern so that every run
// shows the same figures; POST /api/usage/refresh reports the computers, one of which has not
// synced. Both require a signed-in account.
class FakeUsage : public QObject {
    Q_OBJECT
public:
    static constexpr char kQuery[] = "/api/usage/query";
    static constexpr char kRefresh[] = "/api/usage/refresh";

    // `today`: the last day with usage (the service's today when invalid).
    explicit FakeUsage(FakeService& service, QDate today = {});

    int queries = 0;
    int refreshes = 0;
    // The day whose calls reported no usage.
    QDate unavailableDay() const { return today_.addDays(-3); }

private:
    HttpResponse query(const HttpRequest& request);
    HttpResponse refresh(const HttpRequest& request);

    FakeService& service_;
    QDate today_;
};

} // namespace vudozor::fake
