/*
 * Checks the trees parseFormula builds, the messages it fails with and its limit on nesting. The
 * show function prints a whole tree as one prefix string, so a case can pin grouping and node
 * kinds in a single comparison. The parsed and failure helpers wrap parseFormula for the two
 * outcomes, and the test tables below go through them.
 */
#include "office_engine/base/engine_exception.h"
#include "office_engine/sheet/formula/formula_parser.h"

#include "tests/office_engine/sheet/sheet_test_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kivo::sheet;
using kivo::sheet::testing::narrow;

namespace {

// A compact printed form of a tree: literals, references and names as written, operators and calls
// in prefix form.
std::string show(const FormulaNode& n) {
    // The casts rely on kind() naming the concrete node class. A kind without a case falls through
    // to "?", which no expected tree contains.
    switch (n.kind()) {
    case FormulaNodeKind::literal: {
        const auto& v = static_cast<const LiteralNode&>(n).value;
        if (auto* d = std::get_if<double>(&v)) {
            char buf[32];
            // "%g" drops trailing zeros, so the double 2.0 prints as 2 and the expected trees stay
            // short.
            std::snprintf(buf, sizeof buf, "%g", *d);
            return buf;
        }
        if (auto* s = std::get_if<std::u16string>(&v)) return "\"" + narrow(*s) + "\"";
        if (auto* b = std::get_if<bool>(&v)) return *b ? "TRUE" : "FALSE";
        return std::to_string(std::get<int64_t>(v));
    }
    case FormulaNodeKind::cell: {
        const auto& c = static_cast<const CellNode&>(n);
        // The sheet name prints without quotes even where the formula needed them: 'it''s'!A1
        // shows as it's!A1.
        return (c.sheet ? narrow(*c.sheet) + "!" : "") + c.ref.a1();
    }
    case FormulaNodeKind::range: {
        const auto& r = static_cast<const RangeNode&>(n);
        return (r.sheet ? narrow(*r.sheet) + "!" : "") + r.range.start.a1() + ":" + r.range.end.a1();
    }
    // The "name " prefix keeps a named range distinct from a cell, which prints as its bare
    // address.
    case FormulaNodeKind::namedRange: return "name " + narrow(static_cast<const NamedRangeNode&>(n).name);
    case FormulaNodeKind::unary: {
        const auto& u = static_cast<const UnaryNode&>(n);
        return "(" + narrow(formulaOperatorText(u.op)) + " " + show(*u.operand) + ")";
    }
    case FormulaNodeKind::binary: {
        const auto& b = static_cast<const BinaryNode&>(n);
        return "(" + narrow(formulaOperatorText(b.op)) + " " + show(*b.left) + " " + show(*b.right) + ")";
    }
    case FormulaNodeKind::call: {
        const auto& c = static_cast<const CallNode&>(n);
        std::string out = narrow(c.name) + "(";
        for (size_t i = 0; i < c.args.size(); ++i) out += (i ? ", " : "") + show(*c.args[i]);
        return out + ")";
    }
    }
    return "?";
}

std::string parsed(std::u16string_view formula) {
    return show(*parseFormula(formula));
}

// Success returns "parsed", so a formula that wrongly parses fails the message comparison. An
// exception of another type is not caught and fails the test itself.
std::string failure(std::u16string_view formula) {
    try {
        parseFormula(formula);
        return "parsed";
    } catch (const kivo::FormatException& e) {
        return e.what();
    }
}

} // namespace

