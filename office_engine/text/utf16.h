#pragma once

#include <cstddef>
#include <string_view>

#include "office_engine/base/engine_exception.h"
#include "office_engine/base/utf16_text.h"

namespace kivo::utf16 {

using kivo::isHighSurrogate;
using kivo::isLowSurrogate;

// The code point starting at offset i, and how many units it takes: a high surrogate followed
// by a low one is one code point of two units; anything else, a lone surrogate included, is one
// code point of one unit.
struct Decoded {
    char32_t cp;
    int length;
};

inline Decoded decodeAt(std::u16string_view text, size_t i) {
    char16_t u = text[i];
    if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1]))
        return {combineSurrogates(u, text[i + 1]), 2};
    return {u, 1};
}

// The code point that ends at offset i (i > 0).
inline Decoded decodeBefore(std::u16string_view text, size_t i) {
    char16_t u = text[i - 1];
    if (isLowSurrogate(u) && i >= 2 && isHighSurrogate(text[i - 2])) return {combineSurrogates(text[i - 2], u), 2};
    return {u, 1};
}

// Offsets in the text services are 32-bit. A paragraph of two billion code units cannot occur in a
// document the engine can hold, but the bound is checked rather than assumed.
inline constexpr size_t kMaxTextUnits = 0x7FFFFFFF;

inline void requireTextSize(std::u16string_view text) {
    if (text.size() > kMaxTextUnits) throw ArgumentError("text longer than 2^31-1 code units");
}

} // namespace kivo::utf16
