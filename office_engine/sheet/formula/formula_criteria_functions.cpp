#include "office_engine/base/number_text.h"
#include "office_engine/sheet/formula/formula_function_args.h"
#include "office_engine/sheet/formula/formula_function_table.h"

namespace kivo::sheet {

namespace {

using namespace formula_args;

// "*" stands for any run of characters; everything else for itself, case-sensitively.
bool wildcardMatch(std::u16string_view text, std::u16string_view pattern) {
    size_t t = 0, p = 0, star = std::u16string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::u16string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

// Whether a value passes a criterion text: a comparison operator, a pattern with "*", or
// equality by text or by number.
bool matchesCriterion(const FormulaValue& value, std::u16string_view criterion) {
    auto compare = [&](size_t skip, auto test) {
        double x = asFormulaNumber(value).value_or(0);
        double y = parseDoubleText(criterion.substr(skip)).value_or(0);
        return test(x, y);
    };
    if (criterion.starts_with(u">=")) return compare(2, [](double x, double y) { return x >= y; });
    if (criterion.starts_with(u"<=")) return compare(2, [](double x, double y) { return x <= y; });
    if (criterion.starts_with(u"<>")) return formulaString(value) != criterion.substr(2);
    if (criterion.starts_with(u">")) return compare(1, [](double x, double y) { return x > y; });
    if (criterion.starts_with(u"<")) return compare(1, [](double x, double y) { return x < y; });
    const std::u16string text = formulaString(value);
    if (criterion.find(u'*') != std::u16string_view::npos) return wildcardMatch(text, criterion);
    if (text == criterion) return true;
    auto a = asFormulaNumber(value);
    auto b = parseDoubleText(criterion);
    return a && b && *a == *b;
}

// The cell values of a reference argument (a cell, a range, a table or a defined name), row by
// row; none when the argument is no reference.
std::optional<std::vector<FormulaValue>> cellsOf(const FormulaCall& c, size_t i) {
    if (i >= c.nodes.size()) return std::nullopt;
    auto ref = c.context.referenceOf(*c.nodes[i]);
    if (!ref) return std::nullopt;
    FormulaValue v = c.context.rangeValue(ref->range, ref->sheet);
    return asList(v)->items;
}

// Sums (or counts) the cells of `sumArg` whose partners in every criteria range pass their
// criterion; ranges pair row-major position by position.
struct Tally {
    double sum = 0;
    double count = 0;
};

std::optional<Tally> tally(const FormulaCall& c, size_t sumArg, const std::vector<std::pair<size_t, size_t>>& pairs) {
    std::vector<std::vector<FormulaValue>> ranges;
    std::vector<std::u16string> criteria;
    for (auto [rangeArg, criterionArg] : pairs) {
        auto cells = cellsOf(c, rangeArg);
        if (!cells) return std::nullopt;
        ranges.push_back(std::move(*cells));
        criteria.push_back(text(c, criterionArg));
    }
    std::optional<std::vector<FormulaValue>> sums;
    if (sumArg != SIZE_MAX) sums = cellsOf(c, sumArg);
    Tally t;
    const size_t n = ranges.front().size();
    for (size_t i = 0; i < n; ++i) {
        bool pass = true;
        for (size_t k = 0; k < ranges.size() && pass; ++k)
            pass = i < ranges[k].size() && matchesCriterion(ranges[k][i], criteria[k]);
        if (!pass) continue;
        t.count += 1;
        if (sums && i < sums->size()) t.sum += asFormulaNumber((*sums)[i]).value_or(0);
    }
    return t;
}

std::vector<std::pair<size_t, size_t>> pairsFrom(const FormulaCall& c, size_t first) {
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = first; i + 1 < c.size(); i += 2) pairs.push_back({i, i + 1});
    return pairs;
}

const std::pair<const char16_t*, FormulaFunction> kCriteria[] = {
    {u"COUNTIF",
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 2) return int64_t(0);
         auto t = tally(c, SIZE_MAX, {{0, 1}});
         return t ? FormulaValue(t->count) : FormulaValue(int64_t(0));
     }},
    {u"SUMIF",
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 2) return int64_t(0);
         auto t = tally(c, c.size() > 2 ? 2 : 0, {{0, 1}});
         return t ? FormulaValue(t->sum) : FormulaValue(int64_t(0));
     }},
    {u"AVERAGEIF",
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 2) return errorValue(u"#DIV/0!");
         auto t = tally(c, c.size() > 2 ? 2 : 0, {{0, 1}});
         if (!t || t->count == 0) return errorValue(u"#DIV/0!");
         return t->sum / t->count;
     }},
    {u"COUNTIFS",
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 2 || c.size() % 2) return errorValue(u"#VALUE!");
         auto t = tally(c, SIZE_MAX, pairsFrom(c, 0));
         return t ? FormulaValue(t->count) : errorValue(u"#VALUE!");
     }},
    {u"SUMIFS",
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 3 || c.size() % 2 == 0) return errorValue(u"#VALUE!");
         auto t = tally(c, 0, pairsFrom(c, 1));
         return t ? FormulaValue(t->sum) : errorValue(u"#VALUE!");
     }},
    {u"AVERAGEIFS",
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 3 || c.size() % 2 == 0) return errorValue(u"#VALUE!");
         auto t = tally(c, 0, pairsFrom(c, 1));
         if (!t) return errorValue(u"#VALUE!");
         if (t->count == 0) return errorValue(u"#DIV/0!");
         return t->sum / t->count;
     }},
};

} // namespace

void addCriteriaFunctions(FormulaFunctionTable& table) {
    for (const auto& [name, fn] : kCriteria) table.emplace(name, fn);
}

} // namespace kivo::sheet
