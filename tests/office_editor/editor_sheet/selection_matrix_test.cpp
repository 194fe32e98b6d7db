// The selection of a worksheet: ranges, membership and the whole-row/column invariants.
#include "office_editor/editor_sheet/selection_matrix.h"

#include <gtest/gtest.h>

using namespace kivo;
using sheet::SmlCellRef;
using sheet::SmlRange;

TEST(SelectionMatrix, NewSelectsA1Cells) {
    SelectionMatrix s;
    EXPECT_EQ(s.kind, SheetSelectionKind::cells);
    EXPECT_EQ(s.range(), SmlRange({0, 0}, {0, 0}));
    EXPECT_EQ(sheetSelectionKindText(SheetSelectionKind::columns), "SheetSelectionKind.columns");
}

TEST(SelectionMatrix, RangeAndContainsPerKind) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*make)(SelectionMatrix&);
        SmlRange range;
        SmlCellRef inside, outside;
    };
    const Case cases[] = {
        {"cells keep their corners unnormalised",
         [](SelectionMatrix& s) {
             // The anchor stays at (3, 4) and the focus goes up and left to (1, 2). The range
             // keeps that order, yet (2, 3) must still count as inside, so membership cannot rely
             // on sorted corners.
             s.selectCell({3, 4});
             s.extendTo({1, 2});
         },
         SmlRange({3, 4}, {1, 2}), {2, 3}, {0, 3}},
        {"rows span every column",
         [](SelectionMatrix& s) {
             // References are column first, then row. Extending upwards from row 4 to row 2 gives
             // a sorted range here, unlike a cell block.
             s.selectRow(4);
             s.extendRowsTo(2);
         },
         SmlRange({0, 2}, {sheet::kMaxCol, 4}), {9000, 3}, {0, 5}},
        {"columns span every row",
         [](SelectionMatrix& s) {
             s.selectColumn(1);
             s.extendColumnsTo(3);
         },
         SmlRange({1, 0}, {3, sheet::kMaxRow}), {2, 900000}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionMatrix s;
        c.make(s);
        EXPECT_EQ(s.range(), c.range);
        EXPECT_TRUE(s.contains(c.inside));
        EXPECT_FALSE(s.contains(c.outside));
    }
}

TEST(SelectionMatrix, ExtendKeepsWholeLinesAndTheirInvariants) {
    SelectionMatrix rows;
    rows.selectRow(2);
    // For a row selection only the 5 counts; column 7 is dropped, so anchor and focus both stay in
    // column 0. Columns mirror this below and drop the row.
    rows.extendTo({7, 5});
    EXPECT_EQ(rows.kind, SheetSelectionKind::rows);
    EXPECT_EQ(rows.anchor, SmlCellRef(0, 2));
    EXPECT_EQ(rows.focus, SmlCellRef(0, 5));

    SelectionMatrix cols;
    cols.selectColumn(2);
    cols.extendTo({7, 5});
    EXPECT_EQ(cols.kind, SheetSelectionKind::columns);
    EXPECT_EQ(cols.anchor, SmlCellRef(2, 0));
    EXPECT_EQ(cols.focus, SmlCellRef(7, 0));

    // Turning a cell block into columns drops the anchor's row.
    SelectionMatrix cells;
    cells.selectCell({4, 9});
    // The anchor keeps its column 4 and loses row 9, because a column selection holds row 0 at
    // both ends.
    cells.extendColumnsTo(6);
    EXPECT_EQ(cells.anchor, SmlCellRef(4, 0));
    EXPECT_EQ(cells.range(), SmlRange({4, 0}, {6, sheet::kMaxRow}));
}

TEST(SelectionMatrix, ClampsLinesToTheSheet) {
    SelectionMatrix s;
    s.selectColumn(-5);
    EXPECT_EQ(s.focus, SmlCellRef(0, 0));
    // Selecting and extending both clamp an index outside the sheet to its nearest line, so
    // neither end of the selection can leave the sheet.
    s.extendColumnsTo(20000);
    EXPECT_EQ(s.focus, SmlCellRef(sheet::kMaxCol, 0));
    s.selectRow(2000000);
    EXPECT_EQ(s.anchor, SmlCellRef(0, sheet::kMaxRow));
    s.extendRowsTo(-1);
    EXPECT_EQ(s.focus, SmlCellRef(0, 0));
}
