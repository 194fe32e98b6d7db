// Where the grid puts panes, cells, drawings, the visible range and the scroll bars.
#include "office_editor/editor_sheet/sheet_grid_geometry.h"

#include "office_engine/sheet/model/sml_worksheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kivo;
using sheet::SmlWorksheet;
using Frame = SheetGridGeometry::Frame;

namespace {

// Scale and bar come before the pan's meaning is fixed: pan is in view pixels, and a bar of 0 puts
// the column headers at the very top. The frozen counts stay at the Frame's own defaults, so the
// sheet's counts apply unless a test sets them.
Frame frame(double w, double h, double scale = 1, QPointF pan = {}, double bar = 0) {
    Frame f;
    f.size = {w, h};
    f.scale = scale;
    f.pan = pan;
    f.barHeight = bar;
    return f;
}

} // namespace

// The two heights differ by the bar alone: 848 - 820 = 28, the number the tests with a bar use for
// their offsets.
TEST(SheetGridGeometry, PreferredSizeGrowsWithTheBar) {
    EXPECT_EQ(SheetGridGeometry::preferredSize(0), QSizeF(1052, 820));
    EXPECT_EQ(SheetGridGeometry::preferredSize(SheetGridGeometry::kFormulaBarHeight), QSizeF(1052, 848));
}

// Default columns are 64 px wide and rows 20 px high, so 3 frozen columns take 192 px and 2 frozen
// rows 40. The cells start at x = 28 (row headers) and y = 28 + 20 = 48 (bar, then column
// headers). The scrolling pane takes what is left: 800 - 220 = 580 by 600 - 88 = 512.
TEST(SheetGridGeometry, PanesAroundFrozenLines) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.frozenRows = 2;
    sheet.frozenCols = 3;
    const SheetGridGeometry g(sheet, frame(800, 600, 1, {500, 100}, 28));
    EXPECT_EQ(g.frozenCornerRect(), QRectF(28, 48, 192, 40));
    EXPECT_EQ(g.frozenRowScrollRect(), QRectF(220, 48, 580, 40));
    EXPECT_EQ(g.frozenColBand(), QRectF(28, 88, 192, 512));
    EXPECT_EQ(g.unfrozenRect(), QRectF(220, 88, 580, 512));
    EXPECT_EQ(g.scrollColHeaderRect(), QRectF(220, 28, 580, 20));
    // Frozen lines stay put; the others move with the pan.
    EXPECT_EQ(g.cellRect(1, 1), QRectF(92, 68, 64, 20));
    // The rectangle is (168, 148), which is left of the scrolling pane's edge at 220. cellRect
    // does not clip to the pane, so a painter or hit test has to do that itself.
    EXPECT_EQ(g.cellRect(10, 10), QRectF(28 + 640 - 500, 48 + 200 - 100, 64, 20));
    // x = 28 lies over the frozen columns, yet the pan is added all the same: 28 - 28 + 500.
    // contentX and contentY answer for the scrolled content and leave frozen lines to the caller.
    EXPECT_DOUBLE_EQ(g.contentX(28), 500);
    EXPECT_DOUBLE_EQ(g.contentY(48), 100);

    // The host's counts win when at least 1.
    Frame f = frame(800, 600);
    // The sheet still says 3 frozen columns; the frame's 1 replaces it, so the width is one column
    // of 64 px instead of 192.
    f.frozenColumns = 1;
    EXPECT_EQ(SheetGridGeometry(sheet, f).frozenWidth(), 64);
}

// The frozen columns need 1280 px where 772 are left beside the row headers. The scrolling
// rectangles must then come out empty rather than with a negative width, and the visible range
// must still hold at least one column, because its end is exclusive.
TEST(SheetGridGeometry, FrozenColumnsWiderThanTheBoxLeaveAnEmptyScrollingPane) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.frozenCols = 20; // 1280 px
    const SheetGridGeometry g(sheet, frame(800, 600));
    EXPECT_TRUE(g.unfrozenRect().isEmpty());
    EXPECT_TRUE(g.frozenRowScrollRect().isEmpty());
    EXPECT_TRUE(g.scrollColHeaderRect().isEmpty());
    const int first = g.firstVisibleCol();
    EXPECT_GE(g.lastVisibleCol(first), first + 1);
}

