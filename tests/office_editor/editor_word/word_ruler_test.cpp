/*
 * Checks the arithmetic behind the ruler without painting: where markers lie, what a point hits,
 * how drags change indents and page margins, and which content box and text line the ruler
 * follows. Three kinds of coordinate meet here: canvas pixels for hit and guideLocal, page points
 * for marker positions and drags, and distances from a content edge for indents and tab stops.
 * Canvas equals page offset plus page point times scale, and right-to-left text swaps the edge
 * that distances start from. plainFrame makes canvas and page points coincide, so tests of offset
 * and scale change it themselves.
 */
#include "office_editor/editor_word/word_ruler.h"

#include <gtest/gtest.h>

#include <vector>

using namespace kivo;

namespace {

// A Letter-width page at 1 px per point, placed at the canvas origin, so canvas x = page points.
WordRulerFrame plainFrame() {
    WordRulerFrame f;
    f.contentLeft = 72;
    f.contentRight = 540;
    f.pageWidth = 612;
    f.pageHeight = 792;
    f.pageLeft = 0;
    f.pageTop = 0;
    f.scale = 1;
    return f;
}

// Compares all four fields, so a drag that disturbs a field it should leave alone fails, as does
// an offset stored in firstLine when it belongs in hanging.
void expectIndent(const WmlIndent& got, const WmlIndent& want) {
    EXPECT_DOUBLE_EQ(got.left, want.left);
    EXPECT_DOUBLE_EQ(got.right, want.right);
    EXPECT_DOUBLE_EQ(got.firstLine, want.firstLine);
    EXPECT_DOUBLE_EQ(got.hanging, want.hanging);
}

// Header and footer are included because dragging the top or bottom margin must not move them.
void expectMargins(const WmlPageMargins& got, const WmlPageMargins& want) {
    EXPECT_DOUBLE_EQ(got.top, want.top);
    EXPECT_DOUBLE_EQ(got.bottom, want.bottom);
    EXPECT_DOUBLE_EQ(got.left, want.left);
    EXPECT_DOUBLE_EQ(got.right, want.right);
    EXPECT_DOUBLE_EQ(got.header, want.header);
    EXPECT_DOUBLE_EQ(got.footer, want.footer);
}

} // namespace

TEST(WordRulerGeometry, MarkerPositionsLeftToRightAndRightToLeft) {
    // The first line's offset is left + firstLine − hanging = 36 + 0 − 18 = 18.
    const WmlIndent indent{.left = 36, .right = 12, .firstLine = 0, .hanging = 18};
    struct Case {
        bool rtl;
        // Page x of each marker. Right to left mirrors the box: the first line lies at 540 − (36 −
        // 18) = 522, where the 18 taken off is left less hanging and not hanging itself, and the
        // right indent is measured from 72.
        double firstLine, hanging, rightIndent, tab;
    };
    // Content box 72 .. 540; a tab at 100.
    const Case cases[] = {
        {false, 72 + 18, 72 + 36, 540 - 12, 172},
        {true, 540 - 18, 540 - 36, 72 + 12, 440},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtl ? "rtl" : "ltr");
        EXPECT_DOUBLE_EQ(WordRuler::contentOriginX(c.rtl, 72, 540), c.rtl ? 540 : 72);
        EXPECT_DOUBLE_EQ(WordRuler::firstLinePageX(indent, c.rtl, 72, 540), c.firstLine);
        EXPECT_DOUBLE_EQ(WordRuler::hangingPageX(indent, c.rtl, 72, 540), c.hanging);
        EXPECT_DOUBLE_EQ(WordRuler::rightIndentPageX(indent, c.rtl, 72, 540), c.rightIndent);
        EXPECT_DOUBLE_EQ(WordRuler::tabPageX(WmlTabStop{.position = 100}, c.rtl, 72, 540), c.tab);
    }
}

