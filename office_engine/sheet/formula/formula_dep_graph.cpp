/*
 * Builds a graph of the workbook's formula cells, orders it so that precedents come first, and
 * evaluates it in full or only for what an edit touches. Nodes are addressed by their position in
 * nodes_, and cyclic_, index_, byCell_ and readers_ refer to them by that id, so ids must not
 * shift between rebuilds. A full pass runs rebuild, order and evaluate. An incremental pass
 * refreshes the changed nodes, spreads from them through readers_, reorders the affected part and
 * evaluates that. Two indexes serve opposite directions: index_ finds the formulas inside a range,
 * readers_ finds the formulas that read a cell.
 */
#include "office_engine/sheet/formula/formula_dep_graph.h"

#include "office_engine/sheet/formula/formula_binder.h"
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_parser.h"

#include <algorithm>
#include <deque>
#include <tuple>
#include <unordered_map>

namespace kivo::sheet {

namespace {

// Ranges at most this many columns wide are filed under each of their columns; wider ones are
// checked on every lookup.
constexpr int32_t kNarrowRangeColumns = 16;

// Packs row and column into one number, for example row 5 and column 3 into 5 * 65536 + 3 =
// 327683. Keys stay distinct only while the column fits in 16 bits.
uint64_t placeKey(SmlCellRef ref) {
    return (uint64_t(uint32_t(ref.row)) << 16) | uint32_t(ref.col);
}

// Functions whose result depends on more than the cells their references name: the clock, chance,
// or references built from text and offsets at evaluation time.
bool isVolatileFunction(std::u16string_view name) {
    // Matched exactly, in upper case. A function that belongs here but is left out would keep its
    // old result in an incremental pass unless a cell it reads changed.
    static constexpr std::u16string_view names[] = {u"NOW",    u"TODAY",    u"RAND", u"RANDBETWEEN", u"RANDARRAY",
                                                    u"OFFSET", u"INDIRECT", u"CELL", u"INFO"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

} // namespace

// Joins the sheet name and the A1 address, as in Sheet1!B3. The name is copied as it stands,
// without quotes.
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
    // A binding that is neither a target nor a span adds nothing, so such a reference has no
    // influence on the order.
    if (binding.kind == FormulaBinding::Kind::target) return out.push_back({binding.sheet, binding.range});
    if (binding.kind == FormulaBinding::Kind::span)
        for (SmlWorksheet* s : sheetSpan(workbook_, prefix)) out.push_back({s, binding.range});
}

void FormulaDepGraph::collect(const FormulaNode& node, SmlWorksheet& sheet, Node& out) const {
    // Trees are at most kMaxFormulaDepth deep, so this walk may recurse. The tree is bound for
    // `sheet`.
    switch (node.kind()) {
    case FormulaNodeKind::literal: return;
    case FormulaNodeKind::cell: {
        const auto& n = static_cast<const CellNode&>(node);
        // A reference without a sheet prefix reads the formula's own sheet, so its binding is not
        // consulted.
        if (!n.sheet) return out.dependencies.push_back({&sheet, SmlRange(n.ref, n.ref)});
        return addDependency(n.binding, *n.sheet, out.dependencies);
    }
    case FormulaNodeKind::range: {
        const auto& n = static_cast<const RangeNode&>(node);
        if (!n.sheet) return out.dependencies.push_back({&sheet, n.range});
        return addDependency(n.binding, *n.sheet, out.dependencies);
    }
    case FormulaNodeKind::namedRange: {
        const auto& n = static_cast<const NamedRangeNode&>(node);
        // The list chosen decides the effect: children() follows only dependencies, while
        // addReaders registers both lists.
        addDependency(n.binding, n.name, n.binding.table ? out.tableReads : out.dependencies);
        return;
    }
    case FormulaNodeKind::unary: collect(*static_cast<const UnaryNode&>(node).operand, sheet, out); return;
    case FormulaNodeKind::binary: {
        const auto& n = static_cast<const BinaryNode&>(node);
        // Left before right, because the order of the dependencies becomes the order in which the
        // walk visits precedents, and that settles where a cycle closes.
        collect(*n.left, sheet, out);
        collect(*n.right, sheet, out);
        return;
    }
    case FormulaNodeKind::call: {
        const auto& n = static_cast<const CallNode&>(node);
        // The arguments are still collected below, so a volatile call also comes after the cells
        // it names.
        if (isVolatileFunction(n.name)) out.isVolatile = true;
        for (const auto& arg : n.args) collect(*arg, sheet, out);
        return;
    }
    }
}

// Resets the node completely before filling it, so it can be used on a new node or a reused one.
// The cell must hold a formula, since the optional is dereferenced without a test.
void FormulaDepGraph::build(Node& node, FormulaArena* arena) {
    node.tree.reset();
    node.parseFailure.clear();
    node.dependencies.clear();
    node.tableReads.clear();
    node.isVolatile = false;
    // refreshCell compares this copy with the cell's text to tell whether the formula really
    // changed.
    node.formula = *node.cell->formula;
    try {
        node.tree = parseFormula(node.formula, arena);
        FormulaBinder::bind(*node.tree, workbook_, *node.sheet);
        collect(*node.tree, *node.sheet, node);
    } catch (const std::exception& failure) {
        // Binding or collecting may throw after the tree exists and some dependencies were added.
        // Dropping them leaves a null tree, which evaluate() takes as the sign to store the
        // failure text.
        node.tree.reset();
        node.parseFailure = formulaFailureText(failure);
        node.dependencies.clear();
        node.tableReads.clear();
    }
}

void FormulaDepGraph::rebuild() {
    // Nodes go before the arena is cleared, because their trees may live in its memory.
    nodes_.clear();
    arena_.clear();
    cyclic_.clear();
    index_.clear();
    readers_.clear();
    readersBuilt_ = false;
    byCell_ = {};
    // A first pass counts the formulas so that the node list and the cell map are sized once.
    size_t formulas = 0;
    for (const auto& sheet : workbook_.sheets)
        sheet->forEachCell([&](const SmlCell& cell) { formulas += cell.formula && !cell.formula->empty(); });
    nodes_.reserve(formulas);
    byCell_.reserve(formulas);
    for (const auto& sheet : workbook_.sheets) {
        auto& columns = index_[sheet.get()];
        sheet->forEachCell([&](const SmlCell& constCell) {
            if (!constCell.formula || constCell.formula->empty()) return;
            // The walk only reads; the cell belongs to a sheet the graph may write.
            SmlCell* cell = const_cast<SmlCell*>(&constCell);
            Node node{sheet.get(), cell, nullptr, {}, {}, {}, {}, false, true};
            build(node, &arena_);
            // The id is the position the node is about to take, so this must stay ahead of the
            // push_back.
            columns[cell->ref.col].push_back({cell->ref.row, uint32_t(nodes_.size())});
            byCell_[cell] = uint32_t(nodes_.size());
            nodes_.push_back(std::move(node));
        });
        // Cells arrive in creation order, but children() and indexNode search these lists by
        // bisection and need them sorted by row.
        for (auto& [col, rows] : columns)
            if (!std::is_sorted(rows.begin(), rows.end())) std::sort(rows.begin(), rows.end());
    }
    cyclic_.assign(nodes_.size(), false);
}

// Looks each dependency up in index_, so the cost follows the formulas inside the range and not
// its area. A formula covered by two dependencies is appended twice; orderFrom skips the repeat.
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
            // Id 0 is the smallest possible partner, so the search stops at the first entry of
            // minRow itself.
            auto first = std::lower_bound(rows.begin(), rows.end(), std::make_pair(dep.range.minRow(), uint32_t(0)));
            for (auto it = first; it != rows.end() && it->first <= dep.range.maxRow(); ++it)
                hits.push_back({{it->first, col->first}, it->second});
        }
        // Cells of a range are visited row by row, each row left to right.
        if (dep.range.minCol() != dep.range.maxCol()) std::sort(hits.begin(), hits.end());
        for (const auto& hit : hits) out.push_back(hit.second);
    }
}

