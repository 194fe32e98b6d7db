// The caret engine: boundaries, direction decisions, caret x and hit testing on hand-made lines
// (left-to-right, right-to-left, mixed), selection rectangles, visual stepping and the blink.
#include "office_editor/core/caret_engine.h"

#include "tests/office_editor/editor_word/laid_out_line_fixture.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kivo;
using kivo::test::lineOf;

namespace {

struct BoundsCase {
    std::u16string text;
    int index;
    CaretSpan expected;
};

} // namespace

TEST(CaretEngineTest, WordBoundsTakeTheWordSpaceOrPunctuationRunAtTheIndex) {
    const BoundsCase cases[] = {
        {u"", 0, {0, 0}},
        {u"", 5, {0, 0}},
        {u"hello world", 11, {6, 11}}, // index = length looks at the last character
        {u"hello world", 99, {6, 11}},
        {u"hello world", -4, {0, 5}},
        {u"hello world", 2, {0, 5}},
        {u"hello world", 5, {0, 5}}, // just after a word: the word
        {u"hello  world", 6, {5, 7}},
        {u"word, next", 4, {0, 4}},  // a comma right after a word: the word
        {u"word,, next", 5, {4, 6}}, // the second of two commas before a blank: the commas
        {u"a1\u0301b c", 1, {0, 4}}, // digits and marks are word characters
        {u"\u05e9\u05dc\u05d5\u05dd!", 2, {0, 4}},
        {u"x \U0001F600\U0001F600 y", 2, {2, 6}}, // surrogate halves form one run, never split
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString() + " @" + std::to_string(c.index));
        EXPECT_EQ(CaretEngine::wordBounds(c.text, c.index), c.expected);
    }
    EXPECT_EQ(CaretEngine::wordBounds(QStringLiteral("ab cd"), 4), (CaretSpan{3, 5}));
}

TEST(CaretEngineTest, ParagraphBoundsLieBetweenLineFeeds) {
    const BoundsCase cases[] = {
        {u"", 3, {0, 0}},         {u"one\ntwo", 3, {0, 3}}, // on the line feed: the line before it
        {u"one\ntwo", 4, {4, 7}},                           // just after it: the line after it
        {u"one\ntwo", 7, {4, 7}}, {u"one\ntwo", 50, {4, 7}}, {u"a\n\nb", 2, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index));
        EXPECT_EQ(CaretEngine::paragraphBounds(c.text, c.index), c.expected);
    }
}

TEST(CaretEngineTest, StrongDirectionLooksBackThenForward) {
    struct Case {
        std::u16string text;
        int index;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {u"12 \u05e9\u05dc\u05d5\u05dd", 0, true}, // nothing before 0; Hebrew after the digits
        {u"hello", 5, false},
        {u"abc \u05e9", 4, false}, // looking back first
        {u"12 34", 2, std::nullopt},
        {u"", 0, std::nullopt},
        {u"\u0627\u0644 1", 99, true}, // index clamped to the length
        {u"\uFEFF", 0, true},          // the presentation-form block reaches U+FEFF
        {u"\u00e9t\u00e9", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index));
        EXPECT_EQ(CaretEngine::strongRtlAt(c.text, c.index), c.expected);
    }
    EXPECT_TRUE(CaretEngine::resolveRtl(u"123", true));
    EXPECT_FALSE(CaretEngine::resolveRtl(u"123", false));
    EXPECT_FALSE(CaretEngine::resolveRtl(u"\u05e9 abc", true, 5));
}

