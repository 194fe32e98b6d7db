// How far a worksheet scrolls.
#include "office_editor/editor_sheet/sheet_scroll_extent.h"

#include "office_engine/sheet/model/sml_worksheet.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kivo;
using sheet::SmlWorksheet;

namespace {

// Checks how far a worksheet scrolls, as zero-based last row and column and as a size in pixels.
// The farthest of the minimum area, content, drawings, frozen lines and selection decides, and
// what lies beyond the minimum gets a margin of 8 rows and 4 columns. Tests grow one sheet or
// selection step by step, so later numbers rest on earlier lines. A used extent taken once must
// give the same result as scanning the sheet again.
void put(SmlWorksheet& sheet, int col, int row, std::u16string text) {
    sheet.cell({col, row}).value = std::move(text);
}

} // namespace

TEST(SheetScrollExtent, EmptySheetScrollsOverTheMinimumArea) {
    SmlWorksheet sheet(u"Sheet1", 1);
    SelectionMatrix sel;
    // Indexes 21 and 9 mean 22 rows and 10 columns. At 20 and 64 px that is 440 × 640, and the
    // fixed 32 and 40 px make 472 × 680.
    EXPECT_EQ(SheetScrollExtent::lastRow(sheet, sel), 21);
    EXPECT_EQ(SheetScrollExtent::lastCol(sheet, sel), 9);
    EXPECT_EQ(SheetScrollExtent::contentSize(sel, sheet, 0, 1), QSizeF(680, 472));
    EXPECT_EQ(SheetScrollExtent::contentSize(sel, sheet, 28, 1), QSizeF(680, 500));
    // Headers and bars keep their size at every zoom.
    EXPECT_EQ(SheetScrollExtent::contentSize(sel, sheet, 0, 2), QSizeF(640 * 2 + 40, 440 * 2 + 32));
}

TEST(SheetScrollExtent, ContentDrawingsFrozenLinesAndSelectionStretchIt) {
    SmlWorksheet sheet(u"Sheet1", 1);
    put(sheet, 30, 100, u"x");
    put(sheet, 200, 5000, u""); // an empty stored cell is no content
    sheet.cell({300, 6000}); // nor is a cell that was merely created
    SelectionMatrix sel;
    // The margins give 100 + 8 = 108 and 30 + 4 = 34.
    EXPECT_EQ(SheetScrollExtent::lastRow(sheet, sel), 108);
    EXPECT_EQ(SheetScrollExtent::lastCol(sheet, sel), 34);

    // A formula counts as content even before it has been calculated.
    sheet.cell({1, 200}).formula = u"=A1";
    EXPECT_EQ(SheetScrollExtent::lastRow(sheet, sel), 208);

    // A 360 × 180 drawing at column 40, row 300 ends inside column 45 and row 309.
    sheet::SmlDrawing d;
    d.visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    d.anchorCol = 40;
    d.anchorRow = 300;
    sheet.drawings.push_back(d);
    EXPECT_EQ(SheetScrollExtent::lastRow(sheet, sel), 317);
    EXPECT_EQ(SheetScrollExtent::lastCol(sheet, sel), 49);

    // The frozen count itself takes the margin: 100 + 4 = 104, past the drawing's 49.
    sheet.frozenCols = 100;
    EXPECT_EQ(SheetScrollExtent::lastCol(sheet, sel), 104);

    sel.selectCell({500, 1000});
    EXPECT_EQ(SheetScrollExtent::lastRow(sheet, sel), 1008);
    EXPECT_EQ(SheetScrollExtent::lastCol(sheet, sel), 504);
}

TEST(SheetScrollExtent, WholeLinesDoNotStretchTheOtherAxis) {
    SmlWorksheet sheet(u"Sheet1", 1);
    SelectionMatrix sel;
    // A whole column reaches every row, so only its column index may count: 50 + 4 = 54.
    sel.selectColumn(50);
    EXPECT_EQ(SheetScrollExtent::lastRow(sheet, sel), 21);
    EXPECT_EQ(SheetScrollExtent::lastCol(sheet, sel), 54);
    sel.selectRow(70);
    EXPECT_EQ(SheetScrollExtent::lastRow(sheet, sel), 78);
    EXPECT_EQ(SheetScrollExtent::lastCol(sheet, sel), 9);
    // The last line of the sheet caps the extent.
    sel.selectRow(sheet::kMaxRow);
    EXPECT_EQ(SheetScrollExtent::lastRow(sheet, sel), sheet::kMaxRow);
}

TEST(SheetScrollExtent, KeptUsedExtentCombinesWithLaterSelections) {
    SmlWorksheet sheet(u"Sheet1", 1);
    put(sheet, 2, 40, u"x");
    const auto used = SheetScrollExtent::usedExtent(sheet);
    EXPECT_EQ(used, (SheetScrollExtent::SheetUsedExtent{40, 2}));
    SelectionMatrix sel;
    sel.selectCell({12, 3});
    // Rows come from the content, 40 + 8 = 48, and columns from the selection, 12 + 4 = 16.
    EXPECT_EQ(SheetScrollExtent::lastRow(used, sel), SheetScrollExtent::lastRow(sheet, sel));
    EXPECT_EQ(SheetScrollExtent::lastCol(used, sel), 16);
    EXPECT_EQ(SheetScrollExtent::contentSize(used, sel, sheet, 0, 1),
              SheetScrollExtent::contentSize(sel, sheet, 0, 1));
}
