#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo {

// One positioned glyph of a line.
struct ShapedGlyph {
    char32_t codePoint = 0; // drawn code point after shaping and mirroring; 0 for an absorbed alef
    int glyph = 0;          // glyphFor(codePoint)
    double advance = 0;     // 0 for marks placed over a base and for the empty glyph
    int sourceIndex = 0;    // UTF-16 offset of the source character in the paragraph
    uint8_t level = 0;      // resolved bidirectional level of that character
    bool isSpace = false;   // the source is U+0020, U+0009, U+2000 or U+3000
    double dx = 0;          // horizontal drawing offset from the pen (marks: minus half the base's advance)
    double dy = 0;          // vertical drawing offset

    bool operator==(const ShapedGlyph&) const = default;
};

// One output line: glyphs in visual order, left to right.
struct BrokenLine {
    std::vector<ShapedGlyph> glyphs;
    double width = 0;
    double extraPerSpace = 0; // justification share per space; 0 unless the line may be stretched
};

// Turns one paragraph into lines of positioned glyphs in visual order: bidirectional levels,
// Arabic shaping, measuring through the caller's callbacks, hard breaks, optimal break choice,
// trailing-space removal, reordering, mirroring and mark placement. Where the lines go on the
// page, alignment and justification are the caller's.
class LineBreaker {
public:
    using GlyphFor = std::function<int(char32_t)>;     // 0 when the font has no glyph
    using AdvanceOf = std::function<double(char32_t)>; // in the caller's unit

    // U+000A and U+000D in the text are hard line breaks (CR LF is one). baseLevel 0 is
    // left-to-right, 1 right-to-left, none lets the text decide.
    static std::vector<BrokenLine> breakLines(std::u16string_view text, std::optional<int> baseLevel,
                                              const GlyphFor& glyphFor, const AdvanceOf& advanceOf, double maxWidth);
};

} // namespace kivo
