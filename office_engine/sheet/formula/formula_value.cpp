/*
 * Turns formula results into the forms other code reads: text, a number, a flat run of values, or
 * a stored cell value. The public functions hand a value to recursive helpers, which go down
 * through nested lists and carry a depth that stops the walk at 1000. A list's unstored empty
 * items travel as a count through counting and lookup, and become real values only where
 * flattenValues builds its vector. Lists and spills are read through borrowed pointers, so the
 * value that owns them must outlive the walk.
 */
#include "office_engine/sheet/formula/formula_value.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/number_text.h"
#include "office_engine/sheet/formula/formula_evaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kivo::sheet {

namespace {

// Whole doubles below 1e15 print as integers; every other finite double is first rounded to 15
// significant digits, then printed in its shortest form without a trailing ".0".
std::u16string resultNumberText(double d) {
    // The size test comes before the cast below, so the double always fits an int64_t; 42.0 gives
    // "42".
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) {
        if (d == 0) return u"0";
        return ascii16(std::to_string(int64_t(d)));
    }
    if (!std::isfinite(d)) return ascii16(doubleToText(d));
    char buf[64];
    // Rounding to 15 digits hides binary noise: 0.1 + 0.2 is held as 0.30000000000000004 and comes
    // out as "0.3".
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    double rounded = d;
    std::from_chars(buf, res.ptr, rounded);
    std::string text = doubleToText(rounded);
    // A fraction can round to a whole number: 123456789012345.6 becomes 123456789012346, which
    // must not show a ".0".
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
    return ascii16(text);
}

void appendText(const FormulaValue& v, std::u16string& out, int depth);

void appendList(const FormulaList& list, std::u16string& out, int depth) {
    out += u'[';
    bool first = true;
    for (const FormulaValue& item : list.items) {
        // The limit is tested before an item is added, so the last item and the closing bracket
        // may take the text past it. Nested lists share `out`, so the outer text counts too.
        if (out.size() > kMaxFormulaText) break;
        if (!first) out += u", ";
        first = false;
        // appendText writes nothing for an empty value, so the word has to come from here; an
        // empty result outside a list stays "".
        if (std::holds_alternative<std::monostate>(item))
            out += u"null";
        else
            appendText(item, out, depth + 1);
    }
    // The size test also bounds the work: a tail of a million blanks ends after about 5,460
    // rounds, at six characters each.
    for (size_t i = 0; i < list.blankTail && out.size() <= kMaxFormulaText; ++i) {
        if (!first) out += u", ";
        first = false;
        out += u"null";
    }
    out += u']';
}

void appendText(const FormulaValue& v, std::u16string& out, int depth) {
    if (auto* i = std::get_if<int64_t>(&v))
        out += ascii16(std::to_string(*i));
    else if (auto* d = std::get_if<double>(&v))
        out += resultNumberText(*d);
    else if (auto* b = std::get_if<bool>(&v))
        out += *b ? u"true" : u"false";
    else if (auto* s = std::get_if<std::u16string>(&v))
        out += *s;
    else if (auto* l = asList(v)) {
        // Lists nest only as deep as the formula that built them, which the parser bounds.
        if (depth < 1000) appendList(*l, out, depth);
    } else if (auto* sp = asSpill(v)) {
        // A spill is written as the list of its first row; a spill without rows gives "[]".
        FormulaList firstRow;
        if (!sp->rows.empty()) firstRow.items = sp->rows.front();
        if (depth < 1000) appendList(firstRow, out, depth);
    }
}

std::optional<double> numberOf(const FormulaValue& v, int depth) {
    if (auto* i = std::get_if<int64_t>(&v)) return double(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (auto* s = std::get_if<std::u16string>(&v)) return parseDoubleText(*s);
    if (auto* l = asList(v)) {
        if (depth >= 1000) return std::nullopt;
        // The first readable item wins, depth first: ["x", ["7"], 3] gives 7. The blank tail can
        // be passed over because empty values have no number.
        for (const FormulaValue& item : l->items)
            if (auto n = numberOf(item, depth + 1)) return n;
    }
    return std::nullopt;
}

void collectNumbers(const FormulaValue& v, std::vector<double>& out, int depth) {
    if (auto* l = asList(v)) {
        if (depth >= 1000) return;
        for (const FormulaValue& item : l->items) collectNumbers(item, out, depth + 1);
    } else if (auto n = asFormulaNumber(v)) {
        // Only values that are not lists get here, so restarting the depth at 0 inside
        // asFormulaNumber cannot prolong the recursion.
        out.push_back(*n);
    }
}

void collectValues(const FormulaValue& v, std::vector<FormulaValue>& out, int depth) {
    if (auto* l = asList(v)) {
        if (depth >= 1000) return;
        for (const FormulaValue& item : l->items) collectValues(item, out, depth + 1);
        // Comparing with the room left avoids overflow in the sum, and std::min keeps the
        // subtraction from wrapping. With 9,999,990 values collected, a tail of 10 fits and one of
        // 11 throws, before any memory is taken for it.
        if (l->blankTail > kMaxFlatValues - std::min(out.size(), kMaxFlatValues))
            throw FormulaException("A list of more than " + std::to_string(kMaxFlatValues) +
                                   " values is more than a formula may read");
        // The added elements are default-constructed, which for this variant means empty.
        out.resize(out.size() + l->blankTail);
    } else {
        if (out.size() >= kMaxFlatValues)
            throw FormulaException("A list of more than " + std::to_string(kMaxFlatValues) +
                                   " values is more than a formula may read");
        out.push_back(v);
    }
}

} // namespace

