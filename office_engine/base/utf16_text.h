#pragma once

#include <string>

namespace kivo {

constexpr bool isHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
constexpr bool isSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}

// The code point of a high and a low surrogate.
constexpr char32_t combineSurrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Writes a code point (at most U+10FFFF; range checks are the caller's, each with its own error)
// as one code unit or a surrogate pair, and gives the position after it. Lone surrogate values
// pass as one unit, as texts may hold them.
inline char16_t* writeUtf16(char16_t* out, char32_t cp) {
    if (cp < 0x10000) {
        *out++ = char16_t(cp);
    } else {
        cp -= 0x10000;
        *out++ = char16_t(0xD800 + (cp >> 10));
        *out++ = char16_t(0xDC00 + (cp & 0x3FF));
    }
    return out;
}

inline void appendUtf16(std::u16string& out, char32_t cp) {
    char16_t units[2];
    out.append(units, writeUtf16(units, cp));
}

} // namespace kivo
