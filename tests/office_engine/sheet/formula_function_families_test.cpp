// The function families against their edge cases, one table per family.
#include "office_engine/sheet/formula/formula_functions.h"
#include "tests/office_engine/sheet/formula_test_book.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

using namespace kivo::sheet;
using namespace kivo::sheet::testing;

namespace {

// One formula whose result is compared within an absolute tolerance, for results that are not
// exact in decimal text.
struct Near {
    const char16_t* formula;
    double expected;
    double tolerance;
};

void expectNear(TestBook& b, std::initializer_list<Near> cases) {
    for (const Near& c : cases) {
        SCOPED_TRACE(narrow(c.formula));
        auto v = asFormulaNumber(b.eval(c.formula));
        // The assertion must come before *v, because reading an empty optional is undefined. It
        // returns from this helper only, so the remaining cases of the call are skipped while the
        // calling test goes on.
        ASSERT_TRUE(v.has_value()) << b.show(c.formula);
        EXPECT_NEAR(*v, c.expected, c.tolerance);
    }
}

} // namespace

TEST(FormulaMathFunctions, EdgeCases) {
    TestBook b;
    // Numeric text and TRUE add up as numbers while the error code stored as text is left out, so
    // SUM(A1:A4) is 1+2+1 = 4. COUNTA counts that code as a value.
    b.set("A1", int64_t(1)).set("A2", u"2").set("A3", true).set("A4", u"#N/A");
    // Rounding takes halves away from zero, so ROUND(-2.5) is -3. MOD(-1,3) is 2, not -1. 171! no
    // longer fits in a double, and FACT(171) is expected to equal FACT(170). Errors differ by
    // function: SQRT(-1) is #NUM!, while FACT(-1) and LN(0) stay NaN. VAR divides by one less than
    // the number of values, so a single value gives #DIV/0!. CEILING with a second argument counts
    // as unknown. Equal bounds make RANDBETWEEN predictable.
    expectAll(b, {
                     {u"=SUM()", "0.0"},
                     {u"=AVERAGE()", "\"#DIV/0!\""},
                     {u"=MAX()", "0"},
                     {u"=PRODUCT()", "1.0"},
                     {u"=SUM(A1:A4)", "4.0"},
                     {u"=COUNTA(A1:A5)", "4.0"},
                     {u"=ROUND(-2.5)", "-3.0"},
                     {u"=ROUND(2.5,0)", "3.0"},
                     {u"=ROUND(1234,-2)", "1200.0"},
                     {u"=ROUNDUP(-1.2,0)", "-2.0"},
                     {u"=ROUNDDOWN(-1.7,0)", "-1.0"},
                     {u"=MOD(-1,3)", "2.0"},
                     {u"=MOD(1,0)", "\"#DIV/0!\""},
                     {u"=QUOTIENT(7,2)", "3"},
                     {u"=EVEN(-1.5)", "0.0"},
                     {u"=EVEN(1.5)", "2.0"},
                     {u"=ODD(2)", "3.0"},
                     {u"=FACT(5)", "120.0"},
                     {u"=FACT(171)=FACT(170)", "TRUE"},
                     {u"=FACT(-1)", "NaN"},
                     {u"=SQRT(16)", "4.0"},
                     {u"=SQRT(-1)", "\"#NUM!\""},
                     {u"=SQRT(1E12)", "1000000.0"},
                     {u"=POWER(2,40)", "1099511627776.0"},
                     {u"=POWER(2,0.5)", "1.4142135623730951"},
                     {u"=LOG(1000)", "3.0"},
                     {u"=LN(0)", "NaN"},
                     {u"=LN(1E308*10)", "Infinity"},
                     {u"=GCD(12,18)", "6"},
                     {u"=LCM(4,6)", "12"},
                     {u"=LCM(4,0)", "0"},
                     {u"=VAR(1)", "\"#DIV/0!\""},
                     {u"=VARP()", "0"},
                     {u"=MEDIAN(3,1,2,10)", "2.5"},
                     {u"=CEILING(2.1)", "3.0"},
                     {u"=CEILING(2.1,0.5)", "\"#NAME?\""},
                     {u"=RANDBETWEEN(5,5)", "5.0"},
                     {u"=SIGN(A9)", "0"},
                 });
    // The eight values have mean 5 and squared deviations adding up to 32, so STDEV is the root of
    // 32/7, about 2.138. EXP(-10) is itself about 4.5e-05, which is why its tolerance has to be so
    // small.
    expectNear(b, {{u"=STDEV(2,4,4,4,5,5,7,9)", 2.138, 1e-3}, {u"=EXP(-10)", 4.5399929762484854e-05, 1e-18}});
}

