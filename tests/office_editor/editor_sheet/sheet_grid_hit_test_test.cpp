// What the grid finds under a pointer: cells, header borders, drawings, tracks and cursors.
#include "office_editor/editor_sheet/sheet_grid_hit_test.h"

#include "office_engine/sheet/model/sml_worksheet.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kivo;
using sheet::SmlCellRef;
using sheet::SmlWorksheet;

namespace {

// Scale, bar and frozen counts keep their defaults, so positions below are 28 + 64 * column and 20
// + 20 * row, less the pan.
SheetGridGeometry::Frame frame(double w, double h, QPointF pan = {}) {
    SheetGridGeometry::Frame f;
    f.size = {w, h};
    f.pan = pan;
    return f;
}

// The size goes on the visual and the anchor on the drawing. Drawings are appended, so a later
// call gets a higher index and lies on top.
void addDrawing(SmlWorksheet& sheet, int col, int row, double w, double h) {
    sheet::SmlDrawing d;
    d.visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    d.visual->width = w;
    d.visual->height = h;
    d.anchorCol = col;
    d.anchorRow = row;
    sheet.drawings.push_back(d);
}

} // namespace

// The column is found from (x - 28 + pan) / 64. At x = 221 that is 693 / 64, column 10, though the
// pointer is 1 px past frozen column 2. The same sum holds over the headers: x = 0 gives 472 / 64,
// column 7.
TEST(SheetGridHitTest, CellsAcrossFrozenColumnsAndMerges) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.frozenCols = 3;
    sheet.merges.push_back({12, 10, 14, 12});
    const SheetGridGeometry g(sheet, frame(800, 600, {500, 0}));
    const SelectionMatrix sel;
    const SheetGridHitTest hits(g, sel, std::nullopt, true);
    struct Case {
        QPointF p;
        SmlCellRef cell;
    };
    // The far points show the clamp: 1e9 ends at the sheet's last column or row, while 5000 is
    // still an ordinary position, 5472 / 64, column 85.
    const Case cases[] = {
        {{38, 25}, {0, 0}},             // in the frozen columns: not scrolled
        {{28 + 192 + 1, 25}, {10, 0}},  // 1 px past them: 500 px further on
        {{0, 0}, {7, 0}},               // header positions map onto the scrolled columns
        {{-50, -50}, {6, 0}},
        {{28 + 13 * 64 - 500 + 1, 20 + 11 * 20 + 3}, {12, 10}}, // inside the merge snaps to its origin
        {{5000, 1e9}, {85, sheet::kMaxRow}},
        {{1e9, 5}, {sheet::kMaxCol, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.p.x() << "," << c.p.y());
        EXPECT_EQ(hits.hitCell(c.p), c.cell);
    }
    // Unscrolled, a point above and left of the cells answers A1.
    const SheetGridGeometry still(sheet, frame(800, 600));
    // Without a pan the same sum is negative, (-50 - 28) / 64, and is clamped to 0.
    EXPECT_EQ(SheetGridHitTest(still, sel, std::nullopt, true).hitCell({-50, -50}), SmlCellRef(0, 0));
}

// A header click has to name the line under the pointer, but a cell click has to name the merge's
// origin. hitLine gives the first and hitCell the second, for one and the same point.
TEST(SheetGridHitTest, HeadersIgnoreMerges) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.merges.push_back({0, 0, 3, 0}); // A1:D1
    const SheetGridGeometry g(sheet, frame(800, 600));
    const SelectionMatrix sel;
    const SheetGridHitTest hits(g, sel, std::nullopt, true);
    const QPointF headerOfC(28 + 2 * 64 + 30, 10);
    EXPECT_TRUE(hits.isColHeader(headerOfC));
    EXPECT_EQ(hits.hitLine(headerOfC), SmlCellRef(2, 0));
    EXPECT_EQ(hits.hitCell(headerOfC), SmlCellRef(0, 0));
    // The borders inside the merge can be dragged.
    EXPECT_EQ(hits.hitColResize({28 + 2 * 64 + 2, 10}), 1);
    // The answer is the column that ends at the border, whichever side the pointer is on: x = 158
    // is 2 px past the border at 156, so column 1, and x = 217 is 3 px short of the one at 220, so
    // column 2. The point after it is 30 px from the nearest border and gives nothing.
    EXPECT_EQ(hits.hitColResize({28 + 3 * 64 - 3, 10}), 2);
    EXPECT_EQ(hits.hitColResize({28 + 2 * 64 + 30, 10}), std::nullopt);
    EXPECT_FALSE(hits.isColHeader({10, 10})); // the corner box is the row header's
    EXPECT_TRUE(hits.isRowHeader({10, 10}));
}

