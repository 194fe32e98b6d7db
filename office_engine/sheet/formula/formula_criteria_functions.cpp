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

// A criterion text, read once for all the values it tests: a comparison operator, a pattern
// with "*", or equality by text or by number.
class Criterion {
public:
    explicit Criterion(std::u16string text) : text_(std::move(text)) {
        std::u16string_view t = text_;
        if (t.starts_with(u">="))
            op_ = Op::greaterOrEqual;
        else if (t.starts_with(u"<="))
            op_ = Op::lessOrEqual;
        else if (t.starts_with(u"<>"))
            op_ = Op::notEqual;
        else if (t.starts_with(u">"))
            op_ = Op::greater;
        else if (t.starts_with(u"<"))
            op_ = Op::less;
        // "=3" asks for equality as a bare "3" does, so numbers then match by value.
        const bool explicitEqual = op_ == Op::equal && t.starts_with(u"=");
        const size_t skip = op_ == Op::equal ? (explicitEqual ? 1 : 0) : op_ == Op::greater || op_ == Op::less ? 1 : 2;
        operand_ = text_.substr(skip);
        bound_ = parseDoubleText(operand_).value_or(0);
        number_ = parseDoubleText(operand_);
        pattern_ = op_ == Op::equal && operand_.find(u'*') != std::u16string::npos;
    }

    // Whether only the value's number reading matters, a value without one counting as 0.
    bool comparesNumbers() const { return op_ != Op::equal && op_ != Op::notEqual; }
    bool matchesNumber(double x) const {
        switch (op_) {
        case Op::greaterOrEqual: return x >= bound_;
        case Op::lessOrEqual: return x <= bound_;
        case Op::greater: return x > bound_;
        case Op::less: return x < bound_;
        default: return matches(x);
        }
    }

    bool matches(const FormulaValue& value) const {
        switch (op_) {
        case Op::greaterOrEqual: return asFormulaNumber(value).value_or(0) >= bound_;
        case Op::lessOrEqual: return asFormulaNumber(value).value_or(0) <= bound_;
        case Op::greater: return asFormulaNumber(value).value_or(0) > bound_;
        case Op::less: return asFormulaNumber(value).value_or(0) < bound_;
        case Op::notEqual: return !equals(value);
        case Op::equal: break;
        }
        return equals(value);
    }

private:
    // The text form equals the operand (or matches it as a pattern), or both spell the same number.
    bool equals(const FormulaValue& value) const {
        const std::u16string shown = formulaString(value);
        if (pattern_) return wildcardMatch(shown, operand_);
        if (shown == operand_) return true;
        auto a = asFormulaNumber(value);
        return a && number_ && *a == *number_;
    }

    enum class Op { equal, notEqual, less, lessOrEqual, greater, greaterOrEqual };
    Op op_ = Op::equal;
    std::u16string text_, operand_;
    double bound_ = 0;
    std::optional<double> number_;
    bool pattern_ = false;
};

// The range an argument names (a cell, a range, a table or a defined name); none when the
// argument is no reference.
std::optional<FormulaReference> referenceArg(const FormulaCall& c, size_t i) {
    if (const FormulaReference* unread = c.unreadRange(i)) return *unread;
    if (i >= c.nodes.size()) return std::nullopt;
    return c.context.referenceOf(*c.nodes[i]);
}

// Sums (or counts) the cells of `sumArg` whose partners in every criteria range pass their
// criterion; ranges pair row-major position by position, a missing cell being an empty value.
struct Tally {
    double sum = 0;
    double count = 0;
};

