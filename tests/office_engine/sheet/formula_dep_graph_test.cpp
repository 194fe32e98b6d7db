/*
 * Checks a workbook recalculation by what it leaves behind: the order in which formula cells were
 * computed, their values and their types. Each test fills an in-memory workbook, runs either the
 * static recalculate or a FormulaDepGraph over it, and reads the cells back. The graph form serves
 * the tests that also ask about cycles or a node's dependencies.
 */
#include "office_engine/sheet/formula/formula_dep_graph.h"
#include "tests/office_engine/sheet/formula_test_book.h"

#include <gtest/gtest.h>

using namespace kivo::sheet;
using namespace kivo::sheet::testing;

namespace {

std::vector<std::string> keys(const std::vector<std::u16string>& order) {
    std::vector<std::string> out;
    for (const auto& k : order) out.push_back(kivo::utf16ToUtf8(k));
    return out;
}

// The array is indexed by the cell type's numeric value, so its order must follow the enum's. The
// cell must exist, since findCell returns null for a missing one.
std::string typeOf(TestBook& b, std::string_view a1) {
    static const char* names[] = {"number", "string", "boolean", "error", "formula"};
    return names[int(b.sheet1().findCell(at(a1))->type)];
}

} // namespace

TEST(FormulaRecalculation, DependenciesFirst) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.formula("A1", u"B1+1").formula("B1", u"=2");
    EXPECT_EQ(keys(FormulaEvaluator::recalculate(b.book, systemEnvironment)),
              (std::vector<std::string>{"Sheet1!B1", "Sheet1!A1"}));
    EXPECT_EQ(b.valueAt("A1"), "3.0");
    EXPECT_EQ(typeOf(b, "A1"), "formula");
}

TEST(FormulaRecalculation, Cycles) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook self;
    self.formula("A1", u"A1");
    FormulaEvaluator::recalculate(self.book, systemEnvironment);
    EXPECT_EQ(self.valueAt("A1"), "\"#CIRC!\"");
    EXPECT_EQ(typeOf(self, "A1"), "error");

    // Walked from A1: only A1 closes the cycle; B1 first takes A1's cached value.
    TestBook pair;
    pair.formula("A1", u"B1", int64_t(7)).formula("B1", u"A1");
    FormulaDepGraph graph(pair.book, systemEnvironment);
    EXPECT_EQ(keys(graph.recalculate()), (std::vector<std::string>{"Sheet1!B1", "Sheet1!A1"}));
    // The index counts nodes in the graph, not places in the returned order: 0 is A1, although A1
    // is computed second.
    EXPECT_TRUE(graph.isCyclic(0));
    EXPECT_FALSE(graph.isCyclic(1));
    EXPECT_EQ(pair.valueAt("B1"), "7");
    EXPECT_EQ(pair.valueAt("A1"), "\"#CIRC!\"");
}

// A cached value survives when the formula cannot be evaluated, as with the unknown FOO or the
// unparsable SUM(1,), and the cell stays a formula. A computed error beats the cache, so 1/0
// replaces #REF! with #DIV/0!. Without a cache the failure itself is stored. A new result that
// reads as an error code turns the type to error, even from the literal "#N/A"; a kept #REF! does
// not.
TEST(FormulaRecalculation, KeepRule) {
    kivo::SystemEngineEnvironment systemEnvironment;
    struct KeepCase {
        const char16_t* formula;
        SmlValue cached;
        const char* value;
        const char* type;
    };
    const KeepCase cases[] = {
        {u"FOO(1)", int64_t(42), "42", "formula"},
        {u"FOO(1)", {}, "\"#NAME?\"", "error"},
        {u"FOO(1)", std::u16string(u"#REF!"), "\"#REF!\"", "formula"},
        {u"1/0", std::u16string(u"#REF!"), "\"#DIV/0!\"", "error"},
        {u"FOO(1)", std::u16string(u""), "\"\"", "formula"},
        {u"SUM(1,)", 3.5, "3.5", "formula"},
        {u"\"#N/A\"", {}, "\"#N/A\"", "error"},
        {u"\"abc\"", {}, "\"abc\"", "formula"},
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(narrow(c.formula));
        TestBook b;
        b.formula("A1", c.formula, c.cached);
        FormulaEvaluator::recalculate(b.book, systemEnvironment);
        EXPECT_EQ(b.valueAt("A1"), c.value);
        EXPECT_EQ(typeOf(b, "A1"), c.type);
    }
}

