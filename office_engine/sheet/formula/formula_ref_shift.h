#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::sheet {

// Moves the relative references of a formula, as a shared formula's text is reused by the cells
// below and beside its anchor. References that would leave the sheet become "#REF!"; absolute
// parts, sheet prefixes, names, whole-column and whole-row references stay as they are. A number
// literal that is no number raises the lexer's FormatException.
class FormulaRefShift {
public:
    static std::u16string shift(std::u16string_view formula, int64_t colDelta, int64_t rowDelta);

private:
    static std::u16string moveReferences(std::u16string_view text, int64_t colDelta, int64_t rowDelta);
};

} // namespace kivo::sheet
