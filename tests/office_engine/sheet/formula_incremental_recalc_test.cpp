// A dependency graph kept across edits: an edit recalculates the formulas that read the changed
// cells, directly or through others, and nothing else; after any series of edits the workbook
// holds what a full recalculation gives, except that a formula the engine cannot evaluate shows
// its error once its inputs changed instead of the file's stale value.
#include "office_engine/base/engine_exception.h"
#include "office_engine/io/memory_byte_source.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/formula/formula_dep_graph.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"
#include "tests/office_engine/sheet/formula_test_book.h"
#include "tests/office_engine/support/corpus_manifest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

using namespace kivo;
using namespace kivo::sheet;
using namespace kivo::sheet::testing;

namespace {

using Change = FormulaDepGraph::CellChange;

// What the keep rule weighs: "#NAME?" and "#ERROR! …".
bool unsupported(const FormulaValue& v) {
    const auto* text = std::get_if<std::u16string>(&v);
    return text && (*text == u"#NAME?" || text->starts_with(u"#ERROR!"));
}

std::vector<std::string> affectedKeys(FormulaDepGraph& graph, std::initializer_list<Change> changes) {
    std::vector<Change> list(changes);
    std::vector<std::string> out;
    for (uint32_t id : graph.affectedBy(list))
        out.push_back(utf16ToUtf8(FormulaDepGraph::key(*graph.nodes()[id].sheet, graph.nodes()[id].cell->ref)));
    return out;
}

} // namespace

// An edit that reaches a cycle through its second cell walks it as a full pass does: the cycle
// closes at the same cell, so the same cell shows "#CIRC!".
TEST(FormulaIncrementalRecalc, ACycleReachedFromAnyCellClosesWhereAFullPassClosesIt) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.formula("A1", u"B1", int64_t(7)).formula("B1", u"A1+C1").set("C1", int64_t(1));
    FormulaDepGraph graph(b.book, systemEnvironment);
    auto closing = [&] {
        std::vector<std::string> cells;
        for (uint32_t id = 0; id < graph.nodes().size(); ++id)
            if (graph.isCyclic(id)) cells.push_back(utf16ToUtf8(FormulaDepGraph::key(*graph.nodes()[id].sheet,
                                                                                    graph.nodes()[id].cell->ref)));
        return cells;
    };
    graph.recalculate();
    ASSERT_EQ(closing(), std::vector<std::string>{"Sheet1!A1"});
    FormulaEvaluator::applyInput(b.book, b.sheet1(), b.sheet1().cell(at("C1")), u"5", systemEnvironment);
    const Change edit{&b.sheet1(), at("C1")}; // read by B1 first, A1 only through it
    graph.recalculateChanged(std::span(&edit, 1));
    EXPECT_EQ(closing(), std::vector<std::string>{"Sheet1!A1"});
    EXPECT_EQ(b.valueAt("A1"), "\"#CIRC!\"");
}

TEST(FormulaIncrementalRecalc, AStaleFileValueGivesWayToTheErrorAndComesBackExactly) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("A1", int64_t(5)).formula("B1", u"FOO(A1)", int64_t(42)).formula("C1", u"A1*2");
    FormulaDepGraph graph(b.book, systemEnvironment);
    graph.recalculate();
    EXPECT_EQ(b.valueAt("B1"), "42") << "untouched, the file's value stays";
    EXPECT_EQ(b.valueAt("C1"), "10.0");

    FormulaEvaluator::applyInput(b.book, b.sheet1(), b.sheet1().cell(at("A1")), u"7", systemEnvironment);
    const Change edit{&b.sheet1(), at("A1")};
    std::vector<FormulaDepGraph::PriorValue> prior = graph.recalculateChanged(std::span(&edit, 1));
    EXPECT_EQ(b.valueAt("B1"), "\"#NAME?\"");
    EXPECT_EQ(b.valueAt("C1"), "14.0");

    // What an undo puts back: every written cell exactly as it was.
    ASSERT_EQ(prior.size(), 2u);
    for (const auto& p : prior) {
        SmlCell& c = p.sheet->cell(p.ref);
        c.value = p.value;
        c.type = p.type;
    }
    EXPECT_EQ(b.valueAt("B1"), "42");
    EXPECT_EQ(b.valueAt("C1"), "10.0");
}

