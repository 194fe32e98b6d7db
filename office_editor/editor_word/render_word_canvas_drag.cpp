// Drags on the Word canvas: the selected picture (move, resize, rotate, crop), the selected frame
// (move, resize), table column and row edges, table row and column bands, and the scroll bars.
// The canvas computes the new geometry; the controller's previews apply it with their own
// limits, and the release commits the whole drag as one undo step.
#include "office_editor/editor_word/render_word_canvas.h"

#include "office_editor/visual/transform_handles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kivo {

namespace {

// Passed to the hit test together with page-space points, so this is a distance in page units: its
// reach on screen grows and shrinks with pageScale().
constexpr double kHandleRadius = 14;
// Means the inside of the box: dragging it moves the object. render_word_canvas_input.cpp stores
// its own kBodyHandle in visualHandle and frameHandle when a press hits no handle, so the two
// constants must stay equal.
constexpr int kBodyHandle = 9;

QRectF boxRect(const LaidOutBox& box) {
    return QRectF(box.x, box.y, box.width, box.height);
}

} // namespace

// ---- Presses ----------------------------------------------------------------------------------------

bool RenderWordCanvas::trySelectedVisualHandle(int pageIndex, QPointF pagePoint) {
    if (props_.mode() != OfficeInteractionMode::editing) return false;
    const LaidOutBox* box = selectedVisualBoxOn(pageIndex);
    if (!box) return false;
    const auto handle = TransformHandles(boxRect(*box)).hit(pagePoint, kHandleRadius, !props_.pictureCropMode);
    if (!handle) return false;
    visualHandle = *handle;
    // The press only arms the drag. panUpdate then routes each movement to dragVisual, and panEnd
    // commits and clears both the flag and the handle. The begin callback runs here, ahead of the
    // first preview.
    draggingVisual = true;
    if (props_.onBeginVisualTransform) props_.onBeginVisualTransform();
    notifyChanged();
    return true;
}

bool RenderWordCanvas::trySelectedFrameHandle(int pageIndex, QPointF pagePoint) {
    // While the frame's text is being edited its handles are off, so a press near the border goes
    // on to handleClick's later branches and can place the caret.
    if (props_.mode() != OfficeInteractionMode::editing || props_.editingFrame) return false;
    const LaidOutBox* box = selectedFrameBoxOn(pageIndex);
    if (!box) return false;
    const auto handle = TransformHandles(boxRect(*box)).hit(pagePoint, kHandleRadius, false);
    if (!handle) return false;
    frameHandle = *handle;
    draggingFrame = true;
    if (props_.onBeginFrameTransform) props_.onBeginFrameTransform();
    notifyChanged();
    return true;
}

bool RenderWordCanvas::tryTableResize(QPointF point) {
    const WordPageHit hit = hitPage(point);
    const LaidOutPage* page = pageAt(hit.index);
    if (!page) return false;
    auto edge = tableEdgeAt(*page, hit.point);
    if (!edge) return false;
    // The edge carries the size the column or row has at the press, and dragTableEdge keeps adding
    // to that copy. The next line reads the table from tableResize because the local edge has been
    // moved from.
    tableResize = std::move(edge);
    if (props_.onBeginTableResize) props_.onBeginTableResize(tableResize->table);
    notifyChanged();
    return true;
}

bool RenderWordCanvas::tryTableBand(QPointF point) {
    const WordPageHit hit = hitPage(point);
    const LaidOutPage* page = pageAt(hit.index);
    if (!page) return false;
    const auto band = tableBandAt(*page, hit.point);
    if (!band) return false;
    // The band starts with first and last on the pressed row or column. extendTableBand moves only
    // last, so first stays the anchor of the selection for the whole drag.
    bandDrag = WordTableBand{band->column, band->index, band->table, band->index};
    if (props_.onSelectTableBand) props_.onSelectTableBand(band->table, band->column, band->index, band->index);
    notifyChanged();
    return true;
}

// ---- Scroll bars --------------------------------------------------------------------------------------

void RenderWordCanvas::jumpScroll(QPointF point) {
    if (!props_.viewport) return;
    VirtualViewport& viewport = *props_.viewport;
    const QSizeF content = contentSize();
    if (scrollBarHorizontal) {
        const QRectF track = hTrack(), thumb = hThumb();
        const double travel = track.width() - thumb.width();
        // A thumb that fills its track leaves no room to travel, so there is nothing to scroll,
        // and the division below would be by zero.
        if (travel <= 0) return;
        const double t = std::clamp((point.x() - track.left() - thumb.width() / 2) / travel, 0.0, 1.0);
        viewport.offset.setX((content.width() - size_.width()) * t);
        clampViewport();
        return;
    }
    const QRectF track = vTrack(), thumb = vThumb();
    const double maxY = maxScrollY();
    const double travel = track.height() - thumb.height();
    if (maxY <= 0 || travel <= 0) return;
    // Centres the thumb on the pressed point. With a 500 px track and a 100 px thumb the travel is
    // 400, so a press 250 px down gives (250 - 50) / 400 = 0.5, half of maxY. Presses within half
    // a thumb of either end clamp to 0 or 1.
    const double t = std::clamp((point.y() - track.top() - thumb.height() / 2) / travel, 0.0, 1.0);
    viewport.offset.setY(maxY * t);
    clampViewport();
    scrollPageHint = pageAtViewport();
}

