/*
 * Answers what a pointer position touches by comparing it with the rectangles of one frame's
 * geometry. Cell and border queries go through hitLine, which undoes header offset, pan, mirroring
 * and scale to find a column and row; the border queries then measure the distance to that line's
 * edges. Drawings, tracks and insert handles are tested directly against their rectangles.
 * cursorFor runs these queries in a fixed order, and the first match decides the cursor. The
 * geometry and selection are held by reference, so both must outlive the hit test.
 */
#include "office_editor/editor_sheet/sheet_grid_hit_test.h"

#include "office_editor/visual/transform_handles.h"
#include "office_engine/sheet/model/sml_worksheet.h"

#include <algorithm>
#include <cmath>

namespace kivo {

using sheet::kMaxCol;
using sheet::kMaxRow;
using sheet::SmlCellRef;

namespace {

// Both reaches are local px, so the catch area does not grow or shrink with the zoom.
constexpr double kBorderReach = 4;
constexpr double kHandleReach = 12;

// Left and top edges inside, right and bottom edges outside.
bool inside(const QRectF& r, QPointF p) {
    // Half-open edges give a point on the line between two panes to just one of them, whereas
    // QRectF::contains would accept it in both.
    return !r.isEmpty() && p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

} // namespace

std::string_view sheetGridCursorText(SheetGridCursor cursor) {
    switch (cursor) {
    case SheetGridCursor::basic: return "basic";
    case SheetGridCursor::click: return "click";
    case SheetGridCursor::resizeColumn: return "resizeColumn";
    case SheetGridCursor::resizeRow: return "resizeRow";
    case SheetGridCursor::grab: return "grab";
    case SheetGridCursor::resizeUpLeftDownRight: return "resizeUpLeftDownRight";
    case SheetGridCursor::resizeUpDown: return "resizeUpDown";
    case SheetGridCursor::resizeUpRightDownLeft: return "resizeUpRightDownLeft";
    case SheetGridCursor::resizeLeftRight: return "resizeLeftRight";
    case SheetGridCursor::move: return "move";
    }
    // Reached only by a value outside the enum. Leaving out a default case lets compilers warn
    // when a new cursor has no text.
    return "basic";
}

bool SheetGridHitTest::isRowHeader(QPointF p) const {
    return g_.mirrored() ? p.x() >= g_.width() - SheetGridGeometry::kRowHeaderWidth
                         : p.x() < SheetGridGeometry::kRowHeaderWidth;
}

bool SheetGridHitTest::isColHeader(QPointF p) const {
    const double b = g_.barHeight();
    return p.y() >= b && p.y() < b + SheetGridGeometry::kColumnHeaderHeight && !isRowHeader(p);
}

// Each axis is resolved on its own, so a press in a header strip still gives the right line along
// that strip; the other coordinate is then of no use, and the resize queries ignore it.
SmlCellRef SheetGridHitTest::hitLine(QPointF p) const {
    const double w = g_.width();
    const double head = SheetGridGeometry::kRowHeaderWidth;
    const bool inFrozenCols =
        g_.frozenColumnCount() >= 1 && (g_.mirrored() ? p.x() >= w - head - g_.frozenWidth() && p.x() < w - head
                                                      : p.x() >= head && p.x() < head + g_.frozenWidth());
    const bool inFrozenRows = g_.frozenRowCount() > 0 && p.y() >= g_.frozenYTop() && p.y() < g_.scrollYTop();
    // Frozen lines do not move, so the pan is added only outside them. With x 228, pan 100, scale
    // 2 and nothing frozen, cx is 200 + 100 = 300, or 150 sheet px, which is column 2 when columns
    // are 64 wide.
    const double cx = (g_.mirrored() ? w - head - p.x() : p.x() - head) + (inFrozenCols ? 0 : g_.pan().x());
    const double cy = p.y() - g_.frozenYTop() + (inFrozenRows ? 0 : g_.pan().y());
    if (cx < 0 && cy < 0) return {0, 0};
    return {std::clamp(g_.sheet().columnAt(cx / g_.scale()), 0, kMaxCol),
            std::clamp(g_.sheet().rowAt(cy / g_.scale()), 0, kMaxRow)};
}

SmlCellRef SheetGridHitTest::hitCell(QPointF p) const {
    const SmlCellRef ref = hitLine(p);
    if (const sheet::SmlMerge* m = g_.sheet().mergeAtRef(ref)) return m->origin();
    return ref;
}

std::optional<int32_t> SheetGridHitTest::hitRowResize(QPointF p) const {
    // The height check is needed because isRowHeader ignores y and also accepts the corner box and
    // the formula bar's height.
    if (!isRowHeader(p) || p.y() < g_.frozenYTop()) return std::nullopt;
    const int32_t row = hitLine(p).row;
    const QRectF r = g_.cellRect(0, row);
    // The bottom edge is tried first, so on a row too thin to tell the edges apart the row itself
    // wins. For row 3 between y 100 and 120, y 117 gives 3, y 103 gives 2 and y 110 gives nothing.
    // The top of row 0 has no row above it to resize.
    if (std::abs(p.y() - r.bottom()) <= kBorderReach) return row;
    if (std::abs(p.y() - r.top()) <= kBorderReach && row > 0) return row - 1;
    return std::nullopt;
}

std::optional<int32_t> SheetGridHitTest::hitColResize(QPointF p) const {
    if (!isColHeader(p)) return std::nullopt;
    const int32_t col = hitLine(p).col;
    const QRectF r = g_.cellRect(col, 0);
    // On mirrored sheets a column ends at its left, so the two edges swap roles.
    const double trailing = g_.mirrored() ? r.left() : r.right();
    const double leading = g_.mirrored() ? r.right() : r.left();
    if (std::abs(p.x() - trailing) <= kBorderReach) return col;
    if (std::abs(p.x() - leading) <= kBorderReach && col > 0) return col - 1;
    return std::nullopt;
}

bool SheetGridHitTest::drawingVisibleAt(const sheet::SmlDrawing& drawing, QPointF p) const {
    return inside(g_.drawingPane(drawing), p);
}

std::optional<int> SheetGridHitTest::hitDrawing(QPointF p) const {
    const auto& drawings = g_.sheet().drawings;
    // Walks backwards so the topmost drawing wins. Both tests are needed, since the part of a
    // drawing outside its pane is not painted and must not catch presses.
    for (int i = int(drawings.size()) - 1; i >= 0; --i)
        if (drawingVisibleAt(drawings[size_t(i)], p) && inside(g_.drawingRect(drawings[size_t(i)]), p)) return i;
    return std::nullopt;
}

std::optional<int> SheetGridHitTest::hitDrawingHandle(QPointF p) const {
    const auto& drawings = g_.sheet().drawings;
    // The index comes from the caller and may not fit this sheet's list, so it is checked before
    // use.
    if (!selectedDrawing_ || *selectedDrawing_ < 0 || size_t(*selectedDrawing_) >= drawings.size()) return std::nullopt;
    const auto hit = TransformHandles(g_.drawingRect(drawings[size_t(*selectedDrawing_)])).hit(p, kHandleReach);
    if (!hit || *hit == TransformHandles::kRotateHandle) return std::nullopt;
    return hit;
}

SheetScrollBarHit SheetGridHitTest::hitScrollBar(QPointF p) const {
    if (inside(g_.vTrack(), p)) return SheetScrollBarHit::vertical;
    if (inside(g_.hTrack(), p)) return SheetScrollBarHit::horizontal;
    return SheetScrollBarHit::none;
}

std::optional<SheetGridGeometry::InsertHit> SheetGridHitTest::insertHit(QPointF p) const {
    // The margin widens the 12 px handle to 16 px. Where handles overlap, the first in the list
    // wins, so columns come before rows. Outside editing the list is empty.
    for (const auto& hit : g_.insertHits(editingMode_))
        if (inside(hit.rect.adjusted(-2, -2, 2, 2), p)) return hit;
    return std::nullopt;
}

bool SheetGridHitTest::isEditCell(int32_t col, int32_t row, const sheet::SmlMerge* merge) const {
    const SmlCellRef f = selection_.focus;
    // The focus may be any cell of the merge, not just its first, so the whole range is tested.
    if (merge)
        return f.col >= merge->firstCol && f.col <= merge->lastCol && f.row >= merge->firstRow &&
               f.row <= merge->lastRow;
    return f == SmlCellRef(col, row);
}

bool SheetGridHitTest::canPointRefs(bool editing, std::u16string_view editText) {
    if (!editing) return false;
    // Leading blanks are skipped: "  =A1" and a blank text pass, while "abc=1" does not.
    const size_t start = editText.find_first_not_of(u" \t\r\n");
    return start == std::u16string_view::npos || editText[start] == u'=';
}

SheetGridCursor SheetGridHitTest::cursorFor(std::optional<QPointF> hover) const {
    if (!hover || !editingMode_) return SheetGridCursor::basic;
    const QPointF p = *hover;
    if (insertHit(p)) return SheetGridCursor::click;
    if (hitColResize(p)) return SheetGridCursor::resizeColumn;
    if (hitRowResize(p)) return SheetGridCursor::resizeRow;
    if (hitScrollBar(p) != SheetScrollBarHit::none) return SheetGridCursor::grab;
    if (const auto handle = hitDrawingHandle(p)) {
        // Opposite knobs share a resize axis, so 0 and 4 get the same cursor, as do 3 and 7.
        switch (*handle % 4) {
        case 0: return SheetGridCursor::resizeUpLeftDownRight;
        case 1: return SheetGridCursor::resizeUpDown;
        case 2: return SheetGridCursor::resizeUpRightDownLeft;
        default: return SheetGridCursor::resizeLeftRight;
        }
    }
    // The first check matters because two empty optionals compare equal, which would show the move
    // cursor over plain cells when no drawing is selected. A selected drawing covered by another
    // one at this point does not match either.
    if (selectedDrawing_ && hitDrawing(p) == selectedDrawing_) return SheetGridCursor::move;
    return SheetGridCursor::basic;
}

} // namespace kivo
