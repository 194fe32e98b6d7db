#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Arithmetic of the slide show's clocks and the morph's interpolation. Durations, delays, advance
// times and rotations come from slide parts as any 64-bit integer, so sums saturate instead of
// wrapping (a wrapped clock would fire groups in the past or never), and every rounding to an
// integer saturates at the 64-bit range.
namespace kivo::slide::motion {

inline int64_t addSaturated(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

inline int64_t subSaturated(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_sub_overflow(a, b, &r)) return r;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// b − a as a double: exact while the difference is below 2^53, and without the wrap of an
// integer subtraction beyond the 64-bit range.
inline double difference(int64_t a, int64_t b) {
    int64_t r;
    if (!__builtin_sub_overflow(b, a, &r)) return double(r);
    return double(b) - double(a);
}

// To the nearest integer with halves away from zero, saturating; NaN gives 0.
inline int64_t roundSaturated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    const double rounded = std::round(value);
    // Rounding may reach 2^63 from just below it.
    if (rounded >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(rounded);
}

// Clamped to 0..1, with NaN counting as 0.
inline double unitClamp(double value) {
    if (!(value > 0)) return 0;
    return value < 1 ? value : 1;
}

} // namespace kivo::slide::motion