// Emits a node once all its followed children are done, so precedents come first. With A1 = B1 +
// C1 and B1 = C1, starting at A1 gives C1, B1, A1. An explicit stack replaces recursion, since a
// chain of formulas can be as long as the sheet.
template <typename Inside>
std::vector<uint32_t> FormulaDepGraph::orderFrom(std::span<const uint32_t> roots, Inside inside) {
    enum : uint8_t { unseen, visiting, done };
    std::vector<uint8_t> state(nodes_.size(), unseen);
    std::vector<uint32_t> result;
    result.reserve(roots.size());
    // The children of every frame on the stack, one after the other: a frame's list is appended
    // when it is pushed and dropped when it is popped.
    std::vector<uint32_t> pending;
    // begin and end delimit this frame's children in pending; at is the next one to visit.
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
    for (uint32_t root : roots) {
        if (state[root] != unseen) continue;
        push(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.at < top.end) {
                // The child is copied out and the cursor advanced before push(), which may
                // reallocate both pending and stack and leave `top` dangling. The loop therefore
                // continues right after a push.
                uint32_t child = pending[top.at++];
                if (!inside(child) || state[child] == done) continue;
                // The child is still on the stack, so this edge closes a cycle. Only the child is
                // flagged and the edge is dropped so that the walk can finish: with A1 = B1 and B1
                // = A1, starting at A1 flags A1 and gives B1, A1.
                if (state[child] == visiting) {
                    cyclic_[child] = true;
                    continue;
                }
                push(child);
                continue;
            }
            state[top.id] = done;
            result.push_back(top.id);
            // Frames above have been popped and have cut their own children off, so this frame's
            // list is the tail of pending.
            pending.resize(top.begin);
            stack.pop_back();
        }
    }
    return result;
}

