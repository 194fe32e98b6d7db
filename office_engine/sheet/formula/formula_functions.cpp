/*
 * Turns a function name in a formula into a declaration and runs it on the call's argument nodes.
 * The name is stripped of its prefixes, then tried as LET, as a built-in and as an alias; the
 * declaration found decides how each argument is passed: evaluated, as an unread range or as a
 * bare node. Implementations receive a FormulaCall and read arguments through it, which loads an
 * unread range into a list only when its value is asked for. Failures surface either as error
 * values such as "#NAME?" or as a FormulaException that ends the evaluation.
 */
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
    // Built on first use and constant afterwards. `addFunctions` uses emplace, so if two families
    // declared the same name, the one added first would keep it.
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
    // Looked up once in the built-in table and not followed further, so it has to be a built-in's
    // name, not another alias.
    std::u16string_view target;
    int arity;
};

const Alias* aliasOf(std::u16string_view name) {
    static const std::unordered_map<std::u16string_view, Alias> aliases = {
        {u"STDEV.S", {u"STDEV", -1}},    {u"STDEV.P", {u"STDEVP", -1}}, {u"VAR.S", {u"VAR", -1}},
        {u"VAR.P", {u"VARP", -1}},       {u"FINDB", {u"FIND", -1}},     {u"LEFTB", {u"LEFT", -1}},
        {u"RIGHTB", {u"RIGHT", -1}},     {u"MIDB", {u"MID", -1}},       {u"LENB", {u"LEN", -1}},
        {u"REPLACEB", {u"REPLACE", -1}}, {u"SEARCHB", {u"SEARCH", -1}}, {u"NUMBERVALUE", {u"VALUE", 1}},
        {u"XMATCH", {u"MATCH", 2}},      {u"RANDARRAY", {u"RAND", 0}},
    };
    auto it = aliases.find(name);
    return it == aliases.end() ? nullptr : &it->second;
}

// The range a node names when it is a range reference of more than one cell (LET names are
// values, not references).
std::optional<FormulaReference> rangeNamedBy(const FormulaNode& node, FormulaContext& context) {
    if (node.kind() != FormulaNodeKind::range && node.kind() != FormulaNodeKind::namedRange) return std::nullopt;
    // The emptiness test spares the upper-casing when no LET is active; the keys of `variables`
    // are upper-case.
    if (node.kind() == FormulaNodeKind::namedRange && !context.variables.empty() &&
        context.variables.count(toUpper16(static_cast<const NamedRangeNode&>(node).name)))
        return std::nullopt;
    auto ref = context.referenceOf(node);
    // A range such as A1:A1 counts as a single cell and is evaluated like any other argument.
    if (!ref || ref->range.start == ref->range.end) return std::nullopt;
    return ref;
}

// LET(name1, value1, …, result): names bound in order, visible to later values and the result.
// However the call ends, each name gets back what an enclosing LET had bound to it.
FormulaValue let(const FormulaCall& call) {
    const std::vector<FormulaNodePtr>& nodes = call.nodes;
    FormulaContext& context = call.context;
    // Pairs plus one result make an odd count of at least three.
    if (nodes.size() < 3 || nodes.size() % 2 == 0) return errorValue(u"#VALUE!");
    std::vector<std::pair<std::u16string, std::optional<FormulaValue>>> shadowed;
    struct Restore {
        FormulaContext& context;
        std::vector<std::pair<std::u16string, std::optional<FormulaValue>>>& names;
        ~Restore() {
            // Reverse order matters when one LET binds a name twice: for LET(a,1,a,2,a) the list
            // holds a→nothing, then a→1. Undoing from the back sets 1 and then erases `a`; from
            // the front, `a` would stay bound to 1.
            for (auto it = names.rbegin(); it != names.rend(); ++it) {
                if (it->second)
                    context.variables.insert_or_assign(it->first, std::move(*it->second));
                else
                    context.variables.erase(it->first);
            }
        }
    } restore{context, shadowed};
    for (size_t i = 0; i + 1 < nodes.size(); i += 2) {
        std::u16string name;
        // A name node gives its own spelling and is not evaluated, otherwise an already bound name
        // would yield its value here. Any other node is evaluated and its text becomes the name.
        if (nodes[i]->kind() == FormulaNodeKind::namedRange)
            name = static_cast<const NamedRangeNode&>(*nodes[i]).name;
        else
            name = formulaString(context.eval(*nodes[i]));
        name = toUpper16(name);
        if (name.empty()) return errorValue(u"#VALUE!");
        // Evaluated before the name is bound, so a value that mentions its own name sees the outer
        // binding.
        FormulaValue value = context.eval(*nodes[i + 1]);
        auto previous = context.variables.find(name);
        shadowed.emplace_back(
            name, previous == context.variables.end() ? std::nullopt : std::optional<FormulaValue>(previous->second));
        context.variables.insert_or_assign(std::move(name), std::move(value));
    }
    return context.eval(*nodes.back());
}

// The single node parameter repeats from index 0, so every argument of LET arrives unevaluated.
const FormulaFunctionSpec kLet{u"LET", {FormulaParameter::node()}, let, 0};

const FormulaParameter kPlainValue = FormulaParameter::value();

} // namespace

