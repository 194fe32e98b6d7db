#include "office_engine/base/unicode_case.h"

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

void appendCodePoint(std::u16string& out, uint32_t cp) {
    if (cp < 0x10000) {
        out += char16_t(cp);
    } else {
        cp -= 0x10000;
        out += char16_t(0xD800 + (cp >> 10));
        out += char16_t(0xDC00 + (cp & 0x3FF));
    }
}

void appendUpper(std::u16string& out, uint32_t cp) {
    auto full = std::lower_bound(std::begin(kUpperFull), std::end(kUpperFull), cp,
                                 [](const UpperFull& e, uint32_t c) { return e.codePoint < c; });
    if (full != std::end(kUpperFull) && full->codePoint == cp) {
        for (uint32_t u : full->upper)
            if (u) appendCodePoint(out, u);
        return;
    }
    auto simple = std::lower_bound(std::begin(kUpperSimple), std::end(kUpperSimple), cp,
                                   [](const UpperSimple& e, uint32_t c) { return e.codePoint < c; });
    appendCodePoint(out, simple != std::end(kUpperSimple) && simple->codePoint == cp ? simple->upper : cp);
}

} // namespace

std::u16string toUpper16(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c < 0x80) {
            out += (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c;
        } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            appendUpper(out, 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            out += c; // a lone surrogate
        } else {
            appendUpper(out, c);
        }
    }
    return out;
}

} // namespace kivo
