/*
 * Runs each key's job in a loop that repeats while requests came in during the last run. A key's
 * presence in again_ marks it as in flight, and its value says whether one more run is wanted.
 */
#include "app/data/coalesced_runs.h"

#include <QPointer>

namespace vudozor {

void CoalescedRuns::request(const QString& key, const char* what, Job job, FailureHandler onFailure) {
    if (auto it = again_.find(key); it != again_.end()) {
        *it = true;
        // This request's job and onFailure are dropped; the job already held by the loop runs
        // again instead.
        return;
    }
    again_.insert(key, false);
    detach(
        this, what, [&] { return runs(key, std::move(job)); }, std::move(onFailure));
}

QCoro::Task<void> CoalescedRuns::runs(QString key, Job job) {
    QPointer<CoalescedRuns> self(this);
    for (;;) {
        const int64_t started = clock_.steadyMs();
        std::exception_ptr failure;
        try {
            QCoro::Task<void> run = job();
            co_await std::move(run);
        } catch (...) {
            failure = std::current_exception();
        }
        // The job may have outlived this object, so no member is touched before this check.
        if (!self) co_return;
        if (failure) {
            again_.remove(key);
            std::rethrow_exception(failure);
        }
        // With a spacing of 100 ms, a job that took 30 ms rests for 70.
        if (const int64_t rest = started + spacingMs_ - clock_.steadyMs(); rest > 0) {
            Clock& clock = clock_;
            co_await clock.sleep(rest);
            if (!self) co_return;
        }
        auto it = again_.find(key);
        if (it == again_.end() || !*it) break;
        *it = false;
    }
    again_.remove(key);
}

} // namespace vudozor
