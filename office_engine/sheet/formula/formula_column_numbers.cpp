/*
 * Reads one column's cells once into parallel arrays, so that later visits need not convert value
 * cells again.
 */
#include "office_engine/sheet/formula/formula_column_numbers.h"

#include "office_engine/sheet/formula/formula_value.h"

namespace kivo::sheet {

FormulaColumnNumbers::FormulaColumnNumbers(SmlWorksheet& sheet, int32_t col) {
    sheet.forEachCellIn(SmlRange({col, 0}, {col, kMaxRow}), [&](SmlCell& c) {
        // Each cell adds one entry to all four arrays, which keeps their indexes aligned; without
        // a number it stores 0 and a cleared flag.
        rows_.push_back(c.ref.row);
        const bool isFormula = c.formula && !c.formula->empty();
        formulas_.push_back(isFormula ? &c : nullptr);
        std::optional<double> n = isFormula ? std::nullopt : asFormulaNumber(fromCellValue(c.value));
        numbers_.push_back(n.value_or(0));
        hasNumber_.push_back(n ? 1 : 0);
    });
}

} // namespace kivo::sheet
