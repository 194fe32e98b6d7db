#pragma once

#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_node.h"
#include "office_engine/sheet/formula/formula_value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::sheet {

// One call as a function sees it: the evaluated arguments, the argument nodes (for functions
// that read a reference themselves) and the evaluation context.
//
// Functions that walk a range cell by cell (the aggregates, the criteria and lookup functions)
// get some range arguments unread: `args` holds nothing there and `unread` the range, so no list
// of its values is built unless the function asks for the argument's value.
struct FormulaCall {
    const std::vector<FormulaValue>& args;
    const std::vector<FormulaNodePtr>& nodes;
    FormulaContext& context;
    std::vector<std::optional<FormulaReference>>* unread = nullptr;

    size_t size() const { return args.size(); }
    // The argument's value; an unread range is read into its list first.
    const FormulaValue& operator[](size_t i) const;
    // The range of an argument not read yet, or null.
    const FormulaReference* unreadRange(size_t i) const {
        return unread && i < unread->size() && (*unread)[i] ? &*(*unread)[i] : nullptr;
    }
};

using FormulaFunction = FormulaValue (*)(const FormulaCall& call);

// The function library's entry: name resolution, LET, aliases and the conventions every
// function shares.
class FormulaFunctions {
public:
    // Evaluates a call: LET with its nodes; otherwise every argument, then the built-in function
    // or alias of that name, or "#NAME?".
    static FormulaValue call(std::u16string_view name, const std::vector<FormulaNodePtr>& args, FormulaContext& context);

    // The upper-cased name without a leading "_XLFN." and then a leading "_XLWS.".
    static std::u16string stripFutureFunctionPrefix(std::u16string_view name);
    // Whether a (stripped, upper-cased) name is LET, built in or an alias.
    static bool isKnown(std::u16string_view name);

    // The number reading of argument i, nothing when there is no such argument.
    static std::optional<double> number(const FormulaCall& call, size_t i);
    static bool truth(const FormulaValue& v);
    static bool isError(const FormulaValue& v) { return isFormulaError(v); }
    static int64_t clampCount(int64_t count, int64_t length) { return count < 0 ? 0 : (count < length ? count : length); }
    // A count or position read from a number: truncated towards zero; NaN, infinities and
    // numbers beyond 64 bits fail the call.
    static int64_t toCount(double value);
};

} // namespace kivo::sheet