TEST(FormulaIncrementalRecalc, OnlyReadersOfTheChangedCellsInDependencyOrder) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("A1", int64_t(1)).set("A2", int64_t(2));
    b.formula("B1", u"A1+1").formula("B2", u"A2+1").formula("C1", u"B1*2").formula("D1", u"SUM(C1:C9)");
    b.formula("E1", u"Sheet1!B2*3", {}, &b.sheet2()).formula("F1", u"NOW()*0");
    FormulaDepGraph graph(b.book, systemEnvironment);
    graph.recalculate();

    struct Case {
        const char* name;
        std::initializer_list<Change> changes;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a chain through a range", {{&b.sheet1(), at("A1")}},
         {"Sheet1!B1", "Sheet1!C1", "Sheet1!D1", "Sheet1!F1"}},
        // Cells that do not read each other come in the order a full pass takes them.
        {"another sheet", {{&b.sheet1(), at("A2")}}, {"Sheet1!F1", "Sheet1!B2", "Sheet2!E1"}},
        {"a cell nobody reads: only the volatile", {{&b.sheet1(), at("Z9")}}, {"Sheet1!F1"}},
        {"inside a range", {{&b.sheet1(), at("C5")}}, {"Sheet1!D1", "Sheet1!F1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(affectedKeys(graph, c.changes), c.expected);
    }
}

TEST(FormulaIncrementalRecalc, FormulasTypedChangedAndRemovedRewireTheGraph) {
    kivo::SystemEngineEnvironment systemEnvironment;
    TestBook b;
    b.set("A1", int64_t(1)).set("A2", int64_t(10)).formula("B1", u"A1*2").formula("C1", u"B1+1");
    FormulaDepGraph graph(b.book, systemEnvironment);
    graph.recalculate();
    auto type = [&](const char* a1, std::u16string text) {
        FormulaEvaluator::applyInput(b.book, b.sheet1(), b.sheet1().cell(at(a1)), text, systemEnvironment);
        const Change edit{&b.sheet1(), at(a1)};
        graph.recalculateChanged(std::span(&edit, 1));
    };

    type("B1", u"=A2*2"); // now reads A2, no longer A1
    EXPECT_EQ(b.valueAt("C1"), "21.0");
    type("A1", u"100");
    EXPECT_EQ(b.valueAt("C1"), "21.0") << "A1 is read by nobody now";
    type("A2", u"20");
    EXPECT_EQ(b.valueAt("C1"), "41.0");

    type("B1", u"3"); // the formula goes
    EXPECT_EQ(b.valueAt("C1"), "4.0");
    type("A2", u"30");
    EXPECT_EQ(b.valueAt("B1"), "3");

    type("D1", u"=C1*10"); // a new formula cell is read in turn
    EXPECT_EQ(b.valueAt("D1"), "40.0");
    type("B1", u"5");
    EXPECT_EQ(b.valueAt("D1"), "60.0");

    type("E1", u"=E2+1"); // a cycle closed by an edit
    type("E2", u"=E1+1");
    // Closed where a full pass closes it: at E1, the first of the two.
    EXPECT_EQ(b.valueAt("E1"), "\"#CIRC!\"");
    type("E2", u"1");
    EXPECT_EQ(b.valueAt("E1"), "2.0");
}

