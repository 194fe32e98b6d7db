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
    // Monotonic milliseconds, for durations.
    virtual int64_t steadyMs() const = 0;
    int64_t nowMicros() const final { return steadyMs() * 1000; }
    // Wall-clock time, for timestamps.
    virtual QDateTime now() const = 0;
    virtual std::unique_ptr<Timer> createTimer(bool singleShot, std::function<void()> onFire) = 0;

    // Completes after ms milliseconds of this clock's time.
    QCoro::Task<void> sleep(int64_t ms);
};

Clock& systemClock();

} // namespace vudozor
