#include "office_engine/sheet/formula/formula_functions.h"

#include "office_engine/base/checked.h"
#include "office_engine/base/number_text.h"
#include "office_engine/base/unicode_case.h"
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_function_table.h"

#include <unordered_set>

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

// Whether a function walks argument i cell by cell when it is a range, so the range is handed
// over unread: the aggregates of numbers, the ranges of the criteria functions and the ranges
// the lookups search.
bool readsRangeCellByCell(std::u16string_view name, size_t i) {
    static const std::unordered_set<std::u16string_view> aggregates = {
        u"SUM", u"AVERAGE", u"MIN", u"MAX", u"COUNT", u"PRODUCT", u"SUMSQ", u"MEDIAN", u"AVEDEV",
        u"STDEV", u"STDEVP", u"VAR", u"VARP",
    };
    if (aggregates.count(name)) return true;
    if (name == u"SUMIF" || name == u"AVERAGEIF") return i == 0 || i == 2;
    if (name == u"COUNTIF") return i == 0;
    if (name == u"COUNTIFS") return i % 2 == 0;
    if (name == u"SUMIFS" || name == u"AVERAGEIFS") return i == 0 || i % 2 == 1;
    if (name == u"VLOOKUP" || name == u"HLOOKUP" || name == u"MATCH") return i == 1;
    if (name == u"XLOOKUP" || name == u"LOOKUP") return i == 1 || i == 2;
    return false;
}

// The range a node names when it is a range reference of more than one cell (LET names are
// values, not references).
std::optional<FormulaReference> rangeNamedBy(const FormulaNode& node, FormulaContext& context) {
    if (node.kind() != FormulaNodeKind::range && node.kind() != FormulaNodeKind::namedRange) return std::nullopt;
    if (node.kind() == FormulaNodeKind::namedRange && !context.variables.empty() &&
        context.variables.count(toUpper16(static_cast<const NamedRangeNode&>(node).name)))
        return std::nullopt;
    auto ref = context.referenceOf(node);
    if (!ref || ref->range.start == ref->range.end) return std::nullopt;
    return ref;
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
    const auto& table = builtIns();
    auto it = table.find(name);
    if (it == table.end()) {
        const Alias* alias = aliasOf(name);
        if (alias && (alias->arity < 0 || size_t(alias->arity) == nodes.size())) it = table.find(std::u16string(alias->target));
    }
    std::vector<FormulaValue> args(nodes.size());
    std::vector<std::optional<FormulaReference>> unread;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (it != table.end() && readsRangeCellByCell(it->first, i)) {
            if (auto ref = rangeNamedBy(*nodes[i], context)) {
                unread.resize(nodes.size());
                unread[i] = ref;
                continue;
            }
        }
        args[i] = context.eval(*nodes[i]);
    }
    if (it == table.end()) return errorValue(u"#NAME?");
    return it->second(FormulaCall{args, nodes, context, unread.empty() ? nullptr : &unread});
}

const FormulaValue& FormulaCall::operator[](size_t i) const {
    if (const FormulaReference* ref = unreadRange(i)) {
        // The list replaces the empty stand-in that call() left for it.
        const_cast<FormulaValue&>(args[i]) = context.rangeValue(ref->range, ref->sheet);
        (*unread)[i].reset();
    }
    return args[i];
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
