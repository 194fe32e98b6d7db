#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace kivo {

// ASCII classes and case, the forms that markup keywords, file names, formula names and PDF
// tokens use. Other letters are left alone on purpose: these comparisons must not depend on a
// locale or on Unicode case tables (see unicode_case.h for the full mapping). Every test takes a
// code unit of any width; a negative `char` is no ASCII letter.

constexpr bool isAsciiDigit(char32_t c) {
    return c >= '0' && c <= '9';
}
constexpr bool isAsciiUpper(char32_t c) {
    return c >= 'A' && c <= 'Z';
}
constexpr bool isAsciiLower(char32_t c) {
    return c >= 'a' && c <= 'z';
}
constexpr bool isAsciiLetter(char32_t c) {
    return isAsciiUpper(c) || isAsciiLower(c);
}
// A word character of regular-expression patterns ("\w").
constexpr bool isAsciiWordChar(char32_t c) {
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '_';
}

// The value of a hexadecimal digit in either case, or -1.
constexpr int hexDigitValue(char32_t c) {
    if (isAsciiDigit(c)) return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return int(c - 'A' + 10);
    return -1;
}

// White space as XML defines it: space, tab, carriage return, line feed.
constexpr bool isXmlSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <std::integral Char>
constexpr Char asciiLower(Char c) {
    return isAsciiUpper(static_cast<char32_t>(c)) ? Char(c + ('a' - 'A')) : c;
}

template <std::integral Char>
constexpr Char asciiUpper(Char c) {
    return isAsciiLower(static_cast<char32_t>(c)) ? Char(c - ('a' - 'A')) : c;
}

// ASCII text (numbers, codes, messages) as UTF-16, unit by unit.
inline std::u16string ascii16(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

std::u16string asciiLower(std::u16string_view text);
std::string asciiLower(std::string_view text);
std::u16string asciiUpper(std::u16string_view text);

// Equal once both sides are ASCII lower-cased; the 8-bit side of the mixed form is a keyword.
bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b);
bool equalsIgnoringAsciiCase(std::u16string_view a, std::string_view b);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Whether `text` holds `word` at `at`, ignoring ASCII case.
bool matchesIgnoringAsciiCase(std::u16string_view text, size_t at, std::u16string_view word);

} // namespace kivo
