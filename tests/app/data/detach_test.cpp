/*
 * Checks what becomes of work started with detach, which nobody awaits: its failure goes to a
 * handler, unless the owner it was tied to is gone. The helper coroutines fail on demand, delete
 * their owner or sleep on a clock. Handlers write into shared state that they hold themselves, and
 * VirtualClock::flush runs the posted continuations before a result is checked.
 */
#include "app/data/detach.h"

#include "app/data/one_shot.h"
#include "tests/support/virtual_clock.h"

#include <QObject>
#include <gtest/gtest.h>

#include <memory>

using namespace vudozor;
using namespace vudozor::test;

namespace {

// The gate is taken by value, so it lives in the coroutine's frame; completing the test's copy
// also releases this one.
QCoro::Task<int> answerAfter(Signal gate, bool fail) {
    co_await gate;
    if (fail) throw StorageError(QStringLiteral("disk full"));
    co_return 7;
}

// The co_return is never reached but makes this a coroutine. Without it the exception would leave
// the call itself instead of being kept in the task.
QCoro::Task<void> endOwner(QObject* owner) {
    delete owner;
    throw StateError(QStringLiteral("gone"));
    co_return;
}

// A sleep that fails throws past the increment, so woke counts only sleeps that ran their time.
QCoro::Task<void> sleepThenCount(Clock& clock, int64_t ms, std::shared_ptr<int> woke) {
    co_await clock.sleep(ms);
    ++*woke;
}

} // namespace

TEST(Detach, AFailureReachesItsOwnerOnlyWhileTheOwnerLives) {
    struct Case {
        const char* label;
        bool fail;
        bool ownerGone;
        int handled;
    } cases[] = {
        {"success", false, false, 0},
        {"failure with owner", true, false, 1},
        {"failure after the owner went", true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto owner = std::make_unique<QObject>();
        auto failures = std::make_shared<std::vector<Failure>>();
        Signal gate;
        detach(
            owner.get(), "test work", [&] { return answerAfter(gate, c.fail); },
            [failures](std::exception_ptr e) { failures->push_back(classifyFailure(e)); });
        // Goes while the task is still held at the gate, so the failure comes after its owner's
        // end.
        if (c.ownerGone) owner.reset();
        gate.complete(Done{});
        VirtualClock::flush();
        VirtualClock::flush();
        ASSERT_EQ(int(failures->size()), c.handled);
        if (c.handled) {
            EXPECT_EQ(failures->front().kind, FailureKind::storage);
        }
    }
}

// The coroutine runs at once when called, so the owner is deleted while detach is still at work.
// The test itself must not delete it again.
TEST(Detach, ATaskWhoseFirstStepEndsItsOwnerIsSafe) {
    auto* owner = new QObject;
    auto failures = std::make_shared<int>(0);
    detach(
        owner, "test work", [owner] { return endOwner(owner); }, [failures](std::exception_ptr) { ++*failures; });
    VirtualClock::flush();
    EXPECT_EQ(*failures, 0);
}

TEST(Detach, WithoutAnOwnerTheHandlerAlwaysHears) {
    auto failures = std::make_shared<int>(0);
    Signal gate;
    detach(
        nullptr, "test work", [&] { return answerAfter(gate, true); }, [failures](std::exception_ptr) { ++*failures; });
    gate.complete(Done{});
    VirtualClock::flush();
    VirtualClock::flush();
    EXPECT_EQ(*failures, 1);
}

// Work left waiting on a clock that goes (a test's virtual time, the program's end) fails and
// unwinds, rather than stay suspended for ever with everything it holds; a sleep that ended
// before is untouched.
TEST(Detach, SleepsOfAClockThatEndsFailInsteadOfWaitingForEver) {
    auto failures = std::make_shared<QStringList>();
    auto woke = std::make_shared<int>(0);
    {
        VirtualClock clock;
        for (int64_t ms : {10, 60'000}) {
            detach(
                nullptr, "sleeping",
                [&clock, ms, woke] { return sleepThenCount(clock, ms, woke); },
                [failures](std::exception_ptr error) { *failures << errorText(error); });
        }
        // Ends the 10 ms sleep and leaves the 60,000 ms one waiting when the clock is destroyed at
        // the end of this block.
        clock.advance(10);
        EXPECT_EQ(*woke, 1);
    }
    VirtualClock::flush();
    EXPECT_EQ(*woke, 1);
    EXPECT_EQ(*failures, QStringList{QStringLiteral("The clock ended before this wait was over")});
}
