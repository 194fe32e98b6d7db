/*
 * Pins down how FormulaLexer cuts a formula into tokens, how it sorts reference-like words and how
 * it reads numbers. The first test runs full token lists, closing eof included, through
 * expectTokens, which compares kind, text and position one by one. The second calls classify on
 * bare words without tokenizing, and the third checks parsed values and the exception a malformed
 * number raises.
 */
#include "office_engine/sheet/formula/formula_lexer.h"

#include "tests/office_engine/sheet/sheet_test_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kivo::sheet;
using kivo::sheet::testing::narrow;
using K = FormulaTokenKind;

namespace {

// The span is half-open and counts UTF-16 units of the source, a leading "=" included. The text
// can be shorter than the span, because quoting is already undone in it.
struct Expected {
    K kind;
    std::u16string text;
    int32_t start, end;
};

void expectTokens(std::u16string_view formula, const std::vector<Expected>& expected) {
    SCOPED_TRACE(narrow(formula));
    auto tokens = FormulaLexer(formula).tokenize();
    // Fatal on purpose: the loop indexes both lists by token position, so a longer token list
    // would read past the end of expected.
    ASSERT_EQ(tokens.size(), expected.size());
    for (size_t i = 0; i < tokens.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tokens[i].kind, expected[i].kind);
        EXPECT_EQ(narrow(tokens[i].text), narrow(expected[i].text));
        EXPECT_EQ(tokens[i].start, expected[i].start);
        EXPECT_EQ(tokens[i].end, expected[i].end);
    }
}

} // namespace

TEST(FormulaLexer, TokensAndPositions) {
    // The leading "=" yields no token but still takes up offset 0, so eof stands at 1.
    expectTokens(u"=", {{K::eof, u"", 1, 1}});
    expectTokens(u"=SUM(A1:B2, 3)", {{K::name, u"SUM", 1, 4},
                                     {K::lparen, u"(", 4, 5},
                                     {K::range, u"A1:B2", 5, 10},
                                     {K::comma, u",", 10, 11},
                                     {K::number, u"3", 12, 13},
                                     {K::rparen, u")", 13, 14},
                                     {K::eof, u"", 14, 14}});
    // Without a leading "=" offsets start at 0. A semicolon separates arguments too and comes out
    // as a comma token with the text ",".
    expectTokens(u"SUM(A1;B1)", {{K::name, u"SUM", 0, 3},
                                 {K::lparen, u"(", 3, 4},
                                 {K::cell, u"A1", 4, 6},
                                 {K::comma, u",", 6, 7},
                                 {K::cell, u"B1", 7, 9},
                                 {K::rparen, u")", 9, 10},
                                 {K::eof, u"", 10, 10}});
    expectTokens(u"=true", {{K::boolTrue, u"TRUE", 1, 5}, {K::eof, u"", 5, 5}});
    // A dot with no digit after it is an operator, while "=.5" in the Numbers test is one number.
    expectTokens(u"=.x", {{K::op, u".", 1, 2}, {K::name, u"x", 2, 3}, {K::eof, u"", 3, 3}});
    expectTokens(u"=A1 & B1",
                 {{K::cell, u"A1", 1, 3}, {K::op, u"&", 4, 5}, {K::cell, u"B1", 6, 8}, {K::eof, u"", 8, 8}});
    expectTokens(u"=A1<>B1",
                 {{K::cell, u"A1", 1, 3}, {K::op, u"<>", 3, 5}, {K::cell, u"B1", 5, 7}, {K::eof, u"", 7, 7}});
    // Only real operators are joined: "<>" above is one token, but "=<" stays two.
    expectTokens(u"=A1=<B1", {{K::cell, u"A1", 1, 3},
                              {K::op, u"=", 3, 4},
                              {K::op, u"<", 4, 5},
                              {K::cell, u"B1", 5, 7},
                              {K::eof, u"", 7, 7}});
    // A doubled quote inside a literal is one quote character.
    expectTokens(u"=\"a\"\"b\"", {{K::string, u"a\"b", 1, 7}, {K::eof, u"", 7, 7}});
    // The outer two of the four quotes delimit and the inner pair is one quote, so the span is 4
    // units and the text 1. An error literal arrives as a string token.
    expectTokens(u"=\"\"\"\"&#REF!",
                 {{K::string, u"\"", 1, 5}, {K::op, u"&", 5, 6}, {K::string, u"#REF!", 6, 11}, {K::eof, u"", 11, 11}});
    // An unclosed literal runs to the end of the formula without an error.
    expectTokens(u"=\"open", {{K::string, u"open", 1, 6}, {K::eof, u"", 6, 6}});
    expectTokens(u"='Q1 data'!B2", {{K::cell, u"'Q1 data'!B2", 1, 13}, {K::eof, u"", 13, 13}});
    // Each doubled apostrophe shrinks to one while the outer pair stays: 22 source units give 20
    // units of text.
    expectTokens(u"='My ''x'' sheet'!A1:B2", {{K::range, u"'My 'x' sheet'!A1:B2", 1, 23}, {K::eof, u"", 23, 23}});
    expectTokens(u"='abc'", {{K::name, u"abc", 1, 6}, {K::eof, u"", 6, 6}});
    // LOG10 has the shape of a cell address and is reported as one even before a parenthesis;
    // telling a call from a cell is left to the parser.
    expectTokens(u"=LOG10(1000)", {{K::cell, u"LOG10", 1, 6},
                                   {K::lparen, u"(", 6, 7},
                                   {K::number, u"1000", 7, 11},
                                   {K::rparen, u")", 11, 12},
                                   {K::eof, u"", 12, 12}});
    expectTokens(
        u"=Table1[Amount]*2",
        {{K::name, u"Table1[Amount]", 1, 15}, {K::op, u"*", 15, 16}, {K::number, u"2", 16, 17}, {K::eof, u"", 17, 17}});
    // A tab becomes an operator token, unlike the space and the line break of the next case, which
    // are skipped.
    expectTokens(u"=1\t2",
                 {{K::number, u"1", 1, 2}, {K::op, u"\t", 2, 3}, {K::number, u"2", 3, 4}, {K::eof, u"", 4, 4}});
    expectTokens(u"=B1\r\n+2",
                 {{K::cell, u"B1", 1, 3}, {K::op, u"+", 5, 6}, {K::number, u"2", 6, 7}, {K::eof, u"", 7, 7}});
    // Only an "=" at offset 0 is dropped; after a space it is an ordinary operator.
    expectTokens(u" =1", {{K::op, u"=", 1, 2}, {K::number, u"1", 2, 3}, {K::eof, u"", 3, 3}});
    expectTokens(u"=\u0645\u0628\u064a\u0639\u0627\u062a+\u58f2\u4e0a",
                 {{K::name, u"\u0645\u0628\u064a\u0639\u0627\u062a", 1, 7},
                  {K::op, u"+", 7, 8},
                  {K::name, u"\u58f2\u4e0a", 8, 10},
                  {K::eof, u"", 10, 10}});
    // The first letter lies outside the basic plane and takes two UTF-16 units, so the name ends
    // at 1 + 2 + 1 = 4.
    expectTokens(u"=\U0001D400x", {{K::name, u"\U0001D400x", 1, 4}, {K::eof, u"", 4, 4}});
}

