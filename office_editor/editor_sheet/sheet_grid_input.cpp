// The grid's pointer input: wheel, trackpad pan and pinch and scroll bars in every mode; presses, drags and releases that
// select cells, rows and columns, point references into a formula, resize rows and columns, move
// and resize drawings, pick suggestions, insert rows and columns and ask for the context menu.
#include "office_editor/editor_sheet/sheet_cell_painter.h"
#include "office_editor/editor_sheet/sheet_grid.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace kivo {

using sheet::SmlCellRef;

// Turns wheel, gesture and mouse events into changes of the viewport and the selection held in
// props_, and into callbacks for what touches the document. A left press runs down a fixed ladder
// of hit tests and stores what it grabbed in members such as resizeColumn_, draggingHBar_,
// drawingHandle_ and headerDrag_. drag reads those members to decide what a movement means, and
// finishDrag clears them and sends the commit callbacks. Callbacks may replace props_ while they
// run, so press, drag and finishDrag work from a copy of them.
bool SheetGrid::editingMode() const {
    return props_.config && props_.config->mode == OfficeInteractionMode::editing;
}

bool SheetGrid::selectingMode() const {
    return props_.config && props_.config->mode == OfficeInteractionMode::selecting;
}

// Compares this press with the last one and then records it as the last, whatever the answer, so
// three quick presses report false, true, true. Call it at most once per press, because a second
// call in the same press would see the first and report a double.
bool SheetGrid::doublePress() {
    const int64_t now = clock_->nowMicros() / 1000;
    const bool isDouble = lastPressMillis_ && now - *lastPressMillis_ < kDoublePressMillis;
    lastPressMillis_ = now;
    return isDouble;
}

void SheetGrid::requestFocus() {
    update();
    if (auto focus = props_.callbacks.onRequestFocus) focus();
}

// Keeps the content under p in place while the scale changes. Here a is the pointer's distance
// from the corner where the cells begin, so offset + a is the content point in old pixels; scaled
// up and reduced by a again it gives the new offset. With offset 100, a at 50 and the scale going
// from 1 to 2, that is 150 * 2 - 50 = 250.
void SheetGrid::zoomAt(QPointF p, double factor) {
    VirtualViewport& v = *props_.viewport;
    const double old = v.scale > 0 ? v.scale : 1;
    const SheetGridGeometry g = geometry();
    // On a mirrored sheet the row headers stand at the right and columns run leftwards, so the
    // distance is measured inwards from the right edge.
    const double ax = g.mirrored() ? width() - SheetGridGeometry::kRowHeaderWidth - p.x()
                                   : p.x() - SheetGridGeometry::kRowHeaderWidth;
    const QPointF a(ax, p.y() - barHeight() - SheetGridGeometry::kColumnHeaderHeight);
    v.setScale(factor * old);
    // Reads v.scale back instead of using factor, so the offset follows the scale that setScale
    // really stored.
    v.offset = (v.offset + a) * (v.scale / old) - a;
}

// Centres the thumb on p. The thumb can travel t - l pixels while the content travels m, and
// subtracting l / 2 puts the thumb's middle under the pointer. With a track of 200, a thumb of 40
// and m at 800, a press 100 px into the track gives (100 - 20) / 160 = 0.5 and so an offset of
// 400. The clamp holds presses near the track's ends within 0 to m.
void SheetGrid::jumpScroll(QPointF p) {
    const SheetGridGeometry g = geometry();
    const QSizeF content = contentSize();
    VirtualViewport& v = *props_.viewport;
    if (draggingHBar_) {
        const QRectF track = g.hTrack(), thumb = g.hThumb(content);
        const double t = track.width(), l = thumb.width(), m = std::max(0.0, content.width() - width());
        // A thumb as long as its track has no travel, and dividing by t - l would then divide by
        // zero.
        if (t > l) v.offset.setX(m * std::clamp((p.x() - track.left() - l / 2) / (t - l), 0.0, 1.0));
    } else if (draggingVBar_) {
        const QRectF track = g.vTrack(), thumb = g.vThumb(content);
        const double t = track.height(), l = thumb.height(), m = std::max(0.0, content.height() - height());
        if (t > l) v.offset.setY(m * std::clamp((p.y() - track.top() - l / 2) / (t - l), 0.0, 1.0));
    }
    clampViewport();
}

