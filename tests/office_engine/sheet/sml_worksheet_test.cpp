/*
 * Exercises the sheet model: the mapping between row or column indexes and positions, cell
 * storage, value conversion, filters, sparklines and workbook lookup. Geometry tests set sizes and
 * convert in both directions, so tops and hit tests must agree. Storage tests separate cell() and
 * row(), which create what they are asked for, from the find and range calls, which must leave the
 * sheet as it was. Indexes are zero-based, and a reference in braces is column first, then row.
 */
#include "office_engine/base/engine_exception.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "office_engine/sheet/model/sml_worksheet.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo::sheet;

namespace {

SmlCellRef cellRef(const char* a1) {
    return SmlCellRef::parse(std::string_view(a1));
}

} // namespace

// Without overrides a row is 20 high and a column 64 wide, so row 3 starts at 60. A span includes
// its start and excludes its end: 59.9 is still row 2, 60 is row 3. Positions outside the sheet
// clamp to its first or last index, and NaN counts as 0.
TEST(SmlWorksheetGeometry, UniformSheet) {
    SmlWorksheet sheet(u"S", 1);
    EXPECT_EQ(sheet.rowTop(3), 60);
    EXPECT_EQ(sheet.columnLeft(2), 128);
    EXPECT_EQ(sheet.rowAt(59.9), 2);
    EXPECT_EQ(sheet.rowAt(60), 3);
    EXPECT_EQ(sheet.columnAt(-5), 0);
    EXPECT_EQ(sheet.rowAt(1e12), 1048575);
    EXPECT_EQ(sheet.rowAt(std::nan("")), 0);
    EXPECT_EQ(sheet.columnAt(1e300), 16383);
    EXPECT_EQ(sheet.rowTop(2000000), 20971520);
    EXPECT_EQ(sheet.rowTop(-4), 0);
    EXPECT_EQ(sheet.columnLeft(100000), 16384 * 64);
}

TEST(SmlWorksheetGeometry, Overrides) {
    SmlWorksheet sheet(u"S", 1);
    sheet.rowHeights.set(0, 40);
    EXPECT_EQ(sheet.rowTop(1), 40);
    EXPECT_EQ(sheet.rowAt(39), 0);
    EXPECT_EQ(sheet.rowAt(40), 1);
    sheet.columnWidths.set(1, 100);
    EXPECT_EQ(sheet.columnAt(163), 1);
    EXPECT_EQ(sheet.columnAt(164), 2);
    EXPECT_EQ(sheet.columnWidth(1), 100);
    EXPECT_EQ(sheet.columnWidth(2), 64);

    // Overrides set out of order, changed later, a zero height and one far down.
    sheet.rowHeights.set(10, 5);
    sheet.rowHeights.set(3, 0);
    sheet.rowHeights.set(1000000, 100);
    sheet.rowHeights.set(10, 30);
    // Row 0 gives 40, rows 1 to 9 give 9 * 20 less the 20 of row 3, and row 10 gives its latest
    // height of 30: 230 in all.
    EXPECT_EQ(sheet.rowTop(11), 40 + 9 * 20 - 20 + 30);
    // Net change against 20 for every row: +20 for row 0, -20 for row 3, +10 for row 10 and +80
    // for row 1000000.
    EXPECT_EQ(sheet.rowTop(1048576), 1048576 * 20.0 + 20 - 20 + 10 + 80);
    EXPECT_EQ(sheet.rowAt(sheet.rowTop(3)), 4); // row 3 has no height
    EXPECT_EQ(sheet.rowAt(sheet.rowTop(1000000) + 99), 1000000);
    EXPECT_EQ(sheet.rowAt(sheet.rowTop(1000000) + 100), 1000001);
    EXPECT_EQ(sheet.rowAt(1e12), 1048575);

    // Hostile sizes cannot make tops run backwards.
    sheet.rowHeights.set(5, -100);
    sheet.rowHeights.set(6, std::nan(""));
    EXPECT_EQ(sheet.rowHeightAt(5), 0);
    EXPECT_EQ(sheet.rowHeightAt(6), 0);
    EXPECT_LE(sheet.rowTop(5), sheet.rowTop(6));
}

