#pragma once

#include "office_engine/base/monotonic_clock.h"

#include <QDateTime>
#include <QtCore/qtmetamacros.h>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace vudozor {

// A timer made by a Clock. start() (re)starts it; a periodic timer fires every interval until
// stopped. Destroying the timer stops it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(int64_t intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Time and timers for the whole client. Production code uses systemClock(); tests substitute a
// virtual clock so that back-offs, time-outs and debounces run without real waiting. It is the
// editors' monotonic clock as well, on the same steady time.
class Clock : public kivo::MonotonicClock {
public:
    Clock();
    // A clock that ends fails the sleeps still waiting on it, so that they unwind rather than wait
    // for ever on timers that are gone with it.
    ~Clock() override;

    // Monotonic milliseconds, for durations.
    virtual int64_t steadyMs() const = 0;
    int64_t nowMicros() const final { return steadyMs() * 1000; }
    // Wall-clock time, for timestamps.
    virtual QDateTime now() const = 0;
    virtual std::unique_ptr<Timer> createTimer(bool singleShot, std::function<void()> onFire) = 0;

    // Completes after ms milliseconds of this clock's time; fails if the clock ends first.
    QCoro::Task<void> sleep(int64_t ms);

private:
    struct Sleeps;
    // Shared with the sleeps themselves, which may outlive the clock by a posted resumption.
    std::shared_ptr<Sleeps> sleeps_;
};

Clock& systemClock();

} // namespace vudozor
