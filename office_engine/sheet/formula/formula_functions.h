#pragma once

#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_node.h"
#include "office_engine/sheet/formula/formula_value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::sheet {

struct FormulaFunctionSpec;

// One call as a function sees it: the evaluated arguments, the argument nodes (for functions
// that read a reference themselves), the evaluation context and the function's declaration.
//
// Functions that walk a range cell by cell (the aggregates, the criteria and lookup functions)
// get some range arguments unread: `args` holds nothing there and `unread` the range, so no list
// of its values is built unless the function asks for the argument's value.
struct FormulaCall {
    const std::vector<FormulaValue>& args;
    const std::vector<FormulaNodePtr>& nodes;
    FormulaContext& context;
    std::vector<std::optional<FormulaReference>>* unread = nullptr;
    const FormulaFunctionSpec* spec = nullptr;

    size_t size() const { return args.size(); }
    // The argument's value; an unread range is read into its list first.
    const FormulaValue& operator[](size_t i) const;
    // The range of an argument not read yet, or null.
    const FormulaReference* unreadRange(size_t i) const {
        return unread && i < unread->size() && (*unread)[i] ? &*(*unread)[i] : nullptr;
    }
    // A number parameter's value: the argument's number reading, or the parameter's declared
    // fallback when the argument is absent or reads as no number.
    double number(size_t i) const;
    // A text parameter's value: the argument's text form, "" when it is absent.
    std::u16string text(size_t i) const;
};

using FormulaFunction = FormulaValue (*)(const FormulaCall& call);

// How a function takes one argument. The call coerces every argument by its parameter's kind in
// one place, before and while the function runs; functions never read arguments by hand with
// fallbacks of their own.
enum class FormulaArgKind : uint8_t {
    value,  // evaluated, as it is
    number, // evaluated, read through FormulaCall::number
    text,   // evaluated, read through FormulaCall::text
    cells,  // a range of several cells is handed over unread for the function to walk cell by
            // cell; any other argument is evaluated
    node,   // not evaluated: the function evaluates the node itself (LET)
};

struct FormulaParameter {
    FormulaArgKind kind = FormulaArgKind::value;
    double fallback = 0;   // of a number parameter
    bool required = false; // a call without the argument fails: "Missing argument n"

    static constexpr FormulaParameter value() { return {FormulaArgKind::value}; }
    static constexpr FormulaParameter number(double fallback = 0) { return {FormulaArgKind::number, fallback}; }
    static constexpr FormulaParameter text() { return {FormulaArgKind::text}; }
    static constexpr FormulaParameter cells() { return {FormulaArgKind::cells}; }
    static constexpr FormulaParameter node() { return {FormulaArgKind::node}; }
    constexpr FormulaParameter orFail() const {
        FormulaParameter p = *this;
        p.required = true;
        return p;
    }
};

inline constexpr size_t kNoRepeat = static_cast<size_t>(-1);

// A built-in function as data: its name, its parameters and its implementation. Arguments past
// the list take the parameters from `repeatFrom` on again, in turn (SUM's one range parameter,
// the range and criterion pairs of COUNTIFS), or are plain values when nothing repeats.
struct FormulaFunctionSpec {
    std::u16string_view name;
    std::vector<FormulaParameter> parameters;
    FormulaFunction implementation;
    size_t repeatFrom = kNoRepeat;

    // The parameter argument i is bound to.
    const FormulaParameter& parameter(size_t i) const;
};

// The function library's entry: name resolution, aliases and the conventions every function
// shares.
class FormulaFunctions {
public:
    // Evaluates a call: the arguments by their parameters' kinds, then the built-in function or
    // alias of that name, or "#NAME?".
    static FormulaValue call(std::u16string_view name, const std::vector<FormulaNodePtr>& args,
                             FormulaContext& context);
    // The same for a parsed call, whose function is looked up once.
    static FormulaValue call(const CallNode& node, FormulaContext& context);
    // The declaration a name means with `arity` arguments (aliases followed), or null.
    static const FormulaFunctionSpec* find(std::u16string_view name, size_t arity);
    // Looks up a call's function unless it was looked up before.
    static const FormulaFunctionSpec* resolve(const CallNode& node);

    // The upper-cased name without a leading "_XLFN." and then a leading "_XLWS.".
    static std::u16string stripFutureFunctionPrefix(std::u16string_view name);
    // Whether a (stripped, upper-cased) name is LET, built in or an alias.
    static bool isKnown(std::u16string_view name);

    // The number reading of argument i, nothing when there is no such argument.
    static std::optional<double> number(const FormulaCall& call, size_t i);
    static bool truth(const FormulaValue& v);
    static bool isError(const FormulaValue& v) { return isFormulaError(v); }
    static int64_t clampCount(int64_t count, int64_t length) {
        return count < 0 ? 0 : (count < length ? count : length);
    }
    // A count or position read from a number: truncated towards zero; NaN, infinities and
    // numbers beyond 64 bits fail the call.
    static int64_t toCount(double value);
};

} // namespace kivo::sheet
