/*
 * Builds one LaidOutLine straight from glyph specs with no layout run, so each position in it is
 * the one the test gave.
 */
#pragma once

#include "office_engine/word/laid_out_document.h"

#include <initializer_list>

namespace kivo::test {

// One glyph of a hand-made line: its source offset, x, advance and bidi level.
struct GlyphSpec {
    int source;
    double x;
    double advance;
    int level = 0;
    char32_t code = U'a';
};

inline LaidOutLine lineOf(std::initializer_list<GlyphSpec> specs, double x = 0) {
    LaidOutLine line;
    line.x = x;
    double right = x;
    for (const auto& s : specs) {
        LaidOutGlyph g;
        g.glyph.sourceIndex = s.source;
        g.glyph.level = uint8_t(s.level);
        g.glyph.codePoint = s.code;
        g.glyph.isSpace = s.code == U' ' || s.code == U'\t';
        g.glyph.advance = s.advance;
        g.x = s.x;
        g.advance = s.advance;
        g.color = u"000000";
        g.fontFamily = u"Arial";
        line.glyphs.push_back(g);
        // The furthest right edge counts, not the last glyph's: glyphs 10 wide at 10 and then 0
        // give 20.
        right = std::max(right, s.x + s.advance);
    }
    line.width = right - x;
    return line;
}

} // namespace kivo::test
