#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kivo {

// The facts of a CFF (version 1) font program that wrapping it into an OpenType font needs: glyph
// count, name, bounding box, default width, whether it is CID-keyed, its charset, built-in
// encoding and glyph names. The charstrings are never interpreted.
struct CffFace {
    // PostScript glyph names have at most 63 characters; a longer String INDEX entry keeps only
    // that many, so thousands of glyphs naming one huge entry cost no more than short names, and
    // the Unicode value a name gives never depends on what lies beyond them.
    static constexpr size_t kMaxGlyphName = 63;

    int glyphCount = 1; // at least 1
    // Code → glyph number, in the order codes were first defined; a later definition of a code
    // replaces its glyph in place.
    std::vector<std::pair<int, int>> encoding;
    // Glyph number → SID (or CID in a CID-keyed program) for glyphs 0 … charset.size() − 1;
    // glyph 0 always has 0.
    std::vector<int> charset;
    // Glyph number → name, for glyphs 0 … glyphNames.size() − 1; empty where a glyph has none.
    std::vector<std::string> glyphNames;
    bool isCid = false;
    std::string name; // bytes as Latin-1 characters; "CFF" when the program has none
    int defaultWidth = 500;
    int xMin = 0, yMin = 0, xMax = 1000, yMax = 1000;

    // Reads the program. Raises FormatException "CFF1 only" unless the header is that of CFF
    // version 1, and RangeError for reads past the end of the data where the layout leaves no
    // room for tolerance.
    static CffFace parse(std::span<const uint8_t> bytes);

    // The Unicode value of a standard string: the printable ASCII strings (SIDs 1 to 95) and the
    // named Latin characters and symbols that follow them (SIDs 96 to 228); 0 for any other SID.
    static char16_t standardUnicode(int sid);

    // The SID that code 0 … 255 has in the Standard Encoding; 0 where the code is not encoded.
    static int standardEncodingSid(int code);

    // The charset's value for a glyph, or `fallback` when the charset does not reach it.
    int charsetValue(int glyph, int fallback) const {
        return glyph >= 0 && size_t(glyph) < charset.size() ? charset[size_t(glyph)] : fallback;
    }
};

} // namespace kivo
