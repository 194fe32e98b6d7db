/*
 * Evaluates formulas against small workbooks and compares the results in a text form, where whole
 * doubles end in .0, integers do not, texts and error codes are quoted, and ranges become
 * bracketed lists. A FormulaContext fixes the cell and sheet a formula is evaluated from; tests
 * build their own to change that position or to read its count of listed cells. Evaluation stores
 * nothing in the cells, so the one test that needs stored results runs a recalculation first.
 */
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "tests/office_engine/sheet/formula_test_book.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo::sheet;
using namespace kivo::sheet::testing;

// Joining with & turns numbers into text of up to 15 significant digits, so 0.1+0.2 reads 0.3, and
// TRUE becomes lower-case true. Arithmetic goes the other way: " 2 " is trimmed and parsed, while
// "abc" gives #VALUE!. Equality on texts is case-sensitive, ordering them with < is #VALUE!, and
// 1="1" holds.
TEST(FormulaEvaluation, OperatorsAndLiterals) {
    TestBook b;
    // Division by zero yields an error code, but powers without a real result stay NaN and
    // overflow stays Infinity. Error codes behave as text under &, so (1/0)&"x" is "#DIV/0!x". An
    // unknown name gives #NAME?, whereas text that cannot be parsed gives an #ERROR! message
    // naming the exception.
    expectAll(b, {
                     {u"=1&2", "\"12\""},
                     {u"=TRUE&1", "\"true1\""},
                     {u"=1/3&\"\"", "\"0.333333333333333\""},
                     {u"=0.1+0.2&\"\"", "\"0.3\""},
                     {u"=-12&\"\"", "\"-12\""},
                     {u"=1E+21&\"\"", "\"1e+21\""},
                     {u"=\" 2 \"*2", "4.0"},
                     {u"=\"1\"+1", "2.0"},
                     {u"=\"abc\"+1", "\"#VALUE!\""},
                     {u"=\"abc\"<\"ABC\"", "\"#VALUE!\""},
                     {u"=\"abc\"=\"ABC\"", "FALSE"},
                     {u"=\"abc\"<>\"ABC\"", "TRUE"},
                     {u"=1=\"1\"", "TRUE"},
                     {u"=2^10", "1024.0"},
                     {u"=0^0", "1.0"},
                     {u"=2^0.5", "1.4142135623730951"},
                     {u"=2^40", "1099511627776.0"},
                     {u"=2^-1", "0.5"},
                     {u"=(-2)^3", "-8.0"},
                     {u"=(-8)^(1/3)", "NaN"},
                     {u"=0^-1", "NaN"},
                     {u"=(1E308*10)^0.5", "Infinity"},
                     {u"=1/0", "\"#DIV/0!\""},
                     {u"=1/-0", "\"#DIV/0!\""},
                     {u"=0/0.0001", "0.0"},
                     {u"=5%", "0.05"},
                     {u"=SUM(1,\n2)\n+3", "6.0"},
                     {u"=-\"x\"", "\"#VALUE!\""},
                     {u"=-\"3\"", "-3.0"},
                     {u"=(1/0)&\"x\"", "\"#DIV/0!x\""},
                     {u"=FOO(1)", "\"#NAME?\""},
                     {u"=SUM(1,)", "\"#ERROR! FormatException: Unexpected token )\""},
                     {u"=1.2.3", "\"#ERROR! FormatException: Invalid double\n1.2.3\""},
                     {u"=Nothing", "\"#NAME?\""},
                 });
}

TEST(FormulaEvaluation, CellCoercions) {
    TestBook b;
    b.set("A1", u"1").set("A2", u" 2 ").set("A3", u"abc").set("B3", u"ABC").set("A4", int64_t(5)).set("E1", u"");
    // The code is stored as plain text: adding 1 to it gives #VALUE!, not #DIV/0!, and & joins it
    // unchanged.
    b.set("A5", u"#DIV/0!");
    // A missing cell counts as 0 in arithmetic, so A6+1 is 1.0, but the text stored in E1 does not
    // convert and gives #VALUE!. A1:A4*2 is evaluated away from the range's rows and falls back to
    // the first cell, "1", giving 2.0. Without an operator a range stays a list, with a place for
    // each missing cell.
    expectAll(b, {
                     {u"=A1+1", "2.0"},
                     {u"=A2*2", "4.0"},
                     {u"=A3+1", "\"#VALUE!\""},
                     {u"=A3=B3", "FALSE"},
                     {u"=A3<B3", "\"#VALUE!\""},
                     {u"=A4&A6", "\"5\""},
                     {u"=A6+1", "1.0"},
                     {u"=A6*2=0", "TRUE"},
                     {u"=A6=\"\"", "TRUE"},
                     {u"=E1+1", "\"#VALUE!\""},
                     {u"=A6", "empty"},
                     {u"=D1=E1", "TRUE"},
                     {u"=A5+1", "\"#VALUE!\""},
                     {u"=A5&\"x\"", "\"#DIV/0!x\""},
                     {u"=A1:A4*2", "2.0"},
                     {u"=A3:A4", "[\"abc\", 5]"},
                     {u"=C1:D2", "[empty, empty, empty, empty]"},
                 });
}