TEST(FormulaTextFunctions, EdgeCases) {
    TestBook b;
    // A1 is not a known error code, yet IFERROR(A1,5) returns 5: here a text starting with # is
    // taken as an error.
    b.set("A1", u"#hash").set("A2", u"   text longer than a short string   keeps   its words ");
    // SWITCH reads value and result pairs, with an odd last argument as the default; without one,
    // no match gives #N/A. XOR is true for an odd number of true values. FIND respects case and
    // SEARCH does not. REPT is refused because it would build 40000 characters. Serial 45306 is 14
    // days after 45292, the first of January 2024. The last row shows that a missing argument
    // spoils the whole formula even in the branch IF does not take.
    expectAll(b, {
                     {u"=IF(1)", "TRUE"},
                     {u"=IF(0,1)", "FALSE"},
                     {u"=IF(\"false\",1,2)", "1.0"},
                     {u"=AND()", "TRUE"},
                     {u"=XOR(TRUE,TRUE,TRUE)", "TRUE"},
                     {u"=IFERROR(1/0,5)", "5.0"},
                     {u"=IFERROR(A1,5)", "5.0"},
                     {u"=IFS(FALSE,1,TRUE,2)", "2.0"},
                     {u"=SWITCH(2,1,10,2,20,30)", "20.0"},
                     {u"=SWITCH(3,1,10)", "\"#N/A\""},
                     {u"=CONCATENATE(1,2)", "\"12\""},
                     {u"=LEFT(\"abc\",10)", "\"abc\""},
                     {u"=MID(\"abcdef\",2,3)", "\"bcd\""},
                     {u"=TRIM(\"  a  b \")", "\"a b\""},
                     {u"=TRIM(A2)", "\"text longer than a short string keeps its words\""},
                     {u"=PROPER(\"hello wORLD-x\")", "\"Hello World-x\""},
                     {u"=FIND(\"b\",\"abc\")", "2.0"},
                     {u"=FIND(\"B\",\"abc\")", "\"#VALUE!\""},
                     {u"=SEARCH(\"B\",\"abc\")", "2.0"},
                     {u"=REPLACE(\"abcdef\",2,3,\"X\")", "\"aXef\""},
                     {u"=SUBSTITUTE(\"a-b-c\",\"-\",\"+\")", "\"a+b+c\""},
                     {u"=REPT(\"ab\",20000)", "\"#VALUE!\""},
                     {u"=CHAR(65)&CODE(\"A\")", "\"A65\""},
                     {u"=FIXED(1234567.891)", "\"1,234,567.89\""},
                     {u"=FIXED(1234.5,1,TRUE)", "\"1234.5\""},
                     {u"=DOLLAR(-1234.5)", "\"-$1,234.50\""},
                     {u"=TEXT(45306,\"m/d/yyyy\")", "\"1/15/2024\""},
                     {u"=TEXT(1234.5,\"#,##0\")", "\"1,235\""},
                     {u"=TEXT(\"abc\",\"0.00\")", "\"abc\""},
                     {u"=TEXT(1.2345678912,\"General\")", "\"1.234567891\""},
                     {u"=TEXT(-112345900000,\"general\")", "\"-1.12346E+11\""},
                     {u"=TEXT(1E-10,\"General\")", "\"1E-10\""},
                     {u"=TEXT(0.000000001,\"General\")", "\"0.000000001\""},
                     {u"=TEXT(42,\"General\")", "\"42\""},
                     {u"=INFO(\"RELEASE\")", "\"KivoOffice\""},
                     {u"=TYPE(1/0)", "16"},
                     {u"=ISNA(NA())", "TRUE"},
                     {u"=ISERR(NA())", "FALSE"},
                     {u"=LEN(\"#N/A\")", "4.0"},
                     {u"=IF(TRUE,1,LEFT())", "\"#ERROR! FormulaException: Missing argument 1\""},
                 });
}

