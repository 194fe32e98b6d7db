/*
 * Checks that lookups, criteria and "=" compare numbers by value whichever type stores them, and
 * that a doubled quote survives from the lexer to the evaluated result. The fixture fills one
 * sheet first; the cases then evaluate formulas against it through show and compare the printed
 * result, in which text stands in quotes.
 */
#include "tests/office_engine/sheet/formula_test_book.h"

#include "office_engine/sheet/formula/formula_lexer.h"

namespace kivo::sheet::testing {
namespace {

// Typed numbers are stored as whole numbers (integers) and numbers read from a file as doubles;
// lookups, criteria and "=" must treat the two alike.
struct TypedNumbers : TestBook {
    // Column A holds typed numbers beside their words in B, and C holds the same numbers as
    // doubles. D1:F2 is the sideways table for HLOOKUP, and G1 and G2 differ only in case.
    TypedNumbers() {
        FormulaEvaluator::applyInput(book, sheet1(), sheet1().cell(at("A1")), u"1", systemEnvironment);
        FormulaEvaluator::applyInput(book, sheet1(), sheet1().cell(at("A2")), u"2", systemEnvironment);
        FormulaEvaluator::applyInput(book, sheet1(), sheet1().cell(at("A3")), u"3", systemEnvironment);
        FormulaEvaluator::applyInput(book, sheet1(), sheet1().cell(at("B1")), u"one", systemEnvironment);
        FormulaEvaluator::applyInput(book, sheet1(), sheet1().cell(at("B2")), u"two", systemEnvironment);
        FormulaEvaluator::applyInput(book, sheet1(), sheet1().cell(at("B3")), u"three", systemEnvironment);
        set("C1", 1.0).set("C2", 2.0).set("C3", 3.0);
        FormulaEvaluator::applyInput(book, sheet1(), sheet1().cell(at("D1")), u"1", systemEnvironment);
        FormulaEvaluator::applyInput(book, sheet1(), sheet1().cell(at("E1")), u"2", systemEnvironment);
        FormulaEvaluator::applyInput(book, sheet1(), sheet1().cell(at("F1")), u"3", systemEnvironment);
        set("D2", u"x").set("E2", u"y").set("F2", u"z");
        set("G1", u"a").set("G2", u"A").set("G3", u"b");
    }
};

TEST(FormulaNumberMatch, TypedAndReadNumbersMatchByValue) {
    TypedNumbers t;
    // The cases depend on this: if typing stored doubles, columns A and C would hold the same type
    // and a match between them would prove nothing.
    ASSERT_TRUE(std::holds_alternative<int64_t>(t.sheet1().findCell(at("A3"))->value));
    // MATCH and COUNTIF give doubles, so position 3 prints as "3.0". SUMIF tests column A but adds
    // from C: only A3 equals 3, which adds C3.
    const FormulaCase cases[] = {
        {u"=MATCH(3,A1:A3,0)", "3.0"},
        {u"=MATCH(3.0,A1:A3,0)", "3.0"},
        {u"=MATCH(A3,C1:C3,0)", "3.0"},
        {u"=MATCH(C2,A1:A3,0)", "2.0"},
        {u"=XLOOKUP(3,A1:A3,B1:B3)", "\"three\""},
        {u"=XLOOKUP(C2,A1:A3,B1:B3)", "\"two\""},
        {u"=VLOOKUP(2,A1:B3,2,FALSE)", "\"two\""},
        {u"=HLOOKUP(3,D1:F2,2,FALSE)", "\"z\""},
        {u"=COUNTIF(A1:A3,\"=2\")", "1.0"},
        {u"=COUNTIF(A1:A3,2)", "1.0"},
        {u"=COUNTIF(C1:C3,\"=3\")", "1.0"},
        {u"=SUMIF(A1:A3,\"=3\",C1:C3)", "3.0"},
        {u"=COUNTIF(A1:A3,\"<>2\")", "2.0"},
        {u"=A3=C3", "TRUE"},
        {u"=A2=C3", "FALSE"},
        // Text keeps its case-sensitive rule.
        {u"=MATCH(\"b\",G1:G3,0)", "3.0"},
        {u"=MATCH(\"A\",G1:G3,0)", "2.0"},
        {u"=COUNTIF(G1:G3,\"=a\")", "1.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(t.show(c.formula), c.expected) << utf16ToUtf8(c.formula);
}

TEST(FormulaNumberMatch, DoubledQuoteInsideStringIsOneQuote) {
    TestBook t;
    // In the LEN case the outer two of six quotes delimit and the inner four make two characters,
    // hence 2.0. The printed form adds its own quotes, so a lone quote shows as three.
    const FormulaCase cases[] = {
        {u"=\"\"\"\"", "\"\"\""}, {u"=\"a\"\"b\"", "\"a\"b\""},    {u"=LEN(\"\"\"\"\"\")", "2.0"},
        {u"=\"\"", "\"\""},       {u"=\"x\"&\"\"\"\"", "\"x\"\""},
    };
    for (const auto& c : cases) EXPECT_EQ(t.show(c.formula), c.expected) << utf16ToUtf8(c.formula);
    auto tokens = FormulaLexer(u"=\"a\"\"b\"&1").tokenize();
    ASSERT_GE(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].kind, FormulaTokenKind::string);
    // The end counts source units: the literal takes six of them from offset 1, though its text
    // has three characters.
    EXPECT_EQ(tokens[0].end, 7);
    EXPECT_EQ(tokens[1].text, u"&");
}

} // namespace
} // namespace kivo::sheet::testing