TEST(FormulaRecalculation, CreatesNoCellsAndKeepsRangesWhole) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    // The formulas read missing cells singly, as a small range and as a full column. None of these
    // reads may add a cell, so the count stays at the three formulas.
    b.formula("C1", u"B1+B3").formula("C2", u"A1:A3*2").formula("C3", u"SUM(A1:A1048576)");
    FormulaEvaluator::recalculate(b.book, systemEnvironment);
    size_t cells = 0;
    b.sheet1().forEachCell([&](const SmlCell&) { ++cells; });
    EXPECT_EQ(cells, 3u);
    EXPECT_EQ(b.valueAt("C1"), "0.0");
}

TEST(FormulaRecalculation, SheetsByNameIgnoringCase) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.formula("A1", u"sheet2!A1*2");
    b.formula("A1", u"B1+1", {}, &b.sheet2());
    b.formula("B1", u"=5", {}, &b.sheet2());
    EXPECT_EQ(keys(FormulaEvaluator::recalculate(b.book, systemEnvironment)),
              (std::vector<std::string>{"Sheet2!B1", "Sheet2!A1", "Sheet1!A1"}));
    EXPECT_EQ(b.valueAt("A1"), "12.0");

    // The sheet name itself ends in the separator, so the quotes decide where the name stops. A
    // key is name, ! and cell, hence the doubled mark in Q1!!B2.
    SmlWorkbook q({std::make_shared<SmlWorksheet>(u"Q1!", 1)}, nullptr);
    q.sheets[0]->cell(at("B2")).formula = u"1+1";
    q.sheets[0]->cell(at("B3")).formula = u"'Q1!'!B2*3";
    EXPECT_EQ(keys(FormulaEvaluator::recalculate(q, systemEnvironment)),
              (std::vector<std::string>{"Q1!!B2", "Q1!!B3"}));
    EXPECT_EQ(describe(fromCellValue(q.sheets[0]->findCell(at("B3"))->value)), "6.0");
}

TEST(FormulaRecalculation, ResultsOfThisPassAreReusedEvenWhenEmpty) {
    kivo::SystemEngineEnvironment systemEnvironment;
    // Each cell reads the next, the last reads nothing: every result is empty. Read again by
    // the cell before it, an empty result must count as computed, or each read would
    // re-evaluate the rest of the chain and meet the depth cap.
    TestBook b;
    // A3000 reads A3001, which never gets a cell. Evaluated directly from A1, a chain of this
    // length exceeds the depth cap, so success here depends on computing from the far end and
    // reusing results.
    for (int i = 1; i <= 3000; ++i) b.formula("A" + std::to_string(i), u"A" + kivo::utf8ToUtf16(std::to_string(i + 1)));
    FormulaEvaluator::recalculate(b.book, systemEnvironment);
    EXPECT_EQ(b.valueAt("A1"), "0.0") << "a blank shows as 0";
    EXPECT_EQ(b.sheet1().findCell(at("A3001")), nullptr);
}

TEST(FormulaRecalculation, LongChainAndRingFinish) {
    kivo::SystemEngineEnvironment systemEnvironment;
    constexpr int kCells = 100000;
    TestBook chain;
    // Each cell adds 1 to the next, so from 1 in the last cell the value grows by 99999 steps to
    // 100000 in A1.
    for (int i = 1; i < kCells; ++i)
        chain.formula("A" + std::to_string(i), u"A" + kivo::utf8ToUtf16(std::to_string(i + 1)) + u"+1");
    chain.formula("A" + std::to_string(kCells), u"1");
    EXPECT_EQ(FormulaEvaluator::recalculate(chain.book, systemEnvironment).size(), size_t(kCells));
    EXPECT_EQ(chain.valueAt("A1"), "100000.0");

    TestBook ring;
    for (int i = 1; i < kCells; ++i)
        ring.formula("A" + std::to_string(i), u"A" + kivo::utf8ToUtf16(std::to_string(i + 1)));
    ring.formula("A" + std::to_string(kCells), u"A1");
    FormulaDepGraph graph(ring.book, systemEnvironment);
    EXPECT_EQ(graph.recalculate().size(), size_t(kCells));
    EXPECT_EQ(ring.valueAt("A1"), "\"#CIRC!\"");
    EXPECT_TRUE(graph.isCyclic(0));
}

