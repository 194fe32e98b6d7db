#pragma once

#include "office_editor/editor_sheet/selection_matrix.h"
#include "office_editor/editor_sheet/sheet_grid_geometry.h"

#include <QPointF>

#include <optional>
#include <string_view>

namespace kivo {

enum class SheetScrollBarHit { none, vertical, horizontal };

// The mouse cursors the grid shows, in the order their rules are tried.
enum class SheetGridCursor {
    basic,
    click,
    resizeColumn,
    resizeRow,
    grab,
    resizeUpLeftDownRight,
    resizeUpDown,
    resizeUpRightDownLeft,
    resizeLeftRight,
    move,
};

std::string_view sheetGridCursorText(SheetGridCursor cursor);

// What lies under a position of the grid, in its local px: cells, header borders, drawings and
// their handles, the scroll tracks and the insert handles. Made per query over one frame's
// geometry; it reads the selection and changes nothing.
class SheetGridHitTest {
public:
    // `editingMode`: the surface's interaction mode is editing (borders, handles and cursors
    // other than the basic one exist only then).
    SheetGridHitTest(const SheetGridGeometry& geometry, const SelectionMatrix& selection,
                     std::optional<int> selectedDrawing, bool editingMode)
        : g_(geometry), selection_(selection), selectedDrawing_(selectedDrawing), editingMode_(editingMode) {}

    // The row-header strip at any height, the corner box included.
    bool isRowHeader(QPointF p) const;
    bool isColHeader(QPointF p) const;

    // The column and row under the position, clamped to the sheet, as the header strips and
    // their borders see it: no merge snapping, so every column of a merged title stays
    // reachable from its header.
    sheet::SmlCellRef hitLine(QPointF p) const;
    // The cell under the position, snapped to the first cell of its merge.
    sheet::SmlCellRef hitCell(QPointF p) const;

    // A border is always the bottom of the row above it or the trailing edge of the column
    // before it, caught within 4 px.
    std::optional<int32_t> hitRowResize(QPointF p) const;
    std::optional<int32_t> hitColResize(QPointF p) const;

    // The topmost drawing (the later in the list) whose painted part holds the position.
    std::optional<int> hitDrawing(QPointF p) const;
    bool drawingVisibleAt(const sheet::SmlDrawing& drawing, QPointF p) const;
    // Resize knob 0..7 of the selected drawing, caught within 12 px; the rotate handle is none.
    std::optional<int> hitDrawingHandle(QPointF p) const;

    SheetScrollBarHit hitScrollBar(QPointF p) const;
    std::optional<SheetGridGeometry::InsertHit> insertHit(QPointF p) const;

    // Whether the cell, or the merge given, holds the selection's focus.
    bool isEditCell(int32_t col, int32_t row, const sheet::SmlMerge* merge) const;
    // While editing, presses on cells point references into a formula being typed (or an
    // empty edit, which the pointing begins with "=").
    static bool canPointRefs(bool editing, std::u16string_view editText);

    SheetGridCursor cursorFor(std::optional<QPointF> hover) const;

private:
    const SheetGridGeometry& g_;
    const SelectionMatrix& selection_;
    std::optional<int> selectedDrawing_;
    bool editingMode_;
};

} // namespace kivo
