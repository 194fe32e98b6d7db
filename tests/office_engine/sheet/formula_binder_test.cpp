/*
 * Checks how formulas are tied to a workbook and what they then evaluate to. A formula takes one
 * of two paths: its text or bound tree is evaluated directly in a FormulaContext, which supplies
 * the cell, sheet, workbook and environment, or it is stored in a cell and computed by a
 * recalculation of the whole book. Stored results are read back with valueAt, so a change to the
 * book or clock shows there after the next recalculation. Each test fills its own TestBook first.
 * The last test also looks up function declarations directly, by name and argument count.
 */
#include "office_engine/sheet/formula/formula_binder.h"
#include "office_engine/sheet/formula/formula_functions.h"
#include "office_engine/sheet/formula/formula_parser.h"
#include "tests/office_engine/sheet/formula_test_book.h"

#include <gtest/gtest.h>

using namespace kivo::sheet;
using namespace kivo::sheet::testing;

namespace {

// 2024-01-15 12:00 UTC: serial 45306.5 in the 1900 date system.
constexpr int64_t kNoon = 1'705'320'000'000;

} // namespace

// NOW, TODAY, RAND and RANDBETWEEN read the environment the evaluation is handed, so a fixed one
// makes them repeatable, in a single evaluation and in a recalculation alike.
TEST(FormulaEnvironment, VolatileFunctionsReadTheEnvironment) {
    TestBook b;
    kivo::FixedEngineEnvironment clock(kNoon, 7);
    auto eval = [&](std::u16string_view text) {
        FormulaContext context(at("Z99"), b.sheet1(), b.book, clock);
        return describe(evaluateFormula(text, context));
    };
    EXPECT_EQ(eval(u"=NOW()"), "45306.5");
    EXPECT_EQ(eval(u"=TODAY()"), "45306.5");
    EXPECT_EQ(eval(u"=INT(NOW())"), "45306.0");
    // The 1904 system counts from 1462 days later, so 45306.5 becomes 43844.5. The flag is put
    // back because the recalculation below expects 1900 serials from the same book.
    b.book.date1904 = true;
    EXPECT_EQ(eval(u"=NOW()"), "43844.5");
    b.book.date1904 = false;

    // The two environments are built alike and asked for the same formulas in the same order,
    // which keeps their random draws in step. An extra draw on one side would break the
    // comparison.
    kivo::FixedEngineEnvironment first(kNoon, 99), second(kNoon, 99);
    for (const char16_t* formula : {u"=RAND()", u"=RANDBETWEEN(1,1000000)"}) {
        SCOPED_TRACE(narrow(formula));
        FormulaContext a(at("Z99"), b.sheet1(), b.book, first), c(at("Z99"), b.sheet1(), b.book, second);
        EXPECT_EQ(describe(evaluateFormula(formula, a)), describe(evaluateFormula(formula, c)));
    }
    FormulaContext range(at("Z99"), b.sheet1(), b.book, first);
    for (int i = 0; i < 100; ++i) {
        auto n = asFormulaNumber(evaluateFormula(u"=RANDBETWEEN(3,5)", range));
        // Stops the test before an empty result is dereferenced below.
        ASSERT_TRUE(n);
        EXPECT_TRUE(*n >= 3 && *n <= 5) << *n;
    }

    b.formula("A1", u"NOW()").formula("A2", u"A1+1");
    FormulaEvaluator::recalculate(b.book, clock);
    EXPECT_EQ(b.valueAt("A1"), "45306.5");
    EXPECT_EQ(b.valueAt("A2"), "45307.5");
    // One day in milliseconds. No cell is edited, yet A2 has to follow A1 from 45306.5 to 45307.5
    // and so reach 45308.5.
    clock.setNow(kNoon + 86'400'000);
    FormulaEvaluator::recalculate(b.book, clock);
    EXPECT_EQ(b.valueAt("A2"), "45308.5");
}

// A recalculation binds every formula when it starts: defined names, tables, whole columns and
// sheet prefixes follow the workbook as it is then, not as it was at the last pass.
TEST(FormulaBinder, RecalculationRebindsAfterNamesTablesAndSheetsChange) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("A1", int64_t(1)).set("A2", int64_t(2)).set("B1", int64_t(10)).set("B2", int64_t(20));
    b.set("A1", int64_t(5), &b.sheet2());
    b.set("C1", u"Amount").set("C2", int64_t(3)).set("C3", int64_t(4));
    b.book.namedRanges.push_back({u"Picked", u"Sheet1", SmlRange(at("A1"), at("A2"))});
    // The table's range includes its header row, C1. Sales[Amount] finds the column by that text
    // and sums the cells below it, 3 + 4 = 7.
    b.sheet1().tables.push_back({u"Sales", SmlRange(at("C1"), at("C3"))});
    b.formula("D1", u"SUM(Picked)")
        .formula("D2", u"SUM(Sales[Amount])")
        .formula("D3", u"Sheet2!A1")
        .formula("D4", u"SUM(A:A)");
    FormulaEvaluator::recalculate(b.book, systemEnvironment);
    EXPECT_EQ(b.valueAt("D1"), "3.0");
    EXPECT_EQ(b.valueAt("D2"), "7.0");
    // A plain reference passes on the stored integer, hence 5 and not 5.0; the SUM results are
    // floating point.
    EXPECT_EQ(b.valueAt("D3"), "5");
    EXPECT_EQ(b.valueAt("D4"), "3.0");

    // Each edit touches what one formula depends on, while the formula texts stay as they were.
    // Picked now covers 10 + 20, the table loses its last row, and D3 still says Sheet2, a name no
    // sheet has any more. The new A3 adds 7 to the whole-column sum.
    b.book.namedRanges[0].range = SmlRange(at("B1"), at("B2"));
    b.sheet1().tables[0].range = SmlRange(at("C1"), at("C2"));
    b.sheet2().name = u"Renamed";
    b.set("A3", int64_t(7));
    FormulaEvaluator::recalculate(b.book, systemEnvironment);
    EXPECT_EQ(b.valueAt("D1"), "30.0");
    EXPECT_EQ(b.valueAt("D2"), "3.0");
    EXPECT_EQ(b.valueAt("D3"), "\"#REF!\"");
    EXPECT_EQ(b.valueAt("D4"), "10.0");
}