std::vector<uint32_t> FormulaDepGraph::order() {
    std::vector<uint32_t> roots;
    roots.reserve(nodes_.size());
    for (uint32_t id = 0; id < nodes_.size(); ++id)
        if (nodes_[id].live) roots.push_back(id);
    return orderFrom(roots, [&](uint32_t id) { return nodes_[id].live; });
}

// Expects a sequence from orderFrom, whose cyclic_ flags it reads. With `prior` given, it appends
// one entry per node in the same order as the sequence.
void FormulaDepGraph::evaluate(std::span<const uint32_t> sequence, bool keepFileValues,
                               std::vector<PriorValue>* prior) {
    FormulaRecalcState state;
    state.cells.reserve(sequence.size());
    state.formulas.resize(sequence.size());
    for (size_t at = 0; at < sequence.size(); ++at) {
        // Maps each cell to its position in this sequence, not to its node id; state.formulas uses
        // the same positions.
        state.cells[nodes_[sequence[at]].cell] = uint32_t(at);
        state.formulas[at].tree = nodes_[sequence[at]].tree.get();
    }
    for (size_t at = 0; at < sequence.size(); ++at) {
        const uint32_t id = sequence[at];
        Node& node = nodes_[id];
        // Taken before any branch below overwrites the cell.
        if (prior) prior->push_back({node.sheet, node.cell->ref, node.cell->value, node.cell->type});
        // Tested before the tree: a cell that closes a cycle usually has a valid tree, but it must
        // show the error instead of being evaluated.
        if (cyclic_[id]) {
            node.cell->value = std::u16string(u"#CIRC!");
            node.cell->type = SmlCellType::error;
        } else if (!node.tree) {
            storeRecalculatedResult(*node.cell, node.parseFailure, keepFileValues);
        } else {
            FormulaContext context(node.cell->ref, *node.sheet, workbook_, environment_);
            context.recalc = &state;
            storeRecalculatedResult(*node.cell, evaluateTree(*node.tree, context), keepFileValues);
        }
        // Set only once the result is stored, so positions still false are those whose cells have
        // not been calculated in this pass.
        state.formulas[at].computed = true;
    }
}