// Every position agrees with a plain walk over the heights.
TEST(SmlWorksheetGeometry, RowAtMatchesWalk) {
    SmlWorksheet sheet(u"S", 1);
    const double heights[] = {0, 35, 12.5, 0, 60, 20, 1, 44};
    for (int i = 0; i < 8; ++i) sheet.rowHeights.set(i * 3 + 1, heights[i]);
    double top = 0;
    for (int32_t row = 0; row < 40; ++row) {
        double h = sheet.rowHeightAt(row);
        EXPECT_DOUBLE_EQ(sheet.rowTop(row), top) << row;
        // A row without height cannot be hit, since its top belongs to a later row. Row 4 runs
        // from 60 to 95, so 60 and 94.65 are probed.
        if (h > 0) {
            EXPECT_EQ(sheet.rowAt(top), row);
            EXPECT_EQ(sheet.rowAt(top + h * 0.99), row);
        }
        top += h;
    }
}

TEST(SmlWorksheetGeometry, FilterHiddenRowKeepsItsTop) {
    SmlWorksheet sheet(u"S", 1);
    sheet.autoFilter = SmlAutoFilter{SmlRange::parse(std::string_view("A1:A5")), {}};
    sheet.autoFilter->hiddenValues[0] = {u"x"};
    sheet.cell(cellRef("A1")).value = std::u16string(u"x"); // the header row is never hidden
    sheet.cell(cellRef("A3")).value = std::u16string(u"x");
    sheet.cell(cellRef("A7")).value = std::u16string(u"x"); // below the range
    EXPECT_EQ(sheet.rowHeightAt(2), 0);
    EXPECT_EQ(sheet.rowHeightAt(0), 20);
    EXPECT_EQ(sheet.rowHeightAt(6), 20);
    EXPECT_EQ(sheet.rowHeightAt(3), 20);
    // The hidden row still counts for 20 here: tops ignore the filter while rowHeightAt applies
    // it.
    EXPECT_EQ(sheet.rowTop(4), 80);
    // Asking about row 4 created nothing there.
    EXPECT_EQ(sheet.findRow(3), nullptr);

    sheet.rowHeights.set(0, 20);
    // 50 lies in the span 40 to 60 of hidden row 2, so the hit goes on to row 3. The override
    // above equals the default height and moves no top.
    EXPECT_EQ(sheet.rowAt(50), 3);
}

TEST(SmlWorksheetCells, CreatesOnAccessAndFindsWithout) {
    SmlWorksheet sheet(u"S", 1);
    EXPECT_EQ(sheet.findCell(cellRef("D9")), nullptr);
    EXPECT_EQ(sheet.findRow(8), nullptr);
    SmlCell& cell = sheet.cell(cellRef("D9"));
    ASSERT_NE(sheet.findRow(8), nullptr);
    EXPECT_EQ(cell.ref, cellRef("D9"));
    EXPECT_EQ(cell.type, SmlCellType::number);
    EXPECT_FALSE(hasValue(cell.value));
    EXPECT_EQ(cell.fontSize, 11);
    EXPECT_FALSE(cell.hasContent());
    EXPECT_EQ(&sheet.cell(cellRef("D9")), &cell);

    // Cells keep their addresses while their row grows, out of order too.
    for (int32_t col = 1000; col > 0; --col) sheet.row(8).cell(col);
    EXPECT_EQ(&sheet.cell(cellRef("D9")), &cell);
    EXPECT_EQ(sheet.findCell(cellRef("D9")), &cell);
}

TEST(SmlWorksheetCells, RangeReadsCreateNothing) {
    SmlWorksheet sheet(u"S", 1);
    sheet.cell({5, 900000}).value = int64_t(1);
    sheet.cell({2, 3}).value = int64_t(2);
    sheet.cell({16383, 3}).value = int64_t(3);
    sheet.cell({0, 3}).value = int64_t(4);
    std::vector<std::string> seen;
    // Covers the whole grid of 16384 by 1048576 addresses, yet visits just the four stored cells,
    // by row and then by column, whatever order they were added in.
    sheet.forEachCellIn(SmlRange({0, 0}, {kMaxCol, kMaxRow}), [&](const SmlCell& c) { seen.push_back(c.ref.a1()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"A4", "C4", "XFD4", "F900001"}));
    size_t cells = 0;
    sheet.forEachCell([&](const SmlCell&) { ++cells; });
    EXPECT_EQ(cells, 4u);
    EXPECT_EQ(sheet.rows().size(), 2u);
}