TEST(FormulaRecalculation, WholeColumnsAreOneDependency) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    // C1 is stored before the cells of its column yet must run after both: A5 gives 2, A7 gives 6
    // and the sum is 8.
    b.formula("C1", u"SUM(A:A)").formula("A5", u"=2").formula("A7", u"A5*3");
    EXPECT_EQ(keys(FormulaEvaluator::recalculate(b.book, systemEnvironment)),
              (std::vector<std::string>{"Sheet1!A5", "Sheet1!A7", "Sheet1!C1"}));
    EXPECT_EQ(b.valueAt("C1"), "8.0");
}

TEST(FormulaRecalculation, TableReferencesAddNoDependencies) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("A1", u"Amount").formula("A2", u"B5*1").formula("B5", u"=4");
    b.sheet1().tables.push_back({u"Sales", SmlRange(at("A1"), at("A2"))});
    // Sales[Amount] covers A2, which is a formula cell, but the graph records no edge for it.
    b.formula("C1", u"Sales[Amount]*2");
    FormulaDepGraph graph(b.book, systemEnvironment);
    graph.rebuild();
    for (const auto& node : graph.nodes())
        if (node.cell->ref == at("C1")) {
            EXPECT_TRUE(node.dependencies.empty());
        }
}

// Aggregates and criteria walk their ranges cell by cell: formula cells inside are computed
// first, missing cells count as empty values, and a range named by LET stays a value.
TEST(FormulaRecalculation, RangesWalkedCellByCell) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("A1", int64_t(1)).set("A2", u"2").set("A4", true).formula("A3", u"A1*10");
    b.set("B1", int64_t(5)).set("B2", int64_t(6)).set("B3", int64_t(7)).set("B4", int64_t(8));
    const std::pair<const char*, const char16_t*> cells[] = {
        {"C1", u"SUM(A1:A5)"},
        {"C2", u"COUNT(A1:A5)"},
        {"C3", u"MAX(A1:A5)"},
        {"C4", u"COUNTIF(A1:A6,\"<5\")"},
        {"C5", u"SUMIF(A1:A4,\">1\",B1:B4)"},
        {"C6", u"SUMIFS(B1:B4,A1:A4,\">1\",B1:B4,\"<8\")"},
        {"C7", u"LET(x,A1:A3,SUM(x))"},
        {"C8", u"AVERAGE(A1:A3,B1:B2)"},
        {"C9", u"COUNTIF(A1:A6,\"\")"},
    };
    for (const auto& [a1, text] : cells) b.formula(a1, text);
    FormulaEvaluator::recalculate(b.book, systemEnvironment);
    // Numeric text and TRUE count as numbers: SUM is 1+2+10+1 = 14 and COUNT is 4. "<5" matches 1,
    // "2", TRUE and the two missing cells, hence 5. ">1" picks rows 2 and 3, so SUMIF gives 6+7 =
    // 13. C8 divides 24 by five values.
    const std::pair<const char*, const char*> expected[] = {
        {"C1", "14.0"}, {"C2", "4.0"},  {"C3", "10.0"}, {"C4", "5.0"}, {"C5", "13.0"},
        {"C6", "13.0"}, {"C7", "13.0"}, {"C8", "4.8"},  {"C9", "2.0"},
    };
    for (const auto& [a1, value] : expected) {
        SCOPED_TRACE(a1);
        EXPECT_EQ(b.valueAt(a1), value);
    }
}
