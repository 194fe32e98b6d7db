#pragma once

#include "office_engine/fonts/cmap_table.h"
#include "office_engine/fonts/sfnt_exception.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kivo {

// Where one table lies in the font file, from the table directory.
struct SfntTableRecord {
    int64_t offset = 0;
    int64_t length = 0;
};

// What the engine needs of a TrueType or OpenType font: units per em, the advance of every
// glyph, the best character map and the family name.
class SfntFont {
public:
    int unitsPerEm = 0;
    std::vector<int> advanceWidths; // one per glyph, in font units
    CmapTable cmap;
    std::u16string familyName; // "" when the font has no usable name

    // Reads a whole font file held in memory. Raises SfntException for a truncated header or a
    // missing required table, and the reader's range errors for tables that lie outside the file
    // or are shorter than what is read from them; there is no partial result.
    static SfntFont parse(std::span<const uint8_t> bytes);
};

} // namespace kivo
