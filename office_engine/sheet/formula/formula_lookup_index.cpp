/*
 * Answers exact-match lookups from hash maps, one for numbers and one for other values by text
 * form. add() fills them, and find() takes the lowest position among the maps that may match.
 */
#include "office_engine/sheet/formula/formula_lookup_index.h"

#include <cmath>

namespace kivo::sheet {

namespace {

bool isNumberValue(const FormulaValue& v) {
    return std::holds_alternative<int64_t>(v) || std::holds_alternative<double>(v);
}

} // namespace

void FormulaLookupIndex::keepFirst(std::unordered_map<std::u16string, int64_t>& map, std::u16string key,
                                   int64_t position) {
    auto [it, added] = map.try_emplace(std::move(key), position);
    // The lower position wins, so values may be added in any order.
    if (!added && position < it->second) it->second = position;
}

void FormulaLookupIndex::add(const FormulaValue& value, int64_t position) {
    if (isNumberValue(value)) {
        const double n = numberKey(*asFormulaNumber(value));
        // NaN differs from itself, so each one would add an entry that no search could reach.
        if (std::isnan(n)) return; // equal to nothing
        auto [it, added] = numbers_.try_emplace(n, position);
        if (!added && position < it->second) it->second = position;
        numberOrder_.push_back({n, position});
        // Cached text forms would lack this number, so the next text search must rebuild them.
        numberTexts_.reset();
        return;
    }
    keepFirst(others_, formulaString(value), position);
}

std::optional<int64_t> FormulaLookupIndex::find(const FormulaValue& key) const {
    std::optional<int64_t> best;
    auto consider = [&](const auto& map, const auto& k) {
        auto it = map.find(k);
        if (it != map.end() && (!best || it->second < *best)) best = it->second;
    };
    const std::u16string text = formulaString(key);
    // A number also matches a text that spells it exactly; other values never equal a number's
    // text form, so looking among them costs nothing extra.
    consider(others_, text);
    // With the text "5" at 2 and the number 5 at 4, the key 5 gives 2.
    if (isNumberValue(key)) {
        consider(numbers_, numberKey(*asFormulaNumber(key)));
        return best;
    }
    if (!numberTexts_) {
        // This fills a mutable member in a const method, so concurrent find() calls on one index
        // need locking.
        numberTexts_.emplace();
        for (const auto& [n, position] : numberOrder_) keepFirst(*numberTexts_, formulaString(n), position);
    }
    consider(*numberTexts_, text);
    return best;
}

} // namespace kivo::sheet
