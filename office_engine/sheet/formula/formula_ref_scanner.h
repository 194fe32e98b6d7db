#pragma once

#include "office_engine/sheet/model/sml_cell_ref.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::sheet {

// One cell or range reference of a formula text, with its place in the text.
struct FormulaRefSpan {
    int32_t start = 0; // sheet prefix included
    int32_t end = 0;
    SmlRange range;
    std::optional<std::u16string> sheet; // unquoted

    // The same key for two spans that denote the same area: "sheet!minCol,minRow:maxCol,maxRow",
    // the sheet lower-cased.
    std::u16string colorKey() const;
};

// Finds the references of a formula being typed, for colouring them in the editor and outlining
// their areas on the grid.
class FormulaRefScanner {
public:
    // Empty for text that is no formula or does not tokenize (a number typed halfway, "1e").
    static std::vector<FormulaRefSpan> scan(std::u16string_view text);
};

} // namespace kivo::sheet