// Adds the pointer's step to the current offset, at m / (t - l) content pixels for each pointer
// pixel, so the thumb keeps pace with the pointer. With a track of 200, a thumb of 40 and m at
// 800, a 10 px step scrolls 50. delta must be the movement since the last call, not since the
// press, or the steps would be counted repeatedly.
void SheetGrid::dragScroll(QPointF delta) {
    const SheetGridGeometry g = geometry();
    const QSizeF content = contentSize();
    VirtualViewport& v = *props_.viewport;
    if (draggingHBar_) {
        const double t = g.hTrack().width(), l = g.hThumb(content).width(),
                     m = std::max(0.0, content.width() - width());
        if (t > l) v.offset.setX(v.offset.x() + delta.x() * m / (t - l));
    } else if (draggingVBar_) {
        const double t = g.vTrack().height(), l = g.vThumb(content).height();
        const double m = std::max(0.0, content.height() - height());
        if (t > l) v.offset.setY(v.offset.y() + delta.y() * m / (t - l));
    }
    clampViewport();
}

void SheetGrid::wheelEvent(QWheelEvent* event) {
    if (!props_.sheet || !props_.viewport) return;
    // Qt gives angles in eighths of a degree, so a common notch of 120 is 15 degrees and becomes
    // 20 pixels of scrolling.
    const QPointF delta = QPointF(event->angleDelta()) / 8.0 * (20.0 / 15.0);
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        // One event is one zoom step, however far the wheel turned, and the two factors are
        // inverses of each other.
        zoomAt(event->position(), event->angleDelta().y() < 0 ? 1 / 1.1 : 1.1);
    } else if (event->modifiers() & Qt::ShiftModifier) {
        props_.viewport->pan(QPointF(-delta.y(), -delta.x()));
    } else {
        props_.viewport->pan(-delta);
    }
    clampViewport();
    event->accept();
    requestFocus();
}

void SheetGrid::panZoomStart() {
    panZoomScale_ = 1.0;
}

// scale is the total since the gesture began, and panZoomScale_ is the part of it already applied.
// A difference of up to 0.02 counts as a pan and leaves panZoomScale_ alone, so a slow pinch adds
// up until it crosses the threshold. From 1.0, a scale of 1.01 pans, while 1.03 zooms by 1.03 and
// becomes the new base. With Control or Meta held the threshold is skipped.
void SheetGrid::applyPanZoom(QPointF panDelta, double scale, QPointF point, Qt::KeyboardModifiers modifiers) {
    if (!props_.sheet || !props_.viewport) return;
    const bool zoomKey = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
    if (!zoomKey && std::abs(scale - panZoomScale_) <= 0.02) {
        props_.viewport->pan(modifiers & Qt::ShiftModifier ? QPointF(-panDelta.y(), -panDelta.x()) : -panDelta);
    } else {
        const double previous = panZoomScale_ == 0 ? 1 : panZoomScale_;
        if (std::isfinite(scale) && scale > 0) zoomAt(point, scale / previous);
        // Zero is not stored, since this value divides the next scale.
        if (scale != 0) panZoomScale_ = scale;
    }
    clampViewport();
    requestFocus();
}

void SheetGrid::panZoomEnd() {
    panZoomScale_ = 1.0;
}

bool SheetGrid::event(QEvent* event) {
    if (event->type() != QEvent::NativeGesture) return QWidget::event(event);
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    switch (gesture->gestureType()) {
    case Qt::BeginNativeGesture:
        pinchScale_ = 1.0;
        panZoomStart();
        break;
    case Qt::ZoomNativeGesture:
        // A zoom gesture's value is an increment, while applyPanZoom wants the running total, so
        // the steps are multiplied up here. Two steps of 0.1 give 1.21.
        pinchScale_ *= 1 + gesture->value();
        applyPanZoom(QPointF(), pinchScale_, gesture->position(), gesture->modifiers());
        break;
    case Qt::PanNativeGesture:
        // Handing panZoomScale_ back makes the scale difference zero, so this pans unless a zoom
        // key is held.
        applyPanZoom(gesture->delta(), panZoomScale_, gesture->position(), gesture->modifiers());
        break;
    case Qt::EndNativeGesture: panZoomEnd(); break;
    default: break;
    }
    return true;
}