// A binding holds for the sheet it was made for; evaluated for another sheet the same tree
// resolves its names from their text, so sheet-scoped names keep their meaning.
TEST(FormulaBinder, BindingIsForOneSheet) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("A1", int64_t(1)).set("A1", int64_t(2), &b.sheet2());
    // The last field is the index of the sheet the name is scoped to, so Here means a different A1
    // on each sheet.
    b.book.namedRanges.push_back({u"Here", u"Sheet1", SmlRange(at("A1"), at("A1")), size_t(0)});
    b.book.namedRanges.push_back({u"Here", u"Sheet2", SmlRange(at("A1"), at("A1")), size_t(1)});
    FormulaNodePtr tree = parseFormula(u"=Here*10+Sheet2!A1+Missing!A1");
    FormulaBinder::bind(*tree, b.book, b.sheet1());
    // Addition groups to the left, so the root's right operand is Missing!A1. Both casts rely on
    // that shape and must change with the formula.
    const auto& sum = static_cast<const BinaryNode&>(*tree);
    const auto& missing = static_cast<const CellNode&>(*sum.right);
    // Binding records an unknown sheet as an error in the node instead of throwing; evaluation
    // then returns it as a value.
    EXPECT_EQ(missing.binding.kind, FormulaBinding::Kind::error);
    EXPECT_EQ(missing.binding.error, u"#REF!");

    FormulaContext onFirst(at("Z99"), b.sheet1(), b.book, systemEnvironment),
        onSecond(at("Z99"), b.sheet2(), b.book, systemEnvironment);
    EXPECT_EQ(describe(evaluateTree(*sum.right, onFirst)), "\"#REF!\"");
    // Parsed again without the missing sheet, whose error would otherwise take over the sum.
    FormulaNodePtr scoped = parseFormula(u"=Here*10+Sheet2!A1");
    FormulaBinder::bind(*scoped, b.book, b.sheet1());
    EXPECT_EQ(describe(evaluateTree(*scoped, onFirst)), "12.0");
    // Here is now Sheet2!A1, so 2 * 10 + 2 = 22. Using the binding made for the first sheet would
    // give 12 again.
    EXPECT_EQ(describe(evaluateTree(*scoped, onSecond)), "22.0");
}

// Functions are declared as data: aliases resolve with their arity, repeated parameters cycle,
// fallbacks and required arguments come from the declaration.
TEST(FormulaFunctionSpecs, DeclarationsDriveTheArguments) {
    const FormulaFunctionSpec* sumifs = FormulaFunctions::find(u"_xlfn.SUMIFS", 5);
    ASSERT_NE(sumifs, nullptr);
    EXPECT_EQ(sumifs->name, u"SUMIFS");
    // After the leading sum range, the cells and value pair repeats: index 3 is cells again and
    // index 4 value.
    const FormulaArgKind expected[] = {FormulaArgKind::cells, FormulaArgKind::cells, FormulaArgKind::value,
                                       FormulaArgKind::cells, FormulaArgKind::value, FormulaArgKind::cells};
    for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(sumifs->parameter(i).kind, expected[i]) << i;
    EXPECT_EQ(FormulaFunctions::find(u"round", 2)->parameter(5).kind, FormulaArgKind::value);
    // The alias depends on the argument count: with two arguments XMATCH is MATCH, with three it
    // isn't found.
    EXPECT_EQ(FormulaFunctions::find(u"XMATCH", 2)->name, u"MATCH");
    EXPECT_EQ(FormulaFunctions::find(u"XMATCH", 3), nullptr);
    EXPECT_EQ(FormulaFunctions::find(u"LET", 3)->parameter(0).kind, FormulaArgKind::node);

    TestBook b;
    // Missing optional arguments take a default: ROUND uses 0 digits, LOG base 10, also when the
    // base isn't a number. A missing required argument surfaces as an error text that counts
    // arguments from 1.
    expectAll(b, {
                     {u"=ROUND(2.5)", "3.0"},
                     {u"=LOG(1000)", "3.0"},
                     {u"=LOG(1000,\"x\")", "3.0"},
                     {u"=DATE()", "2.0"},
                     {u"=LEFT(\"abc\")", "\"a\""},
                     {u"=MID(\"abc\",2)", "\"\""},
                     {u"=SEQUENCE()", "1.0"},
                     {u"=YEAR()", "\"#ERROR! FormulaException: Missing argument 1\""},
                     {u"=MATCH()", "\"#ERROR! FormulaException: Missing argument 1\""},
                     {u"=FIND()", "\"#ERROR! FormulaException: Missing argument 1\""},
                 });
}