std::vector<std::u16string> FormulaDepGraph::recalculate() {
    rebuild();
    // order() also fills cyclic_, so it has to run between rebuild and evaluate.
    std::vector<uint32_t> sequence = order();
    evaluate(sequence, true, nullptr);
    // Set last, so an exception during the first full pass leaves the graph unbuilt and the next
    // incremental request starts with a full one.
    built_ = true;
    std::vector<std::u16string> keys;
    keys.reserve(sequence.size());
    for (uint32_t id : sequence) keys.push_back(key(*nodes_[id].sheet, nodes_[id].cell->ref));
    return keys;
}

void FormulaDepGraph::indexNode(uint32_t id) {
    const Node& node = nodes_[id];
    auto& rows = index_[node.sheet][node.cell->ref.col];
    const std::pair<int32_t, uint32_t> entry{node.cell->ref.row, id};
    // Inserts in place to keep the row order that children() bisects.
    rows.insert(std::lower_bound(rows.begin(), rows.end(), entry), entry);
}

// Finds the entry by the cell's current position, which must still be the one it was indexed
// under.
void FormulaDepGraph::unindexNode(uint32_t id) {
    const Node& node = nodes_[id];
    auto sheetIndex = index_.find(node.sheet);
    if (sheetIndex == index_.end()) return;
    auto column = sheetIndex->second.find(node.cell->ref.col);
    if (column == sheetIndex->second.end()) return;
    std::erase(column->second, std::pair<int32_t, uint32_t>{node.cell->ref.row, id});
}

// Files the node under everything it reads. A range of 16 columns such as A:P still counts as
// narrow; A:Q goes to the wide list. removeReaders repeats the same tests, and the two must change
// together or old entries stay behind.
void FormulaDepGraph::addReaders(uint32_t id) {
    const Node& node = nodes_[id];
    auto add = [&](const Dependency& dep) {
        SheetReaders& readers = readers_[dep.sheet];
        const SmlRange& r = dep.range;
        if (r.minCol() == r.maxCol() && r.minRow() == r.maxRow())
            readers.cells[placeKey({r.minCol(), r.minRow()})].push_back(id);
        else if (r.maxCol() - r.minCol() < kNarrowRangeColumns)
            for (int32_t col = r.minCol(); col <= r.maxCol(); ++col) readers.columns[col].push_back({r, id});
        else
            readers.wide.push_back({r, id});
    };
    for (const Dependency& dep : node.dependencies) add(dep);
    for (const Dependency& dep : node.tableReads) add(dep);
}

// Works from the node's present dependencies, so it has to run before build() replaces them.
void FormulaDepGraph::removeReaders(uint32_t id) {
    const Node& node = nodes_[id];
    auto remove = [&](const Dependency& dep) {
        auto found = readers_.find(dep.sheet);
        if (found == readers_.end()) return;
        SheetReaders& readers = found->second;
        const SmlRange& r = dep.range;
        auto isThis = [id](const std::pair<SmlRange, uint32_t>& entry) { return entry.second == id; };
        if (r.minCol() == r.maxCol() && r.minRow() == r.maxRow()) {
            auto cell = readers.cells.find(placeKey({r.minCol(), r.minRow()}));
            // Removes every occurrence of the id, so a formula such as =A1+A1, filed twice under
            // A1, is gone after the first pass and the second finds nothing.
            if (cell != readers.cells.end()) std::erase(cell->second, id);
        } else if (r.maxCol() - r.minCol() < kNarrowRangeColumns) {
            for (int32_t col = r.minCol(); col <= r.maxCol(); ++col) {
                auto column = readers.columns.find(col);
                if (column != readers.columns.end()) std::erase_if(column->second, isThis);
            }
        } else {
            std::erase_if(readers.wide, isThis);
        }
    };
    for (const Dependency& dep : node.dependencies) remove(dep);
    for (const Dependency& dep : node.tableReads) remove(dep);
}