// Rows are numbered from 0 in the result, so the border above row 5 belongs to index 3. It is
// caught 4 px below and 3 px above, and rows are 20 px high, so a point 10 px in is out of reach
// of both borders.
TEST(SheetGridHitTest, RowBordersWithinFourPx) {
    SmlWorksheet sheet(u"Sheet1", 1);
    const SheetGridGeometry g(sheet, frame(800, 600));
    const SelectionMatrix sel;
    const SheetGridHitTest hits(g, sel, std::nullopt, true);
    const double row5Top = 20 + 4 * 20;
    struct Case {
        QPointF p;
        std::optional<int32_t> row;
    };
    const Case cases[] = {
        {{10, row5Top + 4}, 3}, // just below row 5's top: the border of row 4
        {{10, row5Top - 3}, 3},
        {{10, row5Top + 10}, std::nullopt},
        {{10, 20 + 1}, std::nullopt}, // row 1's top has no border above it
        {{10, 10}, std::nullopt},     // the corner box
        {{100, row5Top}, std::nullopt}, // not over the row headers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.y());
        EXPECT_EQ(hits.hitRowResize(c.p), c.row);
    }
}

// Drawings 0 and 1 overlap between (220, 120) and (356, 200). A point in the overlap must give 1,
// which is later in the list and so painted over 0; the next point is in 0 alone.
TEST(SheetGridHitTest, DrawingsTopmostFirstAndOnlyInTheirPane) {
    SmlWorksheet sheet(u"Sheet1", 1);
    sheet.frozenRows = 2;
    addDrawing(sheet, 2, 4, 200, 100);
    addDrawing(sheet, 3, 5, 200, 100);
    addDrawing(sheet, 6, 0, 100, 200); // anchored in the frozen rows, hangs over the scrolling pane
    const SheetGridGeometry g(sheet, frame(800, 600));
    const SelectionMatrix sel;
    const SheetGridHitTest hits(g, sel, std::nullopt, true);
    EXPECT_EQ(hits.hitDrawing({28 + 3 * 64 + 10, 20 + 5 * 20 + 10}), 1);
    EXPECT_EQ(hits.hitDrawing({28 + 2 * 64 + 10, 20 + 4 * 20 + 10}), 0);
    EXPECT_EQ(hits.hitDrawing({28 + 6 * 64 + 10, 25}), 2);
    // The point (422, 80) is within drawing 2's rectangle, which reaches down to y = 220, but lies
    // below the frozen rows' end at 60. The drawing belongs to the frozen pane and cannot be
    // picked outside it.
    EXPECT_EQ(hits.hitDrawing({28 + 6 * 64 + 10, 20 + 40 + 20}), std::nullopt);
    EXPECT_EQ(hits.hitDrawing({5, 5}), std::nullopt);
}

// Left to right, both tracks stop 12 px short of the bottom right corner. Mirrored, the horizontal
// track runs from 12 to 800 and takes that corner, while the free one moves to the bottom left.
TEST(SheetGridHitTest, ScrollTracksShareTheCornerOnlyWhenMirrored) {
    SmlWorksheet sheet(u"Sheet1", 1);
    const SelectionMatrix sel;
    const SheetGridGeometry ltr(sheet, frame(800, 600));
    const SheetGridHitTest l(ltr, sel, std::nullopt, true);
    EXPECT_EQ(l.hitScrollBar({795, 300}), SheetScrollBarHit::vertical);
    EXPECT_EQ(l.hitScrollBar({300, 595}), SheetScrollBarHit::horizontal);
    EXPECT_EQ(l.hitScrollBar({795, 595}), SheetScrollBarHit::none);
    sheet.rightToLeft = true;
    const SheetGridGeometry rtl(sheet, frame(800, 600));
    const SheetGridHitTest r(rtl, sel, std::nullopt, true);
    EXPECT_EQ(r.hitScrollBar({795, 595}), SheetScrollBarHit::horizontal);
    EXPECT_EQ(r.hitScrollBar({5, 595}), SheetScrollBarHit::none);
}

