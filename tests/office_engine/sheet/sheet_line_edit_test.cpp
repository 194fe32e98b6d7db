/*
 * Inserts and deletes rows and columns in a small workbook and checks that what points at the
 * moved cells follows them: formulas on two sheets, a defined name, a validation, a chart and a
 * merge. EditBook builds the same starting book for each test. The table-driven test applies an
 * edit, compares texts and places with a LineEditCase, then hands the returned record to undo and
 * compares whole snapshots. The other tests recalculate after edits, so that references are judged
 * by the values they yield, and cover refused edits and a name that has lost its cells.
 */
#include "office_engine/sheet/edit/sheet_line_edit.h"

#include "tests/office_engine/sheet/formula_test_book.h"

#include <algorithm>
#include <functional>

namespace kivo::sheet::testing {
namespace {

std::u16string u16(std::string_view s) {
    return std::u16string(s.begin(), s.end());
}

// Sheet1: values 1..4 in A2:A5 and formulas on row 1 pointing at them; Sheet2 points at Sheet1;
// a defined name, a validation list, a chart below the data with its series on A2:A4.
struct EditBook : TestBook {
    EditBook() {
        set("A2", int64_t(1)).set("A3", int64_t(2)).set("A4", int64_t(3)).set("A5", int64_t(4));
        // E1 keeps a leading equals sign and the others have none, so an edit has to leave that
        // prefix as it finds it.
        formula("D1", u"SUM(A2:A4)").formula("E1", u"=A3").formula("F1", u"$A$3").formula("G1", u"A5");
        // In I1 the quoted "A3" is text and must stay while the reference after it moves. H1 and
        // L1 reach the cells only through the name, so they follow an edit when the name's range
        // does.
        formula("H1", u"SUM(Data)").formula("I1", u"\"A3\"&A3").formula("L1", u"Data");
        formula("A1", u"Sheet1!A3*2+SUM(Sheet1!A2:A4)", {}, &sheet2());
        // A row edit must leave A:A alone and a column edit must leave 2:3 alone, so one formula
        // covers the changing and the unchanging axis for both kinds of edit.
        formula("B1", u"SUM(Sheet1!A:A)+SUM(Sheet1!2:3)", {}, &sheet2());
        formula("C1", u"SUM(A2:A4)", {}, &sheet2()); // Sheet2's own cells never move
        book.namedRanges.push_back({u"Data", u"Sheet1", SmlRange::parse("A2:A4"), std::nullopt});
        // The rule's own range and the cells its list refers to are in different columns, so an
        // edit can hit one and merely shift the other.
        sheet1().validations.push_back({SmlRange::parse("C2:C4"), SmlValidationKind::list, u"$A$2:$A$4", false});
        SmlDrawing chart;
        // Anchors count from zero: row 6 is the seventh row, two rows below the last value in A5.
        chart.anchorRow = 6;
        chart.anchorCol = 1;
        chart.valuesFrom = u"A2";
        chart.valuesTo = u"A4";
        sheet1().drawings.push_back(chart);
        sheet1().merges.push_back(SmlMerge::fromRange(SmlRange::parse("J2:K3")));
    }

    // Everything an edit may touch, written out so that undo can be compared exactly.
    std::string snapshot() {
        std::string out;
        for (const auto& s : book.sheets) {
            out += utf16ToUtf8(s->name) + ":";
            // A restored line's cells may come back later in the walk order; their places and
            // texts are what must match.
            std::vector<std::string> cells;
            s->forEachCell([&](const SmlCell& c) {
                // A formula is written in place of the cell's value, so computed results play no
                // part in the comparison.
                cells.push_back(" " + c.ref.a1() + "=" +
                                (c.formula ? utf16ToUtf8(*c.formula) : utf16ToUtf8(c.asString())));
            });
            std::sort(cells.begin(), cells.end());
            for (const auto& c : cells) out += c;
            for (const auto& v : s->validations)
                out += " v" + v.range.start.a1() + ":" + v.range.end.a1() + utf16ToUtf8(v.formula1);
            for (const auto& d : s->drawings)
                out += " d" + std::to_string(d.anchorCol) + "," + std::to_string(d.anchorRow) +
                       utf16ToUtf8(d.valuesFrom.value_or(u"")) + utf16ToUtf8(d.valuesTo.value_or(u""));
            // Only the top-left corner of a merge is compared here, not its size.
            for (const auto& m : s->merges) out += " m" + m.origin().a1();
            out += "\n";
        }
        for (const auto& n : book.namedRanges)
            out += utf16ToUtf8(n.name) + "@" + utf16ToUtf8(n.sheetName) + "!" + n.range.start.a1() + ":" +
                   n.range.end.a1() + "\n";
        return out;
    }

