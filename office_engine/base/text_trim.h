#pragma once

#include <string>
#include <string_view>

namespace kivo {

// White space as the documents' own tools trim it: Unicode White_Space plus U+FEFF.
constexpr bool isTrimSpace(char16_t c) {
    if (c <= 0x20) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

// White space as regular-expression patterns ("\s") know it: the same set without U+0085.
constexpr bool isPatternSpace(char16_t c) {
    return c != 0x85 && isTrimSpace(c);
}

// The text without that white space at either end.
constexpr std::u16string_view trimView16(std::u16string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isTrimSpace(text[begin])) ++begin;
    while (end > begin && isTrimSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

inline std::u16string trim16(std::u16string_view text) {
    return std::u16string(trimView16(text));
}

} // namespace kivo
