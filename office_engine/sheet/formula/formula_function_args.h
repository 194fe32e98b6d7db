#pragma once

#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_functions.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kivo::sheet::formula_args {

// Argument readers shared by the function families; a parameter's fallback and whether it is
// required come from the function's declaration (FormulaCall::number, FormulaCall::text).

// The number reading of argument i, nothing when it is absent or reads as no number.
inline std::optional<double> num(const FormulaCall& c, size_t i) {
    return FormulaFunctions::number(c, i);
}
// Visits the numbers of every argument in order (see flattenNumbers); unread ranges are walked
// cell by cell, their missing cells giving nothing. No list of the numbers is built.
template <typename F>
void forEachNumber(const FormulaCall& c, F&& visit) {
    std::vector<double> more;
    for (size_t i = 0; i < c.size(); ++i) {
        if (const FormulaReference* ref = c.unreadRange(i)) {
            c.context.forEachNumberOf(*ref, [&](double n, int64_t) { visit(n); });
        } else if (const FormulaValue& v = c.args[i]; asList(v)) {
            more = flattenNumbers({v});
            for (double n : more) visit(n);
        } else if (auto n = asFormulaNumber(v)) {
            visit(*n);
        }
    }
}
// The same numbers as a list.
inline std::vector<double> numbers(const FormulaCall& c) {
    std::vector<double> out;
    forEachNumber(c, [&](double n) { out.push_back(n); });
    return out;
}
inline int64_t count(double v) {
    return FormulaFunctions::toCount(v);
}
inline bool isEmpty(const FormulaValue& v) {
    return std::holds_alternative<std::monostate>(v);
}
inline bool isText(const FormulaValue& v) {
    return std::holds_alternative<std::u16string>(v);
}
inline bool isNumberValue(const FormulaValue& v) {
    return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
}
// A text result, "#VALUE!" past the longest text a formula may give.
inline FormulaValue textResult(std::u16string t) {
    if (t.size() > kMaxFormulaText) return errorValue(u"#VALUE!");
    return t;
}

} // namespace kivo::sheet::formula_args