TEST(WordRulerGeometry, HitTestTable) {
    // Left 36, hanging 18: first line at 90, hanging / left indent at 108, right indent at 540.
    // A tab at 200 (page x 272) and one at 205 (page x 277), within 6 px of each other.
    const WmlIndent indent{.left = 36, .right = 0, .firstLine = 0, .hanging = 18};
    // At x 275 both stops are in reach, 3 and 2 px away; at 268 the first is 4 px away and the
    // second 9, so only the first can be hit.
    const std::vector<WmlTabStop> tabs{{.position = 200}, {.position = 205}};
    const WmlPageMargins margins; // 72 all round
    const QSizeF canvas(800, 900);
    const WordRulerFrame f = plainFrame();
    struct Case {
        double x, y;
        std::optional<RulerHit> want;
    };
    // Height chooses between markers at one x: at 108, y 12 is the hanging marker and y 14 the
    // left-indent box. Margin lines reach less far than the indent box: x 74 is 2 px from the
    // margin at 72 and hits, x 78 is 6 px away and falls through to the track. On the vertical
    // ruler y 715 is 5 px from the bottom margin at 720 and still hits.
    const Case cases[] = {
        {90, 6, RulerHit{RulerHitKind::firstLine, {}}},
        {108, 12, RulerHit{RulerHitKind::hanging, {}}},
        {108, 14, RulerHit{RulerHitKind::leftIndent, {}}},
        {101, 20, RulerHit{RulerHitKind::leftIndent, {}}}, // 7 px slop
        {100, 20, RulerHit{RulerHitKind::track, {}}},      // outside the slop, 28 from the margin
        {540, 10, RulerHit{RulerHitKind::rightIndent, {}}},
        {540, 4, RulerHit{RulerHitKind::marginRight, {}}}, // above the marker: the margin line
        {275, 10, RulerHit{RulerHitKind::tab, 1}},         // both stops near: the later wins
        {268, 10, RulerHit{RulerHitKind::tab, 0}},
        {74, 20, RulerHit{RulerHitKind::marginLeft, {}}},
        {78, 20, RulerHit{RulerHitKind::track, {}}},
        {10, 10, RulerHit{RulerHitKind::track, {}}}, // corner square belongs to the horizontal ruler
        {10, 74, RulerHit{RulerHitKind::marginTop, {}}},
        {10, 792 - 72 - 5, RulerHit{RulerHitKind::marginBottom, {}}},
        {10, 400, RulerHit{RulerHitKind::track, {}}},
        {300, 300, std::nullopt},  // on the page, in neither band
        {-1, 10, std::nullopt},    // off the canvas
        {801, 10, std::nullopt},
        {10, 901, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "at " << c.x << ", " << c.y);
        const auto got = WordRuler::hit(indent, QPointF(c.x, c.y), margins, false, tabs, canvas, f);
        // Stops the test on a mismatch, because the comparisons below dereference want whenever
        // got is set.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (got) {
            // Compared by name so that a failure prints the kinds in readable form.
            EXPECT_EQ(toString(got->kind), toString(c.want->kind));
            EXPECT_EQ(got->tabIndex, c.want->tabIndex);
        }
    }
}

TEST(WordRulerGeometry, IndentMarkersWinOverlappingFirstLineAndTabs) {
    // No indent: first line and hanging both at 72, which is also the left margin; a tab right there.
    const WmlIndent indent{};
    const std::vector<WmlTabStop> tabs{{.position = 0}};
    const WordRulerFrame f = plainFrame();
    const auto at = [&](double y) {
        // Dereferenced without a check, so the heights tried must stay inside the horizontal
        // ruler's band, where hit returns a value.
        return WordRuler::hit(indent, QPointF(72, y), WmlPageMargins{}, false, tabs, QSizeF(800, 900), f)->kind;
    };
    // The candidates all share x 72, so height alone decides, and neither the tab nor the margin
    // line is reported at these heights.
    EXPECT_EQ(at(9), RulerHitKind::firstLine);
    EXPECT_EQ(at(12), RulerHitKind::hanging);
    EXPECT_EQ(at(20), RulerHitKind::leftIndent);
    // The first-line marker still answers near the top edge, whereas in HitTestTable a point at y
    // 4 over the right indent goes to the margin line.
    EXPECT_EQ(at(2), RulerHitKind::firstLine);
}

TEST(WordRulerGeometry, HitUsesPageOffsetAndScale) {
    WordRulerFrame f = plainFrame();
    f.pageLeft = 40;
    f.pageTop = 30;
    // Scale stretches positions along the ruler but not the heights of the markers in the band: y
    // 20 is the left-indent box here just as at scale 1.
    f.scale = 2;
    // Left indent 0 at page x 72 → canvas 40 + 144; top margin at canvas 30 + 144.
    const auto h = WordRuler::hit({}, QPointF(184, 20), WmlPageMargins{}, false, {}, QSizeF(2000, 2000), f);
    EXPECT_EQ(h->kind, RulerHitKind::leftIndent);
    const auto v = WordRuler::hit({}, QPointF(10, 174), WmlPageMargins{}, false, {}, QSizeF(2000, 2000), f);
    EXPECT_EQ(v->kind, RulerHitKind::marginTop);
}

