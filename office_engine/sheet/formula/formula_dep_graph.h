#pragma once

#include "office_engine/base/engine_environment.h"
#include "office_engine/sheet/formula/formula_arena.h"
#include "office_engine/sheet/formula/formula_cell_map.h"
#include "office_engine/sheet/formula/formula_node.h"
#include "office_engine/sheet/model/sml_workbook.h"

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kivo::sheet {

// The formula cells of a workbook with what each reads, ordered so that every cell comes after
// the cells it depends on. A range stays one dependency, matched against an index of the formula
// cells, so a reference to a whole column costs what the formulas inside it cost.
//
// A graph may be kept across edits: after the first full recalculation, `recalculateChanged`
// brings the nodes of the changed cells up to date and evaluates only the formulas that read
// those cells, directly or through other formulas (and the volatile ones, whose inputs no
// reference shows). It holds the addresses of the workbook's cells, so any change that removes
// or replaces cell records (rows or columns inserted or deleted, a sheet restored from a
// snapshot) needs a full `recalculate` before the next incremental one.
class FormulaDepGraph {
public:
    FormulaDepGraph(SmlWorkbook& workbook, EngineEnvironment& environment)
        : workbook_(workbook), environment_(environment) {}

    struct Dependency {
        SmlWorksheet* sheet;
        SmlRange range;
    };
    struct Node {
        SmlWorksheet* sheet;
        SmlCell* cell;
        FormulaNodePtr tree;                  // null when the formula does not parse
        std::u16string parseFailure;          // its "#ERROR! …" text then
        std::vector<Dependency> dependencies; // what the order follows
        // Table references: the order leaves them to evaluation, but an edit inside the table
        // still makes the formula stale.
        std::vector<Dependency> tableReads;
        std::u16string formula; // the text the node was built from
        // Reads something no reference names (NOW, RAND, OFFSET, INDIRECT …): evaluated on every
        // incremental pass.
        bool isVolatile = false;
        // False once the cell no longer holds a formula.
        bool live = true;
    };
    // A cell whose content (value or formula) an edit changed.
    struct CellChange {
        SmlWorksheet* sheet;
        SmlCellRef ref;
    };
    // What a formula cell held before an incremental pass wrote it, so that an undo can put back
    // exactly what was shown.
    struct PriorValue {
        SmlWorksheet* sheet;
        SmlCellRef ref;
        SmlValue value;
        SmlCellType type;
    };

    // Collects every formula cell (sheets in order, cells in creation order) with its
    // dependencies.
    void rebuild();
    // Depth-first order without recursion; marks the cells at which a walk closes a cycle.
    std::vector<uint32_t> order();
    // Rebuilds, orders, evaluates and stores every formula; gives the cells' keys in order.
    std::vector<std::u16string> recalculate();
    // Whether a full recalculation built the graph (incremental passes need one first).
    bool built() const { return built_; }

    // Brings the nodes of the changed cells up to date (a formula typed, changed or removed) and
    // evaluates, in dependency order, every formula that reads one of them directly or through
    // others, the changed formulas themselves and the volatile ones. Results are stored as they
    // come: the file's cached value of a formula the engine cannot evaluate is kept only while
    // none of its precedents changed, so a stale value never survives an edit of its inputs.
    // Gives what each written cell held before. Without a built graph it recalculates fully and
    // gives nothing.
    std::vector<PriorValue> recalculateChanged(std::span<const CellChange> changed);
    // Brings the nodes of the changed cells up to date without evaluating anything: for an undo
    // that puts back every value it changed itself.
    void refreshCells(std::span<const CellChange> changed);
    // The live formula nodes that an incremental pass over these changes would evaluate, in
    // evaluation order.
    std::vector<uint32_t> affectedBy(std::span<const CellChange> changed);

    const std::vector<Node>& nodes() const { return nodes_; }
    bool isCyclic(uint32_t node) const { return node < cyclic_.size() && cyclic_[node]; }
    static std::u16string key(const SmlWorksheet& sheet, SmlCellRef ref);

private:
    // Who reads a sheet's cells: single cells by place, narrow ranges under each of their
    // columns, wide ranges in one list.
    struct SheetReaders {
        std::unordered_map<uint64_t, std::vector<uint32_t>> cells;
        std::unordered_map<int32_t, std::vector<std::pair<SmlRange, uint32_t>>> columns;
        std::vector<std::pair<SmlRange, uint32_t>> wide;
    };

    void collect(const FormulaNode& node, SmlWorksheet& sheet, Node& out) const;
    // The range a bound reference names on its sheet, or on every sheet of a three-dimensional
    // span.
    void addDependency(const FormulaBinding& binding, const std::u16string& prefix, std::vector<Dependency>& out) const;
    // Parses, binds and collects one formula cell into `node`.
    void build(Node& node, FormulaArena* arena);
    // Appends the formula cells a node reads, in the order it reads them.
    void children(uint32_t node, std::vector<uint32_t>& out) const;
    // Depth-first order of the given roots, following only nodes for which `inside` holds.
    template <typename Inside>
    std::vector<uint32_t> orderFrom(std::span<const uint32_t> roots, Inside inside);
    void evaluate(std::span<const uint32_t> sequence, bool keepFileValues, std::vector<PriorValue>* prior);

    void indexNode(uint32_t id);
    void unindexNode(uint32_t id);
    void addReaders(uint32_t id);
    void removeReaders(uint32_t id);
    void buildReaders();
    // Appends the live nodes that read the cell.
    void readersOf(const SmlWorksheet* sheet, SmlCellRef ref, std::vector<uint32_t>& out) const;
    // Updates the node of one changed cell; gives its id when it holds a formula now.
    std::optional<uint32_t> refreshCell(SmlWorksheet* sheet, SmlCellRef ref);

    SmlWorkbook& workbook_;
    EngineEnvironment& environment_;
    // Declared before the nodes, so their trees go before the memory they live in.
    FormulaArena arena_;
    std::vector<Node> nodes_;
    std::vector<bool> cyclic_;
    // Per sheet and column, the formula cells as (row, node) sorted by row.
    std::unordered_map<const SmlWorksheet*, std::map<int32_t, std::vector<std::pair<int32_t, uint32_t>>>> index_;
    FormulaCellMap<uint32_t> byCell_;
    std::unordered_map<const SmlWorksheet*, SheetReaders> readers_;
    bool readersBuilt_ = false;
    bool built_ = false;
    // Scratch space of children(), kept between calls.
    mutable std::vector<std::pair<std::pair<int32_t, int32_t>, uint32_t>> hits_;
};

} // namespace kivo::sheet
