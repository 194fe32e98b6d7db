#pragma once

#include "office_engine/sheet/model/sml_value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kivo::sheet {

struct FormulaList;
struct FormulaSpill;

// What a formula computes: empty, an integer, a double, a boolean, a text (errors are texts that
// begin with "#"), the flat list of a range's values, or the block of an array result.
using FormulaValue = std::variant<std::monostate, int64_t, double, bool, std::u16string,
                                  std::shared_ptr<const FormulaList>, std::shared_ptr<const FormulaSpill>>;

// A range's list stores its values up to the last cell that exists in it; the empty items after
// that (the rest of a whole column below the sheet's used rows) are only counted, so reading
// "A:A" costs what the column holds rather than a million empty values.
struct FormulaList {
    std::vector<FormulaValue> items;
    // Empty items after `items`, not stored.
    size_t blankTail = 0;

    size_t size() const { return items.size() + blankTail; }
    // The item at `i` < size(), an empty one past the stored items.
    const FormulaValue& at(size_t i) const;
};

// The rows of an array result; the first value of the first row belongs to the formula's own
// cell, the others go to the cells to its right and below.
struct FormulaSpill {
    std::vector<std::vector<FormulaValue>> rows;
};

// The longest text a formula may produce, in UTF-16 code units.
inline constexpr size_t kMaxFormulaText = 32767;

inline FormulaValue errorValue(std::u16string_view code) {
    return std::u16string(code);
}
bool isFormulaError(const FormulaValue& v);
const FormulaList* asList(const FormulaValue& v);
const FormulaSpill* asSpill(const FormulaValue& v);

// The number reading: numbers, booleans as 1 or 0, texts that spell a decimal number (white
// space around allowed, "NaN" and the infinities too), and the first item of a list that reads
// as a number; nothing for empty values, spills and every other text.
std::optional<double> asFormulaNumber(const FormulaValue& v);

// The text form of a result: whole doubles below 1e15 without ".0", other doubles rounded to 15
// significant digits (1/3 → "0.333333333333333"), integers in digits, booleans "true"/"false",
// a list as "[a, null, b]". The text of a list stops growing once it passes kMaxFormulaText.
std::u16string formulaString(const FormulaValue& v);

// Numbers of a value, lists walked depth first; items without a number reading are skipped.
std::vector<double> flattenNumbers(const std::vector<FormulaValue>& values);
// The non-list items of a value, lists walked depth first (the unstored empty items of a list
// included); a value that is no list gives itself. More than kMaxFlatValues items fail.
std::vector<FormulaValue> flattenValues(const FormulaValue& v);
inline constexpr size_t kMaxFlatValues = 10'000'000;
// How many items flattenValues would give, and the one at `i` (nothing past the end); neither
// builds the list.
size_t flatValueCount(const FormulaValue& v);
std::optional<FormulaValue> flatValueAt(const FormulaValue& v, size_t i);
// Visits the items flattenValues would give, without building them: the stored ones one by one,
// then each list's unstored empty items as one count (`visitBlanks(n)`).
template <typename Item, typename Blanks>
void forEachFlatValue(const FormulaValue& v, Item&& visitItem, Blanks&& visitBlanks, int depth = 0) {
    if (const FormulaList* l = asList(v)) {
        if (depth >= 1000) return;
        for (const FormulaValue& item : l->items) forEachFlatValue(item, visitItem, visitBlanks, depth + 1);
        if (l->blankTail) visitBlanks(l->blankTail);
    } else {
        visitItem(v);
    }
}

// Conversions between stored cell values and formula values. A list stores its first item, a
// spill its first value (the integer 0 when it has none).
FormulaValue fromCellValue(const SmlValue& v);
SmlValue toCellValue(const FormulaValue& v);

} // namespace kivo::sheet
