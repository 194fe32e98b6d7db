#pragma once

#include "office_engine/sheet/model/sml_worksheet.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kivo::sheet {

class SmlStyleSheet;

class SmlWorkbook {
public:
    // One sheet "Sheet1" with sheet id 1.
    SmlWorkbook();
    // Exactly the sheets given, also none.
    SmlWorkbook(std::vector<std::shared_ptr<SmlWorksheet>> sheets, std::shared_ptr<SmlStyleSheet> styles);

    std::vector<std::shared_ptr<SmlWorksheet>> sheets;
    std::vector<SmlNamedRange> namedRanges;
    std::shared_ptr<SmlStyleSheet> styles;
    // Serials count days from 1904-01-01 instead of 1899-12-30 (the package says which).
    bool date1904 = false;

    // The first sheet with exactly this name, or null.
    SmlWorksheet* sheetByName(std::u16string_view name) const;
    // The first sheet; the workbook must have one.
    SmlWorksheet& firstSheet() const;
    // The first defined name equal to `name` ignoring case, or null.
    const SmlNamedRange* namedRange(std::u16string_view name) const;
    // The defined name a formula on `from` means: one that belongs to that sheet first, then one
    // of the whole workbook; names of other sheets are not seen.
    const SmlNamedRange* namedRange(std::u16string_view name, const SmlWorksheet* from) const;
};

} // namespace kivo::sheet
