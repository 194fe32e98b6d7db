// Drawings of the sheet controller: selecting one, changing its kind, moving and resizing it
// live and committing the drag as one step, nudging it by cells, deleting it. Commands find
// their drawing by its visual, on the sheet that was active when they were made.
#include "office_editor/editor_sheet/sheet_editor_controller.h"

#include <algorithm>

namespace kivo {

using sheet::kMaxCol;
using sheet::kMaxRow;
using sheet::SmlDrawing;

namespace {

constexpr double kMinDrawingSize = 40, kMaxDrawingWidth = 1200, kMaxDrawingHeight = 800;

// The shared visual serves as the drawing's identity, since an index or address into `ws.drawings`
// changes when drawings are inserted or erased. Gives null when the drawing is no longer on the
// sheet, which callers have to expect.
SmlDrawing* drawingOf(sheet::SmlWorksheet& ws, const std::shared_ptr<OfficeVisual>& visual) {
    for (SmlDrawing& d : ws.drawings)
        if (d.visual == visual) return &d;
    return nullptr;
}

} // namespace

// The index is checked on each call because it can outlast the list it was chosen from, for
// instance after the active sheet changes. The pointer leads into the sheet's vector, so it must
// not be kept across an insertion or removal of drawings.
const SmlDrawing* SheetEditorController::selectedDrawing() {
    const auto& drawings = sheet().drawings;
    if (!selectedDrawingIndex || *selectedDrawingIndex < 0 || size_t(*selectedDrawingIndex) >= drawings.size())
        return nullptr;
    return &drawings[size_t(*selectedDrawingIndex)];
}

void SheetEditorController::selectDrawing(std::optional<int> index) {
    // Where the controller does not navigate, any request clears the selection. The index is
    // stored unchecked; `selectedDrawing` treats one out of range as no selection.
    selectedDrawingIndex = navigates() ? index : std::nullopt;
    notifyListeners();
}

void SheetEditorController::cycleSelectedDrawingKind() {
    const SmlDrawing* d = selectedDrawing();
    if (!d || !d->visual) return;
    updateSelectedDrawing(OfficeVisual::nextKind(d->visual->kind));
}

void SheetEditorController::updateSelectedDrawing(OfficeVisualKind kind) {
    const SmlDrawing* d = selectedDrawing();
    if (!editingMode() || !d || !d->visual) return;
    // The command holds the visual itself, so it needs neither the drawing's index nor the active
    // sheet when it is undone or redone later.
    std::shared_ptr<OfficeVisual> visual = d->visual;
    const OfficeVisualKind oldKind = visual->kind;
    const std::u16string oldTitle = visual->title;
    const double oldWidth = visual->width, oldHeight = visual->height;
    const std::vector<ChartPoint> oldPoints = visual->points;
    // Only the kind is written going forward, but the undo puts back title, size and points as
    // well, from copies taken before the change.
    pipeline().commit(std::make_shared<CallbackCommand>([visual, kind] { visual->kind = kind; },
                                                        [visual, oldKind, oldTitle, oldWidth, oldHeight, oldPoints] {
                                                            visual->kind = oldKind;
                                                            visual->title = oldTitle;
                                                            visual->width = oldWidth;
                                                            visual->height = oldHeight;
                                                            visual->points = oldPoints;
                                                        }));
    notifyListeners();
}

void SheetEditorController::beginDrawingTransform() {
    const SmlDrawing* d = selectedDrawing();
    if (!d || !d->visual) return;
    // Remembers the place and size that the undo of the whole drag returns to. Without this call
    // before the previews, `commitDrawingTransform` finds no start and records nothing.
    drawingTransformStart_ =
        DrawingPlace{d->anchorCol, d->anchorRow, d->colOffset, d->rowOffset, d->visual->width, d->visual->height};
}

void SheetEditorController::placeDrawing(SmlDrawing& drawing, double x, double y) {
    sheet::SmlWorksheet& ws = sheet();
    // The position is limited to the left edge of the last column and the top of the last row, so
    // the anchor stays on the sheet. It is then split into a cell and a remainder: with columns 64
    // px wide, x = 150 gives column 2, which starts at 128, and an offset of 22.
    x = std::clamp(x, 0.0, ws.columnLeft(kMaxCol));
    y = std::clamp(y, 0.0, ws.rowTop(kMaxRow));
    drawing.anchorCol = ws.columnAt(x);
    drawing.anchorRow = ws.rowAt(y);
    drawing.colOffset = x - ws.columnLeft(drawing.anchorCol);
    drawing.rowOffset = y - ws.rowTop(drawing.anchorRow);
}

void SheetEditorController::previewDrawingMove(double dx, double dy) {
    const SmlDrawing* selected = selectedDrawing();
    if (!editingMode() || !selected) return;
    // `selectedDrawing` gives a const view of a drawing in the controller's own mutable sheet, so
    // the preview may write to it. Previews change the model directly and add nothing to the
    // history.
    SmlDrawing& d = const_cast<SmlDrawing&>(*selected);
    sheet::SmlWorksheet& ws = sheet();
    // The step is added to the current place, so a caller passes the movement since the last
    // preview and not since the drag began. From column 2 at 128 with offset 22, a step of 50
    // gives 200: column 3 with offset 8, if columns are 64 px wide.
    placeDrawing(d, ws.columnLeft(d.anchorCol) + d.colOffset + dx, ws.rowTop(d.anchorRow) + d.rowOffset + dy);
    notifyListeners();
}

void SheetEditorController::previewDrawingResize(double left, double top, double width, double height) {
    const SmlDrawing* selected = selectedDrawing();
    if (!editingMode() || !selected || !selected->visual) return;
    SmlDrawing& d = const_cast<SmlDrawing&>(*selected);
    // A requested 30 × 900 becomes 40 × 800. The left and top edges are used as given and are not
    // adjusted for a size that was limited.
    d.visual->width = std::clamp(width, kMinDrawingSize, kMaxDrawingWidth);
    d.visual->height = std::clamp(height, kMinDrawingSize, kMaxDrawingHeight);
    placeDrawing(d, left, top);
    notifyListeners();
}

void SheetEditorController::commitDrawingTransform() {
    const std::optional<DrawingPlace> start = drawingTransformStart_;
    // Cleared before the checks, so that every early return also ends the drag and a later commit
    // cannot reuse an old start.
    drawingTransformStart_.reset();
    const SmlDrawing* d = selectedDrawing();
    if (!d || !d->visual || !start || !editingMode()) return;
    const DrawingPlace now{d->anchorCol, d->anchorRow, d->colOffset, d->rowOffset, d->visual->width, d->visual->height};
    // A press without any movement or resizing leaves no undo step.
    if (now == *start) return;
    std::shared_ptr<sheet::SmlWorksheet> ws = activeSheetPtr();
    std::shared_ptr<OfficeVisual> visual = d->visual;
    // Places are written as absolute values, so running the command over the already previewed
    // state changes nothing. The sheet is held and the drawing looked up on each run; if it is
    // gone, its size is left alone too.
    auto write = [ws, visual](const DrawingPlace& p) {
        SmlDrawing* target = drawingOf(*ws, visual);
        if (!target) return;
        target->anchorCol = p.col;
        target->anchorRow = p.row;
        target->colOffset = p.colOffset;
        target->rowOffset = p.rowOffset;
        visual->width = p.width;
        visual->height = p.height;
    };
    const DrawingPlace before = *start;
    pipeline().commit(
        std::make_shared<CallbackCommand>([write, now] { write(now); }, [write, before] { write(before); }));
    notifyListeners();
}

void SheetEditorController::nudgeSelectedDrawing(int dCol, int dRow) {
    const SmlDrawing* d = selectedDrawing();
    if (!editingMode() || !d || (dCol == 0 && dRow == 0)) return;
    std::shared_ptr<sheet::SmlWorksheet> ws = activeSheetPtr();
    std::shared_ptr<OfficeVisual> visual = d->visual;
    const int32_t col = d->anchorCol, row = d->anchorRow;
    // The sum is made in 64 bits and then limited, so a large step cannot wrap around: column 2
    // with a step of -5 gives 0.
    const int32_t toCol = int32_t(std::clamp<int64_t>(int64_t(col) + dCol, 0, kMaxCol));
    const int32_t toRow = int32_t(std::clamp<int64_t>(int64_t(row) + dRow, 0, kMaxRow));
    // Only the anchor cell changes. The offsets stay, so the drawing keeps its distance from the
    // cell's corner.
    auto write = [ws, visual](int32_t c, int32_t r) {
        if (SmlDrawing* target = drawingOf(*ws, visual)) {
            target->anchorCol = c;
            target->anchorRow = r;
        }
    };
    pipeline().commit(std::make_shared<CallbackCommand>([write, toCol, toRow] { write(toCol, toRow); },
                                                        [write, col, row] { write(col, row); }));
    notifyListeners();
}

void SheetEditorController::deleteSelectedDrawing() {
    const SmlDrawing* d = selectedDrawing();
    if (!editingMode() || !d) return;
    std::shared_ptr<sheet::SmlWorksheet> ws = activeSheetPtr();
    // A full copy, since `d` points into the vector and is no longer valid once the drawing is
    // erased. The copy shares the same visual, by which both callbacks recognise the drawing.
    const SmlDrawing kept = *d;
    const int index = *selectedDrawingIndex;
    // The callbacks change the sheet even if the controller is gone by then; the QPointer turns
    // null in that case, and only the selection update is skipped.
    QPointer<SheetEditorController> self(this);
    pipeline().commit(std::make_shared<CallbackCommand>(
        [self, ws, kept] {
            std::erase_if(ws->drawings, [&](const SmlDrawing& x) { return x.visual == kept.visual; });
            if (self) self->selectedDrawingIndex.reset();
        },
        [self, ws, kept, index] {
            if (!drawingOf(*ws, kept.visual)) {
                // The drawing returns to its former position in the list, or to the end if the
                // list is now shorter: index 3 with two drawings left inserts at 2.
                const int at = std::clamp(index, 0, int(ws->drawings.size()));
                ws->drawings.insert(ws->drawings.begin() + at, kept);
            }
            if (!self) return;
            // The index is looked up anew because the insertion may have been limited to another
            // position. It is set only while this sheet is active, since `selectedDrawingIndex`
            // refers to the active sheet's list.
            for (size_t i = 0; i < ws->drawings.size(); ++i)
                if (ws->drawings[i].visual == kept.visual && self->workbook && self->activeSheetPtr() == ws)
                    self->selectedDrawingIndex = int(i);
        }));
    notifyListeners();
}

} // namespace kivo
