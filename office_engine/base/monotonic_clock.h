#pragma once

#include <cstdint>

namespace kivo {

// Monotonic time for short durations (the caret blink, the text input's echo window, the client's
// back-offs). The editors take one by constructor and the client's clock is one, so a test that
// moves a virtual clock moves both; `steady()` is the real clock.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    // Microseconds of a monotonic clock; only differences mean anything.
    virtual int64_t nowMicros() const = 0;

    static const MonotonicClock& steady();
};

// A clock that stands still until moved; for tests and benchmarks.
class ManualMonotonicClock final : public MonotonicClock {
public:
    int64_t nowMicros() const override { return now_; }
    void advanceMillis(int64_t ms) { now_ += ms * 1000; }
    void advanceMicros(int64_t us) { now_ += us; }

private:
    int64_t now_ = 1'000'000;
};

} // namespace kivo
