/*
 * Cuts UTF-16 text into grapheme clusters in one forward pass that compares neighbouring code
 * points. Each is reduced to a boundary category, looked up in a table for single code units and
 * computed directly for surrogate pairs. The previous and current categories then index a
 * compile-time decision matrix, and runs of regional indicators also need a running count.
 */
#include "office_engine/text/grapheme_clusters.h"

#include "office_engine/text/utf16.h"

#include <array>
#include <cstdint>

namespace kivo {

namespace {

// Boundary categories, in their fixed order.
enum Gc : uint8_t { cr, lf, control, extend, zwj, ri, spacingMark, hl, hv, ht, hlv, hlvt, extPict, other, kGcCount };

// The first matching test wins, so order matters: U+1F3FB also lies in the pictograph range from
// 0x1F300, and is extend only because that test comes earlier.
Gc categorySlow(char32_t cp) {
    if (cp == 0x000A) return lf;
    if (cp == 0x000D) return cr;
    if (cp == 0x200D) return zwj;
    if (cp >= 0x1F1E6 && cp <= 0x1F1FF) return ri;
    auto in = [cp](char32_t a, char32_t b) { return cp >= a && cp <= b; };
    // The emoji skin-tone modifiers extend the emoji before them ("👍🏽" is one character).
    if (in(0x0300, 0x036F) || in(0x0483, 0x0489) || in(0x0591, 0x05BD) || in(0x0610, 0x061A) || in(0x064B, 0x065F) ||
        cp == 0x0670 || in(0x06D6, 0x06DC) || in(0x06DF, 0x06E4) || in(0x06E7, 0x06E8) || in(0x06EA, 0x06ED) ||
        in(0x08D3, 0x08E1) || in(0x08E3, 0x0902) || in(0x1AB0, 0x1AFF) || in(0x1DC0, 0x1DFF) || in(0x20D0, 0x20FF) ||
        in(0xFE00, 0xFE0F) || in(0xFE20, 0xFE2F) || in(0xE0100, 0xE01EF) || in(0x1F3FB, 0x1F3FF))
        return extend;
    if (cp == 0x0903 || in(0x093E, 0x0940) || in(0x0949, 0x094C) || cp == 0x094E || cp == 0x094F) return spacingMark;
    if (in(0x1100, 0x115F)) return hl;
    if (in(0x1160, 0x11A7)) return hv;
    if (in(0x11A8, 0x11FF)) return ht;
    // Syllables come in groups of 28, the first of each without a trailing consonant: U+AC00
    // leaves 0 and is hlv, U+AC01 leaves 1 and is hlvt.
    if (in(0xAC00, 0xD7A3)) return (cp - 0xAC00) % 28 == 0 ? hlv : hlvt;
    if (in(0x0000, 0x0009) || in(0x000B, 0x001F) || in(0x007F, 0x009F) || cp == 0x00AD || cp == 0x061C ||
        cp == 0x200B || cp == 0x200C || cp == 0x200E || cp == 0x200F || in(0x202A, 0x202E) || in(0x2060, 0x206F))
        return control;
    if (in(0x1F300, 0x1F64F) || in(0x1F680, 0x1F6FF) || in(0x1F900, 0x1F9FF) || in(0x2600, 0x26FF)) return extPict;
    return other;
}

// Filled once, on the first call; the language makes initialisation of a local static thread-safe.
const std::array<uint8_t, 0x10000>& bmpCategories() {
    static const auto table = [] {
        std::array<uint8_t, 0x10000> t{};
        for (char32_t cp = 0; cp < 0x10000; ++cp) t[cp] = categorySlow(cp);
        return t;
    }();
    return table;
}

enum Decision : uint8_t { kBreak, kJoin, kRegional };

// The pair rules in their order of precedence, precomputed for every pair of categories.
constexpr Decision decide(int a, int b) {
    if (a == cr && b == lf) return kJoin;
    // Tested before the extend rule, so a combining mark after a line feed starts its own cluster.
    if (a == cr || a == lf || a == control || b == cr || b == lf || b == control) return kBreak;
    if (a == hl && (b == hl || b == hv || b == hlv || b == hlvt)) return kJoin;
    if ((a == hlv || a == hv) && (b == hv || b == ht)) return kJoin;
    if ((a == hlvt || a == ht) && b == ht) return kJoin;
    if (b == extend || b == zwj || b == spacingMark) return kJoin;
    // The joiner binds a following pictograph whatever precedes the joiner.
    if (a == zwj && b == extPict) return kJoin;
    // The pair alone cannot settle this; segment() decides by the parity of the run.
    if (a == ri && b == ri) return kRegional;
    return kBreak;
}

constexpr auto kDecisions = [] {
    std::array<std::array<Decision, kGcCount>, kGcCount> t{};
    for (int a = 0; a < kGcCount; ++a)
        for (int b = 0; b < kGcCount; ++b) t[size_t(a)][size_t(b)] = decide(a, b);
    return t;
}();

} // namespace

std::vector<GraphemeCluster> GraphemeClusters::segment(std::u16string_view text) {
    utf16::requireTextSize(text);
    std::vector<GraphemeCluster> out;
    const size_t n = text.size();
    if (n == 0) return out;
    out.reserve(n);
    const auto& table = bmpCategories();
    auto categoryAt = [&](size_t i, int& length) -> uint8_t {
        char16_t u = text[i];
        if (!utf16::isHighSurrogate(u)) {
            length = 1;
            return table[u];
        }
        auto d = utf16::decodeAt(text, i);
        length = d.length;
        // An unpaired surrogate has length 1 and lies in none of the ranges, so it becomes other.
        return d.length == 1 ? table[u] : uint8_t(categorySlow(d.cp));
    };

    int length = 0;
    uint8_t prev = categoryAt(0, length);
    // Regional indicators pair up from the start of each run of them.
    size_t riRun = prev == ri ? 1 : 0;
    size_t start = 0;
    size_t i = size_t(length);
    while (i < n) {
        uint8_t cur = categoryAt(i, length);
        Decision d = kDecisions[prev][cur];
        // riRun counts the indicators up to and including the previous one. Of three in a row, the
        // second sees 1 and joins, the third sees 2 and breaks.
        if (d == kBreak || (d == kRegional && riRun % 2 == 0)) {
            out.push_back({int(start), int(i)});
            start = i;
        }
        riRun = cur == ri ? riRun + 1 : 0;
        prev = cur;
        i += size_t(length);
    }
    // The loop emits a cluster only when the next one starts, so the last is closed here.
    out.push_back({int(start), int(n)});
    return out;
}

} // namespace kivo
