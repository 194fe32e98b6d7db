/*
 * Runs formulas through the dispatcher and compares each result's printed text, then checks the
 * helpers that turn a value into a number, a truth or a string. The helpers take both hand-built
 * values and arrays evaluated from the book, so cells set at the top of a test feed the later
 * tables.
 */
#include "office_engine/sheet/formula/formula_functions.h"
#include "tests/office_engine/sheet/formula_test_book.h"

#include <gtest/gtest.h>

using namespace kivo::sheet;
using namespace kivo::sheet::testing;

TEST(FormulaDispatch, NamesPrefixesAliasesAndLet) {
    TestBook b;
    b.set("A1", int64_t(10)).set("A2", int64_t(9)).set("A3", u"100");
    // Error results are text, hence the quotes around them. SORT gives 9,10,100, the numeric
    // order; text order would put 9 last. STDEV.S divides by n-1: the squares sum to 32, and the
    // root of 32/7 is 2.138. An inner LET hides the outer x only inside itself, so 2*10 plus the
    // outer 1 is 21. IF discards the error value of 1/0, but LEFT() raises an error even in the
    // branch not taken.
    expectAll(b, {
                     {u"=sum(1,2)", "3.0"},
                     {u"=_xlfn._xlws.SORT(A1:A3)", "\"9,10,100\""},
                     {u"=_XLWS._XLFN.SORT(A1:A3)", "\"#NAME?\""},
                     {u"=_xlfn.STDEV.S(2,4,4,4,5,5,7,9)", "2.138089935299395"},
                     {u"=COMBIN(5,2)", "\"#NAME?\""},
                     {u"=NUMBERVALUE(\"12\")", "12.0"},
                     {u"=NUMBERVALUE(\"1,2\",\",\")", "\"#NAME?\""},
                     {u"=RANDARRAY(2)", "\"#NAME?\""},
                     {u"=FOO(1)", "\"#NAME?\""},
                     {u"=LET(a,2,b,a*3,b)", "6.0"},
                     {u"=LET(x,1,x+1)", "2.0"},
                     {u"=LET(x,1)", "\"#VALUE!\""},
                     {u"=LET(x,1,y,2)", "\"#VALUE!\""},
                     {u"=LET(x,5,\"X\")", "5.0"},
                     {u"=LET(x,1,LET(x,2,x)+x)", "3.0"},
                     {u"=LET(x,1,LET(x,2,x*10)+LET(y,x,y))", "21.0"},
                     {u"=IF(TRUE,1,1/0)", "1.0"},
                     {u"=IF(TRUE,1,LEFT())", "\"#ERROR! FormulaException: Missing argument 1\""},
                 });
    // A LET name does not outlive its call.
    EXPECT_EQ(b.show(u"=x"), "\"#NAME?\"");
}

TEST(FormulaDispatch, ArgumentConventions) {
    TestBook b;
    b.set("A1", u"a").set("A2", u"5").set("A3", int64_t(7));
    struct NumberCase {
        FormulaValue value;
        std::optional<double> number;
    };
    // An absent number means no conversion, which differs from zero. The range holds "a", "5" and
    // 7 and yields 5, its first element that converts.
    const NumberCase numbers[] = {
        {std::u16string(u" 12 "), 12.0},
        {std::u16string(u"1e3"), 1000.0},
        {std::u16string(u"abc"), std::nullopt},
        {std::u16string(u"#N/A"), std::nullopt},
        {true, 1.0},
        {FormulaValue{}, std::nullopt},
        {b.eval(u"=A1:A3"), 5.0},
    };
    for (const auto& c : numbers) {
        SCOPED_TRACE(describe(c.value));
        EXPECT_EQ(asFormulaNumber(c.value), c.number);
    }
    struct TruthCase {
        FormulaValue value;
        bool truth;
    };
    // Text is false when empty or exactly "FALSE"; "0" and lower-case "false" count as true. An
    // array is true even when its cells are blank.
    const TruthCase truths[] = {
        {std::u16string(u"false"), true},
        {std::u16string(u"FALSE"), false},
        {std::u16string(u"0"), true},
        {0.0, false},
        {int64_t(3), true},
        {std::u16string(u""), false},
        {FormulaValue{}, false},
        {b.eval(u"=C1:C3"), true},
    };
    for (const auto& c : truths) {
        SCOPED_TRACE(describe(c.value));
        EXPECT_EQ(FormulaFunctions::truth(c.value), c.truth);
    }
    // The last 1.0 comes from true; the elements without a number are dropped, not counted as
    // zero.
    std::vector<FormulaValue> mixed{
        1.0, std::u16string(u"2"), true, std::u16string(u"x"), FormulaValue{}, std::u16string(u"#N/A")};
    EXPECT_EQ(flattenNumbers(mixed), (std::vector<double>{1.0, 2.0, 1.0}));
    EXPECT_EQ(formulaString(1.0), u"1");
    EXPECT_EQ(formulaString(int64_t(1)), u"1");
    EXPECT_EQ(formulaString(true), u"true");
    EXPECT_EQ(formulaString(FormulaValue{}), u"");
    // A4 is never set: a blank is "null" inside an array but an empty string alone.
    EXPECT_EQ(formulaString(b.eval(u"=A1:A4")), u"[a, 5, 7, null]");
}
