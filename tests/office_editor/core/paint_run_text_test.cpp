// Run-text painting: font choice, run texts, paint segments, line fitting and re-alignment, the
// advance cache, and on real documents (Latin, Arabic, CJK from the corpus, Hebrew made here)
// that fitted glyphs stand where Qt's text layout puts their characters and that caret x and hit
// testing agree at every caret stop.
#include "office_editor/core/paint_run_text.h"

#include "office_engine/base/utf16_text.h"
#include "office_engine/open/office_open.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/office_typeface.h"
#include "office_engine/word/wml_document.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"
#include "tests/office_editor/editor_word/laid_out_line_fixture.h"

#include <QFontInfo>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::lineOf;

namespace {

// Google Test builds a new fixture object for each test, so what `runs` holds in one test does not
// reach the next.
class PaintRunTextTest : public ::testing::Test {
protected:
    PaintRunText runs{kivo::test::editorFamilyMap()};
};

} // namespace

TEST_F(PaintRunTextTest, FamiliesAndFallbacksByDirection) {
    const QStringList rtlDefaults = PaintRunText::defaultFallbacks(true);
    const QStringList ltrDefaults = PaintRunText::defaultFallbacks(false);
    EXPECT_EQ(rtlDefaults.first(), u"Noto Naskh Arabic"_qs);
    EXPECT_EQ(ltrDefaults.first(), u"Calibri"_qs);

    // The expected list puts the named family first and then the right-to-left defaults in their
    // own order, leaving out Arial so that it does not appear twice.
    QStringList arabicArial{u"Arial"_qs};
    for (const auto& f : rtlDefaults)
        if (f != u"Arial"_qs) arabicArial << f;
    EXPECT_EQ(PaintRunText::fallbacksFor(u"\u0645\u0631\u062d\u0628\u0627", u"Arial"), arabicArial);
    EXPECT_EQ(PaintRunText::fallbacksFor(u"hello"), ltrDefaults);
    // An empty family name counts as no family: the list is the plain defaults, without an empty
    // entry at the front.
    EXPECT_EQ(PaintRunText::fallbacksFor(u"hello", u""), ltrDefaults);
    EXPECT_EQ(PaintRunText::fallbacksFor(u"hello", u"Georgia").first(), u"Georgia"_qs);
    EXPECT_EQ(PaintRunText::fallbacksFor(u"hello", u"Georgia").count(u"Georgia"_qs), 1);

    struct Case {
        std::u16string text;
        std::optional<std::u16string_view> family;
        QString expected;
    };
    // For Arabic text Calibri and Carlito give way to the first right-to-left default, even when
    // the name is written in capitals, while Tahoma is kept. Hebrew without a family gets the same
    // default as Arabic.
    const Case cases[] = {
        {u"\u0645\u0631\u062d\u0628\u0627", u"Calibri", u"Noto Naskh Arabic"_qs},
        {u"\u0645\u0631\u062d\u0628\u0627", u"CARLITO", u"Noto Naskh Arabic"_qs},
        {u"\u0645\u0631\u062d\u0628\u0627", u"Tahoma", u"Tahoma"_qs},
        {u"\u05e9\u05dc\u05d5\u05dd", std::nullopt, u"Noto Naskh Arabic"_qs},
        {u"Latin", std::nullopt, u"Calibri"_qs},
        {u"Latin", u"Arial", u"Arial"_qs},
    };
    for (const auto& c : cases) EXPECT_EQ(PaintRunText::familyFor(c.text, c.family), c.expected);

    // A level above 0 decides by parity and overrides the letters: level 1 makes "abc"
    // right-to-left, level 2 left-to-right. At level 0 the text decides, so a Hebrew letter gives
    // right-to-left.
    EXPECT_EQ(PaintRunText::directionFor(1, u"abc"), Qt::RightToLeft);
    EXPECT_EQ(PaintRunText::directionFor(2, u"abc"), Qt::LeftToRight);
    EXPECT_EQ(PaintRunText::directionFor(0, u"\u05e9"), Qt::RightToLeft);
}