TEST(FormulaLookupFunctions, EdgeCases) {
    TestBook b;
    b.set("A1", int64_t(1)).set("A2", int64_t(2)).set("A3", int64_t(3));
    b.set("B1", u"x").set("B2", u"y").set("B3", u"z");
    // The text "100" sorts by its number: the expected order is 9, 10, 100, where sorting as text
    // would put 9 last.
    b.set("D1", int64_t(10)).set("D2", int64_t(9)).set("D3", u"100");
    // FILTER keeps the rows marked TRUE and "x" and drops the one marked 0, so B1:B3 gives x and
    // z.
    b.set("G1", true).set("G2", int64_t(0)).set("G3", u"x");
    // With one index, INDEX counts cells row by row: in A1:B2 the third is A2, holding 2, and a
    // fifth does not exist. XLOOKUP takes the first column of a wider result range, and gives #N/A
    // if the found row lies below that range. Lookups support exact matching only: MATCH with mode
    // 1 and VLOOKUP without FALSE give #NAME?. SORT, UNIQUE and FILTER return one comma-joined
    // text, whereas SEQUENCE and TRANSPOSE return rows of cells.
    expectAll(b, {
                     {u"=MATCH(3,A1:A3)", "3.0"},
                     {u"=MATCH(3,A1:A3,0)", "3.0"},
                     {u"=MATCH(3,A1:A3,1)", "\"#NAME?\""},
                     {u"=MATCH(9,A1:A3,0)", "\"#N/A\""},
                     {u"=VLOOKUP(2,A1:B3,2,FALSE)", "\"y\""},
                     {u"=VLOOKUP(2,A1:B3,2)", "\"#NAME?\""},
                     {u"=VLOOKUP(3,$A:$B,2,FALSE)", "\"z\""},
                     {u"=VLOOKUP(3,Sheet1!A:B,3,FALSE)", "\"#REF!\""},
                     {u"=COUNTIF(A:A,\">1\")", "2.0"},
                     {u"=HLOOKUP(\"y\",B2:B3,2,FALSE)", "\"z\""},
                     {u"=XLOOKUP(2,A1:A3,B1:B3)", "\"y\""},
                     {u"=XLOOKUP(3,A1:A3,B1:C3)", "\"z\""},
                     {u"=XLOOKUP(2,A1:A3,B1:C3)", "\"y\""},
                     {u"=XLOOKUP(3,A1:A3,B1:C2)", "\"#N/A\""},
                     {u"=XLOOKUP(\"y\",B2:B3,D2:D3)", "9"},
                     {u"=INDEX(A1:B2,3)", "2"},
                     {u"=INDEX(A1:B2,5)", "\"#REF!\""},
                     {u"=INDEX(A1:B3,3,2)", "\"z\""},
                     {u"=CHOOSE(2,10,20,30)", "20.0"},
                     {u"=CHOOSE(3,10,20)", "\"#VALUE!\""},
                     {u"=ROW(B2:D9)", "2"},
                     {u"=ROWS(B2:D9)&COLUMNS(B2:D9)", "\"83\""},
                     {u"=ADDRESS(3,28)", "\"$AB$3\""},
                     {u"=ADDRESS(3,28,2)&ADDRESS(3,28,3)&ADDRESS(3,28,4)", "\"AB$3$AB3AB3\""},
                     {u"=ADDRESS(3,28,1,FALSE)", "\"R3C28\""},
                     {u"=ADDRESS(3,28,1,TRUE,\"My Sheet\")", "\"'My Sheet'!$AB$3\""},
                     {u"=ADDRESS(0,1)", "\"#VALUE!\""},
                     {u"=INDIRECT(\"B2\")", "\"y\""},
                     {u"=INDIRECT(\"sheet2!A1\")", "empty"},
                     {u"=INDIRECT(\"Nowhere!A1\")", "\"#REF!\""},
                     {u"=INDIRECT(\"garbage\")", "\"#REF!\""},
                     {u"=OFFSET(A1,1,1)", "\"y\""},
                     {u"=SORT(D1:D3)", "\"9,10,100\""},
                     {u"=SORT(B1:B3,FALSE)", "\"z,y,x\""},
                     {u"=UNIQUE(B1:B3,\"X\")", "\"x,y,z\""},
                     {u"=FILTER(B1:B3,G1:G3)", "\"x,z\""},
                     {u"=SEQUENCE(2,2,10,-1)", "{10.0, 9.0; 8.0, 7.0}"},
                     {u"=SEQUENCE(1)", "1.0"},
                     {u"=TRANSPOSE(A1:A2)", "{1, 2}"},
                 });
    const FormulaValue sequence = b.eval(u"=SEQUENCE(500)");
    const FormulaSpill* hundred = asSpill(sequence);
    // A null pointer means the value is no spill; the assertion ends the test before it is read.
    ASSERT_NE(hundred, nullptr);
    // 500 rows are asked for, but a spill stops at 100.
    EXPECT_EQ(hundred->rows.size(), 100u);
}

