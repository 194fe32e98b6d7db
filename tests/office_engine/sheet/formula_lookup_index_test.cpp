// The exact-match index of the lookups: it must find what a walk over the values with the lookup
// comparison finds, and a recalculation that shares it must see each pass's values.
#include "office_engine/sheet/formula/formula_lookup_index.h"
#include "tests/office_engine/sheet/formula_test_book.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kivo::sheet;
using namespace kivo::sheet::testing;

TEST(FormulaLookupIndex, FindsTheFirstMatchByTheLookupComparison) {
    FormulaLookupIndex index;
    const FormulaValue values[] = {
        int64_t(5),   std::u16string(u"abc"), 2.5, std::u16string(u"7"), true, std::u16string(), -0.0, int64_t(5),
        std::nan(""), std::u16string(u"ABC"),
    };
    for (size_t i = 0; i < std::size(values); ++i) index.add(values[i], int64_t(i));
    struct Case {
        const char* what;
        FormulaValue key;
        std::optional<int64_t> expected;
    };
    const Case cases[] = {
        {"whole number as double", 5.0, 0},
        {"double", 2.5, 2},
        {"text exact", std::u16string(u"abc"), 1},
        {"text in another case", std::u16string(u"ABC"), 9},
        {"number meets the text that spells it", int64_t(7), 3},
        {"text meets the number it spells", std::u16string(u"2.5"), 2},
        {"truth value by its text form", std::u16string(u"true"), 4},
        {"zero meets negative zero", int64_t(0), 6},
        {"empty text", std::u16string(), 5},
        {"no such value", 99.0, std::nullopt},
        {"NaN equals nothing", std::nan(""), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(index.find(c.key), c.expected);
    }
}

TEST(FormulaLookupIndex, RecalculationsSeeChangedCells) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    for (int r = 1; r <= 4; ++r)
        b.set("A" + std::to_string(r), int64_t(r * 10)).set("B" + std::to_string(r), int64_t(r));
    // A4 is a formula the lookups depend on; two lookups share one index within a pass.
    b.formula("A4", u"B1*100");
    b.formula("C1", u"VLOOKUP(100,A1:B4,2,FALSE)").formula("C2", u"MATCH(100,A1:A4,0)");
    b.formula("C3", u"XLOOKUP(30,A1:A4,B1:B4)");
    FormulaEvaluator::recalculate(b.book, systemEnvironment);
    EXPECT_EQ(b.valueAt("C1"), "4");
    EXPECT_EQ(b.valueAt("C2"), "4.0");
    EXPECT_EQ(b.valueAt("C3"), "3");
    // The next pass builds its index anew.
    b.set("A2", int64_t(100)).set("A3", int64_t(1));
    FormulaEvaluator::recalculate(b.book, systemEnvironment);
    EXPECT_EQ(b.valueAt("C1"), "2");
    EXPECT_EQ(b.valueAt("C2"), "2.0");
    EXPECT_EQ(b.valueAt("C3"), "\"#N/A\"");
}
