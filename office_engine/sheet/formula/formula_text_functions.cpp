#include "office_engine/sheet/formula/formula_function_table.h"

namespace kivo::sheet {

void addTextFunctions(FormulaFunctionTable&) {}

} // namespace kivo::sheet