TEST(CaretEngineTest, DeviceDirectionFromToolkitLocaleThenSystemName) {
    struct Case {
        QLocale toolkit;
        QString system;
        bool expected;
    };
    const Case cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), u"fa-IR.UTF-8"_qs, true},
        {QLocale(QLocale::English, QLocale::UnitedStates), u"en_US.UTF-8"_qs, false},
        {QLocale(QLocale::English, QLocale::UnitedStates), u"ku_TR"_qs, true},
        {QLocale(QLocale::English, QLocale::UnitedStates), u""_qs, false},
        {QLocale(QLocale::Arabic, QLocale::Egypt), u"en_US"_qs, true},
        {QLocale(QLocale::Hebrew, QLocale::Israel), u"C"_qs, true},
        {QLocale(QLocale::Persian, QLocale::Iran), u"en"_qs, true},
        {QLocale(QLocale::Uzbek, QLocale::ArabicScript, QLocale::Afghanistan), u"en"_qs, true}, // by its script
        {QLocale(QLocale::German, QLocale::Germany), u"de_DE@euro"_qs, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.toolkit.name() + u" / "_qs + c.system).toStdString());
        EXPECT_EQ(CaretEngine::deviceRtlFor(c.toolkit, c.system), c.expected);
    }
}

TEST(CaretEngineTest, CaretXOnLeftToRightRightToLeftAndEmptyLines) {
    const LaidOutLine ltr = lineOf({{0, 10, 5}, {1, 15, 5}, {2, 20, 5}}, 10);
    // Right-to-left glyphs of offsets 0..2 stored left to right: 2, 1, 0.
    const LaidOutLine rtl = lineOf({{2, 10, 5, 1}, {1, 15, 5, 1}, {0, 20, 5, 1}}, 10);
    const LaidOutLine empty = lineOf({}, 30);
    struct Case {
        const LaidOutLine* line;
        int index;
        std::optional<double> contentRight;
        bool paragraphRtl;
        double expected;
    };
    const Case cases[] = {
        {&ltr, 0, {}, false, 10},    {&ltr, 2, {}, false, 20},      {&ltr, 3, {}, false, 25},
        {&rtl, 0, {}, false, 25},    {&rtl, 2, {}, false, 15},      {&rtl, 3, {}, false, 10},
        {&empty, 0, {}, false, 30},  {&empty, 0, 200.0, true, 200}, // empty right-to-left line: content right
        {&empty, 0, 10.0, true, 30},                                // unless that lies left of the line
        {&ltr, -1, 99.0, true, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index));
        EXPECT_DOUBLE_EQ(CaretEngine::caretX(*c.line, c.index, c.contentRight, c.paragraphRtl), c.expected);
    }
}

TEST(CaretEngineTest, HitTestingHalvesGlyphsByDirection) {
    const LaidOutLine ltr = lineOf({{0, 10, 10}, {1, 20, 10}}, 10);
    const LaidOutLine rtl = lineOf({{1, 10, 10, 1}, {0, 20, 10, 1}}, 10);
    struct Case {
        const LaidOutLine* line;
        double x;
        int expected;
    };
    const Case cases[] = {
        {&ltr, 15, 0},                                  // the midpoint is the left half
        {&ltr, 15.01, 1}, {&ltr, 29, 2}, {&ltr, 99, 2}, // past the end
        {&ltr, 2, 0},                                   // left of the first glyph
        {&rtl, 15, 2},                                  // midpoint of a right-to-left glyph: offset + 1
        {&rtl, 16, 1},    {&rtl, 25, 1}, {&rtl, 26, 0}, {&rtl, 99, 0}, {&rtl, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(CaretEngine::hitLogicalIndex(*c.line, c.x), c.expected);
    }
    EXPECT_EQ(CaretEngine::hitLogicalIndex(lineOf({}), 50), 0);
}

TEST(CaretEngineTest, SelectionRectanglesPerLine) {
    CaretEngine caret;
    const LaidOutLine line = lineOf({{0, 0, 4}, {1, 4, 4}, {2, 8, 4}}, 0);
    // Mixed: offsets 2 and 3 are right to left, stored reversed between 1 and 4.
    const LaidOutLine mixed = lineOf({{0, 0, 4}, {1, 4, 4}, {3, 8, 4, 1}, {2, 12, 4, 1}, {4, 16, 4}}, 0);
    EXPECT_TRUE(caret.selectionRectsOnLine(line, 0, 0, 10).empty()); // collapsed

    caret.anchorParagraph = 2;
    caret.anchorOffset = 1;
    caret.paragraph = 4;
    caret.offset = 2;
    const auto inner = caret.selectionRectsOnLine(line, 3, 5, 10); // 0..1048576
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0], QRectF(0, 5, 12, 10));
    const auto first = caret.selectionRectsOnLine(line, 2, 0, 10);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], QRectF(4, 0, 8, 10));
    const auto last = caret.selectionRectsOnLine(line, 4, 0, 10);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0], QRectF(0, 0, 8, 10));
    EXPECT_TRUE(caret.selectionRectsOnLine(line, 5, 0, 10).empty());
    const auto emptyLine = caret.selectionRectsOnLine(lineOf({}, 30), 3, 0, 12);
    ASSERT_EQ(emptyLine.size(), 1u);
    EXPECT_EQ(emptyLine[0], QRectF(30, 0, 8, 12));

    // Offsets 1..3 of the mixed line: two visually separate pieces.
    const auto pieces = CaretEngine::rangeRectsOnLine(mixed, 1, 3, 0, 10);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], QRectF(4, 0, 4, 10));
    EXPECT_EQ(pieces[1], QRectF(12, 0, 4, 10));
    EXPECT_TRUE(CaretEngine::rangeRectsOnLine(mixed, 3, 3, 0, 10).empty());
}