const FormulaParameter& FormulaFunctionSpec::parameter(size_t i) const {
    if (i < parameters.size()) return parameters[i];
    // kNoRepeat is the largest size_t and always ends here, which also keeps the modulo below from
    // dividing by zero.
    if (repeatFrom >= parameters.size()) return kPlainValue;
    // With three parameters and repeatFrom 1, argument 3 takes parameter 1, argument 4 parameter 2
    // and argument 5 parameter 1 again.
    return parameters[repeatFrom + (i - parameters.size()) % (parameters.size() - repeatFrom)];
}

std::u16string FormulaFunctions::stripFutureFunctionPrefix(std::u16string_view name) {
    std::u16string upper = toUpper16(name);
    // The order is fixed: "_xlfn._xlws.sort" becomes "SORT", while the prefixes the other way
    // round lose only the first.
    if (upper.starts_with(u"_XLFN.")) upper.erase(0, 6);
    if (upper.starts_with(u"_XLWS.")) upper.erase(0, 6);
    return upper;
}

bool FormulaFunctions::isKnown(std::u16string_view name) {
    // Arity is ignored here: RANDARRAY is known, yet `find` gives null for it when it has
    // arguments.
    return name == u"LET" || builtIns().count(name) || aliasOf(name);
}

const FormulaFunctionSpec* FormulaFunctions::find(std::u16string_view rawName, size_t arity) {
    const std::u16string name = stripFutureFunctionPrefix(rawName);
    if (name == u"LET") return &kLet;
    const auto& table = builtIns();
    auto it = table.find(name);
    if (it != table.end()) return it->second;
    const Alias* alias = aliasOf(name);
    if (alias && (alias->arity < 0 || size_t(alias->arity) == arity)) {
        it = table.find(alias->target);
        if (it != table.end()) return it->second;
    }
    return nullptr;
}

const FormulaFunctionSpec* FormulaFunctions::resolve(const CallNode& node) {
    // The separate flag lets a null result be remembered too, so an unknown name is not searched
    // again at each evaluation.
    if (!node.functionResolved) {
        node.function = find(node.name, node.args.size());
        node.functionResolved = true;
    }
    return node.function;
}

namespace {

// Evaluates the arguments by their parameters' kinds, checks the required ones and runs the
// function; an unknown function still evaluates its arguments, whose failures come first.
FormulaValue invoke(const FormulaFunctionSpec* spec, const std::vector<FormulaNodePtr>& nodes,
                    FormulaContext& context) {
    std::vector<FormulaValue> args(nodes.size());
    std::vector<std::optional<FormulaReference>> unread;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const FormulaArgKind kind = spec ? spec->parameter(i).kind : FormulaArgKind::value;
        if (kind == FormulaArgKind::node) continue;
        if (kind == FormulaArgKind::cells) {
            if (auto ref = rangeNamedBy(*nodes[i], context)) {
                // Sized only once a range is left unread; otherwise the vector stays empty and the
                // call gets a null `unread`.
                unread.resize(nodes.size());
                unread[i] = ref;
                continue;
            }
        }
        args[i] = context.eval(*nodes[i]);
    }
    if (!spec) return errorValue(u"#NAME?");
    // Only arguments beyond those written are checked, and the message counts from 1.
    for (size_t i = nodes.size(); i < spec->parameters.size(); ++i)
        if (spec->parameters[i].required) throw FormulaException("Missing argument " + std::to_string(i + 1));
    return spec->implementation(FormulaCall{args, nodes, context, unread.empty() ? nullptr : &unread, spec});
}

} // namespace

FormulaValue FormulaFunctions::call(std::u16string_view rawName, const std::vector<FormulaNodePtr>& nodes,
                                    FormulaContext& context) {
    return invoke(find(rawName, nodes.size()), nodes, context);
}

FormulaValue FormulaFunctions::call(const CallNode& node, FormulaContext& context) {
    return invoke(resolve(node), node.args, context);
}

// The const_cast is sound because `invoke` owns `args` as a non-const vector. Resetting the entry
// ends the life of the reference, so a pointer taken from `unreadRange` must not be used after
// this call. The index has to be below size().
const FormulaValue& FormulaCall::operator[](size_t i) const {
    if (const FormulaReference* ref = unreadRange(i)) {
        // The list replaces the empty stand-in that call() left for it.
        const_cast<FormulaValue&>(args[i]) = context.rangeValue(ref->range, ref->sheet);
        (*unread)[i].reset();
    }
    return args[i];
}

double FormulaCall::number(size_t i) const {
    const double fallback = spec ? spec->parameter(i).fallback : 0;
    if (i >= size()) return fallback;
    return asFormulaNumber((*this)[i]).value_or(fallback);
}

std::u16string FormulaCall::text(size_t i) const {
    return i < size() ? formulaString((*this)[i]) : std::u16string();
}

// Unlike FormulaCall::number, applies no fallback, so a caller can tell an unreadable argument
// from a real 0.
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
    // What remains, such as a list, counts as true.
    return true;
}

int64_t FormulaFunctions::toCount(double value) {
    // Truncation comes first: 2.9 gives 2 and -2.9 gives -2.
    std::optional<int64_t> n = toInt64Checked(std::trunc(value));
    if (!n) throw FormulaException("Count is not a finite whole number: " + doubleToText(value));
    return *n;
}

} // namespace kivo::sheet