void FormulaDepGraph::buildReaders() {
    readers_.clear();
    for (uint32_t id = 0; id < nodes_.size(); ++id)
        if (nodes_[id].live) addReaders(id);
    readersBuilt_ = true;
}

// May append an id more than once when a formula reads the cell through several references;
// affectedBy filters repeats with its marks.
void FormulaDepGraph::readersOf(const SmlWorksheet* sheet, SmlCellRef ref, std::vector<uint32_t>& out) const {
    auto found = readers_.find(sheet);
    if (found == readers_.end()) return;
    const SheetReaders& readers = found->second;
    if (auto cell = readers.cells.find(placeKey(ref)); cell != readers.cells.end())
        out.insert(out.end(), cell->second.begin(), cell->second.end());
    if (auto column = readers.columns.find(ref.col); column != readers.columns.end())
        for (const auto& [range, id] : column->second)
            if (range.contains(ref.col, ref.row)) out.push_back(id);
    for (const auto& [range, id] : readers.wide)
        if (range.contains(ref.col, ref.row)) out.push_back(id);
}

// Handles four cases: formula unchanged, formula replaced, formula removed and formula new. An id
// is returned whenever the cell holds a formula, even an unchanged one, so that the caller
// evaluates it again.
std::optional<uint32_t> FormulaDepGraph::refreshCell(SmlWorksheet* sheet, SmlCellRef ref) {
    SmlCell* cell = const_cast<SmlCell*>(sheet->findCell(ref));
    if (!cell) return std::nullopt;
    const bool hasFormula = cell->formula && !cell->formula->empty();
    // A node stays in byCell_ after its formula is removed. If a formula returns to the cell, the
    // same slot is filled again and the other ids keep their meaning.
    if (const uint32_t* existing = byCell_.find(cell)) {
        const uint32_t id = *existing;
        Node& node = nodes_[id];
        if (node.live && hasFormula && node.formula == *cell->formula) return id;
        if (node.live) {
            // Unregistered while the node still has its old dependencies; build() below overwrites
            // them.
            if (readersBuilt_) removeReaders(id);
            unindexNode(id);
            node.live = false;
        }
        if (!hasFormula) return std::nullopt;
        // Parsed on the heap: the arena only grows, and a node typed again and again would
        // keep every old tree in it until the next full rebuild.
        build(node, nullptr);
        node.live = true;
        indexNode(id);
        if (readersBuilt_) addReaders(id);
        return id;
    }
    if (!hasFormula) return std::nullopt;
    const uint32_t id = uint32_t(nodes_.size());
    Node node{sheet, cell, nullptr, {}, {}, {}, {}, false, true};
    build(node, nullptr);
    nodes_.push_back(std::move(node));
    // Keeps cyclic_ as long as nodes_, since both are indexed by id.
    cyclic_.push_back(false);
    byCell_[cell] = id;
    indexNode(id);
    if (readersBuilt_) addReaders(id);
    return id;
}

void FormulaDepGraph::refreshCells(std::span<const CellChange> changed) {
    // Without a built graph there is nothing to update; the first recalculateChanged collects
    // every formula anyway.
    if (!built_) return;
    for (const CellChange& change : changed) refreshCell(change.sheet, change.ref);
}