// Treats a merged cell as one. A plain hit anywhere in a merge selects its origin. Extending into
// a merge goes to its last cell when ref lies right of and below the anchor, level included, and
// to its origin otherwise. For a merge over B2:C3, an anchor at A1 extends to C3 and an anchor at
// D4 to B2.
void SheetGrid::selectHit(SmlCellRef ref, bool extend) {
    SelectionMatrix& sel = *props_.selection;
    const sheet::SmlMerge* m = props_.sheet->mergeAtRef(ref);
    if (!extend) return sel.selectCell(m ? m->origin() : ref);
    if (!m) return sel.extendTo(ref);
    const bool forward = ref.col >= sel.anchor.col && ref.row >= sel.anchor.row;
    sel.extendTo(forward ? SmlCellRef(m->lastCol, m->lastRow) : m->origin());
}

// Returning true tells press that the arrow took the press, which then does not select the cell;
// this holds even when the callback is unset. The filter is tested before the validations, so a
// cell with both arrows in the same spot toggles the filter.
bool SheetGrid::tapArrow(const SheetGridGeometry& g, QPointF p) {
    if (!editingMode()) return false;
    const SheetGridHitTest hits(g, *props_.selection, props_.selectedDrawing, true);
    const SmlCellRef ref = hits.hitCell(p);
    const sheet::SmlWorksheet& ws = *props_.sheet;
    // The arrows are painted in the first cell's own rectangle, also for a merged cell.
    const QRectF cell = g.cellRect(ref.col, ref.row);
    // Only the first row of the filter's range carries arrows. Both arrow rectangles are grown by
    // 2 px on each side to make them easier to hit.
    if (ws.autoFilter && ref.row == ws.autoFilter->range.minRow() && ref.col >= ws.autoFilter->range.minCol() &&
        ref.col <= ws.autoFilter->range.maxCol() &&
        SheetCellPainter::filterArrowRect(cell).adjusted(-2, -2, 2, 2).contains(p)) {
        if (auto toggle = props_.callbacks.onToggleFilter) toggle(ref);
        return true;
    }
    for (const sheet::SmlDataValidation& v : ws.validations)
        if (v.kind == sheet::SmlValidationKind::list && v.range.contains(ref.col, ref.row) &&
            SheetCellPainter::validationArrowRect(cell).adjusted(-2, -2, 2, 2).contains(p)) {
            if (auto cycle = props_.callbacks.onCycleListValue) cycle(ref);
            return true;
        }
    return false;
}

void SheetGrid::mousePressEvent(QMouseEvent* event) {
    // press dereferences these pointers without testing them again.
    if (!props_.sheet || !props_.selection || !props_.viewport) return;
    press(event);
}

