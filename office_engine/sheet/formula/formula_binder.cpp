/*
 * Walks a parsed formula and stores in its nodes what each sheet prefix, name and function call
 * stands for in the workbook. bind goes down the tree through bindNode, which sends prefixes to
 * resolvePrefix and names to resolveName; a lookup that finds nothing becomes an error binding for
 * evaluation to read. The tree is passed as const, yet its bindings are overwritten, so binding
 * again replaces earlier results.
 */
#include "office_engine/sheet/formula/formula_binder.h"

#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_functions.h"

namespace kivo::sheet {

namespace {

FormulaBinding target(SmlWorksheet* sheet, const SmlRange& range) {
    FormulaBinding b;
    b.kind = FormulaBinding::Kind::target;
    b.sheet = sheet;
    b.range = range;
    return b;
}

FormulaBinding failure(std::u16string_view code) {
    FormulaBinding b;
    b.kind = FormulaBinding::Kind::error;
    b.error = code;
    return b;
}

// The sheet a prefix names, the formula's own sheet when it matches exactly, as evaluation reads it.
SmlWorksheet* sheetNamed(std::u16string_view name, SmlWorkbook& workbook, SmlWorksheet& sheet) {
    if (sheet.name == name) return &sheet;
    return findSheetIgnoringCase(workbook, name);
}

void bindNode(const FormulaNode& node, SmlWorkbook& workbook, SmlWorksheet& sheet) {
    // Trees are at most kMaxFormulaDepth deep, so this walk may recurse.
    switch (node.kind()) {
    case FormulaNodeKind::literal: return;
    case FormulaNodeKind::cell: {
        const auto& n = static_cast<const CellNode&>(node);
        // Only a prefixed cell is bound; one without a prefix leaves its binding as it was.
        if (n.sheet) {
            n.binding = FormulaBinder::resolvePrefix(*n.sheet, workbook, sheet);
            // resolvePrefix sees only the sheet part, so the cell is filled in here as a range of
            // one, even for a span or an error.
            n.binding.range = SmlRange(n.ref, n.ref);
        }
        return;
    }
    case FormulaNodeKind::range: {
        const auto& n = static_cast<const RangeNode&>(node);
        if (n.sheet) {
            n.binding = FormulaBinder::resolvePrefix(*n.sheet, workbook, sheet);
            n.binding.range = n.range;
        }
        return;
    }
    case FormulaNodeKind::namedRange: {
        const auto& n = static_cast<const NamedRangeNode&>(node);
        n.binding = FormulaBinder::resolveName(n.name, workbook, sheet);
        return;
    }
    case FormulaNodeKind::unary: bindNode(*static_cast<const UnaryNode&>(node).operand, workbook, sheet); return;
    case FormulaNodeKind::binary: {
        const auto& n = static_cast<const BinaryNode&>(node);
        bindNode(*n.left, workbook, sheet);
        bindNode(*n.right, workbook, sheet);
        return;
    }
    case FormulaNodeKind::call: {
        const auto& n = static_cast<const CallNode&>(node);
        FormulaFunctions::resolve(n);
        for (const auto& arg : n.args) bindNode(*arg, workbook, sheet);
        return;
    }
    }
}

} // namespace

// A single sheet is looked for before a span, so a sheet whose own name reads like a span wins.
FormulaBinding FormulaBinder::resolvePrefix(const std::u16string& prefix, SmlWorkbook& workbook, SmlWorksheet& sheet) {
    FormulaBinding b;
    if (SmlWorksheet* s = sheetNamed(prefix, workbook, sheet)) {
        b.kind = FormulaBinding::Kind::target;
        b.sheet = s;
    } else if (!sheetSpan(workbook, prefix).empty()) {
        b.kind = FormulaBinding::Kind::span;
    } else {
        b = failure(u"#REF!");
    }
    b.boundFor = &sheet;
    return b;
}

FormulaBinding FormulaBinder::resolveName(std::u16string_view name, SmlWorkbook& workbook, SmlWorksheet& sheet) {
    FormulaBinding b;
    if (auto range = resolveTableRef(sheet, name)) {
        b = target(&sheet, *range);
        b.table = true;
    } else {
        // The formula's own sheet was tried above; the others follow in workbook order and the
        // first match wins.
        for (const auto& other : workbook.sheets) {
            if (other.get() == &sheet) continue;
            if (auto found = resolveTableRef(*other, name)) {
                b = target(other.get(), *found);
                b.table = true;
                break;
            }
        }
    }
    // Still unbound means no table matched, so a table hides a whole-line reference or defined
    // name spelled the same.
    if (b.kind == FormulaBinding::Kind::unbound) {
        if (auto whole = parseWholeLineReference(name)) {
            SmlWorksheet* s = whole->sheet ? sheetNamed(*whole->sheet, workbook, sheet) : &sheet;
            b = s ? target(s, whole->range) : failure(u"#REF!");
        } else if (const SmlNamedRange* named = workbook.namedRange(name, &sheet)) {
            // The name itself exists, so a missing sheet gives "#REF!" and not "#NAME?".
            SmlWorksheet* s = findSheetIgnoringCase(workbook, named->sheetName);
            b = s ? target(s, named->range) : failure(u"#REF!");
        } else {
            b = failure(u"#NAME?");
        }
    }
    // Set last, because target and failure return fresh bindings that replace b whole and would
    // lose an earlier value.
    b.boundFor = &sheet;
    return b;
}

void FormulaBinder::bind(const FormulaNode& tree, SmlWorkbook& workbook, SmlWorksheet& sheet) {
    bindNode(tree, workbook, sheet);
}

} // namespace kivo::sheet
