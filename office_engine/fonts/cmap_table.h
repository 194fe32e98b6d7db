#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kivo {

// The code-point-to-glyph map of a font's best character map. Kept as sorted, disjoint ranges
// searched by bisection: a hostile subtable claiming billions of code points costs no more than
// its bytes.
class CmapTable {
public:
    CmapTable() = default;

    // Chooses and reads the map from the bytes of a `cmap` table. Range errors of the reader
    // propagate (a subtable outside the table, a truncated subtable).
    static CmapTable parse(std::span<const uint8_t> table);

    // The glyph number of a code point, 0 when it is not mapped.
    uint32_t glyphId(uint32_t codePoint) const;

    // How many code points map to a glyph other than 0.
    int64_t mappedCount() const noexcept { return mapped_; }

    // One range of the map: code points first … last.
    struct Range {
        enum class Kind : uint8_t {
            delta16, // (code point + value) modulo 65536
            linear,  // value + (code point − first), modulo 2^32
            table,   // glyphs_[value + (code point − first)]
        };
        uint32_t first;
        uint32_t last;
        Kind kind;
        uint32_t value;
    };

private:
    std::vector<Range> ranges_;
    std::vector<uint16_t> glyphs_;
    int64_t mapped_ = 0;

    friend struct CmapBuilder;
};

} // namespace kivo