TEST(WordRulerArithmetic, SnapAndTabPosition) {
    // The grid is 4.5 pt, a sixteenth of an inch: 100 / 4.5 is about 22.2, and 22 × 4.5 = 99.
    // Passing true skips the grid.
    EXPECT_DOUBLE_EQ(WordRuler::snap(false, 100), 99);
    EXPECT_DOUBLE_EQ(WordRuler::snap(true, 100), 100);
    // Rounding goes to the nearest step on both sides of zero: 2.3 is just over half of 4.5 and
    // moves up, −3 moves out to −4.5.
    EXPECT_DOUBLE_EQ(WordRuler::snap(false, 2.3), 4.5);
    EXPECT_DOUBLE_EQ(WordRuler::snap(false, -3), -4.5);
    struct Case {
        bool rtl;
        double x, want;
    };
    // A position is the distance from the starting edge, held within 0 .. 468. Left to right 171 −
    // 72 = 99, right to left 540 − 441 = 99; x 700 would give 628 and is cut to 468, x 10 would be
    // negative and becomes 0.
    const Case cases[] = {
        {false, 171, 99}, {false, 10, 0}, {false, 700, 468}, {true, 441, 99}, {true, 600, 0}, {true, 0, 468},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(WordRuler::tabPosition(c.rtl, 72, 540, c.x), c.want) << c.rtl << " " << c.x;
    // A content box turned inside out (a cell narrower than its padding) gives position 0, not UB.
    EXPECT_DOUBLE_EQ(WordRuler::tabPosition(false, 100, 90, 120), 0);
}

// The far limits are measured from the starting edge: the first line stops at 468 − 12 = 456, the
// left indent at 468 − 24 = 444, and the right indent at 444 from its own edge. A first line or
// left indent dragged out past the content edge stops at 0.
TEST(WordRulerArithmetic, IndentDragTable) {
    // Content box 72 .. 540 (width 468) on a 612 pt page.
    struct Case {
        const char* name;
        WmlIndent from;
        RulerHitKind kind;
        bool rtl;
        double x;
        WmlIndent want;
    };
    // Braces hold left, right, firstLine, hanging. A first-line drag compares the distance from
    // the edge with left: x 98 gives 26, which is 10 short of 36, so hanging becomes 10; x 126
    // gives 54, which is 18 beyond, so firstLine becomes 18 and the old hanging is cleared. The 26
    // is no multiple of 4.5: the drag itself does not snap.
    const Case cases[] = {
        {"first line 10 pt left of the left indent", {36, 0, 0, 0}, RulerHitKind::firstLine, false, 98,
         {36, 0, 0, 10}},
        {"first line right of the left indent", {36, 0, 0, 10}, RulerHitKind::firstLine, false, 126, {36, 0, 18, 0}},
        {"first line clamped at the content edge", {36, 0, 0, 0}, RulerHitKind::firstLine, false, 0, {36, 0, 0, 36}},
        {"first line clamped 12 pt before the far edge", {36, 0, 0, 0}, RulerHitKind::firstLine, false, 600,
         {36, 0, 456 - 36, 0}},
        {"left indent carries the first line", {36, 0, 18, 0}, RulerHitKind::leftIndent, false, 144,
         {72, 0, 18, 0}},
        {"left indent clamped", {36, 0, 0, 0}, RulerHitKind::leftIndent, false, 700, {444, 0, 0, 0}},
        {"left indent not before the content edge", {36, 0, 0, 0}, RulerHitKind::leftIndent, false, 20,
         {0, 0, 0, 0}},
        {"hanging past the first line becomes hanging", {0, 0, 36, 0}, RulerHitKind::hanging, false, 72 + 54,
         {54, 0, 0, 18}},
        {"hanging before the first line keeps it", {0, 0, 36, 0}, RulerHitKind::hanging, false, 72 + 18,
         {18, 0, 18, 0}},
        {"right indent", {0, 0, 0, 0}, RulerHitKind::rightIndent, false, 504, {0, 36, 0, 0}},
        {"right indent clamped", {0, 0, 0, 0}, RulerHitKind::rightIndent, false, 10, {0, 444, 0, 0}},
        {"rtl left indent from contentRight", {0, 0, 0, 0}, RulerHitKind::leftIndent, true, 504, {36, 0, 0, 0}},
        {"rtl right indent from contentLeft", {0, 0, 0, 0}, RulerHitKind::rightIndent, true, 108, {0, 36, 0, 0}},
        {"rtl first line", {36, 0, 0, 0}, RulerHitKind::firstLine, true, 540 - 26, {36, 0, 0, 10}},
        {"a margin kind leaves the indent", {5, 6, 7, 0}, RulerHitKind::marginLeft, false, 300, {5, 6, 7, 0}},
    };
    // A left-indent drag keeps the first line's relative offset, so that line moves along; a
    // hanging drag recomputes it. With the first line at 36, x 126 sets left to 54, and the offset
    // 36 − 54 = −18 is stored as hanging 18.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectIndent(WordRuler::applyIndentDrag(c.from, c.kind, c.rtl, 72, 540, 612, c.x), c.want);
    }
}

