#pragma once

#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_functions.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace kivo::sheet::formula_args {

// Argument readers shared by the function families.

inline std::optional<double> num(const FormulaCall& c, size_t i) { return FormulaFunctions::number(c, i); }
inline double num(const FormulaCall& c, size_t i, double fallback) { return num(c, i).value_or(fallback); }
// A required argument: its absence fails the call.
inline const FormulaValue& required(const FormulaCall& c, size_t i) {
    if (i >= c.size()) throw FormulaException("Missing argument " + std::to_string(i + 1));
    return c[i];
}
inline std::u16string text(const FormulaCall& c, size_t i) { return i < c.size() ? formulaString(c[i]) : std::u16string(); }
inline std::u16string requiredText(const FormulaCall& c, size_t i) { return formulaString(required(c, i)); }
// The numbers of every argument in order (see flattenNumbers); unread ranges are walked cell by
// cell, their missing cells giving nothing.
inline std::vector<double> numbers(const FormulaCall& c) {
    if (!c.unread) return flattenNumbers(c.args);
    std::vector<double> out;
    for (size_t i = 0; i < c.size(); ++i) {
        if (const FormulaReference* ref = c.unreadRange(i)) {
            c.context.forEachNumberOf(*ref, [&](double n, int64_t) { out.push_back(n); });
        } else {
            std::vector<double> more = flattenNumbers({c.args[i]});
            out.insert(out.end(), more.begin(), more.end());
        }
    }
    return out;
}
inline int64_t count(double v) { return FormulaFunctions::toCount(v); }
inline bool isEmpty(const FormulaValue& v) { return std::holds_alternative<std::monostate>(v); }
inline bool isText(const FormulaValue& v) { return std::holds_alternative<std::u16string>(v); }
inline bool isNumberValue(const FormulaValue& v) {
    return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
}
// A text result, "#VALUE!" past the longest text a formula may give.
inline FormulaValue textResult(std::u16string t) {
    if (t.size() > kMaxFormulaText) return errorValue(u"#VALUE!");
    return t;
}

} // namespace kivo::sheet::formula_args
