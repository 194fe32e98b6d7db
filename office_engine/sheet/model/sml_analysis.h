#pragma once

#include "office_engine/sheet/model/sml_worksheet.h"

#include <optional>
#include <string>
#include <string_view>

namespace kivo::sheet {

// Checks of typed input against the sheet's rules.
class SmlAnalysis {
public:
    // "This value does not match the data validation restrictions." when a rule covering `ref`
    // rejects the text; nothing when every covering rule accepts it.
    static std::optional<std::u16string> validateInput(const SmlWorksheet& sheet, SmlCellRef ref,
                                                       std::u16string_view text);
};

} // namespace kivo::sheet