    std::string formulaAt(std::string_view a1, SmlWorksheet* sheet = nullptr) {
        const SmlCell* c = (sheet ? *sheet : sheet1()).findCell(at(a1));
        // A missing cell and a cell without a formula both read "none", so a wrong place shows up
        // as a text mismatch and not as a null access.
        return c && c->formula ? utf16ToUtf8(*c->formula) : "none";
    }
};

using Edit = std::function<std::optional<SheetLineEditRecord>(SmlWorkbook&, SmlWorksheet&, int32_t)>;

struct LineEditCase {
    const char* name;
    Edit edit;
    // Counts from zero, so 2 is row 3 or column C. An insert puts the new line before that one; a
    // delete removes it.
    int32_t index;
    // Cells are named by where they stand after the edit: with a column inserted at 0, the formula
    // from D1 is looked up at E1. Formulas not listed are not checked by the case, only by the
    // undo comparison.
    std::vector<std::pair<const char*, const char*>> sheet1; // cell, formula after the edit
    std::vector<std::pair<const char*, const char*>> sheet2;
    const char* nameRange;  // "" when the name's cells are gone
    // The list formula follows the range after one space, the same form the test builds for the
    // comparison.
    const char* validation; // range and list, "" when dropped
    int32_t anchorCol, anchorRow;
    const char* series;
    const char* merge;
};

TEST(SheetLineEdit, ReferencesFollowRowAndColumnEditsAndUndoRestoresThem) {
    // Wrapping the four functions in one type lets a table row carry its edit as data.
    const Edit insertRows = SheetLineEdit::insertRows, deleteRows = SheetLineEdit::deleteRows;
    const Edit insertCols = SheetLineEdit::insertCols, deleteCols = SheetLineEdit::deleteCols;
    // A2:A4 covers indexes 1 to 3. An insert at 2 moves only the end, giving A2:A5; at 1 it moves
    // both ends, giving A3:A5; at 5 it moves neither, and just the chart shifts. A delete at 2
    // shrinks the range to A2:A3, while a single reference to A3 becomes #REF!. Deleting column A
    // leaves the rule alive with the list #REF!, since its own range only moves from C to B.
    const std::vector<LineEditCase> cases = {
        {"insert below the range",
         insertRows,
         5,
         {{"D1", "SUM(A2:A4)"}, {"E1", "=A3"}, {"F1", "$A$3"}, {"G1", "A5"}},
         {{"A1", "Sheet1!A3*2+SUM(Sheet1!A2:A4)"}, {"B1", "SUM(Sheet1!A:A)+SUM(Sheet1!2:3)"}, {"C1", "SUM(A2:A4)"}},
         "A2:A4",
         "C2:C4 $A$2:$A$4",
         1,
         7,
         "A2:A4",
         "J2"},
        {"insert inside the range",
         insertRows,
         2,
         {{"D1", "SUM(A2:A5)"}, {"E1", "=A4"}, {"F1", "$A$4"}, {"G1", "A6"}, {"I1", "\"A3\"&A4"}},
         {{"A1", "Sheet1!A4*2+SUM(Sheet1!A2:A5)"}, {"B1", "SUM(Sheet1!A:A)+SUM(Sheet1!2:4)"}, {"C1", "SUM(A2:A4)"}},
         "A2:A5",
         "C2:C5 $A$2:$A$5",
         1,
         7,
         "A2:A5",
         "J2"},
        {"insert above the range",
         insertRows,
         1,
         {{"D1", "SUM(A3:A5)"}, {"E1", "=A4"}, {"F1", "$A$4"}, {"G1", "A6"}},
         {{"A1", "Sheet1!A4*2+SUM(Sheet1!A3:A5)"}, {"B1", "SUM(Sheet1!A:A)+SUM(Sheet1!3:4)"}},
         "A3:A5",
         "C3:C5 $A$3:$A$5",
         1,
         7,
         "A3:A5",
         "J3"},
        {"insert above the formulas",
         insertRows,
         0,
         {{"D2", "SUM(A3:A5)"}, {"E2", "=A4"}, {"F2", "$A$4"}, {"G2", "A6"}},
         {{"A1", "Sheet1!A4*2+SUM(Sheet1!A3:A5)"}},
         "A3:A5",
         "C3:C5 $A$3:$A$5",
         1,
         7,
         "A3:A5",
         "J3"},
        {"delete a referenced row",
         deleteRows,
         2,
         {{"D1", "SUM(A2:A3)"}, {"E1", "=#REF!"}, {"F1", "#REF!"}, {"G1", "A4"}, {"I1", "\"A3\"&#REF!"}},
         {{"A1", "#REF!*2+SUM(Sheet1!A2:A3)"}, {"B1", "SUM(Sheet1!A:A)+SUM(Sheet1!2:2)"}, {"C1", "SUM(A2:A4)"}},
         "A2:A3",
         "C2:C3 $A$2:$A$3",
         1,
         5,
         "A2:A3",
         "J2"},
        {"delete the chart's row",
         deleteRows,
         6,
         {{"D1", "SUM(A2:A4)"}, {"G1", "A5"}},
         {{"A1", "Sheet1!A3*2+SUM(Sheet1!A2:A4)"}},
         "A2:A4",
         "C2:C4 $A$2:$A$4",
         1,
         6,
         "A2:A4",
         "J2"},
        {"insert a column before the data",
         insertCols,
         0,
         {{"E1", "SUM(B2:B4)"}, {"F1", "=B3"}, {"G1", "$B$3"}, {"H1", "B5"}},
         {{"A1", "Sheet1!B3*2+SUM(Sheet1!B2:B4)"}, {"B1", "SUM(Sheet1!B:B)+SUM(Sheet1!2:3)"}, {"C1", "SUM(A2:A4)"}},
         "B2:B4",
         "D2:D4 $B$2:$B$4",
         2,
         6,
         "B2:B4",
         "K2"},
        {"delete the data's column",
         deleteCols,
         0,
         {{"C1", "SUM(#REF!)"}, {"D1", "=#REF!"}, {"E1", "#REF!"}, {"F1", "#REF!"}},
         {{"A1", "#REF!*2+SUM(#REF!)"}, {"B1", "SUM(#REF!)+SUM(Sheet1!2:3)"}},
         "",
         "B2:B4 #REF!",
         0,
         6,
         "",
         "I2"},
        {"delete a column between data and formulas",
         deleteCols,
         1,
         {{"C1", "SUM(A2:A4)"}, {"D1", "=A3"}},
         {{"A1", "Sheet1!A3*2+SUM(Sheet1!A2:A4)"}},
         "A2:A4",
         "B2:B4 $A$2:$A$4",
         1,
         6,
         "A2:A4",
         "I2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EditBook t;
        // Must be taken first, because the edit changes the book in place.
        const std::string before = t.snapshot();
        auto record = c.edit(t.book, t.sheet1(), c.index);
        // Stops here on a refused edit, as undo below dereferences the record.
        ASSERT_TRUE(record);
        for (const auto& [cell, text] : c.sheet1) EXPECT_EQ(t.formulaAt(cell), text) << cell;
        for (const auto& [cell, text] : c.sheet2) EXPECT_EQ(t.formulaAt(cell, &t.sheet2()), text) << cell;
        const SmlNamedRange& name = t.book.namedRanges.front();
        // A name whose cells are gone stays in the list with an empty sheet name, which is how the
        // test tells it from a live one.
        EXPECT_EQ(name.sheetName.empty() ? "" : name.range.start.a1() + ":" + name.range.end.a1(), c.nameRange);
        ASSERT_EQ(t.sheet1().validations.size(), 1u);
        const auto& v = t.sheet1().validations.front();
        EXPECT_EQ(v.range.start.a1() + ":" + v.range.end.a1() + " " + utf16ToUtf8(v.formula1), c.validation);
        const SmlDrawing& d = t.sheet1().drawings.front();
        EXPECT_EQ(d.anchorCol, c.anchorCol);
        EXPECT_EQ(d.anchorRow, c.anchorRow);
        // valuesTo is read whenever valuesFrom is set, so an edit has to set or clear the two ends
        // together.
        EXPECT_EQ(d.valuesFrom ? utf16ToUtf8(*d.valuesFrom) + ":" + utf16ToUtf8(*d.valuesTo) : "", c.series);
        ASSERT_EQ(t.sheet1().merges.size(), 1u);
        EXPECT_EQ(t.sheet1().merges.front().origin().a1(), c.merge);

        SheetLineEdit::undo(t.book, *record);
        // The whole snapshot also covers what the cases leave out, such as H1, L1 and the plain
        // values.
        EXPECT_EQ(t.snapshot(), before);
    }
}

TEST(SheetLineEdit, TotalsKeepAddingTheSameCellsAfterAnEdit) {
    kivo::SystemEngineEnvironment systemEnvironment;
    EditBook t;
    FormulaEvaluator::recalculate(t.book, systemEnvironment);
    // The total is 1 + 2 + 3. A sum of whole numbers shows as "6.0", whereas a plain reference
    // below shows as "2".
    EXPECT_EQ(t.valueAt("D1"), "6.0");
    ASSERT_TRUE(SheetLineEdit::insertRows(t.book, t.sheet1(), 2));
    // Fills the blank row just inserted. Column A now holds 1, 10, 2, 3, 4 from A2 down and the
    // total reads A2:A5, so it becomes 1 + 10 + 2 + 3 = 16.
    t.set("A3", int64_t(10));
    FormulaEvaluator::recalculate(t.book, systemEnvironment);
    EXPECT_EQ(t.valueAt("D1"), "16.0"); // the new row lies inside the total
    EXPECT_EQ(t.valueAt("E1"), "2");
    // H1 sums through the name, so this value shows that the name's range has grown as well.
    EXPECT_EQ(t.valueAt("H1"), "16.0");
    // Index 3 is now row 4, which holds the 2 that E1 points at. The total drops to 1 + 10 + 3 =
    // 14 and E1 loses its cell.
    ASSERT_TRUE(SheetLineEdit::deleteRows(t.book, t.sheet1(), 3));
    FormulaEvaluator::recalculate(t.book, systemEnvironment);
    EXPECT_EQ(t.valueAt("D1"), "14.0");
    EXPECT_EQ(t.valueAt("E1"), "\"#REF!\"");
    // Errors are texts: arithmetic on the one a deleted reference gives reads "#VALUE!".
    EXPECT_EQ(t.valueAt("A1", &t.sheet2()), "\"#VALUE!\"");
}

TEST(SheetLineEdit, NameWithoutCellsReadsRefAndBadIndexChangesNothing) {
    kivo::SystemEngineEnvironment systemEnvironment;
    EditBook t;
    EXPECT_FALSE(SheetLineEdit::insertRows(t.book, t.sheet1(), -1));
    // This sheet is not in the book, so the delete is refused although index 0 would be a good
    // one.
    SmlWorksheet stranger(u"Other", 9);
    EXPECT_FALSE(SheetLineEdit::deleteRows(t.book, stranger, 0));
    // Each delete pulls the next row up to index 1, so three of them remove the original rows 2, 3
    // and 4, which are all the cells of the name.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(SheetLineEdit::deleteRows(t.book, t.sheet1(), 1));
    FormulaEvaluator::recalculate(t.book, systemEnvironment);
    EXPECT_EQ(t.valueAt("L1"), "\"#REF!\"");
    // Here the rule's own range C2:C4 is gone, so the rule is dropped, unlike the deleted data
    // column above, where only its list was lost.
    EXPECT_TRUE(t.sheet1().validations.empty());
}

} // namespace
} // namespace kivo::sheet::testing
