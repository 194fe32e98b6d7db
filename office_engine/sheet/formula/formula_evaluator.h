#pragma once

#include "office_engine/base/engine_environment.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/sheet/formula/formula_cell_map.h"
#include "office_engine/sheet/formula/formula_column_numbers.h"
#include "office_engine/sheet/formula/formula_lookup_index.h"
#include "office_engine/sheet/formula/formula_node.h"
#include "office_engine/sheet/formula/formula_value.h"
#include "office_engine/sheet/model/sml_workbook.h"

#include <map>
#include <tuple>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kivo::sheet {

// A failure inside evaluation that is not a format error: a range too large to read, nesting
// too deep, a count that is no number. Becomes the "#ERROR! …" text of the formula.
KIVO_DECLARE_EXCEPTION(FormulaException, EngineException)

// How many levels one evaluation may nest, operators, calls and references to other formula
// cells together.
inline constexpr int kMaxEvaluationDepth = 1000;
// The most cells a range may hand to a formula as a list.
inline constexpr int64_t kMaxRangeCells = 10'000'000;
// The most cells the lists of one top-level evaluation may store together (the empty rows past
// a range's last cell are not stored): a formula that reads the same large range over and over
// fails instead of running for minutes.
inline constexpr int64_t kMaxListedCells = 4 * kMaxRangeCells;

// The most values the lookup indexes of one recalculation may hold together; past it a lookup
// builds its index for itself and drops it.
inline constexpr size_t kMaxIndexedLookupValues = 4'000'000;
// The most cells the column snapshots of one recalculation may hold together.
inline constexpr size_t kMaxColumnSnapshotCells = 8'000'000;

// A rectangle of cells on a sheet, as a reference argument names it.
struct FormulaReference {
    SmlWorksheet* sheet;
    SmlRange range;
};

// What a recalculation shares with the evaluations it runs: the cells it has computed (their
// stored value is this pass's result, also when it is empty), the parsed formula of every
// formula cell, the lookup indexes and the column snapshots built so far. A cell is computed once
// per pass and every lookup runs after the formula cells of its range, so an index built from
// computed cells stays true for the whole pass; snapshots hold only the cells without formulas,
// which a pass never changes. The next pass starts without either.
struct FormulaRecalcState {
    // Per formula cell: its bound tree (null when it does not parse) and whether this pass has
    // computed it.
    struct Cell {
        const FormulaNode* tree = nullptr;
        bool computed = false;
    };
    // By the cell's place in `cells`.
    std::vector<Cell> formulas;
    FormulaCellMap<uint32_t> cells;
    Cell* find(const SmlCell* cell) {
        const uint32_t* at = cells.find(cell);
        return at ? &formulas[*at] : nullptr;
    }
    bool isComputed(const SmlCell* cell) {
        const Cell* c = find(cell);
        return c && c->computed;
    }
    std::map<std::pair<const SmlWorksheet*, int32_t>, std::unique_ptr<const FormulaColumnNumbers>> columns;
    size_t columnCells = 0;
    std::map<std::tuple<const SmlWorksheet*, int32_t, int32_t, int32_t, int32_t>,
             std::shared_ptr<const FormulaLookupIndex>>
        lookupIndexes;
    size_t indexedValues = 0;
};

// The state of one top-level evaluation.
class FormulaContext {
public:
    FormulaContext(SmlCellRef cell, SmlWorksheet& sheet, SmlWorkbook& workbook, EngineEnvironment& environment)
        : workbook(&workbook), sheet(&sheet), cell(cell), environment(&environment) {}

    SmlWorkbook* workbook;
    SmlWorksheet* sheet;
    SmlCellRef cell;
    // The wall clock and random source of NOW, TODAY, RAND and RANDBETWEEN.
    EngineEnvironment* environment;
    // Formula cells under evaluation through references at this moment.
    std::unordered_set<const SmlCell*> visiting;
    // Names bound by LET, upper-cased.
    std::unordered_map<std::u16string, FormulaValue> variables;
    FormulaRecalcState* recalc = nullptr;
    int depth = 0;
    // Cells stored in the lists this evaluation built, against kMaxListedCells.
    int64_t listedCells = 0;