bool isFormulaError(const FormulaValue& v) {
    auto* s = std::get_if<std::u16string>(&v);
    return s && !s->empty() && s->front() == u'#';
}

const FormulaValue& FormulaList::at(size_t i) const {
    // One shared empty value lets `at` return a reference that stays valid after the call;
    // findFlatValue hands out its address as well.
    static const FormulaValue kEmpty;
    return i < items.size() ? items[i] : kEmpty;
}

const FormulaList* asList(const FormulaValue& v) {
    // The result is null for another alternative and for a null shared_ptr alike, so callers treat
    // both as "no list".
    auto* p = std::get_if<std::shared_ptr<const FormulaList>>(&v);
    return p ? p->get() : nullptr;
}

const FormulaSpill* asSpill(const FormulaValue& v) {
    auto* p = std::get_if<std::shared_ptr<const FormulaSpill>>(&v);
    return p ? p->get() : nullptr;
}

std::optional<double> asFormulaNumber(const FormulaValue& v) {
    return numberOf(v, 0);
}

std::u16string formulaString(const FormulaValue& v) {
    std::u16string out;
    appendText(v, out, 0);
    return out;
}

std::vector<double> flattenNumbers(const std::vector<FormulaValue>& values) {
    std::vector<double> out;
    for (const FormulaValue& v : values) collectNumbers(v, out, 0);
    return out;
}

std::vector<FormulaValue> flattenValues(const FormulaValue& v) {
    std::vector<FormulaValue> out;
    collectValues(v, out, 0);
    return out;
}

// No limit applies here, so the count can exceed kMaxFlatValues where flattenValues would throw.
size_t flatValueCount(const FormulaValue& v) {
    size_t n = 0;
    forEachFlatValue(
        v, [&](const FormulaValue&) { ++n; }, [&](size_t blanks) { n += blanks; });
    return n;
}

namespace {

// Finds item `i` of the flat walk, counting down `i` past the items it skips.
const FormulaValue* findFlatValue(const FormulaValue& v, size_t& i, int depth) {
    const FormulaList* l = asList(v);
    if (!l) {
        // With [5, 6], a blank tail of 3 and `i` = 3, the two stored items bring `i` down to 1,
        // which falls in the tail and gives the empty value.
        if (i == 0) return &v;
        --i;
        return nullptr;
    }
    if (depth >= 1000) return nullptr;
    for (const FormulaValue& item : l->items)
        if (const FormulaValue* hit = findFlatValue(item, i, depth + 1)) return hit;
    if (i < l->blankTail) return &l->at(l->items.size());
    // Since `i` is a reference, the caller's loop goes on with what is left after this whole list.
    i -= l->blankTail;
    return nullptr;
}

} // namespace

std::optional<FormulaValue> flatValueAt(const FormulaValue& v, size_t i) {
    if (const FormulaValue* hit = findFlatValue(v, i, 0)) return *hit;
    return std::nullopt;
}

FormulaValue fromCellValue(const SmlValue& v) {
    return std::visit([](const auto& x) -> FormulaValue { return x; }, v);
}

SmlValue toCellValue(const FormulaValue& v) {
    // A list with only a blank tail has no stored item and gives an empty cell, just as a list of
    // size 0 does.
    if (auto* l = asList(v)) return l->items.empty() ? SmlValue{} : toCellValue(l->items.front());
    if (auto* sp = asSpill(v)) {
        if (sp->rows.empty() || sp->rows.front().empty()) return int64_t(0);
        return toCellValue(sp->rows.front().front());
    }
    return std::visit(
        [](const auto& x) -> SmlValue {
            using T = std::decay_t<decltype(x)>;
            // Non-null lists and spills have returned above, so only null pointers take this
            // branch; it also spares the pointer types a conversion to SmlValue.
            if constexpr (std::is_same_v<T, std::shared_ptr<const FormulaList>> ||
                          std::is_same_v<T, std::shared_ptr<const FormulaSpill>>)
                return {};
            else
                return x;
        },
        v);
}

} // namespace kivo::sheet