TEST(WordRulerArithmetic, HangingDragKeepsTheFirstLineInPlace) {
    const WmlIndent from{.left = 36, .right = 0, .firstLine = 0, .hanging = 18};
    // The first line stays at page x 90 while the drag passes it on both sides: x 72 gives left 0
    // with firstLine 18, x 90 gives left 18 with both offsets zero, and x 144 gives left 72 with
    // hanging 54.
    for (double x : {72.0, 90.0, 99.0, 144.0, 300.0}) {
        const WmlIndent got = WordRuler::applyIndentDrag(from, RulerHitKind::hanging, false, 72, 540, 612, x);
        EXPECT_DOUBLE_EQ(WordRuler::firstLinePageX(got, false, 72, 540), WordRuler::firstLinePageX(from, false, 72, 540))
            << x;
    }
}

// Positions are page coordinates, but right and bottom margins count back from the far edge: 504
// gives 612 − 504 = 108. A margin keeps at least 18 pt and leaves 72 pt of text beside the
// opposite margin, so left stops at 612 − 72 − 72 = 468.
TEST(WordRulerArithmetic, MarginDragTable) {
    const WmlPageMargins base; // 72 all round, header 36, footer 36
    struct Case {
        const char* name;
        RulerHitKind kind;
        double position;
        WmlPageMargins want;
    };
    // Page 612 × 792.
    const Case cases[] = {
        {"left", RulerHitKind::marginLeft, 90, base.copyWith({.left = 90.0})},
        {"left keeps 18 pt of margin", RulerHitKind::marginLeft, 3, base.copyWith({.left = 18.0})},
        {"left keeps 72 pt of text", RulerHitKind::marginLeft, 600, base.copyWith({.left = 612 - 72 - 72.0})},
        {"right from the page's right edge", RulerHitKind::marginRight, 540 - 36, base.copyWith({.right = 108.0})},
        {"right keeps 18 pt", RulerHitKind::marginRight, 611, base.copyWith({.right = 18.0})},
        {"top", RulerHitKind::marginTop, 36, base.copyWith({.top = 36.0})},
        {"top keeps 72 pt of text", RulerHitKind::marginTop, 780, base.copyWith({.top = 792 - 72 - 72.0})},
        {"bottom", RulerHitKind::marginBottom, 792 - 54, base.copyWith({.bottom = 54.0})},
        {"an indent kind leaves the margins", RulerHitKind::leftIndent, 10, base},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Page height comes before the position and page width after it; keep that order, as a
        // swap of these numbers would still compile.
        expectMargins(WordRuler::applyMarginDrag(c.kind, base, 792, c.position, 612), c.want);
    }
}

