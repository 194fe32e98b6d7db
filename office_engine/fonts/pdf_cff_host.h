#pragma once

#include "office_engine/fonts/cff_face.h"
#include "office_engine/fonts/to_unicode_lookup.h"
#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo {

// Prepares the embedded program of a PDF font for a painter that loads SFNT fonts and looks
// glyphs up by Unicode value: a bare CFF program is wrapped into a minimal OpenType font with a
// Unicode character map built from its glyph names, its encoding and the ToUnicode map; an SFNT
// program gets such a map when it has none (or, CFF-based, when the built one is rich); anything
// else passes unchanged. Nothing here fails: whatever goes wrong leaves the program as it was, and
// is counted in `failures` when the caller passes one.
class PdfCffHost {
public:
    // composite: the font is a Type 0 font; name: the PDF font's name, for a program without one;
    // toUnicode: the font's ToUnicode map, or null; failure: when given, receives the reason a
    // program that should have been prepared passed unchanged.
    static ByteBuffer forPainting(std::span<const uint8_t> bytes, bool composite, std::string_view name,
                                  const ToUnicodeLookup* toUnicode, std::string* failure = nullptr);

    static bool isSfnt(std::span<const uint8_t> bytes);
    static bool isRawCff(std::span<const uint8_t> bytes);

    // A character map under construction: Unicode value (one UTF-16 unit) → glyph number.
    class CharacterMap {
    public:
        CharacterMap() : glyphs_(0x10000, -1) {}
        void set(char16_t unit, int glyph) {
            if (glyphs_[unit] < 0) ++size_;
            glyphs_[unit] = glyph & 0xFFFF;
        }
        void addUnlessPresent(char16_t unit, int glyph) {
            if (glyphs_[unit] < 0) set(unit, glyph);
        }
        // The glyph of a unit, −1 when it has none.
        int glyphOf(char16_t unit) const { return glyphs_[unit]; }
        int size() const noexcept { return size_; }
        bool empty() const noexcept { return size_ == 0; }

    private:
        std::vector<int32_t> glyphs_;
        int size_ = 0;
    };

    struct Table {
        std::string tag;  // four characters
        ByteBuffer bytes; // unpadded
    };

    // The building blocks, each with its own tests.

    // The Unicode value a glyph name stands for: one-character names, the ASCII punctuation
    // names, and "uniXXXX"; 0 for every other name.
    static char16_t glyphNameUnicode(std::string_view name);
    // The Unicode character map of a bare CFF program.
    static CharacterMap characterMap(const CffFace& face, const ToUnicodeLookup* toUnicode, bool composite);
    // A cmap table with one format 4 subtable (Windows, Unicode BMP).
    static ByteBuffer cmapTable(const CharacterMap& map);
    // A name table holding the family name alone, one byte per character.
    static ByteBuffer nameTable(std::string_view name);
    // Tables sorted by tag behind their directory, each padded to four bytes, with the head
    // table's checksum adjustment set. Raises RangeError when the font would not fit its format.
    static ByteBuffer sfnt(std::string_view versionTag, std::vector<Table> tables);
    // The sum of the big-endian 32-bit words, the last one filled up with zero bytes.
    static uint32_t checksum(std::span<const uint8_t> bytes);
};

} // namespace kivo