// In a mirrored sheet the row headers sit at 800 - 28 = 772 and columns run leftwards from there.
// The vertical track keeps the right edge and lies over the headers, so the horizontal one leaves
// its 12 free pixels on the left instead.
TEST(SheetGridGeometry, RightToLeftMirrorsColumnsButNotDrawingsOrTheVerticalBar) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.rightToLeft = true;
    sheet::SmlDrawing d;
    d.visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    d.anchorCol = 1;
    d.colOffset = 4;
    sheet.drawings.push_back(d);
    const SheetGridGeometry g(sheet, frame(800, 600, 1, {10, 0}));
    // Column A's right edge would be at 772; the pan of 10 pushes it right, which is why the pan
    // is added in the expectations below and not subtracted.
    EXPECT_EQ(g.rowHeaderStrip(), QRectF(772, 0, 28, 600));
    EXPECT_EQ(g.cornerBox(), QRectF(772, 0, 28, 20));
    EXPECT_EQ(g.vTrack(), QRectF(788, 20, 12, 568));
    EXPECT_EQ(g.hTrack(), QRectF(12, 588, 788, 12));
    // Column A hugs the row headers; scrolling moves columns rightwards.
    EXPECT_EQ(g.cellRect(0, 0), QRectF(772 - 64 + 10, 20, 64, 20));
    EXPECT_DOUBLE_EQ(g.contentX(772), 10);
    // The drawing extends rightwards from its anchor column's left edge.
    EXPECT_EQ(g.drawingRect(sheet.drawings[0]), QRectF(772 - 128 + 10 + 4, 20, 360, 180));
}

// The merge lists first column, first row, last column, last row: B2:C4. At scale 2 it measures 2
// * 64 * 2 = 256 by 3 * 20 * 2 = 120, while the header offsets of 28 and 20 do not scale.
TEST(SheetGridGeometry, MergesAndRanges) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.merges.push_back({1, 1, 2, 3});
    const SheetGridGeometry g(sheet, frame(800, 600, 2));
    EXPECT_EQ(g.displayRect(2, 2), QRectF(28 + 128, 20 + 40, 256, 120));
    EXPECT_EQ(g.displayRect(0, 0), QRectF(28, 20, 128, 40));
    // The range's corners are given in reverse order, last cell first, and must still produce the
    // same rectangle as the merge.
    EXPECT_EQ(g.rangeRect(sheet::SmlRange({2, 3}, {1, 1})), g.displayRect(1, 1));
}

TEST(SheetGridGeometry, VisibleRangeReachesTheFarEdgeAtAnyZoom) {
    SmlWorksheet sheet(u"Sheet1", 1);
    struct Case {
        double w, h, scale;
    };
    // Sizes and zooms are paired so that a cap on the number of lines would show: at 0.25 a column
    // is 16 px, so 3840 px need about 240 of them. The height of 10 is less than the column
    // headers alone.
    for (const Case c : {Case{2560, 1600, 0.25}, Case{800, 600, 1}, Case{3840, 2160, 0.25}, Case{800, 10, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " at " << c.scale);
        const SheetGridGeometry g(sheet, frame(c.w, c.h, c.scale, {300, 700}));
        const int firstCol = g.firstVisibleCol(), firstRow = g.firstVisibleRow();
        const int endCol = g.lastVisibleCol(firstCol), endRow = g.lastVisibleRow(firstRow);
        // The end is exclusive, so the last line painted is end - 1. Its far side must reach the
        // view's edge, or a blank strip would stay there; the checks after it bound the range from
        // the other side.
        EXPECT_GE(g.colLeft(endCol - 1) + g.colWidthAt(endCol - 1), c.w);
        EXPECT_GE(g.rowTopY(endRow - 1) + g.rowHeightAt(endRow - 1), c.h);
        // The line before the end still starts inside the painted margin.
        EXPECT_LT(g.colLeft(endCol - 1), c.w + 8 + 28);
        EXPECT_LT(g.rowTopY(endRow - 1), c.h + 8 + 20);
    }
}

// The pan puts the last column and row first in view. The limits are zero-based indexes that are
// themselves valid lines, so the exclusive end is the limit plus one and the walk must stop there
// although the view has room left.
TEST(SheetGridGeometry, VisibleRangeEndsAtTheSheetsLastLine) {
    SmlWorksheet sheet(u"Sheet1", 1);
    const SheetGridGeometry g(sheet, frame(800, 600, 1, {sheet.columnLeft(sheet::kMaxCol), sheet.rowTop(sheet::kMaxRow)}));
    EXPECT_EQ(g.firstVisibleCol(), sheet::kMaxCol);
    EXPECT_EQ(g.lastVisibleCol(g.firstVisibleCol()), sheet::kMaxCol + 1);
    EXPECT_EQ(g.lastVisibleRow(g.firstVisibleRow()), sheet::kMaxRow + 1);
}

TEST(SheetGridGeometry, FilteredRowsAreZeroHighAndWalkedPast) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.cell({0, 0}).value = std::u16string(u"Head");
    for (int row = 1; row <= 200; ++row) sheet.cell({0, row}).value = std::u16string(u"x");
    sheet::SmlAutoFilter filter;
    // The range includes the heading in row 0, which stays visible; rows 1 to 200 hold the hidden
    // value and collapse to height 0.
    filter.range = sheet::SmlRange({0, 0}, {0, 200});
    filter.hiddenValues[0] = {u"x"};
    sheet.autoFilter = filter;
    const SheetGridGeometry g(sheet, frame(800, 600));
    EXPECT_EQ(g.cellRect(0, 5).height(), 0);
    EXPECT_GT(g.cellRect(0, 0).height(), 0);
    // Hidden rows keep their place in the row tops, so the range ends where an unfiltered
    // sheet's would: past them, at the view's edge.
    EXPECT_EQ(g.lastVisibleRow(0), 31);
    // Row 30's top is 20 + 30 * 20 = 620, inside the margin that ends at 600 + 8 + 20 = 628, and
    // row 31's is 640, outside it. Starting from a hidden row gives the same end.
    EXPECT_EQ(g.lastVisibleRow(3), 31);
}

