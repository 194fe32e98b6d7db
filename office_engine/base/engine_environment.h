#pragma once

#include <cstdint>
#include <limits>

namespace kivo {

// The engine's view of the world outside the document: the wall clock and a source of random
// numbers. Volatile formulas (NOW, TODAY, RAND, RANDBETWEEN) read them only through this object,
// so a test or a recalculation that must be repeatable hands in a fixed one.
class EngineEnvironment {
public:
    virtual ~EngineEnvironment() = default;

    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual int64_t nowMilliseconds() = 0;
    // 64 uniformly distributed random bits.
    virtual uint64_t randomBits() = 0;

    // The standard library's distributions draw from an environment through this adapter.
    class Bits {
    public:
        using result_type = uint64_t;
        explicit Bits(EngineEnvironment& environment) : environment_(environment) {}
        static constexpr result_type min() { return 0; }
        static constexpr result_type max() { return std::numeric_limits<result_type>::max(); }
        result_type operator()() { return environment_.randomBits(); }

    private:
        EngineEnvironment& environment_;
    };
    Bits bits() { return Bits(*this); }
};

// The system clock and a generator seeded from the system's entropy source, one per thread so
// workbooks calculated on different threads never share its state. It holds no field: whoever
// needs the system's clock (the program's composition root, an opening worker, a tool) makes one
// and hands it on; code that must fix time or chance hands in a FixedEngineEnvironment instead.
class SystemEngineEnvironment final : public EngineEnvironment {
public:
    int64_t nowMilliseconds() override;
    uint64_t randomBits() override;
};

// A clock that shows a set instant until moved, and a generator with a set seed: every run gives
// the same results.
class FixedEngineEnvironment final : public EngineEnvironment {
public:
    explicit FixedEngineEnvironment(int64_t nowMilliseconds = 0, uint64_t seed = 1)
        : now_(nowMilliseconds), state_(seed) {}

    int64_t nowMilliseconds() override { return now_; }
    uint64_t randomBits() override;

    void setNow(int64_t milliseconds) { now_ = milliseconds; }

private:
    int64_t now_;
    uint64_t state_;
};

} // namespace kivo