TEST_F(PaintRunTextTest, RunTextTakesSmallGapsAndTrailingArabicMarks) {
    struct Case {
        std::u16string paragraph;
        std::vector<int> offsets;
        std::u16string expected;
    };
    // The string holds 26 letters, not twenty; what matters is that offset 20 is "u".
    const std::u16string twenty = u"abcdefghijklmnopqrstuvwxyz";
    // The text normally runs from the smallest offset to the largest, here 3 to 9, which is 7 code
    // units including those without a glyph. Offsets 0 and 20 span 21 units, more than 2 + 8, so
    // just the units at the offsets are joined. In the Arabic case the mark after the last offset
    // is taken in too, and the run stops before "x".
    const Case cases[] = {
        {twenty, {3, 4, 9}, twenty.substr(3, 7)},                            // 3 offsets + 8 ≥ 7
        {twenty, {0, 20}, u"au"},                                            // too sparse: the two code units joined
        {twenty, {20, 0, 20}, u"au"},                                        // sorted, duplicates once
        {u"\u0628\u0650\u0633\u0652x", {0, 2}, u"\u0628\u0650\u0633\u0652"}, // the marks without glyphs
        {u"abc", {5, 7}, u""},                                               // outside the text
        {u"", {0}, u""},
        {u"abc", {}, u""},
    };
    for (const auto& c : cases) {
        std::vector<LaidOutGlyph> glyphs;
        for (int o : c.offsets) {
            LaidOutGlyph g;
            g.glyph.sourceIndex = o;
            glyphs.push_back(g);
        }
        EXPECT_EQ(PaintRunText::runText(c.paragraph, glyphs), c.expected);
    }
    LaidOutGlyph g;
    // In "xx abc abc" offset 5 is the first "c". The base is the paragraph offset at which the run
    // text starts, which callers subtract from a glyph's offset to get a position inside the run.
    g.glyph.sourceIndex = 5;
    std::vector<LaidOutGlyph> one{g};
    EXPECT_EQ(PaintRunText::runTextBase(u"xx abc abc", one, u"bc"),
              4); // "bc" does not stand at 5: its first occurrence
    // "c " does stand at offset 5, so the glyph's own offset is used without a search.
    EXPECT_EQ(PaintRunText::runTextBase(u"xx abc abc", one, u"c "), 5);
    // Text found nowhere in the paragraph also falls back to the glyph's offset.
    EXPECT_EQ(PaintRunText::runTextBase(u"xx abc abc", one, u"zz"), 5);
}

