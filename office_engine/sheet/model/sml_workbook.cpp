/*
 * Sets up a workbook and looks up its sheets and defined names by linear search, so the first
 * match in list order wins. Sheet names are compared exactly, defined names after upper-casing
 * both sides. The pointers returned point at objects the workbook's lists hold, so changing those
 * lists can invalidate them.
 */
#include "office_engine/sheet/model/sml_workbook.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/base/unicode_case.h"

namespace kivo::sheet {

SmlWorkbook::SmlWorkbook() {
    sheets.push_back(std::make_shared<SmlWorksheet>(u"Sheet1", 1));
}

SmlWorkbook::SmlWorkbook(std::vector<std::shared_ptr<SmlWorksheet>> sheetList,
                         std::shared_ptr<SmlStyleSheet> styleSheet)
    : sheets(std::move(sheetList)), styles(std::move(styleSheet)) {}

SmlWorksheet* SmlWorkbook::sheetByName(std::u16string_view name) const {
    for (const auto& s : sheets)
        if (s->name == name) return s.get();
    return nullptr;
}

SmlWorksheet& SmlWorkbook::firstSheet() const {
    if (sheets.empty()) throw StateError("The workbook has no sheets.");
    return *sheets.front();
}

const SmlNamedRange* SmlWorkbook::namedRange(std::u16string_view name) const {
    const std::u16string wanted = toUpper16(name);
    for (const auto& n : namedRanges)
        if (toUpper16(n.name) == wanted) return &n;
    return nullptr;
}

const SmlNamedRange* SmlWorkbook::namedRange(std::u16string_view name, const SmlWorksheet* from) const {
    // Stays empty when `from` is not among the sheets; then only names of the whole workbook can
    // match.
    std::optional<size_t> fromIndex;
    for (size_t i = 0; i < sheets.size(); ++i)
        if (sheets[i].get() == from) fromIndex = i;
    const std::u16string wanted = toUpper16(name);
    const SmlNamedRange* global = nullptr;
    for (const auto& n : namedRanges) {
        if (toUpper16(n.name) != wanted) continue;
        // The first test is needed because two empty optionals compare equal: without it a
        // workbook-wide name could be returned ahead of the sheet's own.
        if (n.localSheet && n.localSheet == fromIndex) return &n;
        if (!n.localSheet && !global) global = &n;
    }
    return global;
}

} // namespace kivo::sheet
