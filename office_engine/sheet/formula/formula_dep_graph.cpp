#include "office_engine/sheet/formula/formula_dep_graph.h"

#include "office_engine/sheet/formula/formula_binder.h"
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_parser.h"

#include <algorithm>

namespace kivo::sheet {

std::u16string FormulaDepGraph::key(const SmlWorksheet& sheet, SmlCellRef ref) {
    std::string a1 = ref.a1();
    std::u16string out;
    out.reserve(sheet.name.size() + 1 + a1.size());
    out += sheet.name;
    out += u'!';
    out.append(a1.begin(), a1.end());
    return out;
}

void FormulaDepGraph::addDependency(const FormulaBinding& binding, const std::u16string& prefix,
                                    std::vector<Dependency>& out) const {
    if (binding.kind == FormulaBinding::Kind::target) return out.push_back({binding.sheet, binding.range});
    if (binding.kind == FormulaBinding::Kind::span)
        for (SmlWorksheet* s : sheetSpan(workbook_, prefix)) out.push_back({s, binding.range});
}

void FormulaDepGraph::collect(const FormulaNode& node, SmlWorksheet& sheet, std::vector<Dependency>& out) const {
    // Trees are at most kMaxFormulaDepth deep, so this walk may recurse. The tree is bound for
    // `sheet`.
    switch (node.kind()) {
    case FormulaNodeKind::literal: return;
    case FormulaNodeKind::cell: {
        const auto& n = static_cast<const CellNode&>(node);
        if (!n.sheet) return out.push_back({&sheet, SmlRange(n.ref, n.ref)});
        return addDependency(n.binding, *n.sheet, out);
    }
    case FormulaNodeKind::range: {
        const auto& n = static_cast<const RangeNode&>(node);
        if (!n.sheet) return out.push_back({&sheet, n.range});
        return addDependency(n.binding, *n.sheet, out);
    }
    case FormulaNodeKind::namedRange: {
        const auto& n = static_cast<const NamedRangeNode&>(node);
        if (!n.binding.table) addDependency(n.binding, n.name, out);
        return;
    }
    case FormulaNodeKind::unary: collect(*static_cast<const UnaryNode&>(node).operand, sheet, out); return;
    case FormulaNodeKind::binary: {
        const auto& n = static_cast<const BinaryNode&>(node);
        collect(*n.left, sheet, out);
        collect(*n.right, sheet, out);
        return;
    }
    case FormulaNodeKind::call:
        for (const auto& arg : static_cast<const CallNode&>(node).args) collect(*arg, sheet, out);
        return;
    }
}

void FormulaDepGraph::rebuild() {
    nodes_.clear();
    arena_.clear();
    cyclic_.clear();
    index_.clear();
    dependencies_.clear();
    size_t formulas = 0;
    for (const auto& sheet : workbook_.sheets)
        sheet->forEachCell([&](const SmlCell& cell) { formulas += cell.formula && !cell.formula->empty(); });
    nodes_.reserve(formulas);
    dependencies_.reserve(formulas * 2);
    // Where each node's dependencies begin in dependencies_, which grows as the walk goes.
    std::vector<size_t> firsts;
    firsts.reserve(formulas + 1);
    for (const auto& sheet : workbook_.sheets) {
        auto& columns = index_[sheet.get()];
        sheet->forEachCell([&](const SmlCell& constCell) {
            if (!constCell.formula || constCell.formula->empty()) return;
            // The walk only reads; the cell belongs to a sheet the graph may write.
            SmlCell* cell = const_cast<SmlCell*>(&constCell);
            Node node{sheet.get(), cell, nullptr, {}, {}};
            firsts.push_back(dependencies_.size());
            try {
                node.tree = parseFormula(*cell->formula, &arena_);
                FormulaBinder::bind(*node.tree, workbook_, *sheet);
                collect(*node.tree, *sheet, dependencies_);
            } catch (const std::exception& failure) {
                node.tree.reset();
                node.parseFailure = formulaFailureText(failure);
                dependencies_.resize(firsts.back());
            }
            columns[cell->ref.col].push_back({cell->ref.row, uint32_t(nodes_.size())});
            nodes_.push_back(std::move(node));
        });
        for (auto& [col, rows] : columns)
            if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
    }
    firsts.push_back(dependencies_.size());
    for (size_t i = 0; i < nodes_.size(); ++i)
        nodes_[i].dependencies =
            std::span<const Dependency>(dependencies_.data() + firsts[i], firsts[i + 1] - firsts[i]);
    cyclic_.assign(nodes_.size(), false);
}

void FormulaDepGraph::children(uint32_t id, std::vector<uint32_t>& out) const {
    std::vector<std::pair<std::pair<int32_t, int32_t>, uint32_t>>& hits = hits_;
    for (const Dependency& dep : nodes_[id].dependencies) {
        auto sheetIndex = index_.find(dep.sheet);
        if (sheetIndex == index_.end()) continue;
        const auto& columns = sheetIndex->second;
        hits.clear();
        for (auto col = columns.lower_bound(dep.range.minCol());
             col != columns.end() && col->first <= dep.range.maxCol(); ++col) {
            const auto& rows = col->second;
            auto first = std::lower_bound(rows.begin(), rows.end(), std::make_pair(dep.range.minRow(), uint32_t(0)));
            for (auto it = first; it != rows.end() && it->first <= dep.range.maxRow(); ++it)
                hits.push_back({{it->first, col->first}, it->second});
        }
        // Cells of a range are visited row by row, each row left to right.
        if (dep.range.minCol() != dep.range.maxCol()) std::sort(hits.begin(), hits.end());
        for (const auto& hit : hits) out.push_back(hit.second);
    }
}

std::vector<uint32_t> FormulaDepGraph::order() {
    enum : uint8_t { unseen, visiting, done };
    std::vector<uint8_t> state(nodes_.size(), unseen);
    std::vector<uint32_t> result;
    result.reserve(nodes_.size());
    // The children of every frame on the stack, one after the other: a frame's list is appended
    // when it is pushed and dropped when it is popped.
    std::vector<uint32_t> pending;
    struct Frame {
        uint32_t id;
        size_t begin;
        size_t end;
        size_t at;
    };
    std::vector<Frame> stack;
    auto push = [&](uint32_t id) {
        state[id] = visiting;
        const size_t begin = pending.size();
        children(id, pending);
        stack.push_back({id, begin, pending.size(), begin});
    };
    for (uint32_t root = 0; root < nodes_.size(); ++root) {
        if (state[root] != unseen) continue;
        push(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.at < top.end) {
                uint32_t child = pending[top.at++];
                if (state[child] == done) continue;
                if (state[child] == visiting) {
                    cyclic_[child] = true;
                    continue;
                }
                push(child);
                continue;
            }
            state[top.id] = done;
            result.push_back(top.id);
            pending.resize(top.begin);
            stack.pop_back();
        }
    }
    return result;
}