TEST_F(PaintRunTextTest, PaintRunsAndSegments) {
    // The values are source offset, x and advance, then optionally bidi level and code point. Here
    // glyph 2 is a space, glyph 4 a tab, and glyph 6 has level 1.
    LaidOutLine line = lineOf(
        {{0, 0, 5}, {1, 5, 5}, {2, 10, 3, 0, U' '}, {3, 13, 5}, {4, 18, 5, 0, U'\t'}, {5, 23, 5}, {6, 28, 5, 1}});
    line.glyphs[3].bold = true;
    const auto runs = PaintRunText::paintRuns(line);
    std::vector<std::pair<size_t, size_t>> got;
    // Ranges are half open: {0, 3} covers glyphs 0, 1 and 2.
    for (const auto& r : runs) got.emplace_back(r.begin, r.end);
    // Bold splits, a tab stands alone, a change of bidi parity splits.
    EXPECT_EQ(got, (std::vector<std::pair<size_t, size_t>>{{0, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}));
    // Without stretched spaces, painting has no reason to cut a run further, so there are as many
    // segments as runs.
    EXPECT_EQ(PaintRunText::paintSegments(line).size(), runs.size());

    line.justification = WmlJustification::justify;
    // With a stretch on a justified line the space becomes a segment of its own: {0, 3} falls into
    // {0, 2} and {2, 3}. The words can then be drawn at their own x, whatever width the font gives
    // a space.
    line.spaceStretch = 1.5;
    got.clear();
    for (const auto& r : PaintRunText::paintSegments(line)) got.emplace_back(r.begin, r.end);
    EXPECT_EQ(got, (std::vector<std::pair<size_t, size_t>>{{0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}}));

    LaidOutGlyph a = line.glyphs[0], b = line.glyphs[1];
    b.commentIds = {1, 2};
    EXPECT_FALSE(PaintRunText::samePaintRun(a, b));
    a.commentIds = {1, 2};
    EXPECT_TRUE(PaintRunText::samePaintRun(a, b));
    b.hyperlink = std::make_shared<WmlHyperlink>(); // links are not compared
    EXPECT_TRUE(PaintRunText::samePaintRun(a, b));
    // Level 2 has the same parity as level 0, so both glyphs read left to right and stay in one
    // run.
    b.glyph.level = 2;
    EXPECT_TRUE(PaintRunText::samePaintRun(a, b));
}

TEST_F(PaintRunTextTest, FittingKeepsTabAdvancesAndRealignsNarrowedLines) {
    // A tab-only run between two text runs: the tab keeps its laid-out advance, the text after it
    // follows the pen.
    LaidOutLine line = lineOf({{0, 0, 50}, {1, 50, 36, 0, U'\t'}, {2, 86, 50}});
    // The laid-out advances of 50 are deliberately far too wide, so fitting visibly replaces them
    // with measured widths and pulls the tab and the "b" to the left.
    runs.fitLine(line, u"a\tb");
    EXPECT_DOUBLE_EQ(line.glyphs[1].advance, 36);
    EXPECT_DOUBLE_EQ(line.glyphs[1].x, line.glyphs[0].x + line.glyphs[0].advance);
    EXPECT_NEAR(line.glyphs[2].x, line.glyphs[1].x + 36, 1e-9);
    EXPECT_LT(line.glyphs[0].advance, 20); // measured: an "a" at 11 pt is far narrower than 50

    // `shareOfDifference` is the part of the lost width by which the start of the line moves.
    struct Case {
        WmlJustification justification;
        double shareOfDifference;
    };
    for (const Case c :
         {Case{WmlJustification::right, 1}, Case{WmlJustification::center, 0.5}, Case{WmlJustification::left, 0}}) {
        SCOPED_TRACE(toString(c.justification));
        LaidOutLine wide = lineOf({{0, 100, 40}, {1, 140, 40}}, 100);
        wide.justification = c.justification;
        runs.fitLine(wide, u"ab");
        // The line was 80 wide. If it shrank to 20, the 60 set free would move a right-aligned
        // start from 100 to 160, a centred one to 130, and leave a left-aligned one at 100.
        const double narrowed = 80 - wide.width;
        EXPECT_GT(narrowed, 0);
        EXPECT_NEAR(wide.x, 100 + narrowed * c.shareOfDifference, 1e-9);
        // The glyphs have to move together with the line; shifting `wide.x` alone would leave the
        // text at its old place.
        EXPECT_NEAR(wide.glyphs[0].x, wide.x, 0.5);
    }

    LaidOutLine direct = lineOf({{0, 0, 10}, {1, 10, 10}}, 0);
    direct.x = 0;
    direct.width = 20;
    direct.justification = WmlJustification::right;
    // The line's earlier x and width are passed in, 0 and 30. Now 20 wide, it has 10 to spare, so
    // right alignment moves the line to 10 and the second glyph from 10 to 20.
    PaintRunText::realignAfterFit(direct, 0, 30);
    EXPECT_DOUBLE_EQ(direct.x, 10);
    EXPECT_DOUBLE_EQ(direct.glyphs[1].x, 20);
}

TEST_F(PaintRunTextTest, ProportionalPlacementGivesTheLastGlyphTheRest) {
    LaidOutLine line = lineOf({{0, 0, 1}, {1, 1, 3}, {2, 4, 0}});
    line.glyphs[0].glyph.advance = 1;
    line.glyphs[1].glyph.advance = 3;
    line.glyphs[2].glyph.advance = 0;
    // A width of 8 is shared out from x 10 in the ratio 1 : 3 : 0, which doubles each advance. The
    // second glyph starts at 10 + 2 = 12 and the third at 12 + 6 = 18, where 8 - 2 - 6 = 0 is left
    // for it.
    PaintRunText::placeRunProportional(line.glyphs, 8, 10);
    EXPECT_DOUBLE_EQ(line.glyphs[0].advance, 2);
    EXPECT_DOUBLE_EQ(line.glyphs[1].advance, 6);
    EXPECT_DOUBLE_EQ(line.glyphs[1].x, 12);
    EXPECT_DOUBLE_EQ(line.glyphs[2].advance, 0);
    EXPECT_DOUBLE_EQ(line.glyphs[2].x, 18);
}

TEST_F(PaintRunTextTest, PainterQueriesAndPlainLabels) {
    auto painter = runs.plain(Qt::black, u"Hello"_qs, 12);
    painter->layout();
    EXPECT_GT(painter->width(), 20);
    // The height is the font size given, not the taller ascent plus descent of the font.
    EXPECT_DOUBLE_EQ(painter->height(), 12);
    // The last argument is the length of the run and caps the result: a point far to the right
    // gives 5 for length 5 but 3 for length 3, and a length of 0 gives 0 wherever the point is.
    EXPECT_EQ(PaintRunText::hitIndex(*painter, QPointF(-50, 0), 5), 0);
    EXPECT_EQ(PaintRunText::hitIndex(*painter, QPointF(500, 0), 5), 5);
    EXPECT_EQ(PaintRunText::hitIndex(*painter, QPointF(500, 0), 3), 3);
    for (double x : {-5.0, 0.0, 10.0, 999.0}) EXPECT_EQ(PaintRunText::hitIndex(*painter, QPointF(x, 0), 0), 0);
    EXPECT_DOUBLE_EQ(PaintRunText::caretDx(*painter, 0), 0);
    EXPECT_NEAR(PaintRunText::caretDx(*painter, 5), painter->width(), 0.01);
    // Bold is wider; the family maps to the bundled Liberation Sans.
    auto bold = runs.plain(Qt::black, u"Hello"_qs, 12, {.bold = true});
    bold->layout();
    EXPECT_GT(bold->width(), painter->width());
    // QFontInfo tells which font Qt really resolved, while QFont would just repeat the family
    // asked for.
    EXPECT_EQ(QFontInfo(painter->font()).family(), u"Liberation Sans"_qs);

    // Right-to-left text: right-aligned within the bound, and caret 0 at the right edge.
    auto arabic = runs.plain(Qt::black, u"\u0645\u0631\u062d\u0628\u0627"_qs, 12);
    // No direction was passed in; it follows from the Arabic letters.
    EXPECT_EQ(arabic->direction(), Qt::RightToLeft);
    arabic->layout();
    EXPECT_NEAR(PaintRunText::caretDx(*arabic, 0), arabic->width(), 0.01);
    auto elided = runs.plain(Qt::black, u"A long label that will not fit"_qs, 12, {.ellipsis = true});
    // The bound takes effect in `layout`, and `text()` afterwards returns the shortened string
    // with U+2026 at its end.
    elided->layout(40);
    EXPECT_LE(elided->width(), 40);
    EXPECT_TRUE(elided->text().endsWith(QChar(0x2026)));
}

TEST_F(PaintRunTextTest, AdvanceCacheEmptiesOnlyWhenFull) {
    // A separate instance, so the entry counts below start from a known empty cache.
    PaintRunText fresh(kivo::test::editorFamilyMap());
    WmlRunProps props;
    const double a = fresh.advanceOf(U'a', props, 11);
    EXPECT_GT(a, 3);
    EXPECT_LT(a, 9);
    EXPECT_EQ(fresh.advanceCacheSize(), 1u);
    // The repeated call must return the stored width and add no entry.
    EXPECT_DOUBLE_EQ(fresh.advanceOf(U'a', props, 11), a);
    EXPECT_EQ(fresh.advanceCacheSize(), 1u);
    // Style is part of the key: the bold "a" is a second entry beside the regular one, and the
    // Courier New "i" becomes the third.
    props.bold = true;
    fresh.advanceOf(U'a', props, 11);
    props.bold = false;
    props.asciiFont = u"Courier New";
    EXPECT_NEAR(fresh.advanceOf(U'i', props, 10), 6.0, 0.01); // monospaced 0.6 em
    EXPECT_EQ(fresh.advanceCacheSize(), 3u);
    // The complex-script family measures right-to-left code points.
    props.csFont = u"Courier New";
    fresh.advanceOf(U'\u05e9', props, 10);
    EXPECT_EQ(fresh.advanceCacheSize(), 4u);

    // Emptied first, so that the number of sizes measured next equals the number of entries.
    fresh.clearAdvanceCache();
    // Steps of 1/64 are exact in binary floating point, so the sizes are distinct and each makes a
    // new entry. The first one is exactly 1, which the lookup after the loop relies on to be a
    // hit.
    for (size_t i = 0; i < PaintRunText::kAdvanceCacheLimit; ++i) fresh.advanceOf(U'x', props, 1 + double(i) / 64);
    EXPECT_EQ(fresh.advanceCacheSize(), PaintRunText::kAdvanceCacheLimit); // the 20,000th is stored
    fresh.advanceOf(U'x', props, 1);                                       // cached: nothing changes
    EXPECT_EQ(fresh.advanceCacheSize(), PaintRunText::kAdvanceCacheLimit);
    // A new key is needed to trigger the emptying; a hit on a full cache leaves it alone.
    fresh.advanceOf(U'y', props, 1);
    EXPECT_EQ(fresh.advanceCacheSize(), 1u); // emptied first, then stored
}

TEST_F(PaintRunTextTest, AdvancesReadFromTheFontEqualThoseOfTheLaidOutCharacter) {
    // Plain characters are measured from their font's glyph; the width must be the one laying the
    // character out alone gives, in every family, size and style, and for characters the first
    // font lacks (painted with a fallback).
    struct Style {
        const char16_t* family;
        bool bold;
        bool italic;
    };
    const Style styles[] = {{u"", false, false},          {u"Calibri", true, false}, {u"Times New Roman", false, true},
                            {u"Courier New", true, true}, {u"Arial", false, false},  {u"No Such Family", false, false}};
    // Besides the printable ASCII added below, the set has accented, Greek, Cyrillic and CJK
    // characters, a combining accent, a soft hyphen and typographic signs, so both the direct
    // reading and the fallback are exercised.
    std::u32string codes = U"\u00a1\u00e9\u00df\u0142\u01b5\u02c6\u2014\u20ac\u4e2d\u0416\u03a9";
    for (char32_t c = 0x20; c < 0x7F; ++c) codes += c;
    codes += U"\u00a0\u00ad\u0301\u2013\u2018\u2019\u201c\u201d\u2020\u2022\u2026\u2030\u2039\u2122\u2116";
    for (const Style& style : styles) {
        // One instance serves all four sizes of a style, so a width cached for one size must not
        // be returned for another.
        PaintRunText fresh(kivo::test::editorFamilyMap());
        for (const double size : {11.0, 5.5, 13.37, 72.0}) {
            WmlRunProps props;
            // An empty name leaves `asciiFont` unset, which tests a run that names no family at
            // all.
            if (*style.family) props.asciiFont = std::u16string(style.family);
            props.bold = style.bold;
            props.italic = style.italic;
            for (char32_t code : codes) {
                SCOPED_TRACE(::testing::Message()
                             << "U+" << std::hex << uint32_t(code) << std::dec << " size " << size);
                // Compared for exact equality: the quick reading and the full layout must be
                // interchangeable, since even small differences would add up along a line.
                EXPECT_EQ(fresh.advanceOf(code, props, size), fresh.slowAdvanceForTest(code, props, size));
            }
        }
    }
}

TEST_F(PaintRunTextTest, AFirstFamilyTheHostLacksMeasuresAsWhenQtSkipsItItself) {
    // A run's family the host lacks is left out of the font's families when the next one is
    // there: every width must stay the one the font with the missing family first gives, for
    // plain characters, ones only a fallback has (a symbol font's bullet, a C1 control, a box,
    // CJK) and in every style.
    const auto familyMap = kivo::test::editorFamilyMap();
    const char16_t* missing[] = {u"No Such Family", u"Bremen Bd BT Missing"};
    const std::u32string codes = U"aW\u00e9\u2014\uf0b7\uf020\u0080\u009d\u2610\u2264\u03b2\u4e2d";
    // Counts how often the missing family was really left out, for the check at the end.
    int pruned = 0;
    for (const char16_t* family : missing) {
        for (const bool bold : {false, true}) {
            for (const double size : {11.0, 5.5}) {
                PaintRunText fresh(familyMap);
                WmlRunProps props;
                props.asciiFont = std::u16string(family);
                props.bold = bold;
                for (char32_t code : codes) {
                    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << uint32_t(code) << std::dec << " size "
                                                      << size << (bold ? " bold" : ""));
                    std::u16string character;
                    appendUtf16(character, code);
                    // The font the character is measured with, as Qt takes it without the
                    // pruning: the family the run names first, then the fallbacks.
                    const std::u16string& runFamily = OfficeTypeface::familyForRun(props, code);
                    // `paintFamily` may replace the run's family depending on the character, so
                    // the missing name is not always the one that ends up first.
                    const QString paintFamily =
                        QString::fromStdU16String(OfficeTypeface::paintFamily(runFamily, character));
                    const QStringList fallbacks = PaintRunText::fallbacksFor(character, runFamily);
                    // The reference list is built by hand: the mapped paint family, then the
                    // mapped fallbacks. Different names can map to the same family, so duplicates
                    // are dropped after mapping and not before.
                    QStringList families{familyMap(paintFamily)};
                    for (const QString& f : fallbacks)
                        if (!families.contains(familyMap(f))) families.push_back(familyMap(f));
                    // This is the font with the missing family already taken out; regular or bold
                    // as asked, not italic.
                    QFont font = fresh.fontFor(paintFamily, fallbacks, size, bold, false);
                    // Pruning can be expected just where the missing name survived as the first
                    // family; for other characters there is nothing to leave out.
                    if (families.front() == QString::fromStdU16String(family)) {
                        EXPECT_NE(font.families().front(), families.front());
                        ++pruned;
                    }
                    // The full list is put back on the same font, so the families are the one
                    // thing in which the two measurements differ.
                    font.setFamilies(families);
                    RunTextPainter painter(QString::fromStdU16String(character), font, QColor(Qt::black), {});
                    painter.layout();
                    // Exact again: leaving the missing family out may save work but must not alter
                    // a width.
                    EXPECT_EQ(fresh.advanceOf(code, props, size), painter.width());
                }
            }
        }
    }
    // Without this the test would still pass if the pruning never took place, and would prove
    // nothing about it.
    EXPECT_GT(pruned, 0);
}