TEST(FormulaEvaluation, SheetsNamesAndTables) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("A1", int64_t(1)).set("A1", int64_t(2), &b.sheet2()).set("B1", int64_t(9), &b.sheet2());
    // B1 exists only on Sheet2, so Sheet2!C1 gives 9*10 = 90 only if B1 is looked up there and not
    // on the calling sheet. It has no cached value and is computed on demand.
    b.formula("C1", u"B1*10", {}, &b.sheet2());
    // The last field is the index of the sheet that owns the name; nullopt makes it visible from
    // the whole workbook. Lost names a sheet that does not exist and so gives #REF!.
    b.book.namedRanges.push_back({u"Rate", u"sheet2", SmlRange(at("A1"), at("A1")), std::nullopt});
    b.book.namedRanges.push_back({u"Pair", u"Sheet2", SmlRange(at("A1"), at("B1")), std::nullopt});
    b.book.namedRanges.push_back({u"Lost", u"Sheet7", SmlRange(at("A1"), at("A1")), std::nullopt});
    b.set("D1", u"Item")
        .set("E1", u"amount")
        .set("D2", u"x")
        .set("E2", int64_t(3))
        .set("D3", u"y")
        .set("E3", int64_t(4));
    // The table's range includes its header row, which a bare Sales or a column reference leaves
    // out. Column names match ignoring case and surrounding spaces.
    b.sheet1().tables.push_back({u"SALES", SmlRange(at("D1"), at("E3"))});
    expectAll(b, {
                     {u"=Sheet2!A1", "2"},
                     {u"=sheet2!A1", "2"},
                     {u"='SHEET2'!A1:B1", "[2, 9]"},
                     {u"=Sheet9!A1", "\"#REF!\""},
                     {u"=Sheet9!A1:B2", "\"#REF!\""},
                     // A formula on another sheet reads its own sheet's cells.
                     {u"=Sheet2!C1", "90.0"},
                     {u"=rate", "2"},
                     {u"=Pair", "[2, 9]"},
                     {u"=Lost", "\"#REF!\""},
                     {u"=Sales[Amount]", "[3, 4]"},
                     {u"=sales[ amount ]", "[3, 4]"},
                     {u"=Sales", "[\"x\", 3, \"y\", 4]"},
                     {u"=Sales[Price]", "\"#NAME?\""},
                 });
    // Table names belong to the workbook: a formula on another sheet reads the same cells.
    FormulaContext onSheet2(at("A9"), b.sheet2(), b.book, systemEnvironment);
    EXPECT_EQ(describe(evaluateFormula(u"=Sales[Amount]", onSheet2)), "[3, 4]");
    EXPECT_EQ(describe(evaluateFormula(u"=Sales[#All]", onSheet2)), "[\"Item\", \"amount\", \"x\", 3, \"y\", 4]");
    EXPECT_EQ(describe(evaluateFormula(u"=Sales[#Headers]", onSheet2)), "[\"Item\", \"amount\"]");
}

TEST(FormulaEvaluation, ReadingCreatesNoCells) {
    TestBook b;
    for (const char16_t* f : {u"=B1+B3", u"=A1:A3*2", u"=Sheet2!C5", u"=SUM(X1:X100000)"}) b.eval(f);
    // Counting rows instead of cells also catches a read that adds an empty row.
    size_t rows = b.sheet1().rows().size() + b.sheet2().rows().size();
    EXPECT_EQ(rows, 0u);
}

