/*
 * Stands in for the usage service in tests and builds the JSON it would answer with. Both service
 * calls go through one private coroutine, which lists the call and then suspends until the test
 * completes that call's `answer`. A test therefore looks up the entry in `calls`, checks its path
 * and body, and completes it, often with the result of `usageAnswer`.
 */
#pragma once

#include "app/data/one_shot.h"
#include "app/data/usage/usage_service.h"
#include "tests/support/async_test.h"

#include <QString>

#include <memory>
#include <vector>

namespace vudozor::test {

// The account service's usage calls, recorded in order; each waits until the test answers it.
class FakeUsageService final : public UsageService {
public:
    struct Call {
        QString path;
        Json body;
        OneShot<Json> answer;
    };

    QCoro::Task<Json> refresh(Json body) override { return record(QStringLiteral("/usage/refresh"), std::move(body)); }
    QCoro::Task<Json> query(Json query) override { return record(QStringLiteral("/usage/query"), std::move(query)); }

    std::vector<std::shared_ptr<Call>> calls;

private:
    QCoro::Task<Json> record(QString path, Json body) {
        // The list and the suspended coroutine share the call, so either may drop it first. It is
        // listed before the wait, which lets a test see it while it is still open.
        auto call = std::make_shared<Call>(Call{std::move(path), std::move(body), OneShot<Json>()});
        calls.push_back(call);
        unanswered_.add(call->answer);
        co_return co_await call->answer;
    }

    UnansweredCalls<Json> unanswered_;
};

// A usage answer of the days from … to with the given day totals (in order) and entries.
inline Json usageAnswer(const char* from, const char* to, std::vector<std::pair<const char*, int64_t>> days = {},
                        Json conversations = Json::array(), Json routines = Json::array()) {
    auto amount = [](int64_t total, int64_t unavailable = 0) {
        return Json{{"tokens", {{"input", total}, {"output", 0}, {"cacheRead", 0}, {"cacheWrite", 0}}},
                    {"total", total},
                    {"unavailable", unavailable}};
    };
    Json out{{"from", from}, {"to", to}};
    // The totals are the sum of the day totals: days of 5 and 7 give a total of 12, all of it
    // counted as input tokens.
    int64_t sum = 0;
    Json list = Json::array();
    for (const auto& [date, total] : days) {
        Json day = amount(total);
        day["date"] = date;
        list.push_back(std::move(day));
        sum += total;
    }
    out["totals"] = amount(sum);
    out["days"] = std::move(list);
    out["conversations"] = std::move(conversations);
    out["routines"] = std::move(routines);
    return out;
}

} // namespace vudozor::test
