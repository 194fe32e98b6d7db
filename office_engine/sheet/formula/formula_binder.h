#pragma once

#include "office_engine/sheet/formula/formula_node.h"

namespace kivo::sheet {

class SmlWorkbook;
class SmlWorksheet;

// The bind pass: resolves once what the reference nodes of a parsed formula name in a workbook,
// seen from the formula's sheet (sheet prefixes, defined names, table references, whole rows and
// columns), and the functions its calls mean. Evaluation then reads the bindings instead of
// resolving text on every evaluation. A tree is bound again, by the same call, whenever the
// workbook's sheets, defined names or tables may have changed since; a recalculation binds every
// formula when it starts.
class FormulaBinder {
public:
    static void bind(const FormulaNode& tree, SmlWorkbook& workbook, SmlWorksheet& sheet);

    // What a sheet-prefixed cell or range names: the sheet, the sheets of a span, or "#REF!".
    static FormulaBinding resolvePrefix(const std::u16string& prefix, SmlWorkbook& workbook, SmlWorksheet& sheet);
    // What a name names, in the order evaluation has always looked: a table (the formula's sheet
    // first), a whole-row or whole-column reference, then a defined name; "#NAME?" when nothing
    // has the name, "#REF!" when its sheet is missing.
    static FormulaBinding resolveName(std::u16string_view name, SmlWorkbook& workbook, SmlWorksheet& sheet);
};

} // namespace kivo::sheet
