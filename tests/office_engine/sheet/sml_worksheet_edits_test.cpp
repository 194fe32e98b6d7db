/*
 * Checks the edits a worksheet makes on its own: merging and centring, toggling a merge, and
 * inserting or deleting rows and columns. Cells, merges, row heights and column widths have to
 * move together, while formula texts stay as written. Each test builds its own sheet and reads the
 * result back through findCell and the sheet's lists.
 */
#include "office_engine/sheet/model/sml_worksheet.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace kivo::sheet;

namespace {

SmlCellRef editAt(const char* a1) {
    return SmlCellRef::parse(std::string_view(a1));
}
SmlRange range(const char* a1) {
    return SmlRange::parse(std::string_view(a1));
}

// Keeps the stored order of the merges, so comparing the result also shows which were dropped and
// that the rest did not change places.
std::vector<std::pair<int32_t, int32_t>> rowSpans(const SmlWorksheet& sheet) {
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (const auto& m : sheet.merges) spans.emplace_back(m.firstRow, m.lastRow);
    return spans;
}

} // namespace

TEST(SmlWorksheetMerge, MergeAndCenterTakesFirstContent) {
    SmlWorksheet sheet(u"S", 1);
    // The block is searched row by row: B2 is empty, so C2 comes first and its 5 wins over the "x"
    // in B3.
    sheet.cell(editAt("C2")).value = int64_t(5);
    sheet.cell(editAt("C2")).bold = true;
    sheet.cell(editAt("B3")).value = std::u16string(u"x");
    sheet.cell(editAt("B3")).type = SmlCellType::string;
    sheet.mergeAndCenter(range("B2:C3"));

    const SmlCell& origin = *sheet.findCell(editAt("B2"));
    EXPECT_EQ(origin.value, SmlValue(int64_t(5)));
    // The type has to travel with the value, or the origin would hold a number marked as something
    // else.
    EXPECT_EQ(origin.type, SmlCellType::number);
    EXPECT_EQ(origin.hAlign, SmlHAlign::center);
    for (const char* a1 : {"C2", "B3"}) {
        const SmlCell& other = *sheet.findCell(editAt(a1));
        // The other cells stay in place but lose their content, and their type goes back to
        // string.
        EXPECT_FALSE(hasValue(other.value)) << a1;
        EXPECT_EQ(other.type, SmlCellType::string) << a1;
    }
    EXPECT_TRUE(sheet.findCell(editAt("C2"))->bold); // formatting stays
    ASSERT_EQ(sheet.merges.size(), 1u);
    EXPECT_EQ(sheet.merges[0], (SmlMerge{1, 1, 2, 2}));
    EXPECT_EQ(sheet.mergeAt(2, 2), &sheet.merges[0]);
    // The arguments are column, then row: 3, 2 is D3, just right of the merge.
    EXPECT_EQ(sheet.mergeAt(3, 2), nullptr);
}

TEST(SmlWorksheetMerge, ReplacesOverlapsAndToggles) {
    SmlWorksheet sheet(u"S", 1);
    sheet.mergeAndCenter(range("A1:B2"));
    sheet.mergeAndCenter(range("D1:E1"));
    sheet.mergeAndCenter(range("A1:A1")); // one cell: nothing
    EXPECT_EQ(sheet.merges.size(), 2u);
    // Touching a merge is enough: B2:D9 shares only B2 with A1:B2. C1:C9 runs between the two
    // merges and meets neither.
    EXPECT_TRUE(sheet.canUnmerge(range("B2:D9")));
    EXPECT_FALSE(sheet.canUnmerge(range("C1:C9")));
    // The reversed corners sort to B1:E2, which overlaps both merges, so both give way to the new
    // one.
    sheet.mergeAndCenter(range("E2:B1"));
    ASSERT_EQ(sheet.merges.size(), 1u);
    EXPECT_EQ(sheet.merges[0], (SmlMerge{1, 0, 4, 1}));

    sheet.toggleMergeAndCenter(range("C2:C2")); // inside the merge: unmerged
    EXPECT_TRUE(sheet.merges.empty());
    sheet.toggleMergeAndCenter(range("A1:B2"));
    sheet.toggleMergeAndCenter(range("B2:A1")); // the only merge: unmerged
    EXPECT_TRUE(sheet.merges.empty());

    sheet.toggleMergeAndCenter(range("A1:B2"));
    sheet.toggleMergeAndCenter(range("D4:E5"));
    sheet.toggleMergeAndCenter(range("A1:B2")); // one of two: merged again, now last
    ASSERT_EQ(sheet.merges.size(), 2u);
    EXPECT_EQ(sheet.merges[1], (SmlMerge{0, 0, 1, 1}));
}

// A whole-column merge looks only editAt the cells that exist.
TEST(SmlWorksheetMerge, HugeBlockCreatesOnlyTheOrigin) {
    SmlWorksheet sheet(u"S", 1);
    sheet.cell({0, 500000}).value = std::u16string(u"deep");
    sheet.mergeAndCenter(SmlRange({0, 0}, {kMaxCol, kMaxRow}));
    EXPECT_EQ(sheet.findCell({0, 0})->value, SmlValue(std::u16string(u"deep")));
    EXPECT_FALSE(hasValue(sheet.findCell({0, 500000})->value));
    // Row 0 for the origin and row 500000 for the text; any further row would mean that the merge
    // creates cells as it walks the block.
    EXPECT_EQ(sheet.rows().size(), 2u);
}