namespace {

struct FitSource {
    std::string name;
    std::shared_ptr<WmlDocument> document;
};

// The bytes are decoded as a word document. `std::get` throws if the result holds another kind of
// payload, so a file that opens as something else fails the test instead of yielding an empty
// document.
std::shared_ptr<WmlDocument> readCorpus(const std::string& relative) {
    kivo::SystemEngineEnvironment systemEnvironment;
    auto result = decodeOfficeOpen(kivo::test::readBytes(kivo::test::corpusDocx(relative)), std::nullopt, "word", {},
                                   systemEnvironment);
    return std::get<WordOpenPayload>(result).document;
}

// The text is written into the paragraph an empty document already has, through shared pointers,
// so the edits reach the document itself.
std::shared_ptr<WmlDocument> hebrewDocument() {
    auto document = WmlDocument::empty();
    auto paragraph = document->paragraphs().toVector().front();
    // The cast is unchecked: it relies on the first inline of an empty document being a text run.
    auto run = std::static_pointer_cast<WmlRun>(paragraph->inlines.front());
    // The digits "12" read left to right inside the right-to-left sentence, which gives caret
    // stops at a direction change.
    run->text =
        u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd, \u05d6\u05d4\u05d5 \u05de\u05e9\u05e4\u05d8 "
        u"\u05d1\u05e2\u05d1\u05e8\u05d9\u05ea \u05e2\u05dd \u05de\u05e1\u05e4\u05e8 12 \u05d5\u05e2\u05d5\u05d3 "
        u"\u05de\u05d9\u05dc\u05d9\u05dd \u05e8\u05d1\u05d5\u05ea \u05e9\u05e0\u05de\u05e9\u05db\u05d5\u05ea "
        u"\u05e2\u05dc \u05e4\u05e0\u05d9 \u05e9\u05d5\u05e8\u05d5\u05ea.";
    paragraph->properties->rightToLeft = true;
    // Right justification is set as well, because the caret check below takes a line's direction
    // from it.
    paragraph->properties->justification = WmlJustification::right;
    return document;
}

} // namespace