std::optional<Tally> tally(const FormulaCall& c, size_t sumArg, const std::vector<std::pair<size_t, size_t>>& pairs) {
    std::vector<uint8_t> passing;
    for (auto [rangeArg, criterionArg] : pairs) {
        auto ref = referenceArg(c, rangeArg);
        if (!ref) return std::nullopt;
        const int64_t cells = ref->range.cellCount();
        if (cells > kMaxRangeCells)
            throw FormulaException("A range of " + std::to_string(cells) + " cells is more than a formula may read");
        const Criterion criterion(c.text(criterionArg));
        // Cells that do not exist are empty: they pass or fail together.
        std::vector<uint8_t> here(size_t(cells), criterion.matches(FormulaValue()) ? 1 : 0);
        if (criterion.comparesNumbers()) {
            // Cells without a number read as 0, as empty ones do: only numbers need a look.
            c.context.forEachNumberOf(
                *ref, [&](double n, int64_t at) { here[size_t(at)] = criterion.matchesNumber(n) ? 1 : 0; });
        } else {
            c.context.forEachCellOf(*ref, [&](SmlCell& cell, int64_t at) {
                here[size_t(at)] = criterion.matches(c.context.cellValue(cell, *ref->sheet)) ? 1 : 0;
            });
        }
        if (passing.empty()) {
            passing = std::move(here);
            continue;
        }
        for (size_t i = 0; i < passing.size(); ++i) passing[i] &= i < here.size() ? here[i] : 0;
    }
    Tally t;
    for (uint8_t pass : passing) t.count += pass;
    if (sumArg == SIZE_MAX) return t;
    if (auto sums = referenceArg(c, sumArg)) {
        c.context.forEachNumberOf(*sums, [&](double n, int64_t at) {
            if (size_t(at) < passing.size() && passing[size_t(at)]) t.sum += n;
        });
    }
    return t;
}

std::vector<std::pair<size_t, size_t>> pairsFrom(const FormulaCall& c, size_t first) {
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t i = first; i + 1 < c.size(); i += 2) pairs.push_back({i, i + 1});
    return pairs;
}

using Param = FormulaParameter;
const std::vector<Param> kOneCriterion = {Param::cells(), Param::value(), Param::cells()};
// The range to sum, then pairs of a range and its criterion.
const std::vector<Param> kSumPairs = {Param::cells(), Param::cells(), Param::value()};

const FormulaFunctionSpec kCriteria[] = {
    {u"COUNTIF",
     {Param::cells()},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 2) return int64_t(0);
         auto t = tally(c, SIZE_MAX, {{0, 1}});
         return t ? FormulaValue(t->count) : FormulaValue(int64_t(0));
     }},
    {u"SUMIF", kOneCriterion,
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 2) return int64_t(0);
         auto t = tally(c, c.size() > 2 ? 2 : 0, {{0, 1}});
         return t ? FormulaValue(t->sum) : FormulaValue(int64_t(0));
     }},
    {u"AVERAGEIF", kOneCriterion,
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 2) return errorValue(u"#DIV/0!");
         auto t = tally(c, c.size() > 2 ? 2 : 0, {{0, 1}});
         if (!t || t->count == 0) return errorValue(u"#DIV/0!");
         return t->sum / t->count;
     }},
    {u"COUNTIFS",
     {Param::cells(), Param::value()},
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 2 || c.size() % 2) return errorValue(u"#VALUE!");
         auto t = tally(c, SIZE_MAX, pairsFrom(c, 0));
         return t ? FormulaValue(t->count) : errorValue(u"#VALUE!");
     },
     0},
    {u"SUMIFS", kSumPairs,
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 3 || c.size() % 2 == 0) return errorValue(u"#VALUE!");
         auto t = tally(c, 0, pairsFrom(c, 1));
         return t ? FormulaValue(t->sum) : errorValue(u"#VALUE!");
     },
     1},
    {u"AVERAGEIFS", kSumPairs,
     [](const FormulaCall& c) -> FormulaValue {
         if (c.size() < 3 || c.size() % 2 == 0) return errorValue(u"#VALUE!");
         auto t = tally(c, 0, pairsFrom(c, 1));
         if (!t) return errorValue(u"#VALUE!");
         if (t->count == 0) return errorValue(u"#DIV/0!");
         return t->sum / t->count;
     },
     1},
};

} // namespace

void addCriteriaFunctions(FormulaFunctionTable& table) {
    addFunctions(table, kCriteria);
}

} // namespace kivo::sheet
