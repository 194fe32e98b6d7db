#pragma once

// Checks the table directory of an SFNT font as a font loader would before trusting it: the
// header's search fields, every table inside the file at a four-byte boundary, tags in order,
// each table's checksum, and the whole font's checksum through head's adjustment.

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kivo::testing {

inline uint32_t sfntBe32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

inline uint32_t sfntSum(std::span<const uint8_t> b) {
    uint32_t sum = 0;
    for (size_t i = 0; i < b.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k) word = (word << 8) | (i + k < b.size() ? b[i + k] : 0);
        sum += word;
    }
    return sum;
}

// "" when the directory checks out, else what is wrong.
inline std::string sfntDirectoryProblem(std::span<const uint8_t> font) {
    if (font.size() < 12) return "shorter than a header";
    const uint32_t n = (font[4] << 8) | font[5];
    const uint32_t searchRange = (font[6] << 8) | font[7], selector = (font[8] << 8) | font[9],
                   rangeShift = (font[10] << 8) | font[11];
    uint32_t power = 1, log2 = 0;
    while (power * 2 <= n) power *= 2, ++log2;
    if (n == 0) return "no tables";
    if (searchRange != ((16 * power) & 0xFFFF) || selector != log2 || rangeShift != ((16 * n - 16 * power) & 0xFFFF))
        return "search fields do not match " + std::to_string(n) + " tables";
    if (12 + 16 * uint64_t(n) > font.size()) return "directory runs past the end";
    std::string previous;
    bool adjusted = false;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t at = 12 + 16 * size_t(i);
        const std::string tag(reinterpret_cast<const char*>(font.data() + at), 4);
        const uint32_t sum = sfntBe32(font, at + 4), offset = sfntBe32(font, at + 8), length = sfntBe32(font, at + 12);
        if (tag < previous) return "tags out of order at " + tag;
        previous = tag;
        if (offset % 4 != 0) return tag + " not on a four-byte boundary";
        if (uint64_t(offset) + length > font.size()) return tag + " runs past the end";
        std::vector<uint8_t> data(font.begin() + offset, font.begin() + offset + length);
        if (tag == "head" && length >= 12 && !adjusted) {
            std::fill(data.begin() + 8, data.begin() + 12, 0);
            adjusted = true;
        }
        if (sfntSum(data) != sum) return tag + " checksum differs";
    }
    if (adjusted && sfntSum(font) != 0xB1B0AFBAu) return "whole-font checksum is not B1B0AFBA";
    return "";
}

} // namespace kivo::testing
