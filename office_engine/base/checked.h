#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace kivo {

// Arithmetic on sizes and offsets that come from input: overflow gives no value instead of UB.
inline std::optional<int64_t> checkedAdd(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
    return r;
}

inline std::optional<int64_t> checkedMul(int64_t a, int64_t b) {
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
    return r;
}

// A clamp that tolerates crossed bounds (lower wins), which occur with tiny pages and frames.
template <typename T>
constexpr T clampSafe(T v, T lo, T hi) {
    if (hi < lo) return lo;
    return v < lo ? lo : (hi < v ? hi : v);
}

// Modulo whose result has the sign of the divisor (−30 mod 360 = 330).
inline double euclidMod(double a, double m) {
    double r = std::fmod(a, m);
    if (r != 0 && ((r < 0) != (m < 0))) r += m;
    return r;
}

inline int64_t euclidMod(int64_t a, int64_t m) {
    int64_t r = a % m;
    if (r != 0 && ((r < 0) != (m < 0))) r += m;
    return r;
}

// A double to a 64-bit integer, refusing NaN, infinities and values out of range.
inline std::optional<int64_t> toInt64Checked(double v) {
    if (!std::isfinite(v) || v < -9223372036854775808.0 || v >= 9223372036854775808.0) return std::nullopt;
    return static_cast<int64_t>(v);
}

} // namespace kivo