TEST(FormulaDateFunctions, EdgeCases) {
    TestBook b;
    // Serial 0 is 1899-12-30, a Saturday, so WEEKDAY(0) is 7, and DATE() without arguments is 2,
    // the first of January 1900. Months and days out of range roll over: month 13 is the next
    // January, day 0 the last day of the month before. EDATE instead clamps January 31 to February
    // 28. NETWORKDAYS counts both ends and is negative when they are swapped. For 0 to 1E7 that is
    // 1428571 full weeks of 5 days plus Saturday to Tuesday, which adds 2: 7142857.
    expectAll(b, {
                     {u"=DATE(2024,1,1)", "45292.0"},
                     {u"=DATE(2024,13,1)=DATE(2025,1,1)", "TRUE"},
                     {u"=DATE(2024,3,0)=DATE(2024,2,29)", "TRUE"},
                     {u"=DATE()", "2.0"},
                     {u"=YEAR(0)&\"-\"&MONTH(0)&\"-\"&DAY(0)", "\"1899-12-30\""},
                     {u"=YEAR(\"x\")", "\"#VALUE!\""},
                     {u"=HOUR(0.75)", "18.0"},
                     {u"=WEEKDAY(0)", "7"},
                     {u"=WEEKDAY(0,2)", "\"#NAME?\""},
                     {u"=TIME(12,0,0)", "0.5"},
                     {u"=DAYS(10,3)", "7.0"},
                     {u"=EDATE(DATE(2023,1,31),1)=DATE(2023,2,28)", "TRUE"},
                     {u"=EOMONTH(DATE(2024,1,15),1)=DATE(2024,2,29)", "TRUE"},
                     {u"=NETWORKDAYS(DATE(2024,1,1),DATE(2024,1,8))", "6"},
                     {u"=NETWORKDAYS(DATE(2024,1,8),DATE(2024,1,1))", "-6"},
                     {u"=NETWORKDAYS(DATE(2024,1,6),DATE(2024,1,7))", "0"},
                     {u"=NETWORKDAYS(0,1E7)", "7142857"},
                     {u"=IRR(5)", "\"#NUM!\""},
                     {u"=IRR(1,1)", "\"#NUM!\""},
                     {u"=DATE(1E300,1,1)", "\"#ERROR! FormulaException: Count is not a finite whole number: 1e+300\""},
                 });
    // TIME wraps around the day: -1 hour is 23/24 and 25 hours is 1/24. NPV discounts the first
    // payment too: 100/1.1 + 100/1.21 = 173.55. The PV case feeds the PMT result back in and must
    // return to the 1000 it came from.
    expectNear(b, {
                      {u"=TIME(-1,0,0)", 0.95833, 1e-5},
                      {u"=TIME(25,0,0)", 0.041667, 1e-6},
                      {u"=IRR(-100,60,60)", 0.1306, 1e-4},
                      {u"=IRR(-100,110)", 0.1, 1e-9},
                      {u"=NPV(0.1,100,100)", 173.55, 1e-2},
                      {u"=PMT(0.05,10,1000)", -129.50, 1e-2},
                      {u"=FV(0.05,12,-100)", 1591.71, 1e-2},
                      {u"=PV(0.05,10,-129.5045749654567)", 1000, 1e-6},
                  });
    // The flag changes the meaning of serials for the rest of this book, so these cases come last.
    // The same date is 1462 lower than before: 45292 becomes 43830.
    b.book.date1904 = true;
    expectAll(b, {{u"=DATE(2024,1,1)", "43830.0"}, {u"=YEAR(43830)", "2024.0"}});
}

