/*
 * Keeps a sheet selection as a kind, a fixed anchor and a moving focus, and works out the covered
 * cells on demand. The select methods put both ends in one place, and the extend methods move only
 * the focus. Row and column selections store 0 on the axis they span, and `range` widens that axis
 * to the sheet's limits.
 */
#include "office_editor/editor_sheet/selection_matrix.h"

#include <algorithm>

namespace kivo {

using sheet::kMaxCol;
using sheet::kMaxRow;
using sheet::SmlCellRef;
using sheet::SmlRange;

std::string_view sheetSelectionKindText(SheetSelectionKind kind) {
    switch (kind) {
    case SheetSelectionKind::cells: return "SheetSelectionKind.cells";
    case SheetSelectionKind::rows: return "SheetSelectionKind.rows";
    case SheetSelectionKind::columns: return "SheetSelectionKind.columns";
    }
    // Reached only by a value outside the enum.
    return "SheetSelectionKind.cells";
}

// Whole rows dragged upwards from 5 to 2 give rows 2..5 over all columns. A cell selection passes
// its corners on in anchor and focus order.
SmlRange SelectionMatrix::range() const {
    switch (kind) {
    case SheetSelectionKind::rows:
        return {{0, std::min(anchor.row, focus.row)}, {kMaxCol, std::max(anchor.row, focus.row)}};
    case SheetSelectionKind::columns:
        return {{std::min(anchor.col, focus.col), 0}, {std::max(anchor.col, focus.col), kMaxRow}};
    case SheetSelectionKind::cells: break;
    }
    return {anchor, focus};
}

// Sorts the ends itself, so the drag direction does not matter. Row and column kinds test a single
// axis.
bool SelectionMatrix::contains(SmlCellRef ref) const {
    const bool inRows = ref.row >= std::min(anchor.row, focus.row) && ref.row <= std::max(anchor.row, focus.row);
    const bool inCols = ref.col >= std::min(anchor.col, focus.col) && ref.col <= std::max(anchor.col, focus.col);
    switch (kind) {
    case SheetSelectionKind::rows: return inRows;
    case SheetSelectionKind::columns: return inCols;
    case SheetSelectionKind::cells: break;
    }
    return inRows && inCols;
}

void SelectionMatrix::selectCell(SmlCellRef ref) {
    kind = SheetSelectionKind::cells;
    anchor = focus = ref;
}

// The kind decides which axis of `ref` counts, so dragging a row selection across cells keeps
// whole rows.
void SelectionMatrix::extendTo(SmlCellRef ref) {
    switch (kind) {
    case SheetSelectionKind::rows: extendRowsTo(ref.row); return;
    case SheetSelectionKind::columns: extendColumnsTo(ref.col); return;
    case SheetSelectionKind::cells: focus = ref; return;
    }
}

void SelectionMatrix::selectColumn(int col) {
    kind = SheetSelectionKind::columns;
    anchor = focus = {std::clamp(col, 0, int(kMaxCol)), 0};
}

void SelectionMatrix::extendColumnsTo(int col) {
    kind = SheetSelectionKind::columns;
    // The anchor keeps its column and loses its row: from cell anchor column 2, row 5, extending
    // to column 4 selects columns 2..4.
    anchor = {anchor.col, 0};
    focus = {std::clamp(col, 0, int(kMaxCol)), 0};
}

void SelectionMatrix::selectRow(int row) {
    kind = SheetSelectionKind::rows;
    anchor = focus = {0, std::clamp(row, 0, int(kMaxRow))};
}

void SelectionMatrix::extendRowsTo(int row) {
    kind = SheetSelectionKind::rows;
    anchor = {0, anchor.row};
    // A row outside the sheet is pulled to the nearest edge, so a drag past the end stops at the
    // last row.
    focus = {0, std::clamp(row, 0, int(kMaxRow))};
}

} // namespace kivo