void RenderWordCanvas::dragScroll(QPointF delta) {
    if (!props_.viewport) return;
    VirtualViewport& viewport = *props_.viewport;
    if (scrollBarHorizontal) {
        const double travel = hTrack().width() - hThumb().width();
        if (travel <= 0) return;
        viewport.offset.rx() += delta.x() * (contentSize().width() - size_.width()) / travel;
        clampViewport();
    } else {
        const double maxY = maxScrollY();
        const double travel = vTrack().height() - vThumb().height();
        if (maxY <= 0 || travel <= 0) return;
        // Each delta is the movement since the last update and is added to the current offset. It
        // is scaled from thumb travel to document travel: with maxY 2000 and a travel of 400,
        // dragging the thumb 10 px scrolls 50 px.
        viewport.offset.ry() += delta.y() * maxY / travel;
        clampViewport();
        scrollPageHint = pageAtViewport();
    }
    notifyChanged();
}

// ---- Pictures -----------------------------------------------------------------------------------------

void RenderWordCanvas::dragVisual(QPointF delta) {
    if (!visualHandle || !props_.selectedVisual || !props_.selectedVisual->visual) return;
    // The visual record is shared with the controller, which may replace the selection meanwhile.
    const std::shared_ptr<OfficeVisual> visual = props_.selectedVisual->visual;
    // Pointer movement arrives in canvas pixels, while picture sizes and positions are in page
    // units.
    const QPointF d = delta / pageScale();
    const int handle = *visualHandle;
    // Crop mode takes over only the handles numbered below kRotateHandle. Dragging the body or the
    // rotate handle still moves or turns the picture in that mode.
    if (props_.pictureCropMode && handle < TransformHandles::kRotateHandle) return cropFromHandle(handle, d, *visual);
    if (handle == kBodyHandle) {
        if (props_.onPreviewVisualMove) props_.onPreviewVisualMove(d.x(), d.y());
        return;
    }
    if (handle == TransformHandles::kRotateHandle) return rotateFromPointer();
    resizeFromHandle(handle, d, *visual);
}

void RenderWordCanvas::resizeFromHandle(int handle, QPointF d, OfficeVisual& visual) {
    const double w = visual.width, h = visual.height;
    double width = w, height = h;
    bool left = false;
    // Handles run clockwise from the top left corner: 0 top left, 1 top, 2 top right, 3 right, 4
    // bottom right, 5 bottom, 6 bottom left, 7 left. On the left and top sides a positive movement
    // shrinks the box, hence the minus signs. cropFromHandle and dragFrame rely on the same
    // numbering.
    switch (handle) {
    case 0: width = w - d.x(), height = h - d.y(), left = true; break;
    case 1: height = h - d.y(); break;
    case 2: width = w + d.x(), height = h - d.y(); break;
    case 3: width = w + d.x(); break;
    case 4: width = w + d.x(), height = h + d.y(); break;
    case 5: height = h + d.y(); break;
    case 6: width = w - d.x(), height = h + d.y(), left = true; break;
    case 7: width = w - d.x(), left = true; break;
    default: return;
    }
    if (props_.onPreviewVisualResize) props_.onPreviewVisualResize(width, height);
    if (!left) return;
    // The left edge follows the width the controller actually applied, so that the right edge
    // stays put also when the size reached its limit.
    const double moved = w - visual.width;
    // This works because the resize preview writes into the same visual record that is read here.
    // Dragging the left edge of a 200 wide picture by 30 asks for 170 and then moves it by 30. If
    // the controller stops at 180, the move is only 20.
    if (moved != 0 && props_.onPreviewVisualMove) props_.onPreviewVisualMove(moved, 0);
}

void RenderWordCanvas::rotateFromPointer() {
    const LaidOutBox* box = selectedVisualBox();
    if (!box) return;
    const QPointF c = boxRect(*box).center();
    const QPointF p = hitPage(pointer.value_or(QPointF())).point;
    // The angle is absolute, taken from the box centre to the pointer, so no rounding builds up
    // over a drag. Zero points up and clockwise is positive: a pointer straight right of the
    // centre gives atan2(10, 0) = 90 degrees, one straight left gives -90. It needs panUpdate to
    // store the pointer before dispatching.
    const double angle = std::atan2(p.x() - c.x(), c.y() - p.y()) * 180 / std::numbers::pi;
    if (props_.onPreviewVisualRotate) props_.onPreviewVisualRotate(angle);
}