TEST(CaretEngineTest, NormalizedRangeAndSelections) {
    CaretEngine caret;
    caret.paragraph = 1;
    caret.offset = 2;
    caret.anchorParagraph = 3;
    caret.anchorOffset = 0;
    EXPECT_EQ(caret.normalizedRange(), (CaretRange{1, 2, 3, 0}));
    caret.anchorParagraph = 1;
    caret.anchorOffset = 5;
    EXPECT_EQ(caret.normalizedRange(), (CaretRange{1, 2, 1, 5}));
    caret.selectWord(u"one two", 5);
    EXPECT_EQ(caret.normalizedRange(), (CaretRange{1, 4, 1, 7}));
    EXPECT_EQ(caret.offset, 7);
    caret.selectParagraph(u"abc");
    EXPECT_EQ(caret.normalizedRange(), (CaretRange{1, 0, 1, 3}));
    caret.collapseSelection();
    EXPECT_TRUE(caret.collapsed());
}

TEST(CaretEngineTest, DirectionAtTheCaretOnALine) {
    CaretEngine caret;
    const LaidOutLine mixed = lineOf({{0, 0, 4}, {2, 4, 4, 1}, {1, 8, 4, 1}}, 0);
    struct Case {
        int offset;
        bool expected;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}, Case{9, true}}) {
        SCOPED_TRACE(c.offset);
        caret.offset = c.offset;
        EXPECT_EQ(caret.rtlAtLaidOut(mixed, u"a\u05e9\u05dc", false), c.expected);
    }
    caret.offset = 0;
    EXPECT_TRUE(caret.rtlAtLaidOut(lineOf({}), u"", true));
    EXPECT_FALSE(caret.rtlAtLaidOut(lineOf({}), u"abc", true));
}