TEST_F(PaintRunTextTest, FittedCorpusLinesMatchQtAndCaretStopsRoundTrip) {
    const FitSource sources[] = {
        {"Latin",
         readCorpus(
             "openxml-sdk/TestDataStorage/O15Conformance/WD/CommentExTest/Comments-Sample-15-12-01/Comment001.docx")},
        {"Arabic",
         readCorpus(
             "openxml-sdk/TestDataStorage/O15Conformance/WD/CommentExTest/Comments-Sample-15-12-01/Comment028.docx")},
        {"CJK", readCorpus("openxml-sdk/TestDataStorage/v2FxTestFiles/wordprocessing/style/style1.docx")},
        {"Hebrew", hebrewDocument()},
    };
    // The layout measures with the same `advanceOf` that the painting code uses, so lines are
    // broken with the widths they are later fitted to. The callback captures the fixture, which
    // outlives the engine.
    WordLayoutEngine engine(0.5, [this](char32_t code, double size, const WmlRunProps& props) {
        return runs.advanceOf(code, props, size);
    });
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        ASSERT_TRUE(source.document);
        auto laidOut = engine.layout(source.document);
        const auto paragraphs = source.document->paragraphs().toVector();
        int glyphsChecked = 0, stopsChecked = 0;
        for (const auto& page : laidOut->pages) {
            // Pages after index 3 are skipped, which bounds the time spent on long documents.
            if (page->index > 3) break;
            // Taken by reference, because `fitLine` rewrites the glyph positions that the checks
            // below read.
            for (LaidOutLine& line : page->lines) {
                // Lines without glyphs have nothing to compare, and a paragraph index outside the
                // document's list would have no text to look up.
                if (line.glyphs.empty() || line.paragraphIndex < 0 || size_t(line.paragraphIndex) >= paragraphs.size())
                    continue;
                // A line may carry its own source text, which then takes precedence over the
                // paragraph's. The glyph offsets are read against the string chosen here.
                const std::u16string text =
                    line.sourceText ? *line.sourceText : paragraphs[size_t(line.paragraphIndex)]->text();
                runs.fitLine(line, text);
                // Each painted segment, drawn at its origin, puts every character where its glyph is.
                for (const auto& segment : PaintRunText::paintSegments(line)) {
                    std::span<const LaidOutGlyph> glyphs(line.glyphs.data() + segment.begin, segment.size());
                    const std::u16string runText = PaintRunText::runText(text, glyphs);
                    // A lone space draws nothing visible, so its place is not checked.
                    if (runText.empty() || (glyphs.size() == 1 && glyphs.front().glyph.isSpace)) continue;
                    auto painter = runs.painterFor(glyphs.front(), runText);
                    painter->layout();
                    const double origin = PaintRunText::runPaintOrigin(glyphs, *painter, runText, text);
                    // A glyph's source offset counts from the start of the paragraph; subtracting
                    // `base` turns it into an index into `runText`.
                    const int base = PaintRunText::runTextBase(text, glyphs, runText);
                    // A second layout made with Qt alone serves as the reference. It uses the
                    // painter's font and the same paint device, since another device resolution
                    // would change the metrics.
                    QTextLayout qt(QString::fromStdU16String(runText), painter->font(), RunTextPainter::pointDevice());
                    QTextOption option;
                    option.setTextDirection(painter->direction());
                    // Without `AlignAbsolute` Qt mirrors left alignment for right-to-left text,
                    // and the run would sit at the far end of the very wide line below.
                    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
                    option.setWrapMode(QTextOption::NoWrap);
                    qt.setTextOption(option);
                    qt.beginLayout();
                    QTextLine qline = qt.createLine();
                    // Together with `NoWrap` this keeps the whole run on one line, so one
                    // QTextLine answers for all of its characters.
                    qline.setLineWidth(1e6);
                    qt.endLayout();
                    for (const auto& g : glyphs) {
                        const int d = g.glyph.sourceIndex - base;
                        // A run text joined from sparse offsets may not reach a glyph's offset,
                        // and glyphs without an advance, such as combining marks, have no box of
                        // their own to compare.
                        if (d < 0 || d >= int(runText.size()) || g.advance <= 0) continue;
                        // A character outside the basic plane takes two code units, so its end
                        // lies at `d + 2`.
                        const int e = d + (QChar::isHighSurrogate(runText[size_t(d)]) ? 2 : 1);
                        // Positions inside a cluster are skipped, because Qt has no caret place of
                        // its own there.
                        if (!qt.isValidCursorPosition(d) || !qt.isValidCursorPosition(e)) continue;
                        // In right-to-left text the cursor before a character is at its right
                        // edge. With 30 before and 24 after it, the glyph's left edge is 24, hence
                        // the smaller of the two.
                        const double left = std::min(qline.cursorToX(d), qline.cursorToX(e));
                        EXPECT_NEAR(g.x, origin + left, 0.01) << "offset " << g.glyph.sourceIndex;
                        ++glyphsChecked;
                    }
                }
                const bool rtl = line.justification == WmlJustification::right;
                for (const CaretStop& stop : CaretEngine::visualStops(line)) {
                    // The index goes to an x and back to an index; both directions must use the
                    // same fitted line and text for the round trip to hold.
                    const double x = runs.caretXOnLine(line, stop.index, text, rtl, 500);
                    const int hit = runs.hitLogicalIndexOnLine(line, text, x);
                    // At a direction change two indexes share one x; either one is that stop.
                    if (hit != stop.index) {
                        EXPECT_NEAR(runs.caretXOnLine(line, hit, text, rtl, 500), x, 0.01)
                            << "stop " << stop.index << " hit " << hit;
                    }
                    ++stopsChecked;
                }
            }
        }
        // These minimums keep the test from passing when a document yields hardly any lines and
        // the loops above check next to nothing.
        EXPECT_GT(glyphsChecked, 20);
        EXPECT_GT(stopsChecked, 20);
    }
}

