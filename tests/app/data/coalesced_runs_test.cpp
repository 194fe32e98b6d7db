/*
 * Checks that repeated requests for one job key are folded together. The first request runs at
 * once, those that come during the spacing share a single further run, and the key is free again
 * after a quiet spacing. Keys do not hold each other up, and a failure frees its key immediately.
 */
#include "app/data/coalesced_runs.h"

#include "app/data/errors.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

using namespace vudozor;
using namespace vudozor::test;

namespace {

QCoro::Task<void> count(int* runs) {
    ++*runs;
    co_return;
}

// The co_return makes this a coroutine, so the exception is kept in the task and appears when it
// is awaited, not at the call.
QCoro::Task<void> fail() {
    throw StateError(QStringLiteral("broken"));
    co_return;
}

} // namespace

TEST(CoalescedRuns, AStormOfRequestsForJobsThatEndAtOnceCostsTwoRunsPerSpacing) {
    VirtualClock clock;
    CoalescedRuns runs(clock, 1'000);
    int drained = 0;
    int other = 0;
    for (int i = 0; i < 1'000; ++i) {
        // Each job ends at once, so being busy cannot explain the folding: 1,000 requests give one
        // run now and one later.
        runs.request(QStringLiteral("drain"), "drain", [&drained] { return count(&drained); }, {});
        VirtualClock::flush();
    }
    runs.request(QStringLiteral("other"), "other", [&other] { return count(&other); }, {});
    EXPECT_EQ(drained, 1);
    EXPECT_EQ(other, 1);
    // The job is over, but its key stays taken until the spacing has passed.
    EXPECT_TRUE(runs.inFlight(QStringLiteral("drain")));
    // The requests that came meanwhile make one more run, a spacing after the first.
    clock.advance(1'000);
    VirtualClock::flush();
    EXPECT_EQ(drained, 2);
    // A second spacing without requests frees the key, so the next request runs at once as the
    // third run.
    clock.advance(1'000);
    VirtualClock::flush();
    EXPECT_FALSE(runs.inFlight(QStringLiteral("drain")));
    runs.request(QStringLiteral("drain"), "drain", [&drained] { return count(&drained); }, {});
    EXPECT_EQ(drained, 3);
}

TEST(CoalescedRuns, AFailedRunIsReportedAndTheNextRequestStartsAfresh) {
    VirtualClock clock;
    CoalescedRuns runs(clock, 1'000);
    QStringList failures;
    runs.request(
        QStringLiteral("k"), "k", [] { return fail(); },
        [&failures](std::exception_ptr error) { failures << errorText(error); });
    VirtualClock::flush();
    EXPECT_EQ(failures, QStringList{"broken"});
    // No clock step was needed: after a failure the key does not wait out the spacing.
    EXPECT_FALSE(runs.inFlight(QStringLiteral("k")));
    int ran = 0;
    runs.request(QStringLiteral("k"), "k", [&ran] { return count(&ran); }, {});
    EXPECT_EQ(ran, 1);
}