TEST(CaretEngineTest, VisualStopsAndNeighbours) {
    // a b | ש ל (right to left, stored reversed) | end
    const LaidOutLine mixed = lineOf({{0, 0, 4}, {1, 4, 4}, {3, 8, 4, 1}, {2, 12, 4, 1}}, 0);
    const auto stops = CaretEngine::visualStops(mixed);
    const std::vector<CaretStop> expected = {{0, 0}, {1, 4}, {4, 8}, {3, 12}, {2, 16}};
    EXPECT_EQ(stops, expected);
    EXPECT_EQ(CaretEngine::visualNeighbor(mixed, 1, true), 4);
    EXPECT_EQ(CaretEngine::visualNeighbor(mixed, 2, true), std::nullopt);
    EXPECT_EQ(CaretEngine::visualNeighbor(mixed, 0, false), std::nullopt);
    EXPECT_EQ(CaretEngine::visualNeighbor(mixed, 3, false), 4);
    EXPECT_EQ(CaretEngine::visualNeighbor(lineOf({}), 0, true), std::nullopt);

    // An index that is no stop steps from its caret x, ignoring stops within 0.25.
    const LaidOutLine tight = lineOf({{0, 0, 4}, {1, 4.2, 0}, {2, 4.2, 4}}, 0);
    EXPECT_EQ(CaretEngine::visualNeighbor(tight, 1, true), 3); // stop 2 at 4.2 is within 0.25 of 4.2
    EXPECT_EQ(CaretEngine::visualNeighbor(tight, 1, false), 0);
    const LaidOutLine single = lineOf({{0, 0, 4}, {1, 4, 0}}, 0);
    EXPECT_EQ(CaretEngine::visualNeighbor(single, 1, true), std::nullopt); // the end stop shares its x
}

TEST(CaretEngineTest, BlinkFlipsAfterWholePhasesOfTheInjectedClock) {
    ManualMonotonicClock clock;
    CaretEngine caret(clock);
    caret.visible = false;
    caret.resetBlink();
    EXPECT_TRUE(caret.visible);
    clock.advanceMillis(499);
    clock.advanceMicros(999);
    EXPECT_FALSE(caret.tick());
    EXPECT_TRUE(caret.visible);
    clock.advanceMicros(1);
    EXPECT_TRUE(caret.tick());
    EXPECT_FALSE(caret.visible);
    clock.advanceMillis(499);
    EXPECT_FALSE(caret.tick());
    clock.advanceMillis(1);
    EXPECT_TRUE(caret.tick());
    EXPECT_TRUE(caret.visible);
    // A caret move shows the caret at once, for a whole phase.
    clock.advanceMillis(400);
    caret.visible = false;
    caret.collapseSelection();
    EXPECT_TRUE(caret.visible);
    clock.advanceMillis(499);
    EXPECT_FALSE(caret.tick());
}

TEST(CaretEngineTest, CaretBarShapeAndPaint) {
    const QRectF bar(10, 0, 1, 20);
    const QRectF plain = CaretEngine::flaggedPath(bar, false).boundingRect();
    EXPECT_NEAR(plain.width(), 1.0, 1e-3);
    EXPECT_NEAR(plain.height(), 20.0, 1e-3);
    EXPECT_NEAR(plain.center().x(), 10.5, 1e-3);
    EXPECT_NEAR(CaretEngine::flaggedPath(QRectF(0, 0, 5, 20), false).boundingRect().width(), 1.35, 1e-3);
    EXPECT_NEAR(CaretEngine::flaggedPath(QRectF(0, 0, 0, 20), false).boundingRect().width(), 0.95, 1e-3);
    // The flag points left from the top: f = clamp(20 × 0.34, 4.5, 7.5) = 6.8.
    const QRectF flagged = CaretEngine::flaggedPath(bar, true).boundingRect();
    EXPECT_NEAR(flagged.left(), 10.5 - 6.8, 1e-3);
    EXPECT_TRUE(CaretEngine::flaggedPath(bar, true).contains(QPointF(10.5 - 3, 1.5)));

    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        CaretEngine::paintFlagged(p, 0xC8000000u, false, QRectF(10, 2, 1, 20));
        CaretEngine::paintFlagged(p, 0x10000000u, false, QRectF(2, 2, 1, 20));
    }
    // Opacity 200/255 × 0.78 ≈ 0.61; a faint colour is raised to 0.45.
    EXPECT_NEAR(qAlpha(image.pixel(10, 10)), 0.78 * 200, 3);
    EXPECT_NEAR(qAlpha(image.pixel(2, 10)), 0.45 * 255, 3);
}
