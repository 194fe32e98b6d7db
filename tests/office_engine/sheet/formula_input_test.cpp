/*
 * Checks what typing into a cell does: the text becomes a number, boolean, string or formula, and
 * a formula is evaluated at once. An array result spills from its origin into the neighbouring
 * cells, and the sheet remembers the area so that a later input can clear it. Spilling is all or
 * nothing: one taken cell in the area stops the whole write. The tests call the spill functions
 * directly first, then reach them through typed formulas.
 */
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "tests/office_engine/sheet/formula_test_book.h"

#include <gtest/gtest.h>

using namespace kivo::sheet;
using namespace kivo::sheet::testing;

namespace {

// The names are indexed by the enum's integer value, so their order must follow SmlCellType.
const char* typeName(SmlCellType t) {
    static const char* names[] = {"number", "string", "boolean", "error", "formula"};
    return names[int(t)];
}

} // namespace

TEST(CellInput, TypedTextBecomesContent) {
    kivo::SystemEngineEnvironment systemEnvironment;
    struct InputCase {
        const char16_t* typed;
        const char* value;
        const char* type;
        const char16_t* formula; // null: none
    };
    // Surrounding spaces are dropped for numbers and before "=", but kept in text; spaces alone
    // leave an empty value of type string. A typed whole number prints as 42, a computed one as
    // 2.0. A9 is blank and evaluates to 0. A formula that fails keeps the type formula and holds
    // the error as its value.
    const InputCase cases[] = {
        {u" 42 ", "42", "number", nullptr},
        {u"4.50", "4.5", "number", nullptr},
        {u"1e3", "1000", "number", nullptr},
        {u"-0", "0", "number", nullptr},
        {u"1e300", "1e+300", "number", nullptr},
        {u"12abc", "\"12abc\"", "string", nullptr},
        {u"true", "TRUE", "boolean", nullptr},
        {u"Yes", "\"Yes\"", "string", nullptr},
        {u"  hello ", "\"  hello \"", "string", nullptr},
        {u"   ", "empty", "string", nullptr},
        {u"=1+1", "2.0", "formula", u"=1+1"},
        {u" =A9", "0.0", "formula", u"=A9"},
        {u"=1/0", "\"#DIV/0!\"", "formula", u"=1/0"},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(narrow(c.typed));
        TestBook b;
        SmlCell& cell = b.sheet1().cell(at("A1"));
        // Each case starts from a cell with an old formula and a style, to show that input
        // replaces or removes the formula while the style stays.
        cell.formula = u"=OLD()";
        cell.styleIndex = 3;
        FormulaEvaluator::applyInput(b.book, b.sheet1(), cell, c.typed, systemEnvironment);
        EXPECT_EQ(describe(fromCellValue(cell.value)), c.value);
        EXPECT_STREQ(typeName(cell.type), c.type);
        EXPECT_EQ(cell.formula.has_value(), c.formula != nullptr);
        if (c.formula && cell.formula) {
            EXPECT_EQ(*cell.formula, c.formula);
        }
        EXPECT_EQ(cell.styleIndex, 3);
    }
}

TEST(CellInput, SpillWritesNeighboursOrNothing) {
    const FormulaSpill block{
        {{int64_t(1), 2.5, std::u16string(u"x")}, {true, FormulaValue{}, std::u16string(u"#N/A")}}};
    TestBook b;
    // The block is two rows by three columns, so from B2 it covers B2:D3 and meets this formula.
    // C2 must not even be created, which shows that the area is checked before anything is
    // written.
    b.formula("C3", u"=OLD()");
    ASSERT_TRUE(FormulaEvaluator::writeSpill(b.sheet1(), at("B2"), block) == false) << "D3 holds a formula";
    EXPECT_EQ(b.sheet1().findCell(at("C2")), nullptr);

    TestBook free;
    ASSERT_TRUE(FormulaEvaluator::writeSpill(free.sheet1(), at("B2"), block));
    // In spilled cells a boolean becomes the text "true" and a blank becomes empty text.
    const std::pair<const char*, const char*> written[] = {
        {"C2", "2.5"}, {"D2", "\"x\""}, {"B3", "\"true\""}, {"C3", "\"\""}, {"D3", "\"#N/A\""}};
    for (auto [a1, value] : written) {
        SCOPED_TRACE(a1);
        EXPECT_EQ(free.valueAt(a1), value);
    }
    EXPECT_EQ(free.valueAt("B2"), "missing") << "the origin's own value is the caller's";
    // The area is stored under its origin, B2, as zero-based column and row, and includes the
    // origin itself.
    EXPECT_EQ(free.sheet1().spillAreas.at({1, 1}), SmlRange(at("B2"), at("D3")));

    // Clearing forgets the area and empties what the spill wrote.
    FormulaEvaluator::clearSpill(free.sheet1(), at("B2"));
    // The cell still exists after clearing but has no value; one never created would read
    // "missing".
    EXPECT_EQ(free.valueAt("D3"), "empty");
    EXPECT_TRUE(free.sheet1().spillAreas.empty());

    // A block reaching past the sheet's last row is blocked too.
    EXPECT_FALSE(FormulaEvaluator::writeSpill(free.sheet1(), SmlCellRef(0, kMaxRow), block));
}

TEST(CellInput, ArrayFormulaSpillsAndRemembersItsArea) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    // This reference is used again after the first spill has added cells, so it must stay valid
    // while the sheet grows.
    SmlCell& origin = b.sheet1().cell(at("B2"));
    // The result fills row by row: 1 to 3 in B2:D2, then 4 to 6 in B3:D3.
    FormulaEvaluator::applyInput(b.book, b.sheet1(), origin, u"=SEQUENCE(2,3)", systemEnvironment);
    EXPECT_EQ(b.valueAt("B2"), "1.0");
    const std::pair<const char*, const char*> written[] = {
        {"C2", "2.0"}, {"D2", "3.0"}, {"B3", "4.0"}, {"C3", "5.0"}, {"D3", "6.0"}};
    for (auto [a1, value] : written) {
        SCOPED_TRACE(a1);
        EXPECT_EQ(b.valueAt(a1), value);
    }
    // A smaller result clears what the larger one wrote.
    FormulaEvaluator::applyInput(b.book, b.sheet1(), origin, u"=SEQUENCE(1,2)", systemEnvironment);
    EXPECT_EQ(b.valueAt("C2"), "2.0");
    EXPECT_EQ(b.valueAt("D3"), "empty");

    // A taken cell blocks the spill: nothing is written and the origin shows #SPILL!.
    TestBook taken;
    taken.set("D3", u"mine");
    SmlCell& blocked = taken.sheet1().cell(at("B2"));
    FormulaEvaluator::applyInput(taken.book, taken.sheet1(), blocked, u"=SEQUENCE(2,3)", systemEnvironment);
    EXPECT_EQ(taken.valueAt("B2"), "\"#SPILL!\"");
    // A blocked spill sets the type to error, unlike =1/0 above, which stays a formula.
    EXPECT_EQ(blocked.type, SmlCellType::error);
    EXPECT_EQ(taken.sheet1().findCell(at("C2")), nullptr);
    EXPECT_EQ(taken.valueAt("D3"), "\"mine\"");
}
