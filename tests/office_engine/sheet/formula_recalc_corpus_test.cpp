// Recalculating the corpus workbooks reproduces the values the spreadsheet program cached for
// every formula whose functions the engine has: the sweep counts agreements and prints the
// formulas that differ, grouped by the function they call.
#include "office_engine/base/engine_exception.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/io/memory_byte_source.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_function_table.h"
#include "office_engine/sheet/formula/formula_functions.h"
#include "office_engine/sheet/formula/formula_parser.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"
#include "tests/office_engine/support/corpus_manifest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace kivo;
using namespace kivo::sheet;

namespace {

// Workbooks with cached formula values, from the corpus manifest (hostile and encrypted ones
// left out).
std::vector<std::string> workbooksWithCachedFormulas() {
    constexpr size_t kFormulasCached = 19;
    std::vector<std::string> files;
    for (auto& f : kivo::testing::manifestRows("xlsx")) {
        f.resize(std::max<size_t>(f.size(), kFormulasCached + 1));
        if (f[kivo::testing::kEncrypted].empty() && f[kivo::testing::kHostile].empty() && !f[kFormulasCached].empty() &&
            f[kFormulasCached] != "0")
            files.push_back(f[kivo::testing::kFile]);
    }
    return files;
}

// The family a built-in name belongs to, by the table that adds it; a synonym counts in its
// target's family.
std::string familyOf(const std::u16string& name) {
    static const std::vector<std::pair<std::string, FormulaFunctionTable>> families = [] {
        std::vector<std::pair<std::string, FormulaFunctionTable>> f(5);
        f[0].first = "math";
        addMathFunctions(f[0].second);
        f[1].first = "text";
        addTextFunctions(f[1].second);
        f[2].first = "lookup";
        addLookupFunctions(f[2].second);
        f[3].first = "date";
        addDateFunctions(f[3].second);
        f[4].first = "criteria";
        addCriteriaFunctions(f[4].second);
        return f;
    }();
    for (const auto& [family, table] : families)
        if (table.count(name)) return family;
    if (name == u"XMATCH") return "lookup";
    if (name == u"NUMBERVALUE" || name.ends_with(u'B')) return "text";
    if (name == u"LET") return "(operators)";
    return "math";
}

// What a formula reads and calls: the functions the engine does not have, whether it reads the
// clock or a random generator (its cached value cannot be reproduced), the families it calls
// and the single cells it names.
struct Scan {
    std::set<std::u16string> unknown;
    bool volatileCall = false;
    std::set<std::string> families;
    std::vector<const CellNode*> cells;
};

void scan(const FormulaNode& node, Scan& out) {
    switch (node.kind()) {
    case FormulaNodeKind::cell: out.cells.push_back(&static_cast<const CellNode&>(node)); return;
    case FormulaNodeKind::unary: scan(*static_cast<const UnaryNode&>(node).operand, out); return;
    case FormulaNodeKind::binary:
        scan(*static_cast<const BinaryNode&>(node).left, out);
        scan(*static_cast<const BinaryNode&>(node).right, out);
        return;
    case FormulaNodeKind::call: {
        const auto& call = static_cast<const CallNode&>(node);
        std::u16string name = FormulaFunctions::stripFutureFunctionPrefix(call.name);
        if (!FormulaFunctions::isKnown(name))
            out.unknown.insert(name);
        else
            out.families.insert(familyOf(name));
        if (name == u"RAND" || name == u"RANDBETWEEN" || name == u"TODAY" || name == u"NOW") out.volatileCall = true;
        for (const auto& a : call.args) scan(*a, out);
        return;
    }
    default: return;
    }
}

bool sameResult(const SmlValue& cached, const SmlValue& got) {
    if (isNumber(cached) && isNumber(got)) {
        double a = *valueNumber(cached), b = *valueNumber(got);
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        return a == b || std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
    }
    // An empty result and an empty cached text are the same cell content.
    if (!hasValue(got) && std::holds_alternative<std::u16string>(cached))
        return std::get<std::u16string>(cached).empty();
    return cached == got;
}

// Differences the engine's own rules make on purpose, counted apart: a circular reference gives
// "#CIRC!" where the program keeps a number, a function outside its domain gives NaN where the
// program gives "#NUM!", and truth values join texts as "true" and "false".
const char* differenceByDesign(const SmlValue& cached, const SmlValue& got) {
    auto* gotText = std::get_if<std::u16string>(&got);
    auto* cachedText = std::get_if<std::u16string>(&cached);
    if (gotText && *gotText == u"#CIRC!") return "circular reference";
    if (cachedText && *cachedText == u"#NUM!" && isNumber(got) && std::isnan(*valueNumber(got))) return "NaN for #NUM!";
    if (gotText && cachedText && *gotText != *cachedText && toUpper16(*gotText) == toUpper16(*cachedText) &&
        (toUpper16(*gotText).find(u"TRUE") != std::u16string::npos ||
         toUpper16(*gotText).find(u"FALSE") != std::u16string::npos))
        return "truth values in lower case";
    return nullptr;
}

std::string shown(const SmlValue& v) {
    std::string s = utf16ToUtf8(valueText(v));
    if (std::holds_alternative<std::u16string>(v)) return "\"" + s + "\"";
    return hasValue(v) ? s : "empty";
}

// Whether a formula asks for an approximate lookup (a missing or true range-lookup argument of
// VLOOKUP and HLOOKUP, a match type other than 0): the engine builds exact lookups only.
bool asksApproximateLookup(const FormulaNode& node, int depth = 0) {
    if (depth > 200) return false;
    switch (node.kind()) {
    case FormulaNodeKind::unary: return asksApproximateLookup(*static_cast<const UnaryNode&>(node).operand, depth + 1);
    case FormulaNodeKind::binary: {
        const auto& b = static_cast<const BinaryNode&>(node);
        return asksApproximateLookup(*b.left, depth + 1) || asksApproximateLookup(*b.right, depth + 1);
    }
    case FormulaNodeKind::call: {
        const auto& call = static_cast<const CallNode&>(node);
        auto literalIsZero = [](const FormulaNode& n) {
            if (n.kind() != FormulaNodeKind::literal) return false;
            const auto& v = static_cast<const LiteralNode&>(n).value;
            if (auto* d = std::get_if<double>(&v)) return *d == 0;
            if (auto* b = std::get_if<bool>(&v)) return !*b;
            return false;
        };
        if ((call.name == u"VLOOKUP" || call.name == u"HLOOKUP") &&
            (call.args.size() < 4 || !literalIsZero(*call.args[3])))
            return true;
        if (call.name == u"MATCH" && (call.args.size() < 3 || !literalIsZero(*call.args[2]))) return true;
        if (call.name == u"LOOKUP") return true;
        for (const auto& a : call.args)
            if (asksApproximateLookup(*a, depth + 1)) return true;
        return false;
    }
    default: return false;
    }
}

// One sweep over the corpus: `forgetCached` empties every formula cell before recalculating, so
// each result comes from the inputs alone, as after an edit that touches everything.
void sweepCorpus(bool forgetCached, double expectedShare) {
    kivo::SystemEngineEnvironment systemEnvironment;
    const auto files = workbooksWithCachedFormulas();
    if (files.empty()) GTEST_SKIP() << "no corpus";
    size_t compared = 0, agreed = 0, unbuilt = 0, volatileCells = 0;
    std::map<std::string, size_t> differencesByFunction, differencesByFile, byDesign;
    // Formulas compared and agreeing per family of the functions they call (a formula that calls
    // several families counts in each).
    std::map<std::string, std::pair<size_t, size_t>> byFamily;
    std::map<std::string, size_t> designByFamily;
    std::vector<std::string> samples;
    for (const std::string& relative : files) {
        SCOPED_TRACE(relative);
        SmlWorkbook book;
        try {
            auto bytes = std::make_shared<ByteBuffer>(kivo::testing::readFile(kivo::testing::corpusDir() / relative));
            auto package = OpcPackage::openBytes(bytes);
            book = SheetDeserializer::read(*package);
        } catch (const EngineException&) {
            continue;
        }
        struct Expected {
            SmlCell* cell;
            SmlValue cached;
            std::string function;
            std::set<std::string> families;
            bool readsVolatileCell = false;
            bool readsUnbuiltCell = false;
        };
        std::vector<Expected> expected;
        std::set<const SmlCell*> approximate;
        std::set<const SmlCell*> volatileCellsHere;
        // Formula cells calling functions the engine does not have: from scratch they give
        // "#NAME?", and what reads them differs by that choice.
        std::set<const SmlCell*> unbuiltCellsHere;
        // The cells each compared formula names, to tell afterwards which read a volatile cell.
        std::vector<std::vector<std::pair<SmlWorksheet*, SmlCellRef>>> named;
        for (const auto& sheet : book.sheets) {
            sheet->forEachCell([&](const SmlCell& c) {
                if (!c.formula || c.formula->empty() || !hasValue(c.value)) return;
                Scan found;
                std::string function = "(operators)";
                FormulaNodePtr tree;
                try {
                    tree = parseFormula(*c.formula);
                    scan(*tree, found);
                    if (asksApproximateLookup(*tree)) approximate.insert(&c);
                    if (tree->kind() == FormulaNodeKind::call)
                        function = utf16ToUtf8(static_cast<const CallNode&>(*tree).name);
                } catch (const EngineException&) {
                    function = "(does not parse)";
                }
                if (!found.unknown.empty()) {
                    unbuiltCellsHere.insert(&c);
                    return void(++unbuilt);
                }
                if (found.volatileCall) {
                    volatileCellsHere.insert(&c);
                    return void(++volatileCells);
                }
                if (found.families.empty()) found.families.insert("(operators)");
                named.emplace_back();
                for (const CellNode* n : found.cells)
                    if (SmlWorksheet* s = n->sheet ? findSheetIgnoringCase(book, *n->sheet) : sheet.get())
                        named.back().push_back({s, n->ref});
                expected.push_back({sheet->findCell(c.ref), c.value, function, std::move(found.families)});
            });
        }
        for (size_t k = 0; k < expected.size(); ++k)
            for (const auto& [s, ref] : named[k])
                if (const SmlCell* read = s->findCell(ref); read && volatileCellsHere.count(read))
                    expected[k].readsVolatileCell = true;
                else if (read && unbuiltCellsHere.count(read))
                    expected[k].readsUnbuiltCell = true;
        if (forgetCached)
            for (const auto& sheet : book.sheets)
                sheet->forEachCell([](const SmlCell& c) {
                    if (c.formula && !c.formula->empty()) const_cast<SmlCell&>(c).value = std::monostate();
                });
        FormulaEvaluator::recalculate(book, systemEnvironment);
        for (const Expected& e : expected) {
            ++compared;
            const bool same = sameResult(e.cached, e.cell->value);
            for (const std::string& family : e.families) {
                ++byFamily[family].first;
                if (same) ++byFamily[family].second;
            }
            if (same) {
                ++agreed;
                continue;
            }
            const char* designReason = e.readsVolatileCell         ? "reads the clock through a cell"
                                       : e.readsUnbuiltCell        ? "reads a cell calling an unbuilt function"
                                       : approximate.count(e.cell) ? "approximate lookup (exact lookups only)"
                                                                   : differenceByDesign(e.cached, e.cell->value);
            if (designReason) {
                ++byDesign[designReason];
                for (const std::string& family : e.families) ++designByFamily[family];
            }
            const size_t byFile = ++differencesByFile[relative], byFunction = ++differencesByFunction[e.function];
            // VUDOZOR_RECALC_FOCUS names a function or part of a workbook's path to list more of,
            // or "all" to list every difference.
            const char* focus = std::getenv("VUDOZOR_RECALC_FOCUS");
            const bool listed = focus ? std::string_view(focus) == "all" || (e.function == focus && byFunction <= 40) ||
                                            (relative.find(focus) != std::string::npos && byFile <= 40)
                                      : byFunction <= 3;
            if (listed)
                samples.push_back(relative + " " + e.cell->ref.a1() + " =" + utf16ToUtf8(*e.cell->formula) +
                                  " cached " + shown(e.cached) + " got " + shown(e.cell->value));
        }
    }
    std::printf("%s\n", forgetCached ? "recalculated from the inputs alone:" : "recalculated as loaded:");
    for (const auto& s : samples) std::printf("  %s\n", s.c_str());
    std::printf("differences by workbook:");
    for (const auto& [f, n] : differencesByFile) std::printf(" %s %zu;", f.c_str(), n);
    std::printf("\ndifferences by outer function:");
    for (const auto& [f, n] : differencesByFunction) std::printf(" %s %zu;", f.c_str(), n);
    std::printf("\nagreement by family:");
    for (const auto& [family, counts] : byFamily)
        std::printf(" %s %zu/%zu (%.2f%%; with differences by design %.2f%%);", family.c_str(), counts.second,
                    counts.first, 100.0 * double(counts.second) / double(counts.first),
                    100.0 * double(counts.second + designByFamily[family]) / double(counts.first));
    std::printf("\ndifferences by design:");
    size_t designed = 0;
    for (const auto& [reason, n] : byDesign) std::printf(" %s %zu;", reason.c_str(), n), designed += n;
    std::printf(
        "\n%zu formula cells compared, %zu agree (%.2f%%); %zu call unbuilt functions, %zu read the clock or "
        "chance\n",
        compared, agreed, compared ? 100.0 * double(agreed) / double(compared) : 0.0, unbuilt, volatileCells);
    std::printf("%.2f%% agree or differ by design\n",
                compared ? 100.0 * double(agreed + designed) / double(compared) : 0.0);
    ASSERT_GT(compared, 0u);
    // What this engine reaches today; the rest is listed above (see the report for causes).
    EXPECT_GE(double(agreed), expectedShare * double(compared));
}

} // namespace

// As loaded: the cached values of the file stand until recalculation replaces them.
TEST(FormulaRecalcCorpus, CachedValuesAreReproduced) {
    sweepCorpus(false, 0.98);
}

// From scratch: every formula cell is evaluated from the inputs alone.
TEST(FormulaRecalcCorpus, RecalculationFromInputsAloneReproducesCachedValues) {
    sweepCorpus(true, 0.79);
}