// A double keeps its decimal part as text (5.0), and very large or small ones use an exponent.
// Text becomes a number if all of it parses once outer blanks are dropped, so a decimal comma or
// hex gives none.
TEST(SmlCellValue, TextAndNumberForms) {
    struct Case {
        SmlValue value;
        std::u16string text;
        std::optional<double> number;
    } cases[] = {
        {int64_t(5), u"5", 5},
        {int64_t(-12), u"-12", -12},
        {5.0, u"5.0", 5},
        {1e21, u"1e+21", 1e21},
        {1.5e-7, u"1.5e-7", 1.5e-7},
        {true, u"true", 1},
        {false, u"false", 0},
        {std::u16string(u" 12.5 "), u" 12.5 ", 12.5},
        {std::u16string(u"12,5"), u"12,5", std::nullopt},
        {std::u16string(u"-.5e2"), u"-.5e2", -50},
        {std::u16string(u"Infinity"), u"Infinity", HUGE_VAL},
        {std::u16string(u"0x10"), u"0x10", std::nullopt},
        {std::u16string(u""), u"", std::nullopt},
        {SmlValue(), u"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        SmlCell cell;
        cell.value = c.value;
        EXPECT_EQ(cell.asString(), c.text);
        EXPECT_EQ(cell.asNumber(), c.number);
        EXPECT_EQ(cell.hasContent(), !c.text.empty());
    }
    SmlCell formula;
    formula.formula = u"=A1";
    EXPECT_TRUE(formula.hasContent());
    formula.formula = u"";
    EXPECT_FALSE(formula.hasContent());
}

TEST(SmlAutoFilter, UniqueValuesAndSparklineSamples) {
    SmlWorksheet sheet(u"S", 1);
    const char16_t* texts[] = {u"head", u"b", u"a", u"b", u""};
    for (int i = 0; i < 5; ++i) sheet.cell({1, i}).value = std::u16string(texts[i]);
    // Row 6 has no cell; row 7 lies below the range.
    sheet.cell({1, 7}).value = std::u16string(u"c");
    SmlAutoFilter filter{SmlRange({1, 0}, {3, 6}), {}};
    // Row 0 is the header and is left out; the repeated b folds into one and the result is sorted.
    EXPECT_EQ(filter.uniqueValues(sheet, 0), (std::vector<std::u16string>{u"a", u"b"}));
    EXPECT_TRUE(filter.uniqueValues(sheet, 1).empty());
    EXPECT_EQ(sheet.findRow(6), nullptr);

    sheet.cell({0, 0}).value = int64_t(3);
    sheet.cell({0, 1}).value = std::u16string(u" 2.5");
    sheet.cell({0, 2}).value = true;
    sheet.cell({0, 3}).value = std::u16string(u"n/a");
    sheet.cell({0, 5}).value = 1.5;
    SmlSparkline line{SmlRange({0, 0}, {0, 100}), {4, 0}, SmlSparklineKind::line};
    // Booleans and text that parses count as numbers; n/a and the missing cell in row 4 are
    // skipped rather than read as 0.
    EXPECT_EQ(line.samples(sheet), (std::vector<double>{3, 2.5, 1, 1.5}));
    EXPECT_EQ(sheet.findRow(100), nullptr);
}

TEST(SmlWorkbook, LooksUpSheetsAndNames) {
    SmlWorkbook book;
    ASSERT_EQ(book.sheets.size(), 1u);
    EXPECT_EQ(book.firstSheet().name, u"Sheet1");
    EXPECT_EQ(book.firstSheet().sheetId, 1);
    // Sheet names match by exact case, while the range names below ignore case and the first match
    // wins.
    EXPECT_EQ(book.sheetByName(u"sheet1"), nullptr);
    EXPECT_EQ(book.sheetByName(u"Sheet1"), &book.firstSheet());

    book.namedRanges.push_back({u"Total", u"Sheet1", SmlRange::parse(std::string_view("A1:B2")), std::nullopt});
    book.namedRanges.push_back({u"TOTAL", u"Other", SmlRange(), std::nullopt});
    ASSERT_NE(book.namedRange(u"total"), nullptr);
    EXPECT_EQ(book.namedRange(u"total")->sheetName, u"Sheet1");
    EXPECT_EQ(book.namedRange(u"missing"), nullptr);

    SmlWorkbook empty({}, nullptr);
    EXPECT_TRUE(empty.sheets.empty());
    EXPECT_THROW(empty.firstSheet(), kivo::StateError);
}
