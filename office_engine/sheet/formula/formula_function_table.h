#pragma once

#include "office_engine/sheet/formula/formula_functions.h"

#include <string_view>
#include <unordered_map>

namespace kivo::sheet {

// The built-in functions by upper-case name; each family adds the declarations it holds, which
// live as long as the program.
using FormulaFunctionTable = std::unordered_map<std::u16string_view, const FormulaFunctionSpec*>;

void addMathFunctions(FormulaFunctionTable& table);
void addTextFunctions(FormulaFunctionTable& table);
void addLookupFunctions(FormulaFunctionTable& table);
void addDateFunctions(FormulaFunctionTable& table);
void addCriteriaFunctions(FormulaFunctionTable& table);

// Adds every declaration of a family's list.
template <size_t N>
void addFunctions(FormulaFunctionTable& table, const FormulaFunctionSpec (&specs)[N]) {
    for (const FormulaFunctionSpec& spec : specs) table.emplace(spec.name, &spec);
}

} // namespace kivo::sheet
