/*
 * Supplies wall-clock time and random bits, from the system or from a seeded state that repeats.
 */
#include "office_engine/base/engine_environment.h"

#include <chrono>
#include <random>

namespace kivo {

int64_t SystemEngineEnvironment::nowMilliseconds() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

uint64_t SystemEngineEnvironment::randomBits() {
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    return engine();
}

// SplitMix64: small, fast and fully determined by its seed.
uint64_t FixedEngineEnvironment::randomBits() {
    // The step is odd, so the state visits all 2^64 values before repeating; the lines below
    // scramble only a copy.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace kivo
