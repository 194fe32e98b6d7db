#include "office_engine/sheet/formula/formula_function_table.h"

namespace kivo::sheet {

void addMathFunctions(FormulaFunctionTable&) {}

} // namespace kivo::sheet
