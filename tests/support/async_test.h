#pragma once

#include "qt_async/one_shot.h"
#include "tests/support/virtual_clock.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace vudozor::test {

// The outcome of a task that a test lets run while it moves virtual time or the fake.
template <typename T>
struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
};

template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    auto outcome = std::make_shared<Outcome<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<void> {
        try {
            o->value.emplace(co_await std::move(t));
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), outcome);
    return outcome;
}

inline std::shared_ptr<Outcome<bool>> start(QCoro::Task<void> task) {
    auto outcome = std::make_shared<Outcome<bool>>();
    [](QCoro::Task<void> t, std::shared_ptr<Outcome<bool>> o) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
            o->value = true;
        } catch (...) {
            o->error = std::current_exception();
        }
        o->done = true;
    }(std::move(task), outcome);
    return outcome;
}

// The answers a fake handed out: those the test never gave fail when the fake goes, so that their
// callers unwind (from a posted resumption) instead of waiting for ever. A test may forget its
// record of the calls; this list it cannot reach.
template <typename T>
class UnansweredCalls {
public:
    UnansweredCalls() = default;
    UnansweredCalls(const UnansweredCalls&) = delete;
    UnansweredCalls& operator=(const UnansweredCalls&) = delete;
    ~UnansweredCalls() {
        for (auto& answer : answers_) answer.fail(std::runtime_error("The test ended before this call was answered"));
    }
    void add(const kivo::OneShot<T>& answer) { answers_.push_back(answer); }

private:
    std::vector<kivo::OneShot<T>> answers_;
};

// Runs a task to its end on the real event loop (for calls that cross loopback sockets). The
// outcome lives in shared state, so a task that is still running when this gives up writes
// nowhere harmful later.
template <typename T>
T runTask(QCoro::Task<T> task, int realTimeoutMs = 10000) {
    const auto outcome = start(std::move(task));
    if (!waitFor([&] { return outcome->done; }, realTimeoutMs)) throw std::runtime_error("task did not finish in time");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
}

inline void runTask(QCoro::Task<void> task, int realTimeoutMs = 10000) {
    const auto outcome = start(std::move(task));
    if (!waitFor([&] { return outcome->done; }, realTimeoutMs)) throw std::runtime_error("task did not finish in time");
    if (outcome->error) std::rethrow_exception(outcome->error);
}

} // namespace vudozor::test
