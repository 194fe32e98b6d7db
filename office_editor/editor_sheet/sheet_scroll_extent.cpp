/*
 * Works out how many rows and columns the grid can scroll over and turns that into a pixel size.
 * One scan finds the used area; the row and column limits then widen it by the selection, add
 * spare lines and clamp the result, and the content size measures up to the far edge of those
 * limits. The overloads that take only a sheet run the scan on every call, the ones taking a scan
 * result do not.
 */
#include "office_editor/editor_sheet/sheet_scroll_extent.h"

#include "office_engine/sheet/model/sml_worksheet.h"

#include <algorithm>

namespace kivo {

using sheet::kMaxCol;
using sheet::kMaxRow;
using sheet::SmlCell;
using sheet::SmlWorksheet;

namespace {

// Room kept past the used area, and the smallest area that scrolls at all.
constexpr int32_t kSpareRows = 8;
constexpr int32_t kSpareCols = 4;
constexpr int32_t kMinLastRow = 21;
constexpr int32_t kMinLastCol = 9;
// Header strip sizes and the scroll-bar thickness, in px at every zoom.
constexpr double kRowHeaderWidth = 28;
constexpr double kColumnHeaderHeight = 20;
constexpr double kScrollBarThickness = 12;

} // namespace

SheetScrollExtent::SheetUsedExtent SheetScrollExtent::usedExtent(const SmlWorksheet& sheet) {
    SheetUsedExtent used;
    sheet.forEachCell([&](const SmlCell& cell) {
        if (!cell.hasContent()) return;
        used.row = std::max(used.row, cell.ref.row);
        used.col = std::max(used.col, cell.ref.col);
    });
    // A drawing reaches to the row and column under its bottom right corner; one without a visual
    // counts with size zero, at its offset from the anchor.
    for (const sheet::SmlDrawing& d : sheet.drawings) {
        const double w = d.visual ? d.visual->width : 0;
        const double h = d.visual ? d.visual->height : 0;
        used.row = std::max(used.row, sheet.rowAt(sheet.rowTop(d.anchorRow) + d.rowOffset + h));
        used.col = std::max(used.col, sheet.columnAt(sheet.columnLeft(d.anchorCol) + d.colOffset + w));
    }
    used.row = std::max(used.row, sheet.frozenRows);
    used.col = std::max(used.col, sheet.frozenCols);
    return used;
}

// With content down to row 30 and the focus on row 50 the limit is 50 + 8 = 58; an empty sheet
// selected at row 0 gives 8, raised to 21.
int32_t SheetScrollExtent::lastRow(SheetUsedExtent used, const SelectionMatrix& selection) {
    int64_t u = used.row;
    // A whole-column selection adds no rows, so picking a column leaves the vertical range alone.
    if (selection.kind != SheetSelectionKind::columns)
        u = std::max({u, int64_t(selection.anchor.row), int64_t(selection.focus.row)});
    return int32_t(std::clamp<int64_t>(u + kSpareRows, kMinLastRow, kMaxRow));
}

int32_t SheetScrollExtent::lastCol(SheetUsedExtent used, const SelectionMatrix& selection) {
    int64_t u = used.col;
    if (selection.kind != SheetSelectionKind::rows)
        u = std::max({u, int64_t(selection.anchor.col), int64_t(selection.focus.col)});
    return int32_t(std::clamp<int64_t>(u + kSpareCols, kMinLastCol, kMaxCol));
}

QSizeF SheetScrollExtent::contentSize(SheetUsedExtent used, const SelectionMatrix& selection, const SmlWorksheet& sheet,
                                      double barHeight, double scale) {
    // The left edge of the column after the last one is the last one's right edge; rows below work
    // the same way.
    const double width =
        sheet.columnLeft(int64_t(lastCol(used, selection)) + 1) * scale + kRowHeaderWidth + kScrollBarThickness;
    const double height = barHeight + kColumnHeaderHeight +
                          sheet.rowTop(int64_t(lastRow(used, selection)) + 1) * scale + kScrollBarThickness;
    return {width, height};
}

int32_t SheetScrollExtent::lastRow(const SmlWorksheet& sheet, const SelectionMatrix& selection) {
    return lastRow(usedExtent(sheet), selection);
}

int32_t SheetScrollExtent::lastCol(const SmlWorksheet& sheet, const SelectionMatrix& selection) {
    return lastCol(usedExtent(sheet), selection);
}

QSizeF SheetScrollExtent::contentSize(const SelectionMatrix& selection, const SmlWorksheet& sheet, double barHeight,
                                      double scale) {
    return contentSize(usedExtent(sheet), selection, sheet, barHeight, scale);
}

} // namespace kivo
