// Paragraph line layout through WordLayoutEngine::layoutParagraph: heights, indents, advances,
// scripts, fonts, alignment, drop caps and shading.

#include "office_engine/word/layout/word_layout_engine.h"

#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace kivo {
namespace {

using testing::para;
using testing::paragraphOf;

// What one call to layoutParagraph produced. The lines and boxes are those still open on the page
// where the paragraph ended, and after is the position left for whatever follows, with the space
// after the paragraph already added.
struct Result {
    std::vector<LaidOutLine> lines;
    std::vector<LaidOutBox> boxes;
    WordLayoutEngine::Position after;
};

// Every call gets a fresh engine, default section and empty page list, so cases in a loop cannot
// affect each other. The page list is dropped on return, so this helper suits paragraphs that stay
// on one page; a test that crosses a page must call the engine itself.
Result layOut(const WmlParagraph& paragraph, double y = 100, WordLayoutEngine::ParagraphPlacement placement = {}) {
    WordLayoutEngine engine;
    WmlSection section;
    LaidOutPageList pages;
    Result result;
    // The 0 is the starting page index and the 7 the paragraph index. A nonzero paragraph index
    // lets tests tell a value that was passed through from a default.
    result.after = engine.layoutParagraph(paragraph, section, pages, result.lines, result.boxes, y, 0, 7, placement);
    return result;
}

// Gives each run its own properties object, so a test can change one run, for example to bold,
// without touching its neighbours.
std::shared_ptr<WmlRun> sized(std::u16string text, int points, WmlVertAlign align = WmlVertAlign::baseline) {
    auto props = std::make_shared<WmlRunProps>();
    // Sizes are stored in half points, so 12 pt becomes 24.
    props->halfPoints = points * 2;
    props->vertAlign = align;
    return std::make_shared<WmlRun>(std::move(text), props);
}

// Gives 5 × count − 1 characters, with no space at either end: 40 words are 199 characters. At 11
// pt without a measure each takes 5.5 pt, so 16 words (434.5 pt) fit the default 451.28 pt column
// and 17 (462 pt) do not.
std::u16string words(int count) {
    std::u16string out;
    for (int i = 0; i < count; ++i) out += i ? u" word" : u"word";
    return out;
}

// A paragraph of spaces makes no line but still moves the position down by one line height and the
// space after it. A label, tab, page number or note mark is each enough to bring the line back.
TEST(ParagraphLines, BlankParagraphs) {
    auto blank = para(u"  ");
    Result r = layOut(*blank);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_NEAR(r.after.y - 100, 24.6980, 5e-5); // 8 after + 11 × 1.2 × 1.1 × 1.15

    // Each change is applied alone to an otherwise empty paragraph. The tab case casts the first
    // inline to a run, so it relies on para giving a run even for empty text.
    const struct {
        const char* name;
        std::function<void(WmlParagraph&)> change;
    } showing[] = {
        {"list item", [](WmlParagraph& p) { p.properties->listLabel = u"1."; }},
        {"tab", [](WmlParagraph& p) { static_cast<WmlRun&>(*p.inlines[0]).text = u"\t"; }},
        {"page number", [](WmlParagraph& p) { p.properties->pageNumberField = true; }},
        {"note mark", [](WmlParagraph& p) { p.properties->noteId = 3; }},
    };
    for (const auto& c : showing) {
        SCOPED_TRACE(c.name);
        auto paragraph = para(u"");
        c.change(*paragraph);
        Result shown = layOut(*paragraph);
        ASSERT_EQ(shown.lines.size(), 1u);
        // The line exists but holds no glyphs, even for the lone tab; a tab between letters does
        // become a glyph, as AdvancesWithoutAMeasure shows.
        EXPECT_TRUE(shown.lines[0].glyphs.empty());
        EXPECT_EQ(shown.lines[0].listLabel, paragraph->properties->listLabel);
        EXPECT_EQ(shown.lines[0].paragraphIndex, 7);
    }
}

// A size gives a natural height of size × 1.2 × 1.1, so 30 pt gives 39.6. The exact rule ignores
// it, atLeast takes the larger of it and the spacing, and auto multiplies it: 10 × 1.32 × 2 =
// 26.4.
TEST(ParagraphLines, LineHeights) {
    const struct {
        WmlLineSpacingRule rule;
        double spacing;
        int size;
        double height;
    } cases[] = {
        {WmlLineSpacingRule::exact, 20, 30, 20},
        {WmlLineSpacingRule::atLeast, 20, 30, 39.6},
        {WmlLineSpacingRule::atLeast, 50, 30, 50},
        {WmlLineSpacingRule::auto_, 2, 10, 26.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        // The 60 pt run would need 79.2 if the tallest run counted, so a wrong choice of run shows
        // in the cases that use the natural height. The text is about 330 pt wide at most and
        // stays on one line.
        auto paragraph = paragraphOf({sized(u"Text", c.size), sized(u" and more", 60)});
        paragraph->properties->lineSpacingRule = c.rule;
        paragraph->properties->lineSpacing = c.spacing;
        Result r = layOut(*paragraph);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_NEAR(r.lines[0].height, c.height, 1e-9); // the first run's size decides
    }
}

// For a labelled paragraph both lines start at the same x: the left indent if there is one, else
// the hanging indent, else 16. Without a label the first-line indent is added to the left indent,
// but a hanging indent cancels it.
TEST(ParagraphLines, Indents) {
    const struct {
        const char* name;
        WmlIndent indent;
        bool label;
        double first; // x of the first line, from the left margin
        double next;  // x of the second line
    } cases[] = {
        {"list, no indent", {}, true, 16, 16},
        {"list, hanging", {0, 0, 0, 24}, true, 24, 24},
        {"list, left 36", {36, 0, 0, 24}, true, 36, 36},
        {"first line 18", {0, 0, 18, 0}, false, 18, 0},
        {"first line with hanging", {0, 0, 18, 10}, false, 0, 0},
        {"left and first line", {20, 0, 18, 0}, false, 38, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto paragraph = para(words(60));
        paragraph->properties->indent = c.indent;
        if (c.label) paragraph->properties->listLabel = u"\u2022 ";
        Result r = layOut(*paragraph);
        ASSERT_GE(r.lines.size(), 2u);
        EXPECT_DOUBLE_EQ(r.lines[0].x, 72 + c.first);
        EXPECT_DOUBLE_EQ(r.lines[1].x, 72 + c.next);
        EXPECT_TRUE(r.lines[0].firstLine);
        EXPECT_FALSE(r.lines[1].firstLine);
        // Later lines carry the label too, so a label alone does not mark the start of a list
        // item; firstLine does.
        EXPECT_EQ(r.lines[1].listLabel, paragraph->properties->listLabel);
    }
}

// With no measuring callback the advance is a fixed share of the font size: 0.5 when breaking is
// allowed and 0.72 when it is not. A tab is 36 pt in both modes.
TEST(ParagraphLines, AdvancesWithoutAMeasure) {
    const struct {
        bool allowBreak;
        double perCharacter;
    } cases[] = {{true, 5}, {false, 7.2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.perCharacter);
        auto paragraph = paragraphOf({sized(u"ab\tc", 10)});
        WordLayoutEngine::ParagraphPlacement placement;
        placement.allowBreak = c.allowBreak;
        Result r = layOut(*paragraph, 100, placement);
        ASSERT_EQ(r.lines.size(), 1u);
        const auto& glyphs = r.lines[0].glyphs;
        ASSERT_EQ(glyphs.size(), 4u);
        EXPECT_DOUBLE_EQ(glyphs[0].advance, c.perCharacter);
        EXPECT_DOUBLE_EQ(glyphs[2].advance, 36);
        // The glyph after the tab starts at the margin plus two letters and the tab: 72 + 10 + 36
        // = 118, or 72 + 14.4 + 36 = 122.4.
        EXPECT_DOUBLE_EQ(glyphs[3].x, 72 + 2 * c.perCharacter + 36);
    }
}

TEST(ParagraphLines, MeasuringCallbackGetsTheBaseRun) {
    std::vector<std::pair<char32_t, double>> asked;
    WordLayoutEngine engine(0.5, [&](char32_t c, double size, const WmlRunProps& run) {
        asked.emplace_back(c, size);
        // The two results reveal which run was handed in. The bold base run gives 9 × 7 / 14 = 4.5
        // for the last letter, while its own plain run would give 4 × 7 / 14 = 2.
        return run.bold ? 9.0 : 4.0;
    });
    auto base = sized(u"ab", 14);
    base->properties->bold = true;
    auto paragraph = paragraphOf({base, sized(u"c", 7)});
    WmlSection section;
    LaidOutPageList pages;
    std::vector<LaidOutLine> lines;
    std::vector<LaidOutBox> boxes;
    engine.layoutParagraph(*paragraph, section, pages, lines, boxes, 0, 0, 0, {});
    ASSERT_EQ(lines.size(), 1u);
    for (const auto& [c, size] : asked) EXPECT_EQ(size, 14);
    // Measured as the bold 14 pt base run, then scaled to the 7 pt run's own size.
    EXPECT_DOUBLE_EQ(lines[0].glyphs[2].advance, 4.5);
}

// Scripts shrink to 0.65 of the run's size, and their advance shrinks with them. At 12 pt the
// shifts are 0.35 × 12 = 4.2 up and 0.14 × 12 = 1.68 down; negative is up.
TEST(ParagraphLines, SuperscriptAndSubscript) {
    const struct {
        WmlVertAlign align;
        double shift;
    } cases[] = {{WmlVertAlign::superscript, -4.2}, {WmlVertAlign::subscript, 1.68}, {WmlVertAlign::baseline, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.align));
        auto paragraph = paragraphOf({sized(u"x", 12), sized(u"2", 12, c.align)});
        Result r = layOut(*paragraph);
        ASSERT_EQ(r.lines.size(), 1u);
        const auto& glyph = r.lines[0].glyphs[1];
        bool script = c.align != WmlVertAlign::baseline;
        EXPECT_NEAR(glyph.size, script ? 7.8 : 12, 1e-9);
        // A glyph's baseline is measured from the top of its line, not of the page: 9.6 for plain
        // 12 pt text, 5.4 for the superscript and 11.28 for the subscript.
        EXPECT_NEAR(glyph.baseline - 0.8 * 12, c.shift, 1e-9);
        EXPECT_NEAR(glyph.advance, script ? 0.65 * 6 : 6, 1e-9);
        EXPECT_EQ(glyph.vertAlign, c.align);
    }
}

TEST(ParagraphLines, GlyphsCarryTheirRunsLook) {
    auto props = std::make_shared<WmlRunProps>();
    props->csFont = u"David";
    props->asciiFont = u"Times New Roman";
    props->color = u"C00000";
    props->highlight = u"yellow";
    // One run mixes Latin and Hebrew, so the font has to be chosen for each character and not once
    // for the run.
    auto hebrew = std::make_shared<WmlRun>(u"a\u05D0", props);
    auto link = WmlHyperlink::fromTarget(u"https://example.com");
    // This run has no properties at all, which layout must accept while still passing on the link
    // and comment ids.
    auto linked = std::make_shared<WmlRun>(u"b", nullptr, link, std::vector<int>{4});
    auto odd = std::make_shared<WmlRunProps>();
    odd->highlight = u"glow";
    auto oddRun = std::make_shared<WmlRun>(u"c", odd);
    Result r = layOut(*paragraphOf({hebrew, linked, oddRun}));
    ASSERT_EQ(r.lines.size(), 1u);
    // Looking glyphs up by character keeps the checks independent of their order on the line. Each
    // character must occur once in the paragraph, or a later glyph would replace an earlier one.
    // The pointers refer into the result, which has to outlive the map.
    std::map<char32_t, const LaidOutGlyph*> byCode;
    for (const auto& g : r.lines[0].glyphs) byCode[g.glyph.codePoint] = &g;
    ASSERT_EQ(byCode.size(), 4u);
    EXPECT_EQ(byCode[U'a']->fontFamily, u"Times New Roman");
    EXPECT_EQ(byCode[U'\u05D0']->fontFamily, u"David");
    EXPECT_EQ(byCode[U'a']->color, u"C00000");
    EXPECT_EQ(byCode[U'a']->highlight, u"FFFF00");
    EXPECT_EQ(byCode[U'c']->highlight, u"glow"); // kept as written when it names no colour
    EXPECT_EQ(byCode[U'b']->hyperlink, link);
    EXPECT_EQ(byCode[U'b']->commentIds, std::vector<int>{4});
    EXPECT_EQ(byCode[U'a']->hyperlink, nullptr);
}

// The spare width is 400 − 100 = 300, of which centring puts half before the text and right
// alignment all of it.
TEST(ParagraphLines, Alignment) {
    const struct {
        WmlJustification justification;
        double offset;
    } cases[] = {{WmlJustification::left, 0}, {WmlJustification::center, 150}, {WmlJustification::right, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.justification));
        auto paragraph = paragraphOf({sized(u"abcdefghijklmnopqrst", 10)}); // 20 × 5 = 100 pt
        paragraph->properties->justification = c.justification;
        WordLayoutEngine::ParagraphPlacement placement;
        placement.maxWidthOverride = 400;
        // Replaces the left margin as the zero point, so the expected positions count from 50 and
        // not from 72.
        placement.originX = 50;
        Result r = layOut(*paragraph, 100, placement);
        ASSERT_EQ(r.lines.size(), 1u);
        EXPECT_DOUBLE_EQ(r.lines[0].width, 100);
        EXPECT_DOUBLE_EQ(r.lines[0].x, 50 + c.offset);
        EXPECT_DOUBLE_EQ(r.lines[0].glyphs[0].x, 50 + c.offset);
        EXPECT_DOUBLE_EQ(r.lines[0].originX, 50);
        EXPECT_DOUBLE_EQ(r.lines[0].maxWidth, 400);
    }
}

// Each line but the last is stretched to the full width. Sixteen words take 434.5 of 451.28 pt,
// which leaves 16.78 to fill; the last line keeps its natural width and a stretch of 0.
TEST(ParagraphLines, JustifiedLinesFillTheBreakWidth) {
    auto paragraph = para(words(80));
    paragraph->properties->justification = WmlJustification::justify;
    Result r = layOut(*paragraph);
    ASSERT_GE(r.lines.size(), 2u);
    const double breakWidth = 595.28 - 144;
    for (size_t i = 0; i + 1 < r.lines.size(); ++i) EXPECT_NEAR(r.lines[i].width, breakWidth, 1e-6);
    EXPECT_LT(r.lines.back().width, breakWidth);
    EXPECT_EQ(r.lines.back().spaceStretch, 0);
}

// The first line clears the whole width of the frame, the other lines beside it move by a smaller
// amount, and the line after the last of the three returns to the margin.
TEST(ParagraphLines, DropCap) {
    auto paragraph = paragraphOf({sized(words(80), 12)});
    paragraph->properties->dropCapLines = 3;
    Result r = layOut(*paragraph);
    ASSERT_GE(r.lines.size(), 4u);
    const double shifts[] = {28.8, 10.08, 10.08, 0};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(r.lines[i].x, 72 + shifts[i], 1e-9);
        EXPECT_NEAR(r.lines[i].glyphs[0].x, r.lines[i].x, 1e-9); // the glyphs move with their line
    }
    ASSERT_EQ(r.boxes.size(), 1u);
    EXPECT_EQ(r.boxes[0].kind, LaidOutBoxKind::frame);
    EXPECT_NEAR(r.boxes[0].width, 28.8, 1e-9);
    // The frame starts at the top of the first line and is exactly as tall as the lines it spans,
    // so it follows any change in line height.
    EXPECT_NEAR(r.boxes[0].height, 3 * r.lines[0].height, 1e-9);
    EXPECT_EQ(r.boxes[0].paragraphIndex, 7);
    EXPECT_EQ(r.boxes[0].y, r.lines[0].y);
}