// Shape alone decides: DAYS360 is letters then digits, hence a cell. A range needs two complete
// ends, so A1:B and A1:B2:C3 fall back to names, and a "!" inside quotes does not separate a
// sheet.
TEST(FormulaLexer, ClassifiesReferenceLikeNames) {
    struct Case {
        const char16_t* text;
        K kind;
    } cases[] = {
        {u"Sheet1!A1", K::cell},    {u"Sheet1!$A$1:B9", K::range}, {u"A1:B2", K::range},   {u"DAYS360", K::cell},
        {u"STDEV.S", K::name},      {u"_xlfn.CONCAT", K::name},    {u"A1:B2:C3", K::name}, {u"'a!b'!C3", K::cell},
        {u"Sheet1!A1!B2", K::name}, {u"FALSE", K::boolFalse},      {u"A1:B", K::name},     {u"$A$1", K::cell},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        EXPECT_EQ(FormulaLexer::classify(c.text), c.kind);
    }
}

TEST(FormulaLexer, Numbers) {
    struct Case {
        const char16_t* formula;
        double value;
    } cases[] = {{u"=1.5e+3", 1500}, {u"=.5", 0.5}, {u"=1.", 1}, {u"=1.e5", 1e5}, {u"=2E-2", 0.02}};
    for (const auto& c : cases) {
        auto tokens = FormulaLexer(c.formula).tokenize();
        // One number plus eof shows that the whole spelling was taken as a single token.
        ASSERT_EQ(tokens.size(), 2u);
        EXPECT_EQ(tokens[0].number, c.value) << narrow(c.formula);
    }
    for (const char16_t* bad : {u"=1e", u"=1.2.3", u"=1e+"}) {
        SCOPED_TRACE(narrow(bad));
        try {
            FormulaLexer(bad).tokenize();
            FAIL() << "tokenized";
        } catch (const InvalidNumberException& e) {
            EXPECT_STREQ(e.what(), "Invalid double");
            // The exception carries the entire malformed run, "1.2.3" and not just the part from
            // where it goes wrong.
            EXPECT_EQ(e.source(), std::u16string_view(bad).substr(1));
            EXPECT_EQ(e.toString(), "FormatException: Invalid double: " + narrow(bad).substr(1));
        }
    }
}