    // The value of one cell (of the context's sheet when `onSheet` is null). Never creates the
    // cell; a formula cell without a usable stored value is evaluated on its own sheet, and one
    // already under evaluation gives "#CIRC!".
    FormulaValue valueOf(SmlCellRef ref, SmlWorksheet* onSheet = nullptr);
    // The values of a range, row by row, as a list; missing cells are empty items.
    FormulaValue rangeValue(const SmlRange& range, SmlWorksheet* onSheet = nullptr);
    // Visits the cells of a range that exist, row by row, with their place in the range counted
    // row by row; no list is built.
    template <typename F>
    void forEachCellOf(const FormulaReference& ref, F&& visit) {
        const int64_t width = int64_t(ref.range.maxCol()) - ref.range.minCol() + 1;
        ref.sheet->forEachCellIn(ref.range, [&](SmlCell& c) {
            visit(c, (int64_t(c.ref.row) - ref.range.minRow()) * width + (c.ref.col - ref.range.minCol()));
        });
    }
    // A cell's value as a reference reads it (formula cells evaluated on demand).
    FormulaValue cellValue(SmlCell& c, SmlWorksheet& onSheet) { return readCell(c, onSheet); }
    // The number reading of a cell's value, without copying a text that spells none.
    std::optional<double> cellNumber(SmlCell& c, SmlWorksheet& onSheet);
    // Visits the number reading of each cell of a range that has one, row by row, with its
    // place in the range; a one-column range is read from the recalculation's column snapshot.
    template <typename F>
    void forEachNumberOf(const FormulaReference& ref, F&& visit) {
        const SmlRange& r = ref.range;
        if (const FormulaColumnNumbers* column =
                r.minCol() == r.maxCol() ? columnNumbers(*ref.sheet, r.minCol()) : nullptr) {
            column->visit(
                r.minRow(), r.maxRow(), [&](int32_t row, double n) { visit(n, int64_t(row) - r.minRow()); },
                [&](int32_t row, SmlCell& c) {
                    if (auto n = cellNumber(c, *ref.sheet)) visit(*n, int64_t(row) - r.minRow());
                });
            return;
        }
        forEachCellOf(ref, [&](SmlCell& c, int64_t at) {
            if (auto n = cellNumber(c, *ref.sheet)) visit(*n, at);
        });
    }
    // The recalculation's snapshot of a column, made on first use; null outside a recalculation
    // or past the snapshots' budget.
    const FormulaColumnNumbers* columnNumbers(SmlWorksheet& onSheet, int32_t col);
    // The exact-match index of a range's values, shared by the lookups of one recalculation.
    std::shared_ptr<const FormulaLookupIndex> lookupIndex(const FormulaReference& ref);
    // The sheet a reference names, compared ignoring case; the context's sheet when `name` is
    // absent, null when no sheet has it.
    SmlWorksheet* sheetFor(const std::optional<std::u16string>& name) const;
    // The values of one range on every sheet of a span, sheet after sheet, as one list; "#REF!"
    // when `name` spans no sheets.
    FormulaValue spanValue(const std::optional<std::u16string>& name, const SmlRange& range);

    // The cells a reference node names: a cell, a range, a table reference or a defined name
    // (LET names and expressions name none).
    std::optional<FormulaReference> referenceOf(const FormulaNode& node);
    // A structured reference to a table of any sheet, the formula's own sheet searched first:
    // table names are the workbook's.
    std::optional<FormulaReference> tableReference(std::u16string_view text) const;

    // Evaluates a node one level deeper; raises FormulaException past kMaxEvaluationDepth.
    FormulaValue eval(const FormulaNode& node);
    // An operator's operand: a one-column range beside the formula's row (or a one-row range
    // above or below its column) gives the cell where the two cross, as every spreadsheet reads
    // "=A:A&B:B"; any other node is evaluated.
    FormulaValue operand(const FormulaNode& node);

private:
    FormulaValue readCell(SmlCell& c, SmlWorksheet& onSheet);
};

