/*
 * Changes the case of whole strings and compares text one code unit at a time, by the header's
 * ASCII rules. The overloads forward to shared templates, so a mixed 8-bit and 16-bit comparison
 * converts no string.
 */
#include "office_engine/base/ascii_text.h"

#include <type_traits>

namespace kivo {

namespace {

template <typename Char>
std::basic_string<Char> lowered(std::basic_string_view<Char> text) {
    std::basic_string<Char> out(text);
    for (Char& c : out) c = asciiLower(c);
    return out;
}

// A code unit as a code point, bytes read unsigned.
template <typename Char>
char32_t unit(Char c) {
    // Going through the unsigned type stops a negative char from sign-extending: byte 0xE9 becomes
    // 0xE9, not 0xFFFFFFE9.
    return char32_t(static_cast<std::make_unsigned_t<Char>>(c));
}

template <typename A, typename B>
bool equalIgnoringCase(std::basic_string_view<A> a, std::basic_string_view<B> b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiLower(unit(a[i])) != asciiLower(unit(b[i]))) return false;
    return true;
}

} // namespace

std::u16string asciiLower(std::u16string_view text) {
    return lowered(text);
}
std::string asciiLower(std::string_view text) {
    return lowered(text);
}

std::u16string asciiUpper(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) c = asciiUpper(c);
    return out;
}

bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return equalIgnoringCase(a, b);
}
bool equalsIgnoringAsciiCase(std::u16string_view a, std::string_view b) {
    return equalIgnoringCase(a, b);
}
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return equalIgnoringCase(a, b);
}

bool matchesIgnoringAsciiCase(std::u16string_view text, size_t at, std::u16string_view word) {
    // The position is checked first because the subtraction would wrap for one past the end. An
    // empty word matches anywhere up to and including the end.
    return at <= text.size() && text.size() - at >= word.size() &&
           equalsIgnoringAsciiCase(text.substr(at, word.size()), word);
}

} // namespace kivo
