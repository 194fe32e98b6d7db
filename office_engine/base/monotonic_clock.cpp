/*
 * Reads the standard steady clock in microseconds and hands out one shared instance of it.
 */
#include "office_engine/base/monotonic_clock.h"

#include <chrono>

namespace kivo {

namespace {

class SteadyClock final : public MonotonicClock {
public:
    int64_t nowMicros() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace

const MonotonicClock& MonotonicClock::steady() {
    // Built on the first call; concurrent first calls wait for that one construction.
    static const SteadyClock clock;
    return clock;
}

} // namespace kivo