TEST(SmlWorksheetEdits, RowEditsMoveMerges) {
    struct Case {
        // Spans are first and last row from zero, and each edit is at 2. On insert, {2,4} starts
        // there and shifts to {3,5}, {0,4} grows to {0,5}, and {0,1} ends above and stays. On
        // delete, {2,2} loses its only row and disappears, {0,2} shrinks to {0,1}, and {3,5} moves
        // up to {2,4}.
        bool insert;
        std::vector<std::pair<int32_t, int32_t>> before, after;
    } cases[] = {
        {true, {{2, 4}, {0, 4}, {0, 1}}, {{3, 5}, {0, 5}, {0, 1}}},
        {false, {{2, 2}, {2, 4}, {0, 4}, {0, 2}, {3, 5}}, {{2, 3}, {0, 3}, {0, 1}, {2, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.insert ? "insert" : "delete");
        SmlWorksheet sheet(u"S", 1);
        for (auto [a, b] : c.before) sheet.merges.push_back({0, a, 1, b});
        c.insert ? sheet.insertRows(2) : sheet.deleteRows(2);
        EXPECT_EQ(rowSpans(sheet), c.after);
    }
}

TEST(SmlWorksheetEdits, RowEditsMoveCellsAndHeights) {
    SmlWorksheet sheet(u"S", 1);
    sheet.cell(editAt("A1")).value = int64_t(1);
    sheet.cell(editAt("A3")).value = int64_t(3);
    sheet.cell(editAt("B4")).value = int64_t(4);
    // Taken before the insert and used after it, so the cell must keep its address while its row
    // changes.
    SmlCell* moved = &sheet.cell(editAt("A3"));
    sheet.rowHeights.set(2, 40);
    sheet.rowHeights.set(0, 30);

    sheet.insertRows(2);
    EXPECT_EQ(sheet.findCell(editAt("A3")), nullptr);
    EXPECT_EQ(sheet.findCell(editAt("A4")), moved); // the same cell, re-pointed
    EXPECT_EQ(moved->ref, editAt("A4"));
    EXPECT_EQ(sheet.findCell(editAt("B5"))->ref, editAt("B5"));
    EXPECT_EQ(sheet.rowHeights.get(3), 40);
    EXPECT_EQ(sheet.rowHeights.get(0), 30);
    // The top of row 4 is the sum of rows 0 to 3: 30, two default heights of 20, and the 40 that
    // moved down with its row.
    EXPECT_EQ(sheet.rowTop(4), 30 + 20 + 20 + 40);

    sheet.deleteRows(3);
    EXPECT_EQ(sheet.findCell(editAt("A4")), nullptr);
    EXPECT_EQ(sheet.findCell(editAt("B4"))->value, SmlValue(int64_t(4)));
    // The height goes with the deleted row and does not pass to the row that moves up, so rowTop
    // below counts three default rows.
    EXPECT_FALSE(sheet.rowHeights.get(3));
    EXPECT_EQ(sheet.rowTop(4), 30 + 60);

    // Negative indexes change nothing.
    sheet.insertRows(-1);
    sheet.deleteCols(-1);
    EXPECT_EQ(sheet.findCell(editAt("A1"))->value, SmlValue(int64_t(1)));
}

TEST(SmlWorksheetEdits, ColumnEditsKeepFormulaTexts) {
    SmlWorksheet sheet(u"S", 1);
    sheet.cell(editAt("A1")).value = int64_t(1);
    sheet.cell(editAt("C1")).value = int64_t(3);
    sheet.columnWidths.set(2, 90);
    sheet.columnWidths.set(0, 10);
    sheet.merges.push_back({0, 0, 2, 0});
    sheet.deleteCols(0);
    ASSERT_EQ(sheet.findRow(0)->cells().size(), 1u);
    // C1 becomes B1 and its width moves from column 2 to 1. The deleted column takes its own value
    // and width with it, and the merge A1:C1 shrinks to A1:B1.
    EXPECT_EQ(sheet.findCell(editAt("B1"))->value, SmlValue(int64_t(3)));
    EXPECT_EQ(sheet.findCell(editAt("B1"))->ref, editAt("B1"));
    EXPECT_EQ(sheet.columnWidths.get(1), 90);
    EXPECT_EQ(sheet.columnWidths.size(), 1u);
    EXPECT_EQ(sheet.merges[0], (SmlMerge{0, 0, 1, 0}));

    sheet.cell(editAt("D1")).formula = u"=B1";
    sheet.insertCols(0);
    // The formula moved from D1 to E1 but still says B1, although the 3 it pointed at is now in
    // C1. Code that calls insertCols directly must adjust references itself; SheetLineEdit is the
    // edit that rewrites them.
    EXPECT_EQ(sheet.findCell(editAt("E1"))->formula, u"=B1");
    EXPECT_EQ(sheet.findCell(editAt("C1"))->value, SmlValue(int64_t(3)));
    // An insert at the merge's first column pushes the whole merge right and does not widen it.
    EXPECT_EQ(sheet.merges[0], (SmlMerge{1, 0, 2, 0}));
}
