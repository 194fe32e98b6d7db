#include "office_engine/sheet/formula/formula_function_table.h"

namespace kivo::sheet {

void addLookupFunctions(FormulaFunctionTable&) {}

} // namespace kivo::sheet