TEST(FormulaEvaluation, CellValueAndCycles) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.formula("A1", u"A1");
    // The cached 41 is returned without evaluating C1+1; C1 is a text, so evaluating it would give
    // #VALUE!.
    b.formula("B1", u"C1+1", int64_t(41));
    b.formula("C1", u"\"C1\"", u"C1"); // a cached text equal to the formula is no cache
    b.formula("D1", u"D2").formula("D2", u"D1");
    EXPECT_EQ(
        describe(FormulaEvaluator::evaluateCell(b.book, b.sheet1(), *b.sheet1().findCell(at("A1")), systemEnvironment)),
        "\"#CIRC!\"");
    EXPECT_EQ(
        describe(FormulaEvaluator::evaluateCell(b.book, b.sheet1(), *b.sheet1().findCell(at("B1")), systemEnvironment)),
        "41");
    EXPECT_EQ(
        describe(FormulaEvaluator::evaluateCell(b.book, b.sheet1(), *b.sheet1().findCell(at("C1")), systemEnvironment)),
        "\"C1\"");
    EXPECT_EQ(
        describe(FormulaEvaluator::evaluateCell(b.book, b.sheet1(), *b.sheet1().findCell(at("D1")), systemEnvironment)),
        "\"#CIRC!\"");
    EXPECT_EQ(b.valueAt("A1"), "empty") << "evaluation writes nothing";
}

TEST(FormulaEvaluation, DepthAndSizeBudgets) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    // A chain of references deeper than the cap ends in an error instead of the stack's end.
    for (int i = 1; i <= 3000; ++i) b.formula("A" + std::to_string(i), u"A" + kivo::utf8ToUtf16(std::to_string(i + 1)));
    b.set("A3001", int64_t(7));
    FormulaValue deep =
        FormulaEvaluator::evaluateCell(b.book, b.sheet1(), *b.sheet1().findCell(at("A1")), systemEnvironment);
    EXPECT_TRUE(describe(deep).starts_with("\"#ERROR! FormulaException: Evaluation nests deeper")) << describe(deep);
    // A2800 is 201 references away from the 7 in A3001, which stays within the cap that the walk
    // from A1 exceeds.
    FormulaValue shallow =
        FormulaEvaluator::evaluateCell(b.book, b.sheet1(), *b.sheet1().findCell(at("A2800")), systemEnvironment);
    EXPECT_EQ(describe(shallow), "7");
    // The full grid is 16384 columns by 1048576 rows, or 17179869184 cells, and is refused with an
    // error.
    EXPECT_TRUE(b.show(u"=A1:XFD1048576").starts_with("\"#ERROR! FormulaException: A range of 17179869184 cells"));
    // An even number of minus signs cancels out to 1.0, and this much nesting still fits under the
    // depth cap.
    std::u16string negations(998, u'-');
    EXPECT_EQ(b.show(u"=" + negations + u"1"), "1.0");
}

// A whole column lists the rows the sheet uses and counts the rest: every reading of the empty
// rows below is kept (blanks counted, positions in range, the text form), while the list stores
// only what the sheet holds.
TEST(FormulaEvaluation, WholeColumnsStoreOnlyTheRowsTheSheetUses) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("A1", int64_t(1)).set("A2", int64_t(2)).set("A3", u"x").set("B2", int64_t(5));
    // A column has 1048576 rows, so COUNTBLANK(A:A) is that less the 3 filled cells, and the five
    // blank columns T:X give 5 x 1048576 = 5242880. INDEX accepts row 1048576 and rejects the next
    // one. The reference across two sheets lists Sheet1's three cells first, then Sheet2's.
    expectAll(b, {
                     {u"=COUNTBLANK(A:A)", "1048573.0"},
                     {u"=COUNTBLANK(T:X)", "5242880.0"},
                     {u"=COUNTA(A:B)", "4.0"},
                     {u"=ROWS(A:A)", "1048576"},
                     {u"=INDEX(A:A,1048576)", "empty"},
                     {u"=INDEX(A:A,1048577)", "\"#REF!\""},
                     {u"=INDEX(A:B,2,2)", "5"},
                     {u"=INDEX(A:B,900000,2)", "empty"},
                     {u"=MATCH(\"x\",A:A)", "3.0"},
                     {u"=A1:A5", "[1, 2, \"x\", empty, empty]"},
                     {u"=A:A", "[1, 2, \"x\", 1048573 x empty]"},
                     {u"=Sheet1:Sheet2!A2:A4", "[2, \"x\", empty, empty, empty, empty]"},
                 });
    const auto listed = [&](std::u16string_view formula) {
        // A new context for each formula starts its listedCells count afresh.
        FormulaContext context(at("Z99"), b.sheet1(), b.book, systemEnvironment);
        (void)evaluateFormula(formula, context);
        return context.listedCells;
    };
    EXPECT_EQ(listed(u"=COUNTBLANK(T:X)"), 0);
    EXPECT_EQ(listed(u"=COUNTA(A:A)"), 3);
    // Used rows are taken for the reference as a whole: A reaches row 3, so both columns list
    // three rows although B holds one value.
    EXPECT_EQ(listed(u"=COUNTA(A:B)"), 6);
}