TEST(FormulaCriteriaFunctions, EdgeCases) {
    TestBook b;
    b.set("A1", int64_t(1)).set("A2", int64_t(2)).set("A3", int64_t(3)).set("A4", u"4");
    b.set("B1", int64_t(10)).set("B2", int64_t(20)).set("B3", int64_t(30));
    // An integer, a double and a text all match the criterion 5, so the count is 3.
    b.set("C1", int64_t(5)).set("C2", 5.0).set("C3", u"5");
    b.set("D1", u"abc").set("D2", u"ABC").set("D3", u"xa");
    b.set("F1", u"x").set("F2", u"y");
    // The text "4" passes ">2" next to the number 3. Missing cells count as 0 for "<5" and as
    // different from x for "<>x". The pattern a* is case-sensitive and anchored at the start, so
    // of abc, ABC and xa only abc matches. SUMIF without a sum range adds the tested cells
    // themselves, 2+3. An average over no matches is #DIV/0!.
    expectAll(b, {
                     {u"=COUNTIF(A1:A4,\">2\")", "2.0"},
                     {u"=COUNTIF(E1:E3,\"<5\")", "3.0"},
                     {u"=COUNTIF(C1:C3,5)", "3.0"},
                     {u"=COUNTIF(D1:D3,\"a*\")", "1.0"},
                     {u"=COUNTIF(F1:F3,\"<>x\")", "2.0"},
                     {u"=COUNTIF(E1:E3,\"\")", "3.0"},
                     {u"=SUMIF(A1:A3,\">1\",B1:B3)", "50.0"},
                     {u"=SUMIF(A1:A3,\">1\")", "5.0"},
                     {u"=SUMIFS(B1:B3,A1:A3,\">1\")", "50.0"},
                     {u"=SUMIFS(B1:B3,A1:A3,\">1\",B1:B3,\"<30\")", "20.0"},
                     {u"=COUNTIFS(A1:A3,\">1\",B1:B3,\">25\")", "1.0"},
                     {u"=AVERAGEIF(A1:A3,\">5\")", "\"#DIV/0!\""},
                     {u"=AVERAGEIFS(B1:B3,A1:A3,\">1\")", "25.0"},
                     {u"=COUNTIF(Sheet2!A1:A3,\"\")", "3.0"},
                 });
}

TEST(FormulaTextFunctions, CellDescribesTheReferenceOrItsOwnCell) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("B7", u"word").set("C1", int64_t(4)).set("D1", u"");
    b.set("A1", u"elsewhere", &b.sheet2());
    b.formula("E5", u"CELL(\"type\")");
    // The formulas are evaluated from Z99, which is what CELL describes when no reference is
    // given. For a range it takes the corner written first, so C9:B7 gives C9, not the top left.
    // The types are l for text, v for a number and b for blank, which covers both D1 and the
    // missing Q1. An unsupported kind of information gives #N/A.
    expectAll(b, {
                     {u"=CELL(\"row\",B7)", "7"},
                     {u"=CELL(\"col\",B7)&CELL(\"column\",C1)", "\"23\""},
                     {u"=CELL(\"address\",B7:C9)", "\"B7\""},
                     {u"=CELL(\"address\",C9:B7)", "\"C9\""},
                     {u"=CELL(\"address\")", "\"Z99\""},
                     {u"=CELL(\"ROW\")", "99"},
                     {u"=CELL(\"contents\",B7)", "\"word\""},
                     {u"=CELL(\"type\",B7)&CELL(\"type\",C1)&CELL(\"type\",D1)&CELL(\"type\",Q1)", "\"lvbb\""},
                     {u"=CELL(\"type\",Sheet2!A1)", "\"l\""},
                     {u"=CELL(\"width\",B7)", "\"#N/A\""},
                     {u"=CELL()", "\"#N/A\""},
                 });
    // E5 holds a formula but no computed value yet, so its own type is blank and its contents are
    // empty.
    FormulaContext own(at("E5"), b.sheet1(), b.book, systemEnvironment);
    EXPECT_EQ(describe(evaluateFormula(u"=CELL(\"type\")", own)), "\"b\"");
    EXPECT_EQ(describe(evaluateFormula(u"=CELL(\"contents\")", own)), "empty");
}

