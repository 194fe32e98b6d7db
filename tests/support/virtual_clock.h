#pragma once

#include "app/data/clock.h"

#include <QCoreApplication>
#include <functional>
#include <map>
#include <memory>

namespace vudozor::test {

// Virtual time: timers fire only when the test advances the clock, in due order; posted calls
// (coroutine resumptions) run between firings.
class VirtualClock final : public Clock {
public:
    VirtualClock();
    ~VirtualClock() override;

    int64_t steadyMs() const override { return nowMs_; }
    QDateTime now() const override { return wallStart_.addMSecs(nowMs_); }
    std::unique_ptr<Timer> createTimer(bool singleShot, std::function<void()> onFire) override;

    // Moves time forward by ms, firing every timer that falls due on the way.
    void advance(int64_t ms);
    // Runs posted events without moving time.
    static void flush();
    // Number of timers currently running.
    int activeTimers() const;
    // When the earliest running timer falls due, or -1 when none runs.
    int64_t nextDueMs() const;

private:
    friend class VirtualTimer;
    struct Entry {
        int64_t due;
        bool singleShot;
        int64_t interval;
        std::function<void()> fire;
    };
    uint64_t schedule(Entry entry);
    void cancel(uint64_t id);

    int64_t nowMs_ = 0;
    QDateTime wallStart_;
    uint64_t nextId_ = 1;
    std::map<uint64_t, Entry> timers_;
    std::shared_ptr<bool> alive_;
};

// Spins the real event loop until pred() holds or realTimeoutMs passes (for socket traffic on
// loopback); returns pred(). The default is only a hang guard, wide enough for a loaded machine
// on which loopback traffic takes many times as long; a test that checks that something does not
// happen passes its own short time.
bool waitFor(const std::function<bool()>& pred, int realTimeoutMs = 60000);

// Moves the clock until sent() holds: the client has sent what the test waits for (a call whose
// timer had to fall due first), whose answer the test then waits for in real time. Before each step
// it waits in real time until quiet(), when given, holds (no real answer on its way), so that time
// never moves past a call that is answered over loopback; each step ends at the next running timer,
// at most stepMs ahead. Returns sent(); false once limitMs of virtual time or the hang guard has
// passed.
bool advanceUntilSent(VirtualClock& clock, const std::function<bool()>& sent, int64_t limitMs,
                      const std::function<bool()>& quiet = {}, int64_t stepMs = 1000);

// Spins the real event loop until pred() holds, for work running on worker threads; the hang
// guard counts the process's processor time (all its threads), so a busy machine cannot trip it.
// Returns pred().
bool waitForWork(const std::function<bool()>& pred, int cpuSeconds = 120);

} // namespace vudozor::test