// The order of the tests decides who gets the press: scroll bars in any mode, then the context
// menu, insert handles, arrows, the suggestion list, resize edges, drawings, headers and last the
// cells. What is painted over the cells has to be tested before them, or the cell beneath would
// take the press.
void SheetGrid::press(QMouseEvent* event) {
    const QPointF p = event->position();
    const SheetGridGeometry g = geometry();
    // A copy: every callback notifies, and the view's rebuild replaces the props meanwhile.
    const SheetGridCallbacks cb = props_.callbacks;
    const bool editing = editingMode();
    const SheetGridHitTest hits(g, *props_.selection, props_.selectedDrawing, editing);
    // Emptied first and set again for scroll bars and from the resize tests on, so a press used up
    // by a menu, handle, arrow or suggestion leaves no drag start behind.
    dragFrom_.reset();
    if (event->button() == Qt::LeftButton) {
        const SheetScrollBarHit bar = hits.hitScrollBar(p);
        if (bar != SheetScrollBarHit::none) {
            draggingHBar_ = bar == SheetScrollBarHit::horizontal;
            draggingVBar_ = bar == SheetScrollBarHit::vertical;
            dragFrom_ = p;
            const QRectF thumb = draggingHBar_ ? g.hThumb(contentSize()) : g.vThumb(contentSize());
            // A press on the thumb merely grabs it, while one elsewhere on the track jumps there
            // first. The two flags must already be set, as jumpScroll picks its axis from them.
            if (!thumb.contains(p)) jumpScroll(p);
            return requestFocus();
        }
    }
    if (!editing && !selectingMode()) return;
    if (event->button() == Qt::RightButton) {
        SheetGridContextRequest request;
        request.target = hits.isRowHeader(p)   ? SheetGridContextRequest::Target::rowHeader
                         : hits.isColHeader(p) ? SheetGridContextRequest::Target::columnHeader
                                               : SheetGridContextRequest::Target::cell;
        request.globalPosition = event->globalPosition().toPoint();
        if (cb.onContextMenu) cb.onContextMenu(request);
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    if (editing) {
        if (const auto insert = hits.insertHit(p)) {
            if (insert->column && cb.onInsertColumns) cb.onInsertColumns(insert->index);
            if (!insert->column && cb.onInsertRows) cb.onInsertRows(insert->index);
            return requestFocus();
        }
    }
    if (tapArrow(g, p)) return requestFocus();
    // Tested against the rectangle of the last painted frame, so the row found is the one the user
    // sees.
    if (const auto row =
            SheetGridPainter::hitFunctionAssist(lastFrame_.assistRect, int(props_.suggestions.size()), p)) {
        const bool isDouble = doublePress();
        if (cb.onHighlightSuggestion) cb.onHighlightSuggestion(*row);
        if (isDouble && cb.onApplySuggestion) cb.onApplySuggestion(*row);
        return requestFocus();
    }
    dragFrom_ = p;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool pointing = SheetGridHitTest::canPointRefs(props_.editing, props_.editText);
    if (editing) {
        if (const auto col = hits.hitColResize(p)) {
            resizeColumn_ = *col;
            resizeRow_.reset();
            // Keeps the unscaled width at the press; drag adds the scaled movement to it. The row
            // is reset above because drag looks at the column first and one press resizes one
            // line.
            resizeStart_ = props_.sheet->columnWidth(*col);
            resizeDelta_ = 0;
            return;
        }
        if (const auto row = hits.hitRowResize(p)) {
            resizeRow_ = *row;
            resizeColumn_.reset();
            resizeStart_ = props_.sheet->rowHeightAt(*row);
            resizeDelta_ = 0;
            return;
        }
    }
    const std::optional<int> handle = hits.hitDrawingHandle(p);
    std::optional<int> drawing = hits.hitDrawing(p);
    // A handle can be hit where no drawing is, and it then belongs to the selected drawing.
    if (!drawing && handle) drawing = props_.selectedDrawing;
    if (drawing) {
        if (props_.editing && cb.onCommitEdit) cb.onCommitEdit();
        const bool isDouble = doublePress();
        // Written to props_ here as well, since drag and resizeDrawing read the selected drawing
        // from there.
        props_.selectedDrawing = drawing;
        if (cb.onSelectDrawing) cb.onSelectDrawing(drawing);
        if (isDouble && editing) {
            if (cb.onCycleDrawingKind) cb.onCycleDrawingKind();
        } else if (editing) {
            // A handle means resizing and none means moving, so exactly one of the two is set and
            // finishDrag sends the commit that matches this begin.
            drawingHandle_ = handle;
            movingDrawing_ = !handle;
            if (cb.onBeginDrawingTransform) cb.onBeginDrawingTransform();
        }
        return requestFocus();
    }
    if (cb.onSelectDrawing && props_.selectedDrawing) cb.onSelectDrawing(std::nullopt);
    props_.selectedDrawing.reset();
    const SmlCellRef ref = hits.hitCell(p);
    const SmlCellRef line = hits.hitLine(p);
    SelectionMatrix& sel = *props_.selection;
    if (hits.isRowHeader(p) || hits.isColHeader(p)) {
        const bool rows = hits.isRowHeader(p);
        if (pointing) {
            if (cb.onPointRef) cb.onPointRef(ref, shift);
        } else {
            // The open edit is committed while the selection still stands where it was, before the
            // lines below move it.
            if (props_.editing && cb.onCommitEdit) cb.onCommitEdit();
            headerDrag_ = rows ? HeaderDrag::rows : HeaderDrag::columns;
            if (rows)
                shift ? sel.extendRowsTo(line.row) : sel.selectRow(line.row);
            else
                shift ? sel.extendColumnsTo(line.col) : sel.selectColumn(line.col);
        }
        return requestFocus();
    }
    if (shift) {
        if (pointing) {
            if (cb.onPointRef) cb.onPointRef(ref, true);
        } else {
            if (props_.editing && cb.onCommitEdit) cb.onCommitEdit();
            selectHit(ref, true);
        }
        return requestFocus();
    }
    // Header presses and shift presses have returned by now, so they do not count towards a double
    // press.
    const bool isDouble = doublePress();
    const sheet::SmlMerge* merge = props_.sheet->mergeAtRef(ref);
    // Tested before pointing, so a press inside the edited cell moves the caret even when the
    // formula would take a reference.
    if (props_.editing && hits.isEditCell(ref.col, ref.row, merge)) {
        if (cb.onPlaceCaret) {
            // The painter is built only to ask its text layout which character lies under p, so it
            // gets the same editing text as the painted cell.
            SheetCellPaintState state;
            state.selection = props_.selection;
            state.editing = true;
            state.editText = props_.editText;
            cb.onPlaceCaret(SheetCellPainter(g, state, runs_).hitEditIndex(p, ref), false);
        }
    } else if (pointing) {
        if (cb.onPointRef) cb.onPointRef(ref, false);
    } else {
        if (props_.editing && cb.onCommitEdit) cb.onCommitEdit();
        headerDrag_ = HeaderDrag::none;
        selectHit(ref, false);
        if (isDouble && editing && cb.onBeginEdit) cb.onBeginEdit();
    }
    requestFocus();
}

// Handles are numbered clockwise from the top left, with even numbers at the corners and odd ones
// on the sides. Each step starts from the drawing's rectangle as the sheet now holds it, so steps
// add up through the previews sent to the callback.
void SheetGrid::resizeDrawing(QPointF delta) {
    if (!props_.selectedDrawing || *props_.selectedDrawing < 0 ||
        size_t(*props_.selectedDrawing) >= props_.sheet->drawings.size() || !drawingHandle_)
        return;
    const SheetGridGeometry g = geometry();
    QRectF r = g.drawingRect(props_.sheet->drawings[size_t(*props_.selectedDrawing)]);
    const double dx = delta.x(), dy = delta.y();
    switch (*drawingHandle_) {
    case 0:
        r.setLeft(r.left() + dx);
        r.setTop(r.top() + dy);
        break;
    case 1: r.setTop(r.top() + dy); break;
    case 2:
        r.setTop(r.top() + dy);
        r.setRight(r.right() + dx);
        break;
    case 3: r.setRight(r.right() + dx); break;
    case 4:
        r.setRight(r.right() + dx);
        r.setBottom(r.bottom() + dy);
        break;
    case 5: r.setBottom(r.bottom() + dy); break;
    case 6:
        r.setLeft(r.left() + dx);
        r.setBottom(r.bottom() + dy);
        break;
    case 7: r.setLeft(r.left() + dx); break;
    default: return;
    }
    // A step that would leave a side under 40 painted pixels is dropped whole, which also stops an
    // edge from passing its opposite. At scale 2 the limit is 20 sheet px.
    if (r.width() < 40 || r.height() < 40) return;
    const double s = g.scale();
    // Back to sheet px the way the drawing is painted: from its anchor cell's painted corner, so
    // a right-to-left sheet (whose columns are mirrored but whose drawings are not) keeps the
    // drawing where it is on the first step.
    const sheet::SmlDrawing& d = props_.sheet->drawings[size_t(*props_.selectedDrawing)];
    // With scale 2, an anchor column at 100 in the sheet and painted at 250, a left edge painted
    // at 270 gives 100 + 20 / 2 = 110.
    const double left = props_.sheet->columnLeft(d.anchorCol) + (r.left() - g.colLeft(d.anchorCol)) / s;
    const double top = props_.sheet->rowTop(d.anchorRow) + (r.top() - g.rowTopY(d.anchorRow)) / s;
    if (auto preview = props_.callbacks.onPreviewDrawingResize) preview(left, top, r.width() / s, r.height() / s);
}

// delta is the step since the last movement, and the first matching state wins, so a resize or
// scroll begun by press is not taken for a selection.
void SheetGrid::drag(QPointF position, QPointF delta) {
    // A copy: every callback notifies, and the view's rebuild replaces the props meanwhile.
    const SheetGridCallbacks cb = props_.callbacks;
    const double s = props_.viewport->scale > 0 ? props_.viewport->scale : 1;
    const bool mirrored = props_.sheet->rightToLeft;
    if (resizeColumn_) {
        // A mirrored column grows leftwards, so a drag to the left counts as positive. The
        // movement is summed in painted pixels and scaled once: a start of 64 and 30 px at scale 2
        // preview 79.
        resizeDelta_ += mirrored ? -delta.x() : delta.x();
        if (cb.onPreviewColumnWidth) cb.onPreviewColumnWidth(*resizeColumn_, resizeStart_ + resizeDelta_ / s);
    } else if (resizeRow_) {
        resizeDelta_ += delta.y();
        if (cb.onPreviewRowHeight) cb.onPreviewRowHeight(*resizeRow_, resizeStart_ + resizeDelta_ / s);
    } else if (draggingHBar_ || draggingVBar_) {
        dragScroll(delta);
    } else if (drawingHandle_ && props_.selectedDrawing) {
        resizeDrawing(delta);
    } else if (movingDrawing_ && props_.selectedDrawing) {
        // With the painting's signs: a drawing is painted rightwards from its anchor's painted
        // edge on either direction of the sheet, so a drag right grows its offset.
        if (cb.onPreviewDrawingMove) cb.onPreviewDrawingMove(delta.x() / s, delta.y() / s);
    } else {
        const SheetGridGeometry g = geometry();
        const SheetGridHitTest hits(g, *props_.selection, props_.selectedDrawing, editingMode());
        const SmlCellRef ref = hits.hitCell(position);
        SelectionMatrix& sel = *props_.selection;
        if (SheetGridHitTest::canPointRefs(props_.editing, props_.editText)) {
            if (cb.onPointRef) cb.onPointRef(ref, true);
        } else if (props_.editing) {
            return; // a drag in plain text edits nothing
        } else if (headerDrag_ == HeaderDrag::columns ||
                   (headerDrag_ == HeaderDrag::none && sel.kind == SheetSelectionKind::columns)) {
            sel.extendColumnsTo(hits.hitLine(position).col);
        } else if (headerDrag_ == HeaderDrag::rows ||
                   (headerDrag_ == HeaderDrag::none && sel.kind == SheetSelectionKind::rows)) {
            sel.extendRowsTo(hits.hitLine(position).row);
        } else {
            selectHit(ref, true);
        }
    }
    requestFocus();
}

// State is cleared before each commit callback, so code run by the callback finds that drag
// already over. A press released without movement commits too, so a commit can arrive with no
// preview before it.
void SheetGrid::finishDrag() {
    // A copy: every callback notifies, and the view's rebuild replaces the props meanwhile.
    const SheetGridCallbacks cb = props_.callbacks;
    if (drawingHandle_ || movingDrawing_) {
        drawingHandle_.reset();
        movingDrawing_ = false;
        if (cb.onCommitDrawingTransform) cb.onCommitDrawingTransform();
    }
    draggingHBar_ = draggingVBar_ = false;
    headerDrag_ = HeaderDrag::none;
    dragFrom_.reset();
    if (resizeColumn_ || resizeRow_) {
        resizeColumn_.reset();
        resizeRow_.reset();
        resizeDelta_ = 0;
        if (cb.onCommitResize) cb.onCommitResize();
        requestFocus();
    }
}

void SheetGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) finishDrag();
}

} // namespace kivo