// Every name the library lists is dispatched to a function of its own, and the names that only
// look like a listed function (their arguments mean something else) stay unknown. BAHTTEXT spells
// an amount in Thai words, which a fixed-point number text is not: it stays unknown so that
// recalculation keeps the value the file holds.
TEST(FormulaFunctionDispatch, EveryListedNameIsBuilt) {
    const char16_t* listed[] = {
        u"SUM",        u"AVERAGE",   u"MIN",        u"MAX",         u"ABS",         u"ROUND",     u"ROUNDUP",
        u"ROUNDDOWN",  u"MOD",       u"PRODUCT",    u"POWER",       u"POW",         u"SQRT",      u"PI",
        u"EXP",        u"LN",        u"LOG",        u"LOG10",       u"SIGN",        u"INT",       u"TRUNC",
        u"CEILING",    u"FLOOR",     u"EVEN",       u"ODD",         u"FACT",        u"GCD",       u"LCM",
        u"QUOTIENT",   u"MROUND",    u"SUMPRODUCT", u"SUMSQ",       u"MEDIAN",      u"AVEDEV",    u"STDEV",
        u"STDEVP",     u"VAR",       u"VARP",       u"RAND",        u"RANDBETWEEN", u"COUNT",     u"COUNTA",
        u"COUNTBLANK", u"SIN",       u"COS",        u"TAN",         u"SUMIF",       u"COUNTIF",   u"AVERAGEIF",
        u"SUMIFS",     u"COUNTIFS",  u"IF",         u"AND",         u"OR",          u"XOR",       u"NOT",
        u"TRUE",       u"FALSE",     u"IFERROR",    u"IFNA",        u"IFS",         u"SWITCH",    u"CONCATENATE",
        u"CONCAT",     u"LEFT",      u"RIGHT",      u"MID",         u"LEN",         u"TRIM",      u"UPPER",
        u"LOWER",      u"PROPER",    u"EXACT",      u"FIND",        u"SEARCH",      u"REPLACE",   u"SUBSTITUTE",
        u"REPT",       u"VALUE",     u"CHAR",       u"CODE",        u"UNICHAR",     u"UNICODE",   u"CLEAN",
        u"T",          u"HYPERLINK", u"FIXED",      u"DOLLAR",      u"RMB",         u"YEN",       u"ASC",
        u"PHONETIC",   u"N",         u"TEXTJOIN",   u"TEXT",        u"CELL",        u"INFO",      u"ISBLANK",
        u"ISERROR",    u"ISERR",     u"ISNA",       u"ISTEXT",      u"ISNUMBER",    u"ISLOGICAL", u"ISNONTEXT",
        u"NA",         u"TYPE",      u"SHEET",      u"SHEETS",      u"FORMULATEXT", u"VLOOKUP",   u"HLOOKUP",
        u"INDEX",      u"MATCH",     u"XLOOKUP",    u"LOOKUP",      u"FILTER",      u"UNIQUE",    u"SORT",
        u"CHOOSE",     u"ROW",       u"COLUMN",     u"ROWS",        u"COLUMNS",     u"ADDRESS",   u"INDIRECT",
        u"OFFSET",     u"TRANSPOSE", u"SEQUENCE",   u"DATE",        u"TODAY",       u"NOW",       u"YEAR",
        u"MONTH",      u"DAY",       u"HOUR",       u"MINUTE",      u"SECOND",      u"WEEKDAY",   u"TIME",
        u"DAYS",       u"EDATE",     u"EOMONTH",    u"NETWORKDAYS", u"PV",          u"FV",        u"PMT",
        u"NPV",        u"IRR",       u"LET"};
    // A function added to the list must raise this number too; it catches a name dropped by
    // accident.
    EXPECT_EQ(std::size(listed), 150u); // 149 functions and LET
    for (const char16_t* name : listed) {
        SCOPED_TRACE(narrow(name));
        EXPECT_TRUE(FormulaFunctions::isKnown(name));
    }
    TestBook b;
    b.set("A1", int64_t(1)).set("A2", int64_t(2)).set("A3", int64_t(3));
    // Unknown functions give #NAME?, the result for which a recalculation keeps a cached value.
    // The _xlfn. prefix is ignored and STDEV.S runs as STDEV, so both sides are equal to the last
    // bit. XMATCH finds position 2 with two arguments but is unknown with a third, although MATCH
    // accepts 0 there.
    expectAll(b, {
                     {u"=SUBTOTAL(9,1,2)", "\"#NAME?\""},
                     {u"=COMBIN(5,2)", "\"#NAME?\""},
                     {u"=NPER(0.1,-10,100)", "\"#NAME?\""},
                     {u"=BAHTTEXT(1234)", "\"#NAME?\""},
                     {u"=_xlfn.STDEV.S(2,4,4,4,5,5,7,9)=STDEV(2,4,4,4,5,5,7,9)", "TRUE"},
                     {u"=_xlfn.XMATCH(2,A1:A3)", "2.0"},
                     {u"=_xlfn.XMATCH(2,A1:A3,0)", "\"#NAME?\""},
                 });
}