// Random edits of constants (and of a few formulas into constants) on the corpus workbooks:
// after each, the incrementally kept workbook equals a copy recalculated from scratch, the keep
// rule's difference aside.
TEST(FormulaIncrementalRecalc, CorpusEditsEqualAFullRecalculation) {
    size_t workbooks = 0, edits = 0, compared = 0;
    for (auto& row : kivo::testing::manifestRows("xlsx")) {
        if (!row[kivo::testing::kEncrypted].empty() || !row[kivo::testing::kHostile].empty()) continue;
        const std::string relative = row[kivo::testing::kFile];
        SCOPED_TRACE(relative);
        SmlWorkbook kept, fresh;
        try {
            auto bytes = std::make_shared<ByteBuffer>(kivo::testing::readFile(kivo::testing::corpusDir() / relative));
            kept = SheetDeserializer::read(*OpcPackage::openBytes(bytes));
            fresh = SheetDeserializer::read(*OpcPackage::openBytes(bytes));
        } catch (const EngineException&) {
            continue;
        }
        // Chance draws differ between the two runs; the clock is fixed for both.
        bool drawsChance = false;
        std::vector<std::pair<size_t, SmlCellRef>> targets;
        for (size_t s = 0; s < kept.sheets.size(); ++s)
            kept.sheets[s]->forEachCell([&](const SmlCell& c) {
                if (c.formula && c.formula->find(u"RAND") != std::u16string::npos) drawsChance = true;
                if (!c.formula || targets.size() % 7 == 0) targets.push_back({s, c.ref});
            });
        if (drawsChance || targets.empty() || kept.sheets.size() != fresh.sheets.size()) continue;
        ++workbooks;
        FixedEngineEnvironment keptClock(1'700'000'000'000), freshClock(1'700'000'000'000);
        FormulaDepGraph graph(kept, keptClock);
        graph.recalculate();
        FormulaEvaluator::recalculate(fresh, freshClock);
        std::mt19937 random(uint32_t(std::hash<std::string>()(relative)));
        for (int step = 0; step < 6; ++step) {
            const auto [s, ref] = targets[random() % targets.size()];
            const std::u16string text = utf8ToUtf16(std::to_string(int(random() % 1000) - 300));
            FormulaEvaluator::applyInput(kept, *kept.sheets[s], kept.sheets[s]->cell(ref), text, keptClock);
            FormulaEvaluator::applyInput(fresh, *fresh.sheets[s], fresh.sheets[s]->cell(ref), text, freshClock);
            const Change edit{kept.sheets[s].get(), ref};
            graph.recalculateChanged(std::span(&edit, 1));
            FormulaEvaluator::recalculate(fresh, freshClock);
            ++edits;
            // Cells whose file value the keep rule let go of on this side only, cells of a cycle
            // and whatever reads them differ by design: a cycle's cells read each other's stored
            // values, so what they show depends on how many passes ran before (the copy is
            // recalculated in full after every edit, the kept workbook only where it changed).
            auto circular = [](const SmlValue& v) {
                const auto* text = std::get_if<std::u16string>(&v);
                return text && *text == u"#CIRC!";
            };
            std::vector<Change> diverged;
            for (size_t t = 0; t < kept.sheets.size(); ++t)
                kept.sheets[t]->forEachCell([&](const SmlCell& c) {
                    const SmlCell* other = fresh.sheets[t]->findCell(c.ref);
                    if (!c.formula || !other) return;
                    if ((unsupported(fromCellValue(c.value)) && !unsupported(fromCellValue(other->value))) ||
                        circular(c.value) || circular(other->value))
                        diverged.push_back({kept.sheets[t].get(), c.ref});
                });
            std::set<const SmlCell*> byDesign;
            for (const Change& d : diverged) byDesign.insert(d.sheet->findCell(d.ref));
            if (!diverged.empty())
                for (uint32_t id : graph.affectedBy(diverged)) byDesign.insert(graph.nodes()[id].cell);
            for (size_t t = 0; t < kept.sheets.size(); ++t)
                kept.sheets[t]->forEachCell([&](const SmlCell& c) {
                    if (!c.formula || c.formula->empty() || byDesign.count(&c)) return;
                    const SmlCell* other = fresh.sheets[t]->findCell(c.ref);
                    ASSERT_NE(other, nullptr);
                    ++compared;
                    const FormulaValue a = fromCellValue(c.value), b = fromCellValue(other->value);
                    const auto na = std::get_if<double>(&a), nb = std::get_if<double>(&b);
                    if (na && nb && std::fabs(*na - *nb) <= 1e-9 * std::max(1.0, std::fabs(*nb))) return;
                    EXPECT_EQ(describe(a), describe(b))
                        << utf16ToUtf8(FormulaDepGraph::key(*kept.sheets[t], c.ref)) << " " << utf16ToUtf8(*c.formula)
                        << " after editing " << utf16ToUtf8(FormulaDepGraph::key(*kept.sheets[s], ref)) << " = "
                        << utf16ToUtf8(text);
                });
        }
    }
    std::printf("incremental recalculation: %zu workbooks, %zu edits, %zu formula values compared\n", workbooks,
                edits, compared);
    EXPECT_GT(workbooks, 0u);
}