TEST(SheetGridGeometry, ScrollThumbs) {
    SmlWorksheet sheet(u"Sheet1", 1);
    struct Case {
        const char* name;
        double w, h, panX;
        QSizeF content;
        QRectF hThumb;
    };
    // The track is the width less the 12 px corner, 800 for a view of 812, and the thumb's share
    // of it is view / content. 812 of 1624 gives 400; 812 of a million would give under 1 px, so
    // the minimum of 22 applies, unless the track itself is shorter (27 - 12 = 15).
    const Case cases[] = {
        {"half the content shows: half the track", 812, 600, 0, {1624, 600}, QRectF(0, 590, 400, 8)},
        {"scrolled to the end", 812, 600, 812, {1624, 600}, QRectF(400, 590, 400, 8)},
        {"overscrolled stays on the track", 812, 600, 5000, {1624, 600}, QRectF(400, 590, 400, 8)},
        {"tiny share keeps the minimum length", 812, 600, 0, {1e6, 600}, QRectF(0, 590, 22, 8)},
        {"nothing to scroll fills the track", 812, 600, 0, {100, 600}, QRectF(0, 590, 800, 8)},
        {"a track shorter than the minimum is filled", 27, 600, 0, {1e6, 600}, QRectF(0, 590, 15, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SheetGridGeometry g(sheet, frame(c.w, c.h, 1, {c.panX, 0}));
        EXPECT_EQ(g.hThumb(c.content), c.hThumb);
    }
    const SheetGridGeometry g(sheet, frame(812, 612, 1, {0, 0}));
    // The vertical track loses the column headers as well: 612 - 20 - 12 = 580, of which half is
    // 290. The thumb is inset 2 px in its track, hence x = 802.
    EXPECT_EQ(g.vThumb({812, 1224}), QRectF(802, 20, 8, 290));
    // A grid 10 px high has no vertical track at all.
    EXPECT_TRUE(SheetGridGeometry(sheet, frame(800, 10)).vThumb({800, 5000}).isEmpty());
}

// A handle is a 12 px box round a point on the line's trailing edge: x = 28 + 64 = 92 for column
// A, y = 20 + 20 = 40 for row 1. Its index is where the new line goes, so the first is 1.
TEST(SheetGridGeometry, InsertHandlesOnlyWhileEditing) {
    SmlWorksheet sheet(u"Sheet1", 1);
    const SheetGridGeometry g(sheet, frame(200, 100));
    EXPECT_TRUE(g.insertHits(false).empty());
    const auto hits = g.insertHits(true);
    ASSERT_FALSE(hits.empty());
    // Columns first, each centred on its trailing edge just under the bar.
    EXPECT_EQ(hits.front(), (SheetGridGeometry::InsertHit{true, 1, QRectF(92 - 6, 2 - 6, 12, 12)}));
    const auto firstRow = std::find_if(hits.begin(), hits.end(), [](const auto& h) { return !h.column; });
    ASSERT_NE(firstRow, hits.end());
    EXPECT_EQ(*firstRow, (SheetGridGeometry::InsertHit{false, 1, QRectF(-2 - 6, 40 - 6, 12, 12)}));
    // Counting from column 0, the exclusive end is also the number of columns in the range; the
    // handles are one more than that.
    EXPECT_EQ(std::count_if(hits.begin(), hits.end(), [](const auto& h) { return h.column; }),
              g.lastVisibleCol(0) + 1);
}