TEST_F(PaintRunTextTest, StretchedJustifiedLinesHitAndPlaceTheCaretBySegment) {
    // "ab cd" justified: the space stretched to 20 pt, painted word by word.
    LaidOutLine line = lineOf({{0, 0, 6}, {1, 6, 6}, {2, 12, 3, 0, U' '}, {3, 15, 6}, {4, 21, 6}});
    line.justification = WmlJustification::justify;
    line.spaceStretch = 1;
    const std::u16string text = u"ab cd";
    // Fitting comes before the stretch is set by hand, because it recomputes the advances and
    // would overwrite the 20.
    runs.fitLine(line, text);
    line.glyphs[2].advance = 20; // the stretch, as justification leaves it
    // The glyphs after the space must be moved along, or they would stand inside the widened gap.
    line.glyphs[3].x = line.glyphs[2].x + 20;
    line.glyphs[4].x = line.glyphs[3].x + line.glyphs[3].advance;
    // The reference stays valid because no glyph is added to or removed from the line after this
    // point.
    const LaidOutGlyph& space = line.glyphs[2];
    ASSERT_EQ(PaintRunText::paintSegments(line).size(), 3u);

    // The space covers offsets 2 to 3 over 20 points. 4 is left of the middle and gives 2, 16 is
    // right of it and gives 3, and exactly 10 still goes to 2.
    EXPECT_EQ(runs.hitLogicalIndexOnLine(line, text, space.x + 4), 2);
    EXPECT_EQ(runs.hitLogicalIndexOnLine(line, text, space.x + 10), 2); // the midpoint: its offset
    EXPECT_EQ(runs.hitLogicalIndexOnLine(line, text, space.x + 16), 3);
    // Far right of the line the last segment "cd" answers with its end, offset 5; far left the
    // first answers with 0.
    EXPECT_EQ(runs.hitLogicalIndexOnLine(line, text, 500), 5); // the nearest segment decides
    EXPECT_EQ(runs.hitLogicalIndexOnLine(line, text, -50), 0);
    // The end of the first word is not the last segment: the space segment places the caret.
    EXPECT_DOUBLE_EQ(runs.caretXOnLine(line, 2, text, false, 400), space.x);
    // Offset 3 is both the end of the space and the start of "c", so the caret must stand where
    // "c" was moved to.
    EXPECT_DOUBLE_EQ(runs.caretXOnLine(line, 3, text, false, 400), line.glyphs[3].x);
    // The end of the text has no glyph after it, so the caret goes to the right edge of the last
    // one. The width there comes from the text layout, hence the tolerance.
    EXPECT_NEAR(runs.caretXOnLine(line, 5, text, false, 400), line.glyphs[4].x + line.glyphs[4].advance, 0.05);
    // A line without glyphs falls back to the glyph-box rules.
    EXPECT_DOUBLE_EQ(runs.caretXOnLine(lineOf({}, 30), 0, u"", true, 400), 400);
    // An empty line has one caret place, so a click at any x, here right of its start, can give no
    // offset but 0.
    EXPECT_EQ(runs.hitLogicalIndexOnLine(lineOf({}, 30), u"", 50), 0);
}