// Minus groups to the left and "^" to the right, yet a leading minus binds tighter than "^", so
// -2^2 is (-2)^2. A percent sign becomes a division by 100 and binds tighter still than "^"; two
// of them divide twice.
TEST(FormulaParser, PrecedenceAndShapes) {
    struct Case {
        const char16_t* formula;
        const char* tree;
    } cases[] = {
        {u"=1-2-3", "(- (- 1 2) 3)"},
        {u"=2^3^2", "(^ 2 (^ 3 2))"},
        {u"=-2^2", "(^ (- 2) 2)"},
        {u"=2*3+4", "(+ (* 2 3) 4)"},
        {u"=4+2*3", "(+ 4 (* 2 3))"},
        {u"=1+2=3", "(= (+ 1 2) 3)"},
        {u"=50%", "(/ 50 100)"},
        {u"=1+2%", "(+ 1 (/ 2 100))"},
        {u"=10%%", "(/ (/ 10 100) 100)"},
        {u"=2^50%", "(^ 2 (/ 50 100))"},
        {u"=A1 : B2", "A1:B2"},
        {u"=(A1):B2", "A1:B2"},
        {u"=1 2", "1"},
        {u"=1+2)", "(+ 1 2)"},
        {u"=(1+2", "(+ 1 2)"},
        {u"=SUM(1,2", "SUM(1, 2)"},
        {u"=SUM()", "SUM()"},
        {u"=sum(a1)", "SUM(A1)"},
        {u"=LOG10(1000)", "LOG10(1000)"},
        {u"=LOG10", "LOG10"},
        {u"=Sheet2!A1", "Sheet2!A1"},
        {u"='My sheet'!A1:B2", "My sheet!A1:B2"},
        {u"='it''s'!A1", "it's!A1"},
        {u"=Rate*2", "(* name Rate 2)"},
        {u"=\"a\"&TRUE", "(& \"a\" TRUE)"},
        {u"=+-1", "(+ (- 1))"},
        {u"=Sheet1!A1:Sheet1!B2", "name Sheet1!A1:Sheet1!B2"},
        {u"=Sheet1!A1 : B2", "Sheet1!A1:B2"},
        {u"=A1 : Other!B2", "Other!A1:B2"},
    };
    // The table also fixes what is tolerated: a missing ")" is supplied, and tokens after a
    // complete expression are ignored, so "=1 2" is 1. With spaces around the colon, a sheet given
    // at either end applies to the whole range.
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.formula));
        EXPECT_EQ(parsed(c.formula), c.tree);
    }
}

// An empty list as in SUM() parses, but an empty argument beside a comma does not. A range cannot
// be an end of another range. For "=" the message ends in a space because the eof token has no
// text.
TEST(FormulaParser, Failures) {
    struct Case {
        const char16_t* formula;
        const char* message;
    } cases[] = {
        {u"=A1 : B2 : C3", "Invalid range"}, {u"=1:B2", "Invalid range"},
        {u"=SUM(,1)", "Unexpected token ,"}, {u"=SUM(1,)", "Unexpected token )"},
        {u"=", "Unexpected token "},         {u"=*2", "Unexpected operator *"},
        {u"=1e", "Invalid double"},          {u"=ABCD1", "Invalid A1 reference: ABCD1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.formula));
        EXPECT_EQ(failure(c.formula), c.message);
    }
}

// Nesting of every kind stops at the limit with a format error instead of exhausting the stack,
// while long flat formulas within it parse.
TEST(FormulaParser, DepthLimit) {
    auto repeat = [](std::u16string_view part, int n) {
        std::u16string out;
        for (int i = 0; i < n; ++i) out += part;
        return out;
    };
    const std::string deep = "Formula nests deeper than 1000 levels";
    // The brackets are never closed, which the parser accepts, so depth is the only reason left to
    // fail.
    EXPECT_EQ(failure(u"=" + repeat(u"(", 100000) + u"1"), deep);
    EXPECT_EQ(failure(u"=" + repeat(u"-", 100000) + u"1"), deep);
    EXPECT_EQ(failure(u"=" + repeat(u"SUM(", 100000) + u"1"), deep);
    EXPECT_EQ(failure(u"=1" + repeat(u"^1", 100000)), deep);
    // No brackets here, but left grouping puts every further "+" one level higher in the tree, so
    // a long chain counts as nesting too.
    EXPECT_EQ(failure(u"=1" + repeat(u"+1", 100000)), deep);
    EXPECT_EQ(failure(u"=1" + repeat(u"%", 100000)), deep);
    // 900 levels stay below the limit of 1000, and parentheses leave no node behind, so only the 7
    // remains.
    EXPECT_EQ(parsed(u"=" + repeat(u"(", 900) + u"7"), "7");
    EXPECT_NO_THROW(parseFormula(u"=1" + repeat(u"+1", 900)));
    // Arguments are siblings under one call: 100001 of them add width but no depth.
    EXPECT_NO_THROW(parseFormula(u"=SUM(" + repeat(u"1,", 100000) + u"1)"));
}