std::vector<std::u16string> FormulaDepGraph::recalculate() {
    rebuild();
    std::vector<uint32_t> sequence = order();
    FormulaRecalcState state;
    state.cells.reserve(nodes_.size());
    state.formulas.resize(nodes_.size());
    for (uint32_t id = 0; id < nodes_.size(); ++id) {
        state.cells[nodes_[id].cell] = id;
        state.formulas[id].tree = nodes_[id].tree.get();
    }
    std::vector<std::u16string> keys;
    keys.reserve(sequence.size());
    for (uint32_t id : sequence) {
        Node& node = nodes_[id];
        keys.push_back(key(*node.sheet, node.cell->ref));
        if (cyclic_[id]) {
            node.cell->value = std::u16string(u"#CIRC!");
            node.cell->type = SmlCellType::error;
        } else if (!node.tree) {
            storeRecalculatedResult(*node.cell, node.parseFailure);
        } else {
            FormulaContext context(node.cell->ref, *node.sheet, workbook_, &environment_);
            context.recalc = &state;
            storeRecalculatedResult(*node.cell, evaluateTree(*node.tree, context));
        }
        state.formulas[id].computed = true;
    }
    return keys;
}

std::vector<std::u16string> FormulaEvaluator::recalculate(SmlWorkbook& workbook, EngineEnvironment& environment) {
    FormulaDepGraph graph(workbook, environment);
    return graph.recalculate();
}

} // namespace kivo::sheet
