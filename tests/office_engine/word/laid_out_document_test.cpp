#include "office_engine/word/laid_out_document.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

std::shared_ptr<LaidOutPage> pageOf(double height) {
    auto page = std::make_shared<LaidOutPage>();
    page->height = height;
    return page;
}

TEST(LaidOutDocument, PageStack) {
    LaidOutDocument empty;
    EXPECT_EQ(empty.pageStackTop(0, 1), 24);
    EXPECT_EQ(empty.pageIndexAtContentY(5000, 1), 0);

    LaidOutDocument doc;
    doc.pageSize.height = 300;
    doc.pages = {pageOf(100), pageOf(200)};
    const struct {
        int page;
        double zoom;
        double top;
    } tops[] = {
        {0, 1, 24},
        {1, 1, 24 + 100 + 24},
        {2, 1, 24 + 100 + 24 + 200 + 24},
        {4, 1, 24 + 100 + 24 + 200 + 24 + 2 * (300 + 24)}, // two pages past the end at the first section's size
        {1, 2, 24 + 200 + 24},
        {-3, 1, 24},
    };
    for (const auto& c : tops) {
        SCOPED_TRACE(c.page);
        EXPECT_DOUBLE_EQ(doc.pageStackTop(c.page, c.zoom), c.top);
    }
    // Page 0 ends at 124: it owns the 12 units below it.
    const struct {
        double y;
        int page;
    } owners[] = {{0, 0}, {124, 0}, {124 + 11, 0}, {124 + 13, 1}, {148 + 200 + 11, 1}, {1e9, 1}};
    for (const auto& c : owners) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(doc.pageIndexAtContentY(c.y, 1), c.page);
    }
}

// A line of glyphs each `advance` wide starting at x 10; ' ' and '\t' are spaces of the breaker.
LaidOutLine lineOf(std::u32string text, double advance, double size, WmlJustification justification) {
    LaidOutLine line;
    line.x = 10;
    line.justification = justification;
    line.spaceStretch = 1;
    double pen = line.x;
    for (char32_t c : text) {
        LaidOutGlyph g;
        g.glyph.codePoint = c;
        g.glyph.isSpace = c == U' ' || c == U'\t';
        g.advance = advance;
        g.size = size;
        g.x = pen;
        pen += advance;
        line.glyphs.push_back(g);
    }
    line.width = pen - line.x;
    return line;
}

TEST(LaidOutDocument, Justification) {
    const auto justify = WmlJustification::justify;
    const struct {
        const char* name;
        LaidOutLine line;
        double width;
        double extraPerSpace; // 0: the line is left as it is
    } cases[] = {
        {"tabs only", lineOf(U"ab\tcd\tef", 10, 12, justify), 200, 0},
        {"0.4 pt short", lineOf(U"ab cd", 10, 12, justify), 50.4, 0},
        {"30 pt short, capped at 0.45 em", lineOf(U"a b c d", 10, 12, justify), 100, 5.4},
        {"3 pt short", lineOf(U"a b c d", 10, 12, justify), 73, 1},
        {"distributed", lineOf(U"a b c d", 10, 12, WmlJustification::distributed), 73, 1},
        {"left aligned", lineOf(U"a b c d", 10, 12, WmlJustification::left), 100, 0},
        {"tiny font: at least 1 pt", lineOf(U"a b", 10, 1, justify), 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LaidOutLine line = c.line;
        double natural = line.width;
        line.applyJustification(c.width);
        size_t spaces = 0;
        double pen = line.x;
        for (size_t i = 0; i < line.glyphs.size(); ++i) {
            const auto& g = line.glyphs[i];
            bool space = g.glyph.codePoint == U' ';
            spaces += space;
            EXPECT_DOUBLE_EQ(g.advance, space ? 10 + c.extraPerSpace : 10);
            EXPECT_DOUBLE_EQ(g.x, pen);
            pen += g.advance;
        }
        EXPECT_DOUBLE_EQ(line.width, natural + c.extraPerSpace * double(spaces));
    }
    // Three 12 pt spaces, 30 pt to fill: 5.4 each, so the line ends 13.8 pt short.
    LaidOutLine capped = lineOf(U"a b c d", 10, 12, justify);
    capped.applyJustification(100);
    EXPECT_NEAR(100 - capped.width, 13.8, 1e-9);
    // The last line of a paragraph has no stretch and keeps its natural width.
    LaidOutLine last = lineOf(U"a b c d", 10, 12, justify);
    last.spaceStretch = 0;
    last.applyJustification(100);
    EXPECT_DOUBLE_EQ(last.width, 70);
}

} // namespace
} // namespace kivo
