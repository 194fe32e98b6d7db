#pragma once

#include "office_engine/sheet/model/sml_line_shift.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::sheet {

// Rewrites the references of a formula's text.
class FormulaRefShift {
public:
    // Moves the relative references of a formula, as a shared formula's text is reused by the
    // cells below and beside its anchor: cells, ranges and whole rows or columns ("B:B" one column
    // right reads "C:C"). References that would leave the sheet become "#REF!"; absolute parts,
    // sheet prefixes and names stay as they are. A number literal that is no number raises the
    // lexer's FormatException.
    static std::u16string shift(std::u16string_view formula, int64_t colDelta, int64_t rowDelta);

    // The formula after one row or column was inserted or deleted on the sheet named `editedSheet`
    // (`onEditedSheet`: the formula itself stands on that sheet, so its unprefixed references point
    // there). Every reference to that sheet, absolute or relative, follows the lines it names; a
    // range spanning the edit grows or shrinks; a reference whose cells were all deleted becomes
    // "#REF!". Gives none when nothing changed (also for a formula that does not tokenize).
    static std::optional<std::u16string> applyLineShift(std::u16string_view formula, const SmlLineShift& edit,
                                                        std::u16string_view editedSheet, bool onEditedSheet);

private:
    static std::u16string moveReferences(std::u16string_view text, int64_t colDelta, int64_t rowDelta);
};

} // namespace kivo::sheet