std::vector<uint32_t> FormulaDepGraph::affectedBy(std::span<const CellChange> changed) {
    // Built before the changes are applied, so that refreshCell keeps the reader lists in step
    // with each changed node.
    if (!readersBuilt_) buildReaders();
    std::vector<bool> marked(nodes_.size(), false);
    std::vector<uint32_t> affected;
    std::deque<std::pair<const SmlWorksheet*, SmlCellRef>> dirty;
    auto mark = [&](uint32_t id) {
        // Each node enters the queue at most once, which also ends the spreading when formulas
        // read each other in a circle.
        if (marked[id] || !nodes_[id].live) return;
        marked[id] = true;
        affected.push_back(id);
        dirty.push_back({nodes_[id].sheet, nodes_[id].cell->ref});
    };
    for (const CellChange& change : changed) {
        if (std::optional<uint32_t> id = refreshCell(change.sheet, change.ref)) {
            // Grown by a new formula node.
            if (marked.size() < nodes_.size()) marked.resize(nodes_.size(), false);
            mark(*id);
        } else {
            // A cell without a formula has nothing to evaluate but still wakes its readers: a
            // number typed into A1 leads to B1 = A1 and from there to C1 = B1.
            dirty.push_back({change.sheet, change.ref});
        }
    }
    if (marked.size() < nodes_.size()) marked.resize(nodes_.size(), false);
    std::vector<uint32_t> readers;
    auto spread = [&] {
        while (!dirty.empty()) {
            const auto [sheet, ref] = dirty.front();
            dirty.pop_front();
            readers.clear();
            readersOf(sheet, ref, readers);
            for (uint32_t id : readers) mark(id);
        }
    };
    // Empties the queue of changed cells; the second call below does the same for what the
    // volatile formulas added.
    spread();
    // Volatile formulas run on every pass, and so does whatever reads them.
    for (uint32_t id = 0; id < nodes_.size(); ++id)
        if (nodes_[id].isVolatile) mark(id);
    spread();
    // Old flags are cleared because orderFrom only ever sets them; a cycle the edit has broken
    // would otherwise keep its error. Nodes outside the affected set keep theirs.
    for (uint32_t id : affected) cyclic_[id] = false;
    // Walked from the same roots, in the same order, as a full recalculation (sheet by sheet, row
    // by row, left to right): no formula outside the affected set leads into it (whatever reads an
    // affected cell is affected), so the walk meets the affected cells in the order a full pass
    // would and closes each cycle at the same cell. Walked in the order the edit reached them, a
    // cycle would close elsewhere and show another cell as "#CIRC!".
    std::unordered_map<const SmlWorksheet*, size_t> sheetIndex;
    for (size_t s = 0; s < workbook_.sheets.size(); ++s) sheetIndex[workbook_.sheets[s].get()] = s;
    std::vector<std::tuple<size_t, int32_t, int32_t, uint32_t>> placed;
    placed.reserve(affected.size());
    for (uint32_t id : affected) {
        const Node& node = nodes_[id];
        // Tuples compare sheet first, then row, then column, which gives the root order described
        // above.
        placed.emplace_back(sheetIndex[node.sheet], node.cell->ref.row, node.cell->ref.col, id);
    }
    std::sort(placed.begin(), placed.end());
    for (size_t at = 0; at < placed.size(); ++at) affected[at] = std::get<3>(placed[at]);
    // Unmarked precedents are not followed, so they are not evaluated again and their stored
    // values stand.
    return orderFrom(affected, [&](uint32_t id) { return marked[id]; });
}

std::vector<FormulaDepGraph::PriorValue> FormulaDepGraph::recalculateChanged(std::span<const CellChange> changed) {
    if (!built_) {
        // The first pass evaluates the whole workbook, changes included, and the empty result
        // means that no earlier values were recorded.
        recalculate();
        return {};
    }
    const std::vector<uint32_t> sequence = affectedBy(changed);
    std::vector<PriorValue> prior;
    prior.reserve(sequence.size());
    // Passing false gives up the file's cached values, because each formula in this sequence is
    // volatile, was edited or reads something that may have changed.
    evaluate(sequence, false, &prior);
    return prior;
}

// Uses a graph that lives only for this call; the results stay in the workbook's cells, and only
// the keys are returned.
std::vector<std::u16string> FormulaEvaluator::recalculate(SmlWorkbook& workbook, EngineEnvironment& environment) {
    FormulaDepGraph graph(workbook, environment);
    return graph.recalculate();
}

} // namespace kivo::sheet
