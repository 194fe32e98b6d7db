/*
 * Upper-cases UTF-16 text by code point: ASCII is mapped directly, surrogate pairs are joined
 * first, and the rest is looked up in two tables, the one with several-character results before
 * the one-to-one table. Comparison without case uses the same mapping unless both texts are ASCII.
 */
#include "office_engine/base/unicode_case.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/utf16_text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace kivo {

namespace {

struct UpperSimple {
    uint32_t codePoint;
    uint32_t upper;
};

struct UpperFull {
    uint32_t codePoint;
    uint32_t upper[3]; // unused places are 0
};

#include "office_engine/base/unicode_case_tables.inc"

// Both tables are searched by halving, so they must stay sorted by codePoint. A code point found
// in neither is appended unchanged.
void appendUpper(std::u16string& out, uint32_t cp) {
    auto full = std::lower_bound(std::begin(kUpperFull), std::end(kUpperFull), cp,
                                 [](const UpperFull& e, uint32_t c) { return e.codePoint < c; });
    if (full != std::end(kUpperFull) && full->codePoint == cp) {
        // For "ß" this appends two units of "S" and skips the unused third place.
        for (uint32_t u : full->upper)
            if (u) appendUtf16(out, u);
        return;
    }
    auto simple = std::lower_bound(std::begin(kUpperSimple), std::end(kUpperSimple), cp,
                                   [](const UpperSimple& e, uint32_t c) { return e.codePoint < c; });
    appendUtf16(out, simple != std::end(kUpperSimple) && simple->codePoint == cp ? simple->upper : cp);
}

} // namespace

std::u16string toUpper16(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < 0x80) {
            out += asciiUpper(c);
        } else if (isHighSurrogate(c) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUpper(out, combineSurrogates(c, text[i + 1]));
            // The low half went into the pair; without this step the next turn would append it
            // again as a lone surrogate.
            ++i;
        } else if (isSurrogate(c)) {
            out += c; // a lone surrogate
        } else {
            appendUpper(out, c);
        }
    }
    return out;
}

bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    auto ascii = [](std::u16string_view t) {
        return std::all_of(t.begin(), t.end(), [](char16_t c) { return c < 0x80; });
    };
    if (ascii(a) && ascii(b)) return equalsIgnoringAsciiCase(a, b);
    // The lengths can't be compared first as a shortcut: "ß" has one unit and "SS" two, yet they
    // match.
    return toUpper16(a) == toUpper16(b);
}

} // namespace kivo
