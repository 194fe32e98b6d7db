#pragma once

#include "office_engine/sheet/formula/formula_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kivo::sheet {

// Where each value first occurs in a range (row by row, left to right), for exact-match lookups:
// numbers compare as numbers, a number and a text match when the text is the number's text form,
// everything else matches by its text form. Only values added are found; a missing cell of the
// range matches nothing.
class FormulaLookupIndex {
public:
    void add(const FormulaValue& value, int64_t position);
    // The first position holding a value that matches `key`, or nothing.
    std::optional<int64_t> find(const FormulaValue& key) const;
    size_t size() const { return numbers_.size() + others_.size(); }

private:
    static double numberKey(double v) { return v + 0.0; } // one key for 0 and -0
    static void keepFirst(std::unordered_map<std::u16string, int64_t>& map, std::u16string key, int64_t position);

    std::unordered_map<double, int64_t> numbers_;
    std::unordered_map<std::u16string, int64_t> others_;
    // The text forms of the numbers, made on the first text key: most lookups never need them.
    std::vector<std::pair<double, int64_t>> numberOrder_;
    mutable std::optional<std::unordered_map<std::u16string, int64_t>> numberTexts_;
};

} // namespace kivo::sheet