void RenderWordCanvas::cropFromHandle(int handle, QPointF d, const OfficeVisual& visual) {
    const LaidOutBox* box = selectedVisualBox();
    // The movement is divided by the box size below, so a missing or nearly flat box cannot be
    // cropped by dragging.
    if (!box || box->width <= 1 || box->height <= 1) return;
    // Crops are fractions, and each step adds to the stored ones. On a box 200 wide, moving the
    // left edge 20 to the right adds 0.1 to cropLeft, while moving the right edge 20 to the right
    // takes 0.1 off cropRight and uncovers more of the picture.
    const double fx = d.x() / box->width, fy = d.y() / box->height;
    const PictureAdjust& a = visual.picture;
    double l = a.cropLeft, t = a.cropTop, r = a.cropRight, b = a.cropBottom;
    switch (handle) {
    case 0: l += fx, t += fy; break;
    case 1: t += fy; break;
    case 2: t += fy, r -= fx; break;
    case 3: r -= fx; break;
    case 4: r -= fx, b -= fy; break;
    case 5: b -= fy; break;
    case 6: l += fx, b -= fy; break;
    case 7: l += fx; break;
    default: return;
    }
    if (props_.onPreviewVisualCrop) props_.onPreviewVisualCrop(l, t, r, b);
}

// ---- Frames ----------------------------------------------------------------------------------------------

void RenderWordCanvas::dragFrame(QPointF delta) {
    if (!frameHandle || !props_.selectedFrame) return;
    const std::shared_ptr<WmlFrame> frame = props_.selectedFrame;
    const QPointF d = delta / pageScale();
    const int handle = *frameHandle;
    // Frames have no rotation here, so a rotate handle would simply move the frame like its body.
    if (handle == kBodyHandle || handle == TransformHandles::kRotateHandle) {
        if (props_.onPreviewFrameMove) props_.onPreviewFrameMove(d.x(), d.y());
        return;
    }
    const double w = frame->width, h = frame->height;
    double width = w, height = h;
    bool left = false, top = false;
    switch (handle) {
    case 0: width = w - d.x(), height = h - d.y(), left = top = true; break;
    case 1: height = h - d.y(), top = true; break;
    case 2: width = w + d.x(), height = h - d.y(), top = true; break;
    case 3: width = w + d.x(); break;
    case 4: width = w + d.x(), height = h + d.y(); break;
    case 5: height = h + d.y(); break;
    case 6: width = w - d.x(), height = h + d.y(), left = true; break;
    case 7: width = w - d.x(), left = true; break;
    default: return;
    }
    if (props_.onPreviewFrameResize) props_.onPreviewFrameResize(width, height);
    // The left and top edges move by the size change the controller applied, so the opposite
    // edges stay where they are also at the size limits.
    const double dx = left ? w - frame->width : 0;
    const double dy = top ? h - frame->height : 0;
    if ((dx != 0 || dy != 0) && props_.onPreviewFrameMove) props_.onPreviewFrameMove(dx, dy);
}

// ---- Tables ------------------------------------------------------------------------------------------------

void RenderWordCanvas::dragTableEdge(QPointF delta) {
    if (!tableResize) return;
    const double z = pageScale();
    WordTableEdge& edge = *tableResize;
    if (edge.column) {
        // The running size lives in tableResize and is stored already clamped, so the next delta
        // continues from the limit. A 100 wide column dragged 30 px at a page scale of 1.5 becomes
        // 120.
        edge.size = std::clamp(edge.size + delta.x() / z, 24.0, 900.0);
        if (props_.onPreviewTableColumnWidth) props_.onPreviewTableColumnWidth(edge.table, edge.index, edge.size);
    } else {
        edge.size = std::clamp(edge.size + delta.y() / z, 16.0, 480.0);
        if (props_.onPreviewTableRowHeight) props_.onPreviewTableRowHeight(edge.table, edge.index, edge.size);
    }
}

void RenderWordCanvas::extendTableBand(QPointF point) {
    if (!bandDrag) return;
    // The selection callback below may lead to a new layout in the props. This reference keeps the
    // page alive until the method returns.
    const std::shared_ptr<LaidOutDocument> held = props_.layout;
    const WordPageHit hit = hitPage(point);
    const LaidOutPage* page = pageAt(hit.index);
    if (!page) return;
    // Only the page under the pointer counts: a pointer on a page without the table changes nothing.
    for (const WordTableGeom& geom : WordTableGeom::tablesOn(*page)) {
        if (geom.table != bandDrag->table) continue;
        const int index =
            bandDrag->column ? geom.colIndexAt(hit.point.x(), true) : geom.rowIndexAt(hit.point.y(), true);
        // The callback runs only when the pointer reaches another row or column, not on every
        // movement within the same one.
        if (index < 0 || index == bandDrag->last) return;
        // The anchor is not swapped with the moving end. A drag from row 4 up to row 2 reports
        // first 4 and last 2, so a receiver must accept both orders.
        bandDrag->last = index;
        if (props_.onSelectTableBand)
            props_.onSelectTableBand(bandDrag->table, bandDrag->column, bandDrag->first, index);
        notifyChanged();
        return;
    }
}

} // namespace kivo