// A name that belongs to a sheet wins on that sheet over the workbook's name of the same
// spelling and is not seen from other sheets; a reference across sheets ("Sheet1:Sheet3!A1")
// reads the same cells on every sheet from the first to the last in workbook order.
TEST(FormulaEvaluation, SheetNamesAndReferencesAcrossSheets) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.book.sheets.push_back(std::make_shared<SmlWorksheet>(u"Sheet3", 3));
    SmlWorksheet& sheet3 = *b.book.sheets[2];
    b.set("A1", int64_t(1)).set("A1", int64_t(20), &b.sheet2()).set("A1", int64_t(300), &sheet3);
    b.set("B1", int64_t(2)).set("B2", u"x", &sheet3);
    // Owned by sheet 0 but pointing at Sheet2: the owner decides where a name is visible, not
    // which cells it reads.
    b.book.namedRanges.push_back({u"Rate", u"Sheet2", SmlRange(at("A1"), at("A1")), size_t(0)});
    b.book.namedRanges.push_back({u"Rate", u"Sheet3", SmlRange(at("A1"), at("A1")), std::nullopt});
    b.book.namedRanges.push_back({u"Own", u"Sheet1", SmlRange(at("B1"), at("B1")), size_t(1)});
    // The values 1, 20 and 300 let a sum show which sheets took part: 321 is all three, 320 leaves
    // out Sheet1. Naming the sheets in reverse order or in another case changes nothing, but a
    // missing end sheet gives #REF!.
    expectAll(b, {
                     {u"=Rate", "20"},
                     {u"=Own", "\"#NAME?\""},
                     {u"=SUM(Sheet1:Sheet3!A1)", "321.0"},
                     {u"=SUM(sheet3:SHEET2!A1)", "320.0"},
                     {u"=SUM('Sheet1:Sheet2'!A1:B1)", "23.0"},
                     {u"=COUNTA(Sheet1:Sheet3!B2)", "1.0"},
                     {u"=MAX(Sheet1:Sheet3!A1)", "300.0"},
                     {u"=Sheet1:Sheet9!A1", "\"#REF!\""},
                 });
    FormulaContext fromSheet2(at("Z9"), b.sheet2(), b.book, systemEnvironment);
    EXPECT_EQ(describe(evaluateFormula(u"=Rate", fromSheet2)), "300");
    EXPECT_EQ(describe(evaluateFormula(u"=Own", fromSheet2)), "2");

    // A recalculation orders a formula after the formulas it reads on every spanned sheet.
    b.formula("A1", u"A2*2", {}, &b.sheet2()).set("A2", int64_t(50), &b.sheet2());
    b.formula("C1", u"SUM(Sheet1:Sheet3!A1)");
    FormulaEvaluator::recalculate(b.book, systemEnvironment);
    // Sheet2!A1 is now a formula giving 50*2, so the sum is 1+100+300.
    EXPECT_EQ(b.valueAt("C1"), "401.0");
}

// An operator reads a one-column range in the formula's own row (and a one-row range in its own
// column); away from the range the operand keeps its list reading.
TEST(FormulaEvaluation, OperatorsReadRangesWhereTheyCrossTheFormula) {
    TestBook b;
    b.set("A1", int64_t(1)).set("A2", int64_t(2)).set("A3", u"x").set("B5", int64_t(7)).set("C5", int64_t(8));
    struct Case {
        const char16_t* formula;
        const char* cell;
        const char* expected;
    };
    // In D2, A:A*10 reads A2 and gives 20; in C1, B5:C5*2 reads C5 and gives 16. From D9 no row is
    // shared with A1:A3, so the first cell is used: 1+1. A range bound by LET is read the same
    // way, giving 1+1 and not 2+1 in D2. SUM is no operator and takes the whole range, where the
    // text x adds nothing.
    const Case cases[] = {
        {u"=A:A*10", "D2", "20.0"},          {u"=A1:A3&\"/\"&A:A", "D3", "\"x/x\""},
        {u"=-A1:A3", "D2", "-2.0"},          {u"=A1:A3+1", "D9", "2.0"},
        {u"=B5:C5*2", "C1", "16.0"},         {u"=A4:A9+1", "D5", "1.0"},
        {u"=LET(r,A1:A3,r+1)", "D2", "2.0"}, {u"=SUM(A1:A3)", "D1", "3.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.formula));
        EXPECT_EQ(describe(b.eval(c.formula, c.cell)), c.expected);
    }
}
