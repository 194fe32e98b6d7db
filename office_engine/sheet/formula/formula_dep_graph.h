#pragma once

#include "office_engine/base/engine_environment.h"
#include "office_engine/sheet/formula/formula_arena.h"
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
class FormulaDepGraph {
public:
    FormulaDepGraph(SmlWorkbook& workbook, EngineEnvironment& environment)
        : workbook_(workbook), environment_(environment) {}
    // The system's clock and random source (shared and stateless; see `FormulaEvaluator`).
    explicit FormulaDepGraph(SmlWorkbook& workbook) : FormulaDepGraph(workbook, SystemEngineEnvironment::instance()) {}

    struct Dependency {
        SmlWorksheet* sheet;
        SmlRange range;
    };
    struct Node {
        SmlWorksheet* sheet;
        SmlCell* cell;
        FormulaNodePtr tree;                      // null when the formula does not parse
        std::u16string parseFailure;              // its "#ERROR! …" text then
        std::span<const Dependency> dependencies; // in the graph's list of all dependencies
    };

    // Collects every formula cell (sheets in order, cells in creation order) with its
    // dependencies.
    void rebuild();
    // Depth-first order without recursion; marks the cells at which a walk closes a cycle.
    std::vector<uint32_t> order();
    // Rebuilds, orders, evaluates and stores every formula; gives the cells' keys in order.
    std::vector<std::u16string> recalculate();

    const std::vector<Node>& nodes() const { return nodes_; }
    bool isCyclic(uint32_t node) const { return node < cyclic_.size() && cyclic_[node]; }
    static std::u16string key(const SmlWorksheet& sheet, SmlCellRef ref);

private:
    void collect(const FormulaNode& node, SmlWorksheet& sheet, std::vector<Dependency>& out) const;
    // The range a bound reference names on its sheet, or on every sheet of a three-dimensional
    // span.
    void addDependency(const FormulaBinding& binding, const std::u16string& prefix, std::vector<Dependency>& out) const;
    // Appends the formula cells a node reads, in the order it reads them.
    void children(uint32_t node, std::vector<uint32_t>& out) const;

    SmlWorkbook& workbook_;
    EngineEnvironment& environment_;
    // Declared before the nodes, so their trees go before the memory they live in.
    FormulaArena arena_;
    std::vector<Node> nodes_;
    std::vector<Dependency> dependencies_;
    std::vector<bool> cyclic_;
    // Per sheet and column, the formula cells as (row, node) sorted by row.
    std::unordered_map<const SmlWorksheet*, std::map<int32_t, std::vector<std::pair<int32_t, uint32_t>>>> index_;
    // Scratch space of children(), kept between calls.
    mutable std::vector<std::pair<std::pair<int32_t, int32_t>, uint32_t>> hits_;
};

} // namespace kivo::sheet
