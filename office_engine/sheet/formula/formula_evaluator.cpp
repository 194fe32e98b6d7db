/*
 * Turns formula text into values and writes the results into sheet cells. Text is parsed and bound
 * to the workbook, then the tree is walked recursively; a reference to a cell holding an
 * uncomputed formula starts the same walk for that formula in the same context. That context
 * carries the current sheet and cell, the LET names, the nesting depth, the cells being visited
 * and the running count of listed cells, so whatever changes the first four must put them back.
 * Failures thrown during evaluation become "#ERROR!" text at the nearest formula boundary. Typed
 * input clears the cell's old spill before the new formula is evaluated.
 */
#include "office_engine/sheet/formula/formula_evaluator.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/base/utf8_text.h"
#include "office_engine/sheet/formula/formula_binder.h"
#include "office_engine/sheet/formula/formula_functions.h"
#include "office_engine/sheet/formula/formula_lexer.h"
#include "office_engine/sheet/formula/formula_parser.h"

#include <cmath>
#include <new>

namespace kivo::sheet {

namespace {

// Texts of different lengths never match here, even where full upper-casing would make them one.
bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && equalsIgnoringCase(a, b);
}

// Restores a context's depth on every exit.
class DepthGuard {
public:
    explicit DepthGuard(FormulaContext& c) : c_(c) {
        // A destructor does not run for an object whose constructor throws, so the count is taken
        // back by hand before the throw.
        if (++c_.depth > kMaxEvaluationDepth) {
            --c_.depth;
            throw FormulaException("Evaluation nests deeper than " + std::to_string(kMaxEvaluationDepth) + " levels");
        }
    }
    ~DepthGuard() { --c_.depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    FormulaContext& c_;
};

// The power of a by b: the library's pow, with NaN for a zero base and a negative exponent as
// for a negative base and a fractional one. An exponent that is no finite number fails.
FormulaValue power(double a, double b) {
    if (!std::isfinite(b)) throw FormulaException("Exponent is not a finite number: " + doubleToText(b));
    // Without this line std::pow would give an infinity for 0 to the power -1.
    if (a == 0 && b < 0) return std::nan("");
    return std::pow(a, b);
}

// An operand's number: an empty operand (a blank cell) counts as 0, as in every spreadsheet.
std::optional<double> operandNumber(const FormulaValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return 0.0;
    return asFormulaNumber(v);
}

// Concatenation is handled first because it works on text. The other operators need two numbers;
// when either side has none, equality and inequality compare the text forms, and the rest give
// #VALUE!.
FormulaValue binary(FormulaOperator op, const FormulaValue& left, const FormulaValue& right) {
    if (op == FormulaOperator::concatenate) {
        std::u16string text = formulaString(left);
        // Tested before the append as well, so the right operand's text is not built when the left
        // one alone is over the limit.
        if (text.size() > kMaxFormulaText) return errorValue(u"#VALUE!");
        text += formulaString(right);
        if (text.size() > kMaxFormulaText) return errorValue(u"#VALUE!");
        return text;
    }
    std::optional<double> a = operandNumber(left);
    std::optional<double> b = operandNumber(right);
    if (!a || !b) {
        if (op == FormulaOperator::equal) return formulaString(left) == formulaString(right);
        if (op == FormulaOperator::notEqual) return formulaString(left) != formulaString(right);
        return errorValue(u"#VALUE!");
    }
    const double x = *a, y = *b;
    switch (op) {
    case FormulaOperator::add: return x + y;
    case FormulaOperator::subtract: return x - y;
    case FormulaOperator::multiply: return x * y;
    case FormulaOperator::divide:
        // A blank divisor has already become 0 in operandNumber, so it ends here too.
        if (y == 0) return errorValue(u"#DIV/0!");
        return x / y;
    case FormulaOperator::power: return power(x, y);
    case FormulaOperator::equal: return x == y;
    case FormulaOperator::notEqual: return x != y;
    case FormulaOperator::less: return x < y;
    case FormulaOperator::lessOrEqual: return x <= y;
    case FormulaOperator::greater: return x > y;
    case FormulaOperator::greaterOrEqual: return x >= y;
    case FormulaOperator::concatenate: break;
    }
    return errorValue(u"#VALUE!");
}

// The binding of a sheet-prefixed reference for this evaluation: the one the bind pass stored
// when it was made for the formula's sheet, otherwise resolved now into `scratch`.
const FormulaBinding& prefixBinding(const FormulaBinding& stored, const std::u16string& prefix, const SmlRange& range,
                                    const FormulaContext& c, FormulaBinding& scratch) {
    // The result refers either to the stored binding or to `scratch`, so the caller's `scratch`
    // must live as long as the result is used.
    if (stored.isFor(c.sheet)) return stored;
    scratch = FormulaBinder::resolvePrefix(prefix, *c.workbook, *c.sheet);
    // resolvePrefix is given the prefix alone; the range is filled in here because referenceOf
    // reads it from the binding.
    scratch.range = range;
    return scratch;
}

// Works as prefixBinding does, with the same lifetime rule for `scratch`, but the range comes from
// the name's own binding.
const FormulaBinding& nameBinding(const NamedRangeNode& n, const FormulaContext& c, FormulaBinding& scratch) {
    if (n.binding.isFor(c.sheet)) return n.binding;
    scratch = FormulaBinder::resolveName(n.name, *c.workbook, *c.sheet);
    return scratch;
}

// "#NAME?" must match in full, while "#ERROR!" is matched as a prefix because formulaFailureText
// puts the failure's details after it.
bool isUnsupportedResult(const FormulaValue& v) {
    auto* s = std::get_if<std::u16string>(&v);
    return s && (*s == u"#NAME?" || s->starts_with(u"#ERROR!"));
}

} // namespace

// An exact match wins over one that differs in case; among the latter the first in workbook order
// is taken. Returns null when there is no match.
SmlWorksheet* findSheetIgnoringCase(const SmlWorkbook& workbook, std::u16string_view name) {
    if (SmlWorksheet* exact = workbook.sheetByName(name)) return exact;
    for (const auto& s : workbook.sheets)
        if (equalIgnoringCase(s->name, name)) return s.get();
    return nullptr;
}

// Gives the sheets from one end of a "first:last" name to the other, in workbook order. The ends
// may be swapped: with sheets A, B, C, D the name "D:B" opens at B, takes C and closes at D. The
// result is empty when there is no colon, when an end is unknown, or when the whole text is itself
// a sheet's name.
std::vector<SmlWorksheet*> sheetSpan(const SmlWorkbook& workbook, std::u16string_view name) {
    const size_t colon = name.find(u':');
    if (colon == std::u16string_view::npos || findSheetIgnoringCase(workbook, name)) return {};
    const SmlWorksheet* first = findSheetIgnoringCase(workbook, name.substr(0, colon));
    const SmlWorksheet* last = findSheetIgnoringCase(workbook, name.substr(colon + 1));
    if (!first || !last) return {};
    std::vector<SmlWorksheet*> span;
    bool inside = false;
    for (const auto& s : workbook.sheets) {
        const bool end = s.get() == first || s.get() == last;
        if (end || inside) span.push_back(s.get());
        // With both ends on one sheet no second end follows, so without the `first == last` test
        // the later sheets would all be added.
        if (end && (inside || first == last)) break;
        if (end) inside = true;
    }
    return span;
}

// Reads the same range on each sheet of the span and joins the values sheet by sheet into one
// list. A missing name, or one that is no span, gives #REF!.
FormulaValue FormulaContext::spanValue(const std::optional<std::u16string>& name, const SmlRange& range) {
    const std::vector<SmlWorksheet*> span = name ? sheetSpan(*workbook, *name) : std::vector<SmlWorksheet*>();
    if (span.empty()) return errorValue(u"#REF!");
    // Dividing the limit avoids forming a product that could overflow. The divisor is not 0, since
    // an empty span has already returned.
    if (range.cellCount() > kMaxRangeCells / int64_t(span.size()))
        throw FormulaException("A range over " + std::to_string(span.size()) +
                               " sheets is more than a formula may read");
    auto list = std::make_shared<FormulaList>();
    for (SmlWorksheet* s : span) {
        FormulaValue part = rangeValue(range, s);
        const FormulaList& items = *asList(part);
        // The empty rows of one sheet stay counted only when no other sheet's cells follow.
        if (!items.items.empty()) {
            // Pending blanks must become real items before more cells follow, or positions would
            // shift. Two items with a tail of 3, followed by a sheet with one item and a tail of
            // 4, give 2 + 3 + 1 = 6 items and a tail of 4, which is 10 cells in all.
            list->items.resize(list->items.size() + list->blankTail);
            list->blankTail = 0;
            list->items.insert(list->items.end(), items.items.begin(), items.items.end());
        }
        list->blankTail += items.blankTail;
    }
    return std::shared_ptr<const FormulaList>(std::move(list));
}

// No name means the current sheet. That sheet's own name is compared first, which spares the
// search through the workbook. Null means no such sheet.
SmlWorksheet* FormulaContext::sheetFor(const std::optional<std::u16string>& name) const {
    if (!name) return sheet;
    if (sheet && sheet->name == *name) return sheet;
    return findSheetIgnoringCase(*workbook, *name);
}

// A null `onSheet` stands for the current sheet. A cell that does not exist reads as an empty
// value, the same as a blank one.
FormulaValue FormulaContext::valueOf(SmlCellRef ref, SmlWorksheet* onSheet) {
    SmlWorksheet& target = onSheet ? *onSheet : *sheet;
    SmlCell* c = target.findCell(ref);
    if (!c) return {};
    return readCell(*c, target);
}

// Gives a cell's value, evaluating its formula when no usable result is stored. The order of the
// tests matters: a result computed in this recalculation is taken first, then a cell already being
// evaluated is reported, and after that a stored value may be used.
FormulaValue FormulaContext::readCell(SmlCell& c, SmlWorksheet& onSheet) {
    if (!c.formula || c.formula->empty()) return fromCellValue(c.value);
    const FormulaRecalcState::Cell* known = recalc ? recalc->find(&c) : nullptr;
    if (known && known->computed) return fromCellValue(c.value);
    // If A1 is =B1 and B1 is =A1, with no results stored, reading A1 enters A1 and then B1; the
    // second read of A1 finds it in `visiting` and ends the recursion.
    if (visiting.count(&c)) return errorValue(u"#CIRC!");
    if (hasValue(c.value)) {
        auto* text = std::get_if<std::u16string>(&c.value);
        // A value equal to the formula's own text means that no result has been stored yet, so it
        // is evaluated instead of returned.
        if (!text || *text != *c.formula) return fromCellValue(c.value);
    }
    // The referenced formula runs as its own cell's: its sheet, its position, no LET names of
    // the formula that refers to it.
    DepthGuard guard(*this);
    visiting.insert(&c);
    SmlWorksheet* savedSheet = sheet;
    SmlCellRef savedCell = cell;
    std::unordered_map<std::u16string, FormulaValue> savedVariables;
    savedVariables.swap(variables);
    sheet = &onSheet;
    cell = c.ref;
    FormulaValue result;
    // The recalculation may hold the parsed tree already, which saves parsing and binding the text
    // again.
    const FormulaNode* tree = known ? known->tree : nullptr;
    result = tree ? evaluateTree(*tree, *this) : evaluateFormula(*c.formula, *this);
    // evaluateTree and evaluateFormula turn a std::exception into a text result, so this restoring
    // also happens after a formula that failed.
    variables.swap(savedVariables);
    sheet = savedSheet;
    cell = savedCell;
    visiting.erase(&c);
    return result;
}

// Lists the range row by row, left to right. With zero-based rows 1 to 9 and columns 1 to 2 the
// count is 18; if the last existing cell is in row 3, (3 - 1 + 1) * 2 = 6 values are stored and
// the blank tail is 12. The cell at row 2, column 2 goes to position (2 - 1) * 2 + 1 = 3.
FormulaValue FormulaContext::rangeValue(const SmlRange& range, SmlWorksheet* onSheet) {
    SmlWorksheet& target = onSheet ? *onSheet : *sheet;
    int64_t count = range.cellCount();
    if (count > kMaxRangeCells)
        throw FormulaException("A range of " + std::to_string(count) + " cells is more than a formula may read");
    // Only the rows up to the range's last existing cell are stored; the rest is a count, so a
    // whole column costs the rows the sheet uses.
    const int64_t width = range.maxCol() - range.minCol() + 1;
    // Starting one row above the range makes the stored count 0 when no cell exists in it.
    int64_t lastRow = int64_t(range.minRow()) - 1;
    target.forEachCellIn(range, [&](SmlCell& c) { lastRow = std::max<int64_t>(lastRow, c.ref.row); });
    const int64_t stored = (lastRow - range.minRow() + 1) * width;
    // The count runs on through the formulas of referenced cells, since they share this context,
    // so many moderate ranges can reach the limit together.
    listedCells += stored;
    if (listedCells > kMaxListedCells)
        throw FormulaException("The ranges of a formula hold more than " + std::to_string(kMaxListedCells) +
                               " cells together");
    auto list = std::make_shared<FormulaList>();
    list->items.resize(size_t(stored));
    list->blankTail = size_t(count - stored);
    target.forEachCellIn(range, [&](SmlCell& c) {
        int64_t at = int64_t(c.ref.row - range.minRow()) * width + (c.ref.col - range.minCol());
        list->items[size_t(at)] = readCell(c, target);
    });
    return std::shared_ptr<const FormulaList>(std::move(list));
}

// Reads one cell as a number without building a FormulaValue for plain values. Text counts when it
// parses as a number, and a boolean gives 1 or 0.
std::optional<double> FormulaContext::cellNumber(SmlCell& c, SmlWorksheet& onSheet) {
    if (c.formula && !c.formula->empty()) return asFormulaNumber(readCell(c, onSheet));
    return std::visit(
        [](const auto& x) -> std::optional<double> {
            using T = std::decay_t<decltype(x)>;
            // A blank cell has no number here, unlike a blank operand, which operandNumber counts
            // as 0.
            if constexpr (std::is_same_v<T, std::monostate>)
                return std::nullopt;
            else if constexpr (std::is_same_v<T, std::u16string>)
                return parseDoubleText(x);
            else if constexpr (std::is_same_v<T, bool>)
                return x ? 1.0 : 0.0;
            else
                return double(x);
        },
        c.value);
}

// Gives the numbers of a column from a snapshot built once and kept in the recalculation state,
// which owns it. Null means there is no snapshot, outside a recalculation or once the budget is
// used up, and the caller must read the cells another way.
const FormulaColumnNumbers* FormulaContext::columnNumbers(SmlWorksheet& onSheet, int32_t col) {
    if (!recalc) return nullptr;
    auto key = std::make_pair(static_cast<const SmlWorksheet*>(&onSheet), col);
    auto it = recalc->columns.find(key);
    if (it != recalc->columns.end()) return it->second.get();
    // The budget is tested before the column's size is known, so the last snapshot admitted may
    // take the total above it.
    if (recalc->columnCells >= kMaxColumnSnapshotCells) return nullptr;
    auto column = std::make_unique<const FormulaColumnNumbers>(onSheet, col);
    recalc->columnCells += column->size();
    return recalc->columns.emplace(key, std::move(column)).first->second.get();
}

// Builds an index of the range's values by position, or returns the one kept for the same sheet
// and the same four bounds.
std::shared_ptr<const FormulaLookupIndex> FormulaContext::lookupIndex(const FormulaReference& ref) {
    const auto key = std::make_tuple(static_cast<const SmlWorksheet*>(ref.sheet), ref.range.minCol(),
                                     ref.range.minRow(), ref.range.maxCol(), ref.range.maxRow());
    if (recalc) {
        auto it = recalc->lookupIndexes.find(key);
        if (it != recalc->lookupIndexes.end()) return it->second;
    }
    auto index = std::make_shared<FormulaLookupIndex>();
    // An index that read a formula cell this pass has not computed yet (a cycle, or a lookup
    // outside a recalculation) holds values of the moment and is not kept.
    bool keep = recalc != nullptr;
    forEachCellOf(ref, [&](SmlCell& c, int64_t position) {
        // Asked before readCell runs, so it reflects the state in which the value was obtained.
        if (keep && c.formula && !c.formula->empty() && !recalc->isComputed(&c)) keep = false;
        index->add(readCell(c, *ref.sheet), position);
    });
    // An index that exceeds the budget is still returned to this caller; it is just not kept for
    // the next. Testing `keep` first also means that `recalc` is not null in what follows.
    if (keep && recalc->indexedValues + index->size() <= kMaxIndexedLookupValues) {
        recalc->indexedValues += index->size();
        recalc->lookupIndexes.emplace(key, index);
    }
    return index;
}

// Evaluates one node, calling itself through operand and the functions. Each node takes a depth
// level and readCell takes another, so deeply nested expressions and long chains of cells run into
// the same limit.
FormulaValue FormulaContext::eval(const FormulaNode& node) {
    DepthGuard guard(*this);
    switch (node.kind()) {
    case FormulaNodeKind::literal: {
        const auto& literal = static_cast<const LiteralNode&>(node).value;
        if (auto* text = std::get_if<std::u16string>(&literal)) {
            if (!variables.empty()) {
                auto it = variables.find(toUpper16(*text));
                if (it != variables.end()) return it->second;
            }
            return *text;
        }
        return std::visit([](const auto& x) -> FormulaValue { return x; }, literal);
    }
    case FormulaNodeKind::cell: {
        const auto& n = static_cast<const CellNode&>(node);
        // `sheet` is the sheet of the formula being evaluated, which readCell switches while it
        // follows a reference.
        if (!n.sheet) return valueOf(n.ref, sheet);
        FormulaBinding scratch;
        const FormulaBinding& b = prefixBinding(n.binding, *n.sheet, SmlRange(n.ref, n.ref), *this, scratch);
        if (b.kind == FormulaBinding::Kind::target) return valueOf(n.ref, b.sheet);
        // Even a single cell becomes a list here, with one cell's worth of values for each sheet
        // of the span.
        if (b.kind == FormulaBinding::Kind::span) return spanValue(n.sheet, SmlRange(n.ref, n.ref));
        return errorValue(b.error);
    }
    case FormulaNodeKind::range: {
        const auto& n = static_cast<const RangeNode&>(node);
        if (!n.sheet) return rangeValue(n.range, sheet);
        FormulaBinding scratch;
        const FormulaBinding& b = prefixBinding(n.binding, *n.sheet, n.range, *this, scratch);
        if (b.kind == FormulaBinding::Kind::target) return rangeValue(n.range, b.sheet);
        if (b.kind == FormulaBinding::Kind::span) return spanValue(n.sheet, n.range);
        return errorValue(b.error);
    }
    case FormulaNodeKind::namedRange: {
        const auto& n = static_cast<const NamedRangeNode&>(node);
        if (!variables.empty()) {
            // LET names come before workbook names and are looked up in upper case, so whatever
            // fills `variables` must store its keys in upper case.
            auto it = variables.find(toUpper16(n.name));
            if (it != variables.end()) return it->second;
        }
        FormulaBinding scratch;
        const FormulaBinding& b = nameBinding(n, *this, scratch);
        if (b.kind != FormulaBinding::Kind::target) return errorValue(b.error);
        // A name for one cell yields that cell's value and not a list of one, so it behaves like a
        // plain cell reference.
        if (b.range.start == b.range.end) return valueOf(b.range.start, b.sheet);
        return rangeValue(b.range, b.sheet);
    }
    case FormulaNodeKind::unary: {
        const auto& n = static_cast<const UnaryNode&>(node);
        std::optional<double> x = operandNumber(operand(*n.operand));
        if (!x) return errorValue(u"#VALUE!");
        // A unary plus also goes through the number conversion above, so it gives #VALUE! for text
        // that is no number.
        return n.op == FormulaOperator::subtract ? -*x : *x;
    }
    case FormulaNodeKind::binary: {
        const auto& n = static_cast<const BinaryNode&>(node);
        // Both sides are evaluated, left before right, whatever the left one gives.
        FormulaValue left = operand(*n.left);
        FormulaValue right = operand(*n.right);
        return binary(n.op, left, right);
    }
    case FormulaNodeKind::call: {
        const auto& n = static_cast<const CallNode&>(node);
        // The function receives the call node and not evaluated arguments, so it can look at
        // references and decide what to evaluate.
        return FormulaFunctions::call(n, *this);
    }
    }
    return {};
}

// Gives the place a table reference points to, and nothing for text whose binding is not marked as
// a table's, even if it resolves to an ordinary name.
std::optional<FormulaReference> FormulaContext::tableReference(std::u16string_view text) const {
    const FormulaBinding b = FormulaBinder::resolveName(text, *workbook, *sheet);
    if (!b.table) return std::nullopt;
    return FormulaReference{b.sheet, b.range};
}

// Narrows a one-column or one-row range to the cell in line with the formula. From C5 the operand
// A1:A10 reads A5, as row 4 lies within rows 0 to 9, and A1:D1 reads C1. A range that is wider, or
// not in line with the formula's cell, is evaluated whole.
FormulaValue FormulaContext::operand(const FormulaNode& node) {
    if (node.kind() != FormulaNodeKind::range && node.kind() != FormulaNodeKind::namedRange) return eval(node);
    // referenceOf knows workbook names but not LET names, so a LET name must be caught first or a
    // workbook name spelled the same would win.
    if (node.kind() == FormulaNodeKind::namedRange && !variables.empty() &&
        variables.count(toUpper16(static_cast<const NamedRangeNode&>(node).name)))
        return eval(node);
    std::optional<FormulaReference> ref = referenceOf(node);
    if (ref) {
        const SmlRange& r = ref->range;
        if (r.minCol() == r.maxCol() && cell.row >= r.minRow() && cell.row <= r.maxRow())
            return valueOf({r.minCol(), cell.row}, ref->sheet);
        if (r.minRow() == r.maxRow() && cell.col >= r.minCol() && cell.col <= r.maxCol())
            return valueOf({cell.col, r.minRow()}, ref->sheet);
    }
    return eval(node);
}

// Finds where a node points without reading any cell. Spans, failed bindings and nodes that are
// not references give nothing.
std::optional<FormulaReference> FormulaContext::referenceOf(const FormulaNode& node) {
    FormulaBinding scratch;
    const FormulaBinding* b = nullptr;
    switch (node.kind()) {
    case FormulaNodeKind::cell: {
        const auto& n = static_cast<const CellNode&>(node);
        if (!n.sheet) return FormulaReference{sheet, SmlRange(n.ref, n.ref)};
        b = &prefixBinding(n.binding, *n.sheet, SmlRange(n.ref, n.ref), *this, scratch);
        break;
    }
    case FormulaNodeKind::range: {
        const auto& n = static_cast<const RangeNode&>(node);
        if (!n.sheet) return FormulaReference{sheet, n.range};
        b = &prefixBinding(n.binding, *n.sheet, n.range, *this, scratch);
        break;
    }
    case FormulaNodeKind::namedRange: b = &nameBinding(static_cast<const NamedRangeNode&>(node), *this, scratch); break;
    default: return std::nullopt;
    }
    if (b->kind != FormulaBinding::Kind::target) return std::nullopt;
    // Sheet pointer and range are passed on by value, so the result does not depend on the local
    // `scratch`.
    return FormulaReference{b->sheet, b->range};
}

// Each branch starts with "#ERROR!", the prefix isUnsupportedResult tests for, so the two must
// change together.
std::u16string formulaFailureText(const std::exception& failure) {
    if (auto* number = dynamic_cast<const InvalidNumberException*>(&failure))
        return u"#ERROR! FormatException: " + ascii16(number->message()) + u"\n" + number->source();
    if (auto* engine = dynamic_cast<const EngineException*>(&failure))
        return u"#ERROR! " + utf8ToUtf16(engine->toString());
    if (dynamic_cast<const std::bad_alloc*>(&failure)) return u"#ERROR! Out of memory";
    return u"#ERROR! " + utf8ToUtf16(failure.what());
}

FormulaValue evaluateTree(const FormulaNode& tree, FormulaContext& context) {
    try {
        // When a referenced cell's formula fails, it is caught here at that formula's own level;
        // the outer formula goes on with the text as that cell's value.
        return context.eval(tree);
    } catch (const std::exception& failure) {
        return formulaFailureText(failure);
    }
}

// Parses, binds and evaluates in that order. Binding uses the context's current sheet, so the
// stored bindings can be used during the evaluation that follows.
FormulaValue evaluateFormula(std::u16string_view text, FormulaContext& context) {
    FormulaNodePtr tree;
    try {
        tree = parseFormula(text);
        FormulaBinder::bind(*tree, *context.workbook, *context.sheet);
    } catch (const std::exception& failure) {
        return formulaFailureText(failure);
    }
    return evaluateTree(*tree, context);
}

// Reads whole columns such as "A:C" or whole rows such as "2:5", with an optional sheet prefix.
// "Data!$B:D" gives the sheet Data and the column numbers 2 and 4, so zero-based columns 1 to 3
// over every row.
std::optional<WholeLineReference> parseWholeLineReference(std::u16string_view text) {
    std::optional<std::u16string> sheet;
    // The last "!" is the separator, because a quoted sheet name may contain one itself.
    size_t bang = text.rfind(u'!');
    if (bang != std::u16string_view::npos) {
        sheet = unquoteSheetName(text.substr(0, bang));
        text.remove_prefix(bang + 1);
    }
    size_t colon = text.find(u':');
    if (colon == std::u16string_view::npos) return std::nullopt;
    // One side: letters (a column) or digits (a row), after an optional "$".
    auto side = [](std::u16string_view t, bool& letters) -> std::optional<int64_t> {
        if (!t.empty() && t.front() == u'$') t.remove_prefix(1);
        // Seven characters at most keep the number far inside 64 bits, even for seven letters in
        // base 26.
        if (t.empty() || t.size() > 7) return std::nullopt;
        int64_t n = 0;
        letters = isAsciiLetter(t[0]);
        for (char16_t c : t) {
            // Letters count from A = 1 with no zero digit: "AB" is 1 * 26 + 2 = 28. The first
            // character fixes the kind, so a mix such as "A1" is refused.
            if (letters && isAsciiLetter(c))
                n = n * 26 + (asciiUpper(c) - u'A' + 1);
            else if (!letters && isAsciiDigit(c))
                n = n * 10 + (c - u'0');
            else
                return std::nullopt;
        }
        return n;
    };
    bool lettersA = false, lettersB = false;
    auto a = side(text.substr(0, colon), lettersA), b = side(text.substr(colon + 1), lettersB);
    // Both sides must be of one kind, which refuses "A:5", and row 0 does not exist in the
    // one-based text.
    if (!a || !b || lettersA != lettersB || *a < 1 || *b < 1) return std::nullopt;
    if (lettersA) {
        // The limits are checked on the 64-bit numbers before they are narrowed to 32 bits below.
        if (*a > kMaxCol + 1 || *b > kMaxCol + 1) return std::nullopt;
        return WholeLineReference{sheet, SmlRange({int32_t(*a - 1), 0}, {int32_t(*b - 1), kMaxRow})};
    }
    if (*a > kMaxRow + 1 || *b > kMaxRow + 1) return std::nullopt;
    return WholeLineReference{sheet, SmlRange({0, int32_t(*a - 1)}, {kMaxCol, int32_t(*b - 1)})};
}

// Resolves a table name with an optional bracketed part, against the tables of this sheet alone.
// For a table in rows 0 to 4 whose column 2 is headed "Amount", name[Amount] gives column 2, rows
// 1 to 4, and the bare name gives all columns of those rows.
std::optional<SmlRange> resolveTableRef(const SmlWorksheet& sheet, std::u16string_view text) {
    if (sheet.tables.empty()) return std::nullopt;
    size_t open = text.find(u'[');
    std::u16string_view name = trimView16(open == std::u16string_view::npos ? text : text.substr(0, open));
    std::u16string_view column;
    if (open != std::u16string_view::npos) {
        column = text.substr(open + 1);
        if (!column.empty() && column.back() == u']') column.remove_suffix(1);
        column = trimView16(column);
    }
    for (const SmlTable& table : sheet.tables) {
        if (!equalIgnoringCase(table.name, name)) continue;
        const SmlRange& r = table.range;
        // A one-row table has nothing below its first row, and starting one row lower would pass
        // its end, so that row itself is returned as the data.
        const bool oneRow = r.minRow() == r.maxRow();
        // The "#" words are matched with exact case, unlike table and column names, and are tested
        // before the headers.
        if (column == u"#All") return r;
        if (column == u"#Headers") return SmlRange({r.minCol(), r.minRow()}, {r.maxCol(), r.minRow()});
        if (column.empty() || column == u"#Data") {
            if (oneRow) return SmlRange({r.minCol(), r.minRow()}, {r.maxCol(), r.maxRow()});
            return SmlRange({r.minCol(), r.minRow() + 1}, {r.maxCol(), r.maxRow()});
        }
        // A column is found by the text in the table's first row; of two equal headers the
        // leftmost is used.
        for (int32_t col = r.minCol(); col <= r.maxCol(); ++col) {
            const SmlCell* header = sheet.findCell({col, r.minRow()});
            if (!header || !equalIgnoringCase(header->asString(), column)) continue;
            if (oneRow) return SmlRange({col, r.minRow()}, {col, r.minRow()});
            return SmlRange({col, r.minRow() + 1}, {col, r.maxRow()});
        }
        // Once the table's name has matched, an unknown column ends the search instead of trying
        // further tables.
        return std::nullopt;
    }
    return std::nullopt;
}

// Returns the value without storing it. A stored result is used unless it equals the formula's own
// text, the same rule as in readCell.
FormulaValue FormulaEvaluator::evaluateCell(SmlWorkbook& workbook, SmlWorksheet& sheet, const SmlCell& cell,
                                            EngineEnvironment& environment) {
    if (!cell.formula || cell.formula->empty()) return fromCellValue(cell.value);
    if (hasValue(cell.value)) {
        auto* text = std::get_if<std::u16string>(&cell.value);
        if (!text || *text != *cell.formula) return fromCellValue(cell.value);
    }
    FormulaContext context(cell.ref, sheet, workbook, environment);
    return evaluateFormula(*cell.formula, context);
}

SmlValue cellResultValue(const FormulaValue& result) {
    // A formula whose result is blank, such as =A1 with A1 empty, stores 0.
    if (std::holds_alternative<std::monostate>(result)) return 0.0;
    return toCellValue(result);
}

// Stores a recalculated result under the keep rule: "#NAME?" and "#ERROR! …" do not replace a
// value that is neither.
void storeRecalculatedResult(SmlCell& cell, const FormulaValue& result, bool keepFileValue) {
    // Returning here leaves the type as it was too, so the kept value and its type still belong
    // together.
    if (keepFileValue && isUnsupportedResult(result) && hasValue(cell.value) &&
        !isUnsupportedResult(fromCellValue(cell.value)))
        return;
    cell.value = cellResultValue(result);
    auto* text = std::get_if<std::u16string>(&cell.value);
    // An error is recognised by its leading "#". A value equal to the formula's own text is
    // excepted, because it is not a result.
    if (text && !text->empty() && text->front() == u'#' && !(cell.formula && *text == *cell.formula))
        cell.type = SmlCellType::error;
    else
        cell.type = SmlCellType::formula;
}

// Empties the cells of the formula's recorded spill and forgets the area; the origin keeps its
// formula and value. The areas are keyed by row and then column, the reverse of the order in a
// cell reference.
void FormulaEvaluator::clearSpill(SmlWorksheet& sheet, SmlCellRef origin) {
    auto it = sheet.spillAreas.find({origin.row, origin.col});
    if (it == sheet.spillAreas.end()) return;
    // Copied first, because erasing the entry makes the iterator invalid.
    SmlRange area = it->second;
    sheet.spillAreas.erase(it);
    sheet.forEachCellIn(area, [&](SmlCell& c) {
        if (c.ref == origin) return;
        c.formula.reset();
        c.value = {};
        c.type = SmlCellType::string;
    });
}

// Writes a spill's values around its origin, or returns false with the sheet unchanged. This is
// why all target cells are checked in one pass before a second pass writes. The origin is skipped
// in both, as its value is the caller's to set.
bool FormulaEvaluator::writeSpill(SmlWorksheet& sheet, SmlCellRef origin, const FormulaSpill& spill) {
    size_t width = 0;
    // Rows may differ in length, so the longest one sets the width.
    for (const auto& row : spill.rows) width = std::max(width, row.size());
    if (spill.rows.empty() || width == 0) return true;
    // Computed in 64 bits so that an origin near the edge cannot overflow: two rows starting at
    // kMaxRow end at kMaxRow + 1 and are refused.
    if (int64_t(origin.row) + int64_t(spill.rows.size()) - 1 > kMaxRow ||
        int64_t(origin.col) + int64_t(width) - 1 > kMaxCol)
        return false;
    for (size_t i = 0; i < spill.rows.size(); ++i)
        for (size_t j = 0; j < spill.rows[i].size(); ++j) {
            if (i == 0 && j == 0) continue;
            const SmlCell* c = sheet.findCell({origin.col + int32_t(j), origin.row + int32_t(i)});
            // An existing cell blocks the spill when it has a value or a formula; one that has
            // neither may be overwritten.
            if (c && (hasValue(c->value) || c->formula)) return false;
        }
    for (size_t i = 0; i < spill.rows.size(); ++i)
        for (size_t j = 0; j < spill.rows[i].size(); ++j) {
            if (i == 0 && j == 0) continue;
            SmlCell& c = sheet.cell({origin.col + int32_t(j), origin.row + int32_t(i)});
            c.formula.reset();
            const FormulaValue& v = spill.rows[i][j];
            if (auto* n = std::get_if<int64_t>(&v)) {
                c.type = SmlCellType::number;
                c.value = *n;
            } else if (auto* d = std::get_if<double>(&v)) {
                c.type = SmlCellType::number;
                c.value = *d;
            } else {
                c.type = SmlCellType::string;
                c.value = formulaString(v);
            }
        }
    // Recorded as a full rectangle: rows of 3 and 2 values at row 4, column 1 give columns 1 to 3
    // and rows 4 to 5. clearSpill depends on this entry to find the cells again.
    sheet.spillAreas[{origin.row, origin.col}] =
        SmlRange(origin, {origin.col + int32_t(width) - 1, origin.row + int32_t(spill.rows.size()) - 1});
    return true;
}

// Stores typed text as a formula, number, boolean or string, trying them in that order on the
// trimmed text. Empty or blank input removes both formula and value.
void FormulaEvaluator::applyInput(SmlWorkbook& workbook, SmlWorksheet& sheet, SmlCell& cell, std::u16string_view text,
                                  EngineEnvironment& environment) {
    // Must come before the evaluation, or the old spilled values would block writeSpill for the
    // new result.
    clearSpill(sheet, cell.ref);
    // Typing into another formula's spill area makes the cell the user's: that area is no
    // longer the formula's to clear.
    for (auto it = sheet.spillAreas.begin(); it != sheet.spillAreas.end();) {
        if (it->second.contains(cell.ref.col, cell.ref.row))
            it = sheet.spillAreas.erase(it);
        else
            ++it;
    }
    std::u16string_view t = trimView16(text);
    if (!t.empty() && t.front() == u'=') {
        cell.formula = std::u16string(t);
        cell.type = SmlCellType::formula;
        FormulaContext context(cell.ref, sheet, workbook, environment);
        FormulaValue result = evaluateFormula(t, context);
        if (auto* spill = asSpill(result)) {
            if (writeSpill(sheet, cell.ref, *spill)) {
                cell.value = cellResultValue(result);
            } else {
                // The formula stays in the cell and its neighbours are untouched; only the origin
                // shows that the spill had no room.
                cell.value = std::u16string(u"#SPILL!");
                cell.type = SmlCellType::error;
            }
        } else {
            cell.value = cellResultValue(result);
        }
        return;
    }
    cell.formula.reset();
    if (!t.empty()) {
        if (std::optional<double> number = parseDoubleText(t)) {
            cell.type = SmlCellType::number;
            double d = *number;
            // Whole numbers are stored as integers, so 12 becomes an int64_t while 2.5 stays a
            // double. The bound lies just under the largest int64_t, about 9.22e18, beyond which
            // the conversion would be undefined.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
                cell.value = int64_t(d);
            else
                cell.value = d;
            return;
        }
        std::u16string upper = toUpper16(t);
        if (upper == u"TRUE" || upper == u"FALSE") {
            cell.type = SmlCellType::boolean;
            cell.value = upper == u"TRUE";
            return;
        }
        cell.type = SmlCellType::string;
        // Plain text keeps its outer spaces: the original input is stored, and the trimmed form
        // serves just to recognise its kind.
        cell.value = std::u16string(text);
        return;
    }
    cell.type = SmlCellType::string;
    cell.value = {};
}

} // namespace kivo::sheet