TEST(WordRulerArithmetic, EmptyClampRangesLeaveTheValue) {
    // Page narrower than the opposite margin plus 90 pt: no margin both keeps 18 pt and leaves
    // 72 pt of text, so the drag changes nothing.
    const WmlPageMargins wide{.top = 72, .bottom = 72, .left = 100, .right = 100};
    struct Case {
        RulerHitKind kind;
        double pageWidth, pageHeight;
    };
    // Left and right need 100 + 18 + 72 = 190 pt, top and bottom 72 + 18 + 72 = 162 pt. Each page
    // is smaller than that along the dragged axis: 189, 150, 161 and 100.
    const Case cases[] = {
        {RulerHitKind::marginLeft, 189, 792},  {RulerHitKind::marginRight, 150, 792},
        {RulerHitKind::marginTop, 612, 161},   {RulerHitKind::marginBottom, 612, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.kind));
        // Covers positions before the page, on it and beyond it, since none of them may move the
        // margin.
        for (double pos : {-50.0, 0.0, 40.0, 120.0, 500.0})
            expectMargins(WordRuler::applyMarginDrag(c.kind, wide, c.pageHeight, pos, c.pageWidth), wide);
    }
    // At exactly opposite margin + 90 the range is one point: 18.
    EXPECT_DOUBLE_EQ(WordRuler::applyMarginDrag(RulerHitKind::marginLeft, wide, 792, 80, 190).left, 18);

    // An indent on a page narrower than 36 pt stays as it was, whatever the drag.
    const WmlIndent indent{.left = 4, .right = 2, .firstLine = 1, .hanging = 0};
    // Applying x 20 would show: it lies 16 from the left content edge, against a left indent of 4,
    // and 6 from the right one, against a right indent of 2.
    for (RulerHitKind kind :
         {RulerHitKind::firstLine, RulerHitKind::hanging, RulerHitKind::leftIndent, RulerHitKind::rightIndent})
        expectIndent(WordRuler::applyIndentDrag(indent, kind, false, 4, 26, 30, 20), indent);
}

TEST(WordRulerGeometry, InchLabelAndKindNames) {
    // Points divided by 72, with two decimals even for whole values, then the inch mark: 90 / 72 =
    // 1.25.
    EXPECT_EQ(WordRuler::inchLabel(90), QStringLiteral("1.25\""));
    EXPECT_EQ(WordRuler::inchLabel(0), QStringLiteral("0.00\""));
    EXPECT_EQ(WordRuler::inchLabel(72 * 8.5), QStringLiteral("8.50\""));
    EXPECT_EQ(toString(RulerHitKind::firstLine), "RulerHitKind.firstLine");
    EXPECT_EQ(toString(RulerHitKind::marginBottom), "RulerHitKind.marginBottom");
    EXPECT_EQ(toString(RulerHitKind::track), "RulerHitKind.track");
}

