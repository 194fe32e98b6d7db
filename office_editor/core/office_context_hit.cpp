/*
 * Gives each context kind its text by using the enum value as an array index, so the table must
 * follow the enum's order and length exactly.
 */
#include "office_editor/core/office_context_hit.h"

#include <cstddef>

namespace kivo {

namespace {

constexpr std::string_view kKindTexts[] = {"document",       "table",          "tableHandle", "picture",
                                           "comment",        "hyperlink",      "equation",    "sheetCell",
                                           "sheetRowHeader", "sheetColHeader", "slideShape",  "slideCanvas"};

} // namespace

std::string_view toString(OfficeContextKind kind) {
    return kKindTexts[size_t(kind)];
}

} // namespace kivo