// The first sheet whose name equals `name` ignoring case (an exact match wins), or null.
SmlWorksheet* findSheetIgnoringCase(const SmlWorkbook& workbook, std::u16string_view name);
// The sheets a three-dimensional prefix ("Sheet1:Sheet3") spans in workbook order, both ends
// included and found ignoring case; none when the text names one sheet or an end is missing.
std::vector<SmlWorksheet*> sheetSpan(const SmlWorkbook& workbook, std::u16string_view name);

// Parses and evaluates a formula ("=…" or as stored) in the context. Never raises: a failure
// gives "#ERROR! " followed by its description.
FormulaValue evaluateFormula(std::u16string_view text, FormulaContext& context);
FormulaValue evaluateTree(const FormulaNode& tree, FormulaContext& context);
// The "#ERROR! …" text of a failure caught during parsing or evaluation.
std::u16string formulaFailureText(const std::exception& failure);

// What a formula cell stores for a result: an empty result (a reference to a blank cell) shows
// as 0, a list its first item, a spill its first value.
SmlValue cellResultValue(const FormulaValue& result);

// Stores a recalculated result into its formula cell, except that "#NAME?" and "#ERROR! …" do
// not replace a stored value that is neither (the file's cached result of a function the engine
// lacks stays) unless `keepFileValue` is false (the formula's inputs changed since the file was
// read, so that value is stale). The type becomes `error` for error texts, `formula` otherwise.
void storeRecalculatedResult(SmlCell& cell, const FormulaValue& result, bool keepFileValue = true);

// A reference to whole columns ("A:C", "$B:$B", "Data!A:A") or whole rows ("3:5"), with its sheet
// name when it has one; absent for any other text.
struct WholeLineReference {
    std::optional<std::u16string> sheet;
    SmlRange range;
};
std::optional<WholeLineReference> parseWholeLineReference(std::u16string_view text);

// Structured table references ("Sales[Amount]", "Sales", "Sales[#All]") on one sheet: the data
// rows of the table, or of the column whose header matches ignoring case, the whole table or its
// header row; absent when nothing matches.
std::optional<SmlRange> resolveTableRef(const SmlWorksheet& sheet, std::u16string_view text);

// The workbook's public calls below take the environment volatile formulas read (NOW, TODAY,
// RAND, RANDBETWEEN): the caller's own, a `SystemEngineEnvironment` made by the program's owner or
// a fixed one where time or chance must be repeatable.
class FormulaEvaluator {
public:
    // The value to show: the stored value, or the formula evaluated when there is none (or it
    // equals the formula's text). Writes nothing.
    static FormulaValue evaluateCell(SmlWorkbook& workbook, SmlWorksheet& sheet, const SmlCell& cell,
                                     EngineEnvironment& environment);

    // Recomputes every formula of the workbook in dependency order and stores the results;
    // gives the keys ("Sheet1!B7") of the formula cells in evaluation order.
    // Every formula sees one environment, so a test or a repeatable recalculation can fix the
    // clock and the random source.
    static std::vector<std::u16string> recalculate(SmlWorkbook& workbook, EngineEnvironment& environment);

    // Stores typed text into a cell: a formula (evaluated at once, spilling when it gives a
    // block), a number (integer when whole), a boolean, a text, or nothing.
    static void applyInput(SmlWorkbook& workbook, SmlWorksheet& sheet, SmlCell& cell, std::u16string_view text,
                           EngineEnvironment& environment);

    // Writes a block's values beside and below `origin` and remembers the area. Writes nothing
    // and gives false when a target cell has content or lies outside the sheet.
    static bool writeSpill(SmlWorksheet& sheet, SmlCellRef origin, const FormulaSpill& spill);
    // Empties the cells an earlier spill from `origin` wrote and forgets the area.
    static void clearSpill(SmlWorksheet& sheet, SmlCellRef origin);
};

} // namespace kivo::sheet