TEST(WordRulerGeometry, GuideTable) {
    const WmlIndent indent{.left = 36, .right = 18, .firstLine = 0, .hanging = 18};
    const std::vector<WmlTabStop> tabs{{.position = 100}};
    // Top and bottom differ from each other and from the side margins, so a guide that used the
    // wrong margin would show up.
    const WmlPageMargins margins{.top = 60, .bottom = 50, .left = 72, .right = 72};
    WordRulerFrame f = plainFrame();
    f.pageLeft = 10;
    f.pageTop = 20;
    f.scale = 2;
    using Guide = std::pair<std::optional<double>, std::optional<double>>;
    // want holds the canvas x of a vertical guide and then the canvas y of a horizontal one; at
    // most one is set, and both stay empty when there is no guide.
    struct Case {
        std::optional<RulerHit> hit;
        Guide want;
    };
    // The expected values spell out offset + page point × 2: the first line at 72 + 36 − 18 = 90
    // gives 190, the bottom margin at 792 − 50 = 742 gives 1504. Indices 1 and −1 lie outside the
    // one-stop list and must give no guide instead of reading past it.
    const Case cases[] = {
        {RulerHit{RulerHitKind::firstLine, {}}, {10 + 90 * 2, {}}},
        {RulerHit{RulerHitKind::hanging, {}}, {10 + 108 * 2, {}}},
        {RulerHit{RulerHitKind::leftIndent, {}}, {10 + 108 * 2, {}}},
        {RulerHit{RulerHitKind::rightIndent, {}}, {10 + 522 * 2, {}}},
        {RulerHit{RulerHitKind::tab, 0}, {10 + 172 * 2, {}}},
        {RulerHit{RulerHitKind::tab, 1}, {}},
        {RulerHit{RulerHitKind::tab, -1}, {}},
        {RulerHit{RulerHitKind::marginLeft, {}}, {10 + 72 * 2, {}}},
        {RulerHit{RulerHitKind::marginRight, {}}, {10 + 540 * 2, {}}},
        {RulerHit{RulerHitKind::marginTop, {}}, {{}, 20 + 60 * 2}},
        {RulerHit{RulerHitKind::marginBottom, {}}, {{}, 20 + 742 * 2}},
        {RulerHit{RulerHitKind::track, {}}, {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hit ? toString(c.hit->kind) : "none");
        EXPECT_EQ(WordRuler::guideLocal(c.hit, indent, margins, false, tabs, f), c.want);
    }
}

// The rows fix which source wins: a selected frame, then the focus line, then the table cell, then
// an unselected frame; the plain cases fall back to the column or the page margins.
TEST(WordRulerGeometry, ContentBoxRulesInOrder) {
    WordRulerContentInputs base;
    base.pageWidth = 612;
    base.margins = WmlPageMargins{};
    // Works on a copy of base, so what one row changes does not leak into the next.
    const auto with = [&](auto change) {
        WordRulerContentInputs in = base;
        change(in);
        return in;
    };
    struct Case {
        const char* name;
        WordRulerContentInputs in;
        std::pair<double, double> want;
    };
    // Frame and cell are pairs of left edge and width, and the box is inset on both sides: 8 pt
    // for a frame, 100 + 8 = 108 to 300 − 8 = 292, and 5.4 pt for a cell. A 12 pt frame is
    // narrower than its two insets together and is passed over. The second column starts 216 + 36
    // = 252 pt after the first.
    const Case cases[] = {
        {"margins", base, {72, 540}},
        {"columns", with([](auto& in) {
             in.columnCount = 2;
             in.columnIndex = 1;
             in.columnWidth = 216;
             in.columnSpacing = 36;
         }),
         {72 + 252, 72 + 252 + 216}},
        {"one column ignores the column width", with([](auto& in) { in.columnWidth = 216; }), {72, 540}},
        {"frame", with([](auto& in) { in.frame = std::pair{100.0, 200.0}; }), {108, 292}},
        {"narrow frame ignored", with([](auto& in) { in.frame = std::pair{100.0, 12.0}; }), {72, 540}},
        {"cell beats frame", with([](auto& in) {
             in.frame = std::pair{100.0, 200.0};
             in.cell = std::pair{150.0, 100.0};
         }),
         {155.4, 244.6}},
        {"focus line beats cell", with([](auto& in) {
             in.cell = std::pair{150.0, 100.0};
             in.focusOriginX = 160;
             in.focusMaxWidth = 80;
         }),
         {160, 240}},
        {"focus line without width ignored", with([](auto& in) { in.focusOriginX = 160; }), {72, 540}},
        {"selected frame beats focus line", with([](auto& in) {
             in.frame = std::pair{100.0, 200.0};
             in.frameSelected = true;
             in.focusOriginX = 160;
             in.focusMaxWidth = 80;
         }),
         {108, 292}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = WordRuler::paragraphContentBox(c.in);
        // A tolerance is used because 5.4 has no exact binary form.
        EXPECT_NEAR(got.first, c.want.first, 1e-9);
        EXPECT_NEAR(got.second, c.want.second, 1e-9);
    }
}

// Order of choice: the caret's line if it is on the page and has a width, then a line from the
// list that has one, then the first in the list, then the caret's line even from another page, and
// null when there is nothing at all.
TEST(WordRulerGeometry, PickFocusLine) {
    const auto lineOf = [](int page, double maxWidth) {
        LaidOutLine line;
        line.pageIndex = page;
        line.maxWidth = maxWidth;
        return line;
    };
    const LaidOutLine caretHere = lineOf(3, 400);
    const LaidOutLine caretElsewhere = lineOf(4, 400);
    const LaidOutLine caretNoWidth = lineOf(3, 0);
    const std::vector<LaidOutLine> lines{lineOf(3, 0), lineOf(3, 300), lineOf(3, 200)};
    const std::vector<LaidOutLine> noWidths{lineOf(3, 0), lineOf(3, 0)};
    const std::vector<LaidOutLine> none;

    // Pointers are compared, not contents: the result points at the caller's own line or into its
    // vector, so it is valid only as long as those are.
    EXPECT_EQ(WordRuler::pickFocusLine(3, &caretHere, lines), &caretHere);
    EXPECT_EQ(WordRuler::pickFocusLine(3, &caretElsewhere, lines), &lines[1]);
    // Being on the right page is not enough; with maxWidth 0 the caret's line gives way, and so
    // does the zero-width lines[0].
    EXPECT_EQ(WordRuler::pickFocusLine(3, &caretNoWidth, lines), &lines[1]);
    EXPECT_EQ(WordRuler::pickFocusLine(3, nullptr, lines), &lines[1]);
    EXPECT_EQ(WordRuler::pickFocusLine(3, &caretElsewhere, noWidths), &noWidths[0]);
    EXPECT_EQ(WordRuler::pickFocusLine(3, &caretElsewhere, none), &caretElsewhere);
    EXPECT_EQ(WordRuler::pickFocusLine(3, nullptr, none), nullptr);
}