// Index 0 is passed as the selected drawing, so its handles and body answer. The drawing spans
// (156, 100) to (356, 200), clear of the headers and tracks that the first points test.
TEST(SheetGridHitTest, CursorsByRuleAndMode) {
    SmlWorksheet sheet(u"Sheet1", 1);
    addDrawing(sheet, 2, 4, 200, 100);
    const SheetGridGeometry g(sheet, frame(800, 600));
    SelectionMatrix sel;
    const QRectF d = g.drawingRect(sheet.drawings[0]);
    struct Case {
        QPointF p;
        SheetGridCursor cursor;
    };
    // Insert handles and resize borders share an x position: column A's handle covers y from -4 to
    // 8. The resize points therefore use y = 10 in the column headers and x = 10 in the row
    // headers, just outside the handles.
    const Case cases[] = {
        {{28 + 64, 2}, SheetGridCursor::click},         // a column insert handle
        {{28 + 3 * 64, 30}, SheetGridCursor::basic},    // not a header
        {{28 + 2 * 64 + 1, 10}, SheetGridCursor::resizeColumn},
        {{10, 20 + 3 * 20 + 1}, SheetGridCursor::resizeRow},
        {{795, 300}, SheetGridCursor::grab},
        {d.topLeft(), SheetGridCursor::resizeUpLeftDownRight},
        {QPointF(d.center().x(), d.bottom() + 10), SheetGridCursor::resizeUpDown},
        {d.topRight(), SheetGridCursor::resizeUpRightDownLeft},
        {QPointF(d.left(), d.center().y()), SheetGridCursor::resizeLeftRight},
        {d.center(), SheetGridCursor::move},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sheetGridCursorText(c.cursor));
        EXPECT_EQ(SheetGridHitTest(g, sel, 0, true).cursorFor(c.p), c.cursor);
        // With the last argument false, the points above all fall back to the basic cursor, even
        // on a border, a track or the selected drawing.
        EXPECT_EQ(SheetGridHitTest(g, sel, 0, false).cursorFor(c.p), SheetGridCursor::basic);
    }
    // The drawing is still there but not selected, so its centre no longer offers a move. A
    // pointer that has left the grid is passed as an empty position.
    EXPECT_EQ(SheetGridHitTest(g, sel, std::nullopt, true).cursorFor(d.center()), SheetGridCursor::basic);
    EXPECT_EQ(SheetGridHitTest(g, sel, 0, true).cursorFor(std::nullopt), SheetGridCursor::basic);
    // A stale selected index is no handle.
    EXPECT_EQ(SheetGridHitTest(g, sel, 7, true).hitDrawingHandle(d.topLeft()), std::nullopt);
}

// The active cell is C4. Inside the merge B3:D5 the editor belongs to the origin B3, so isEditCell
// must be given the merge to accept B3; without it the indexes have to match exactly.
TEST(SheetGridHitTest, EditCellAndPointing) {
    SmlWorksheet sheet(u"Sheet1", 1);
    const SheetGridGeometry g(sheet, frame(800, 600));
    SelectionMatrix sel;
    sel.selectCell({2, 3});
    const SheetGridHitTest hits(g, sel, std::nullopt, true);
    const sheet::SmlMerge merge{1, 2, 3, 4};
    EXPECT_TRUE(hits.isEditCell(2, 3, nullptr));
    EXPECT_FALSE(hits.isEditCell(1, 2, nullptr));
    EXPECT_TRUE(hits.isEditCell(1, 2, &merge));

    struct Case {
        bool editing;
        std::u16string_view text;
        bool points;
    };
    // Clicking a cell may insert a reference when the text is blank or starts with an equals sign
    // after optional spaces. Other text refuses it, and so does a formula that is not being
    // edited.
    for (const Case c : {Case{true, u"", true}, Case{true, u"  =A1+", true}, Case{true, u"abc", false},
                         Case{false, u"=A1", false}, Case{true, u"   ", true}}) {
        EXPECT_EQ(SheetGridHitTest::canPointRefs(c.editing, c.text), c.points);
    }
}
