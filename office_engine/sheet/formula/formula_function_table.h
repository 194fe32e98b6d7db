#pragma once

#include "office_engine/sheet/formula/formula_functions.h"

#include <string>
#include <unordered_map>

namespace kivo::sheet {

// The built-in functions by upper-case name; each family adds its own.
using FormulaFunctionTable = std::unordered_map<std::u16string, FormulaFunction>;

void addMathFunctions(FormulaFunctionTable& table);
void addTextFunctions(FormulaFunctionTable& table);
void addLookupFunctions(FormulaFunctionTable& table);
void addDateFunctions(FormulaFunctionTable& table);
void addCriteriaFunctions(FormulaFunctionTable& table);

} // namespace kivo::sheet