// The shade covers the lines only. It starts below the space before, at 100 + 6 = 106, and is 3 ×
// 20 = 60 tall, without the space after.
TEST(ParagraphLines, Shading) {
    auto paragraph = para(words(40));
    paragraph->properties->lineSpacingRule = WmlLineSpacingRule::exact;
    paragraph->properties->lineSpacing = 20;
    paragraph->properties->spacingBefore = 6;
    paragraph->properties->shadingFill = u"FFFF00";
    Result r = layOut(*paragraph);
    ASSERT_EQ(r.lines.size(), 3u);
    ASSERT_EQ(r.boxes.size(), 1u);
    const auto& shade = r.boxes[0];
    EXPECT_EQ(shade.kind, LaidOutBoxKind::paragraphShade);
    EXPECT_DOUBLE_EQ(shade.y, 106);
    EXPECT_DOUBLE_EQ(shade.height, 60);
    EXPECT_EQ(shade.fillColor, u"FFFF00");
    EXPECT_EQ(shade.borderColor, u"");
}

TEST(ParagraphLines, LinesMoveOnWithoutAFlow) {
    // Without a flow, a line that does not fit makes the page at once; the shade covers only the
    // part of the paragraph on the page of its last line.
    auto paragraph = para(words(40));
    paragraph->properties->lineSpacingRule = WmlLineSpacingRule::exact;
    paragraph->properties->lineSpacing = 20;
    paragraph->properties->borderColor = u"FF0000";
    WordLayoutEngine engine;
    WmlSection section;
    LaidOutPageList pages;
    std::vector<LaidOutLine> lines;
    std::vector<LaidOutBox> boxes;
    const double bottom = section.pageSize.height - section.margins.bottom;
    // Lines of 20 pt start 45 pt above the limit, so two fit and end 5 pt short of it, and the
    // third has to move. The engine is called directly because the page list is needed afterwards.
    auto after = engine.layoutParagraph(*paragraph, section, pages, lines, boxes, bottom - 45, 0, 0, {});
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->lines.size(), 2u);
    EXPECT_EQ(after.pageIndex, 1);
    // The two earlier lines went into the finished page, so the output list holds only what is on
    // the current page. A caller must read both to see the whole paragraph.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].pageIndex, 1);
    EXPECT_DOUBLE_EQ(lines[0].y, 72);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0].y, 72);
    EXPECT_DOUBLE_EQ(boxes[0].height, 20);
    EXPECT_EQ(boxes[0].borderColor, u"FF0000");
    // The moved line ends at 72 + 20 = 92, and the 8 pt space after follows it on the new page.
    EXPECT_DOUBLE_EQ(after.y, 92 + 8);
}

// The overlay text and the leader belong to the end of the paragraph, so only its last line has
// them. The source text and overlay size are on every line.
TEST(ParagraphLines, OverlayAndSourceText) {
    auto paragraph = para(words(40));
    WordLayoutEngine::ParagraphPlacement placement;
    placement.overlayText = u"12";
    placement.sourceText = u"Chapter";
    placement.tocLeader = true;
    Result r = layOut(*paragraph, 100, placement);
    ASSERT_GE(r.lines.size(), 2u);
    for (size_t i = 0; i < r.lines.size(); ++i) {
        bool last = i + 1 == r.lines.size();
        EXPECT_EQ(r.lines[i].overlayText.has_value(), last);
        EXPECT_EQ(r.lines[i].tocLeader, last);
        EXPECT_EQ(r.lines[i].sourceText, u"Chapter");
        EXPECT_EQ(r.lines[i].overlaySize, 11);
    }
}

} // namespace
} // namespace kivo
