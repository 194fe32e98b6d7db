#include "office_engine/sheet/formula/formula_function_table.h"

namespace kivo::sheet {

void addCriteriaFunctions(FormulaFunctionTable&) {}

} // namespace kivo::sheet
