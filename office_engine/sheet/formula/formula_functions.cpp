#include "office_engine/sheet/formula/formula_functions.h"

#include "office_engine/base/checked.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_function_table.h"

namespace kivo::sheet {

namespace {

const FormulaFunctionTable& builtIns() {
    static const FormulaFunctionTable table = [] {
        FormulaFunctionTable t;
        addMathFunctions(t);
        addTextFunctions(t);
        addLookupFunctions(t);
        addDateFunctions(t);
        addCriteriaFunctions(t);
        return t;
    }();
    return table;
}

// Names that mean exactly another function, some only with a given number of arguments (-1:
// any). Names whose arguments mean something else than the target's stay unknown.
struct Alias {
    std::u16string_view target;
    int arity;
};

const Alias* aliasOf(std::u16string_view name) {
    static const std::unordered_map<std::u16string_view, Alias> aliases = {
        {u"STDEV.S", {u"STDEV", -1}},   {u"STDEV.P", {u"STDEVP", -1}}, {u"VAR.S", {u"VAR", -1}},
        {u"VAR.P", {u"VARP", -1}},      {u"FINDB", {u"FIND", -1}},     {u"LEFTB", {u"LEFT", -1}},
        {u"RIGHTB", {u"RIGHT", -1}},    {u"MIDB", {u"MID", -1}},       {u"LENB", {u"LEN", -1}},
        {u"REPLACEB", {u"REPLACE", -1}}, {u"SEARCHB", {u"SEARCH", -1}}, {u"NUMBERVALUE", {u"VALUE", 1}},
        {u"XMATCH", {u"MATCH", 2}}, {u"RANDARRAY", {u"RAND", 0}},
    };
    auto it = aliases.find(name);
    return it == aliases.end() ? nullptr : &it->second;
}

// LET(name1, value1, …, result): names bound in order, visible to later values and the result.
// However the call ends, each name gets back what an enclosing LET had bound to it.
FormulaValue let(const std::vector<FormulaNodePtr>& nodes, FormulaContext& context) {
    if (nodes.size() < 3 || nodes.size() % 2 == 0) return errorValue(u"#VALUE!");
    std::vector<std::pair<std::u16string, std::optional<FormulaValue>>> shadowed;
    struct Restore {
        FormulaContext& context;
        std::vector<std::pair<std::u16string, std::optional<FormulaValue>>>& names;
        ~Restore() {
            for (auto it = names.rbegin(); it != names.rend(); ++it) {
                if (it->second) context.variables.insert_or_assign(it->first, std::move(*it->second));
                else context.variables.erase(it->first);
            }
        }
    } restore{context, shadowed};
    for (size_t i = 0; i + 1 < nodes.size(); i += 2) {
        std::u16string name;
        if (nodes[i]->kind() == FormulaNodeKind::namedRange)
            name = static_cast<const NamedRangeNode&>(*nodes[i]).name;
        else
            name = formulaString(context.eval(*nodes[i]));
        name = toUpper16(name);
        if (name.empty()) return errorValue(u"#VALUE!");
        FormulaValue value = context.eval(*nodes[i + 1]);
        auto previous = context.variables.find(name);
        shadowed.emplace_back(name, previous == context.variables.end() ? std::nullopt
                                                                         : std::optional<FormulaValue>(previous->second));
        context.variables.insert_or_assign(std::move(name), std::move(value));
    }
    return context.eval(*nodes.back());
}

} // namespace

std::u16string FormulaFunctions::stripFutureFunctionPrefix(std::u16string_view name) {
    std::u16string upper = toUpper16(name);
    if (upper.starts_with(u"_XLFN.")) upper.erase(0, 6);
    if (upper.starts_with(u"_XLWS.")) upper.erase(0, 6);
    return upper;
}

bool FormulaFunctions::isKnown(std::u16string_view name) {
    return name == u"LET" || builtIns().count(std::u16string(name)) || aliasOf(name);
}

FormulaValue FormulaFunctions::call(std::u16string_view rawName, const std::vector<FormulaNodePtr>& nodes,
                                    FormulaContext& context) {
    const std::u16string name = stripFutureFunctionPrefix(rawName);
    if (name == u"LET") return let(nodes, context);
    std::vector<FormulaValue> args;
    args.reserve(nodes.size());
    for (const auto& node : nodes) args.push_back(context.eval(*node));
    const auto& table = builtIns();
    auto it = table.find(name);
    if (it == table.end()) {
        const Alias* alias = aliasOf(name);
        if (!alias || (alias->arity >= 0 && size_t(alias->arity) != nodes.size())) return errorValue(u"#NAME?");
        it = table.find(std::u16string(alias->target));
        if (it == table.end()) return errorValue(u"#NAME?");
    }
    return it->second(FormulaCall{args, nodes, context});
}

std::optional<double> FormulaFunctions::number(const FormulaCall& call, size_t i) {
    if (i >= call.size()) return std::nullopt;
    return asFormulaNumber(call[i]);
}

bool FormulaFunctions::truth(const FormulaValue& v) {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* i = std::get_if<int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0;
    if (auto* s = std::get_if<std::u16string>(&v)) return !s->empty() && *s != u"FALSE";
    if (std::holds_alternative<std::monostate>(v)) return false;
    return true;
}

int64_t FormulaFunctions::toCount(double value) {
    std::optional<int64_t> n = toInt64Checked(std::trunc(value));
    if (!n) throw FormulaException("Count is not a finite whole number: " + doubleToText(value));
    return *n;
}

} // namespace kivo::sheet
