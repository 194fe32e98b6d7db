// The stage's pointer input: hit tests, multi-click counting, the selection a click gives, pan,
// zoom, text caret presses, and the move, resize and rotate drags with their arithmetic. Drags
// change the shapes' transforms live; the release puts the start transforms back and hands the
// final ones to the controller, so history holds one step per drag.
#include "office_editor/editor_slide/render_slide_stage.h"

#include "office_engine/base/monotonic_clock.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/core/run_text_painter.h"
#include "office_editor/visual/transform_handles.h"
#include "office_engine/slide/model/pml_arrange.h"

#include <algorithm>
#include <cmath>

namespace kivo {

using slide::PmlShape;
using slide::PmlTransform;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Halves away from zero; values far outside the EMU range saturate instead of overflowing.
int64_t rnd(double v) {
    // std::clamp lets NaN through and std::llround has no defined result for it, so non-finite
    // values have to leave here as 0.
    if (!std::isfinite(v)) return 0;
    // Kept a little under the int64_t maximum of about 9.22e18: that maximum as a double rounds up
    // to 2^63, which no longer fits.
    constexpr double kLimit = 9.0e18;
    return int64_t(std::llround(std::clamp(v, -kLimit, kLimit)));
}

// The upright frame in points. The rotation is dropped, so callers that need it must take it from
// the transform.
QRectF frameOf(const PmlTransform& t) {
    const double k = RenderSlideStage::kEmuPerPoint;
    return QRectF(double(t.x) / k, double(t.y) / k, double(t.cx) / k, double(t.cy) / k);
}

// Takes points and returns EMU. The limit is applied after rounding, so a width or height written
// through here stays within kMinExtent and kMaxExtent.
int64_t clampExtent(double points) {
    return std::clamp(rnd(points * RenderSlideStage::kEmuPerPoint), RenderSlideStage::kMinExtent,
                      RenderSlideStage::kMaxExtent);
}

// Calls a callback through a copy: the call makes the view rebuild, which replaces the stage's
// properties, callbacks included, while the call still runs.
template <typename F, typename... Args>
void invoke(const F& callback, Args&&... args) {
    if (!callback) return;
    const F copy = callback;
    copy(std::forward<Args>(args)...);
}

} // namespace

// ---- Hit tests and helpers --------------------------------------------------------------------

std::shared_ptr<PmlShape> RenderSlideStage::topmostAt(QPointF p) const {
    if (!props_.slide) return nullptr;
    const auto& shapes = props_.slide->shapes;
    // Walks the list from its end, so where shapes overlap the last one in the list takes the hit.
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        if (shapeContains(**it, p)) return *it;
    return nullptr;
}

// The set a plain click selects and an additive click toggles as one. With no slide there is no
// list to search, and the shape stands alone.
SlideShapeList RenderSlideStage::matesOf(const std::shared_ptr<PmlShape>& shape) const {
    if (!props_.slide) return {shape};
    return slide::PmlArrange::mates(props_.slide->shapes, shape);
}

// Returns 1, 2 or 3 for single, double and triple taps. Each tap is compared with the one just
// before it, not with the first of the run, and the distance is in view coordinates, so zoom does
// not affect it. Four quick taps on one spot give 1, 2, 3, 1.
int RenderSlideStage::countTap(QPointF local) {
    const int64_t now = clock_->nowMicros();
    int count = 1;
    if (lastTapTime && lastTapPosition && now - *lastTapTime <= kTapMicros) {
        const QPointF d = local - *lastTapPosition;
        if (std::hypot(d.x(), d.y()) <= kTapDistance) count = tapCount + 1;
    }
    if (count > 3) count = 1;
    tapCount = count;
    // Time and place are stored even when the count starts over, so this tap can be the first of
    // the next run.
    lastTapTime = now;
    lastTapPosition = local;
    return count;
}

SlideShapeList RenderSlideStage::selectionAfterClick(const std::shared_ptr<PmlShape>& shape, bool additive) const {
    SlideShapeList current = effectiveSelection();
    const SlideShapeList mates = matesOf(shape);
    // A plain click on a member of a multiple selection keeps the whole selection, so the drag
    // that may follow moves all of it. Any other plain click selects the shape's mates alone.
    if (!additive) return listHas(current, shape.get()) && current.size() >= 2 ? current : mates;
    // An additive click removes the mates only if all of them are selected; otherwise it adds the
    // missing ones. With A and B selected and mates B and C, the first click gives A, B, C and a
    // second one leaves A.
    const bool all = std::all_of(mates.begin(), mates.end(), [&](const auto& m) { return listHas(current, m.get()); });
    if (all) {
        std::erase_if(current, [&](const auto& s) { return listHas(mates, s.get()); });
        return current;
    }
    for (const auto& m : mates)
        if (!listHas(current, m.get())) current.push_back(m);
    return current;
}

// Takes the snapshot the drag works from. Moves, rotations and group resizes compute each step
// from these transforms, and handleRelease writes them back before it reports the result, so this
// must run before any shape is changed.
void RenderSlideStage::beginDragTransforms(const SlideShapeList& shapes) {
    dragShapes = shapes;
    dragStartTransforms.clear();
    for (const auto& shape : shapes) dragStartTransforms[shape] = shape->transform;
    dragStartUnion = shapes.empty() ? QRectF() : unionRect(shapes);
    // rotateTo() turns a single shape from this transform. The selected shape comes first here
    // because rotateSelectionTo() prefers it in the same way; the two choices must agree.
    if (props_.selectedShape)
        dragStartTransform = props_.selectedShape->transform;
    else if (!shapes.empty())
        dragStartTransform = shapes.front()->transform;
    else
        dragStartTransform.reset();
}

int RenderSlideStage::hitTextIndex(const PmlShape& shape, QPointF p) const {
    // Turning the pointer back by the shape's rotation lets everything below treat the frame as
    // upright.
    const QPointF u = unrotate(shape, p);
    const QRectF frame = shapeRect(shape);
    if (!shape.table) {
        QString text = QString::fromStdU16String(shape.text);
        // One character replaces one character, so an index into this text is also valid in the
        // shape's own text.
        text.replace(QChar(u'\n'), QChar(QChar::LineSeparator));
        const RunTextPainter& painter = shapePainter(shape, text, frame, textColor(shape));
        // The text origin lies 8 points in from the frame's left and top edges, so the pointer is
        // made relative to that corner.
        return PaintRunText::hitIndex(painter, QPointF(u.x() - frame.left() - 8, u.y() - frame.top() - 8),
                                      int(text.size()));
    }
    const slide::PmlTable& table = *shape.table;
    const slide::PmlRect box{frame.x(), frame.y(), frame.width(), frame.height()};
    // If the point hits no cell, the selected cell is used, with a negative row or column read as
    // 0.
    size_t column = size_t(std::max(0, props_.selectedColumn));
    size_t row = size_t(std::max(0, props_.selectedRow));
    if (const auto hit = table.hitCell(box, u.x(), u.y())) {
        column = hit->column;
        row = hit->row;
    }
    // The cell is read, never made: a cell a short row lacks has no text yet.
    const slide::PmlTableCell* cell =
        row < table.rows.size() && column < table.rows[row].size() ? &table.rows[row][column] : nullptr;
    const QString text = cell ? QString::fromStdU16String(cell->text) : QString();
    const slide::PmlRect b = table.cellBounds(column, row, box);
    PaintRunText::PlainOptions options;
    options.maxLines = 4;
    options.rtl = table.rightToLeft;
    options.align = table.rightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    const QRgb color = cell ? hexColor(cell->textColor, kDarkText) : kDarkText;
    // An empty cell is laid out as a single space, while the limit passed to hitIndex below is
    // still the real length, 0.
    const QString shown = text.isEmpty() ? QStringLiteral(" ") : text;
    const RunTextPainter& painter = paintCache_.text(runText_, color, shown, 13, options, cellTextWidth(b.w));
    return PaintRunText::hitIndex(painter, QPointF(u.x() - b.x - 4, u.y() - b.y - 3), int(text.size()));
}

void RenderSlideStage::clampPan() {
    // The pan may reach half the difference between the scaled slide and the view, either way. A
    // slide 960 wide at scale 1 in a view 800 wide can shift by 80 to each side. The absolute
    // value keeps the lower bound below the upper one when the slide is the smaller of the two.
    const double s = fitScale();
    const double mx = std::abs(props_.slideSize.width() * s - size_.width()) / 2;
    const double my = std::abs(props_.slideSize.height() * s - size_.height()) / 2;
    panOffset.setX(std::clamp(panOffset.x(), -mx, mx));
    panOffset.setY(std::clamp(panOffset.y(), -my, my));
}

bool RenderSlideStage::wantsRotateCursor(QPointF local) const {
    if (props_.editingText) return false;
    if (props_.config->mode != OfficeInteractionMode::editing || !props_.config->showObjectHandles) return false;
    // Tested before the handle hit, so the cursor stays during a rotate drag even when the pointer
    // leaves the handle.
    if (dragKind == SlideDrag::rotate) return true;
    if (effectiveSelection().empty()) return false;
    return hitSelectionHandle(toSlide(local)) == TransformHandles::kRotateHandle;
}

// ---- Events -----------------------------------------------------------------------------------

void RenderSlideStage::handleHover(QPointF local) {
    pointerPosition = local;
    const bool wants = wantsRotateCursor(local);
    // Hovering repaints only when the cursor appears, disappears or moves while shown; other
    // pointer motion costs no paint.
    if (wants != rotateCursorShown) {
        rotateCursorShown = wants;
        repaint();
    } else if (wants) {
        repaint(); // the drawn cursor follows the pointer
    }
}

void RenderSlideStage::handleScroll(QPointF delta) {
    if (props_.showRunning || !props_.viewport) return;
    // The factor depends only on the sign of the scroll, not its size: each event scales by 0.95
    // or 1.05.
    props_.viewport->setScale(props_.viewport->scale * (delta.y() > 0 ? 0.95 : 1.05));
    clampPan();
    repaint();
    focus();
}

// The first matching case takes the press: context menu, running show, text editing, selection
// handle, shape, and last the pan. What it leaves in dragKind decides how handleMove and
// handleRelease treat the rest of the gesture.
void RenderSlideStage::handlePress(QPointF local, QPointF global, Qt::MouseButtons buttons,
                                   Qt::KeyboardModifiers modifiers) {
    // This matches the right button alone. While a show runs, a right press falls through and
    // counts as a show tap like any other.
    if (buttons == Qt::RightButton && !props_.showRunning) {
        const SlideContextHit hit{topmostAt(toSlide(local)) != nullptr, global};
        invoke(props_.onContextMenu, hit);
        return;
    }
    if (props_.showRunning) {
        invoke(props_.onShowTap);
        repaint();
        focus();
        return;
    }
    pointerPosition = local;
    const QPointF p = toSlide(local);
    if (props_.editingText) {
        handleTextEditPress(local, p, modifiers & Qt::ShiftModifier);
        return;
    }
    const OfficeSurfaceConfig& config = *props_.config;
    const bool editing = config.mode == OfficeInteractionMode::editing;
    // Handles are tried before shapes, because a handle can lie over a shape or outside all of
    // them, where the press would otherwise select or pan.
    if (editing && config.showObjectHandles && !effectiveSelection().empty()) {
        if (const std::optional<int> h = hitSelectionHandle(p)) {
            dragKind = *h == TransformHandles::kRotateHandle ? SlideDrag::rotate : SlideDrag::resize;
            dragHandle = h;
            dragLast = dragStart = p;
            beginDragTransforms(effectiveSelection());
            // The pointer's angle about the selection's centre at the press. A group rotation
            // subtracts it, so the shapes do not jump on the first move.
            if (dragStartUnion.width() > 0 || dragStartUnion.height() > 0)
                rotateStartAngle = angle(dragStartUnion.center(), p);
            rotateCursorShown = *h == TransformHandles::kRotateHandle;
            return;
        }
    }
    if (config.allowsSelection()) {
        const bool additive = modifiers & (Qt::ControlModifier | Qt::MetaModifier);
        if (const std::shared_ptr<PmlShape> shape = topmostAt(p)) {
            const int n = countTap(local);
            // Worked out before the properties below change, since it reads the current selection.
            const SlideShapeList selection = selectionAfterClick(shape, additive);
            // The stage updates its own properties before calling out, so the drag and the repaint
            // below can use the new selection.
            props_.selectedShape = selection.empty() ? nullptr : shape;
            props_.selectedShapes = selection;
            // A plain click on a table aims at a cell; an additive click handles the table as one
            // whole shape.
            if (!shape->table || additive) {
                invoke(props_.onSelectShape, shape, additive);
            } else {
                const QRectF f = shapeRect(*shape);
                const auto cell = shape->table->hitCell({f.x(), f.y(), f.width(), f.height()}, p.x(), p.y());
                if (cell) {
                    invoke(props_.onSelectTableCell, shape, int(cell->row), int(cell->column));
                } else {
                    invoke(props_.onSelectShape, shape, additive);
                }
            }
            // A second or third tap on a shape without a visual opens its text. The index is found
            // before the callbacks run, then editing begins, the caret is placed, and the word or
            // paragraph around it is selected.
            if (!additive && n > 1 && editing && !shape->visual) {
                const int i = hitTextIndex(*shape, p);
                invoke(props_.onBeginTextEdit, std::nullopt, std::nullopt, false);
                invoke(props_.onPlaceCaret, i, false);
                if (n < 3) {
                    invoke(props_.onSelectWordAt, i);
                } else {
                    invoke(props_.onSelectParagraphAt, i);
                }
                // Moving on with the button held now extends the text selection. The transform
                // snapshot is emptied so that nothing from an earlier drag remains.
                dragKind = SlideDrag::select;
                dragLast = p;
                dragStartTransform.reset();
                dragShapes.clear();
                dragStartTransforms.clear();
            } else if (editing && !selection.empty()) {
                // A move is armed by the press itself. If the pointer never moves, the release
                // finds the transforms equal and reports nothing.
                dragKind = SlideDrag::move;
                dragLast = dragStart = p;
                beginDragTransforms(selection);
            }
            repaint();
            focus();
            return;
        }
        props_.selectedShape = nullptr;
        props_.selectedShapes.clear();
        invoke(props_.onSelectShape, nullptr, false);
    }
    dragKind = SlideDrag::pan;
    // A pan keeps dragLast in view coordinates; the other drags keep it in slide coordinates.
    // handleMove relies on this difference.
    dragLast = local;
    repaint();
    focus();
}

void RenderSlideStage::handleTextEditPress(QPointF local, QPointF p, bool shift) {
    // Held by its own pointer, so the shape outlives callbacks that replace the properties.
    const std::shared_ptr<PmlShape> edited = props_.selectedShape;
    if (!edited || !shapeContains(*edited, p)) {
        // The edit is committed while the edited shape is still the selected one; only then does
        // the selection change. Such a press starts no drag.
        invoke(props_.onCommitTextEdit);
        if (props_.config->allowsSelection()) {
            if (const std::shared_ptr<PmlShape> hit = topmostAt(p)) {
                props_.selectedShape = hit;
                props_.selectedShapes = matesOf(hit);
                invoke(props_.onSelectShape, hit, false);
            } else {
                props_.selectedShape = nullptr;
                props_.selectedShapes.clear();
                invoke(props_.onSelectShape, nullptr, false);
            }
        }
        dragKind = SlideDrag::none;
        dragStartTransform.reset();
    } else {
        // A shift press extends the text selection up to the pointer, so it is left out of the tap
        // count and never selects a word or paragraph.
        const int n = shift ? 1 : countTap(local);
        const int i = hitTextIndex(*edited, p);
        invoke(props_.onPlaceCaret, i, shift);
        if (!shift && n > 2) {
            invoke(props_.onSelectParagraphAt, i);
        } else if (!shift && n == 2) {
            invoke(props_.onSelectWordAt, i);
        }
        dragKind = SlideDrag::select;
        dragLast = p;
    }
    repaint();
    focus();
}

void RenderSlideStage::handleMove(QPointF local) {
    pointerPosition = local;
    if (dragKind == SlideDrag::select && props_.selectedShape) {
        const QPointF p = toSlide(local);
        // While text is being edited, the pointer may leave the shape and the selection still
        // follows it.
        if (shapeContains(*props_.selectedShape, p) || props_.editingText) {
            invoke(props_.onPlaceCaret, hitTextIndex(*props_.selectedShape, p), true);
            repaint();
            focus();
        }
        return;
    }
    if (dragKind == SlideDrag::pan) {
        panOffset += local - dragLast;
        dragLast = local;
        clampPan();
        repaint();
        return;
    }
    if (props_.config->mode != OfficeInteractionMode::editing || dragShapes.empty() || dragStartTransforms.empty())
        return;
    const QPointF p = toSlide(local);
    // The step since the last event, used only to resize a single shape. Moves and group resizes
    // measure the whole travel from dragStart.
    const QPointF delta = p - dragLast;
    dragLast = p;
    switch (dragKind) {
    case SlideDrag::move: moveTo(p); break;
    case SlideDrag::resize:
        if (dragHandle) resizeSelection(delta, p, *dragHandle);
        break;
    case SlideDrag::rotate: rotateSelectionTo(p); break;
    default: return;
    }
    repaint();
}

void RenderSlideStage::handleRelease(QPointF local) {
    const bool transformDrag =
        dragKind == SlideDrag::move || dragKind == SlideDrag::resize || dragKind == SlideDrag::rotate;
    if (transformDrag && !dragStartTransforms.empty()) {
        SlideTransformMap finals;
        bool changed = false;
        // Every shape is back at its start before any callback runs, so the receiver never sees
        // some shapes moved and others not.
        for (const auto& [shape, start] : dragStartTransforms) {
            finals[shape] = shape->transform;
            if (!(shape->transform == start)) changed = true;
            shape->transform = start;
        }
        if (changed) {
            // onApplyTransforms takes the whole map. Without it, onApplyTransform receives the
            // final transform of the selected shape alone.
            if (props_.onApplyTransforms) {
                invoke(props_.onApplyTransforms, finals);
            } else if (props_.onApplyTransform && props_.selectedShape) {
                if (const auto it = finals.find(props_.selectedShape); it != finals.end())
                    invoke(props_.onApplyTransform, props_.selectedShape, it->second);
            }
        }
        focus();
    }
    dragKind = SlideDrag::none;
    dragHandle.reset();
    dragStartTransform.reset();
    dragStartTransforms.clear();
    dragShapes.clear();
    snapGuidelines.clear();
    // Must follow the reset of dragKind: a drag still marked as rotate would keep the cursor on
    // wherever the pointer is.
    rotateCursorShown = wantsRotateCursor(local);
    repaint();
}

// ---- Transform arithmetic ---------------------------------------------------------------------

double RenderSlideStage::angle(QPointF c, QPointF p) {
    // Degrees clockwise from straight up, with y growing downwards. A point straight above the
    // centre gives 0, one to its right atan2(10, 0) = 90, one to its left -90.
    return std::atan2(p.x() - c.x(), c.y() - p.y()) * 180 / kPi;
}

void RenderSlideStage::moveTo(QPointF p) {
    const QPointF travel = p - dragStart;
    const QRectF moved = dragStartUnion.translated(travel);
    // The targets are rebuilt on each move. Dragged and selected shapes are left out, or the
    // selection would snap to itself.
    snapGuidelines.clear();
    snapGuidelines.addSlide(props_.slideSize);
    const SlideShapeList selection = effectiveSelection();
    if (props_.slide)
        for (const auto& shape : props_.slide->shapes)
            if (!listHas(dragShapes, shape.get()) && !listHas(selection, shape.get()))
                snapGuidelines.addTarget(shapeRect(*shape));
    // The snap correction is found once, for the union of the dragged shapes, and added to each of
    // them, so their spacing is kept.
    const QPointF d = travel + snapGuidelines.snap(moved);
    for (const auto& shape : dragShapes) {
        const auto it = dragStartTransforms.find(shape);
        const PmlTransform start = it != dragStartTransforms.end() ? it->second : shape->transform;
        applyRect(*shape, frameOf(start).translated(d));
    }
}

// Handles run clockwise from 0 at the top left to 7 at the middle of the left side, and the edges
// a handle does not touch stay put. Handle 0 moved by (5, 3) turns a 100 by 50 frame at (10, 10)
// into 95 by 47 at (15, 13). Pulled past the opposite edge, the width or height turns negative, so
// callers check the result.
QRectF RenderSlideStage::applyHandleDelta(const QRectF& r, QPointF d, int handle) {
    double left = r.left(), top = r.top(), right = r.right(), bottom = r.bottom();
    switch (handle) {
    case 0: left += d.x(), top += d.y(); break;
    case 1: top += d.y(); break;
    case 2: top += d.y(), right += d.x(); break;
    case 3: right += d.x(); break;
    case 4: right += d.x(), bottom += d.y(); break;
    case 5: bottom += d.y(); break;
    case 6: left += d.x(), bottom += d.y(); break;
    case 7: left += d.x(); break;
    default: return r;
    }
    return QRectF(left, top, right - left, bottom - top);
}

void RenderSlideStage::resize(PmlShape& shape, QPointF delta, int handle) {
    const QRectF r = applyHandleDelta(shapeRect(shape), delta, handle);
    // A step that would bring either side down to kMinResize or less is dropped whole, leaving the
    // shape as it was.
    if (r.width() > kMinResize && r.height() > kMinResize) applyRect(shape, r);
}

// Writes a frame in points back as EMU and keeps the shape's rotation, which the frame does not
// carry.
void RenderSlideStage::applyRect(PmlShape& shape, const QRectF& r) {
    shape.transform = PmlTransform{rnd(r.left() * kEmuPerPoint), rnd(r.top() * kEmuPerPoint), clampExtent(r.width()),
                                   clampExtent(r.height()), shape.transform.rot};
}

void RenderSlideStage::resizeSelection(QPointF delta, QPointF p, int handle) {
    if (dragShapes.size() <= 1) {
        PmlShape* s = !dragShapes.empty() ? dragShapes.front().get() : props_.selectedShape.get();
        if (s) resize(*s, delta, handle);
        return;
    }
    const QRectF u = dragStartUnion;
    // Both sides are divisors below. Written as negations, the tests also turn away NaN.
    if (!(u.width() > 0) || !(u.height() > 0)) return;
    const QRectF v = applyHandleDelta(u, p - dragStart, handle);
    if (v.width() <= kMinResize || v.height() <= kMinResize) return;
    // Each shape keeps its relative place in the union. If a union starting at 0 grows from 100 to
    // 150 wide, sx is 1.5, and a shape at 40 with width 20 goes to 60 with width 30.
    const double sx = v.width() / u.width(), sy = v.height() / u.height();
    for (const auto& shape : dragShapes) {
        const auto it = dragStartTransforms.find(shape);
        const QRectF r0 = frameOf(it != dragStartTransforms.end() ? it->second : shape->transform);
        applyRect(*shape, QRectF(v.left() + (r0.left() - u.left()) * sx, v.top() + (r0.top() - u.top()) * sy,
                                 r0.width() * sx, r0.height() * sy));
    }
}

void RenderSlideStage::rotateSelectionTo(QPointF p) {
    if (dragShapes.size() <= 1) {
        PmlShape* s = props_.selectedShape ? props_.selectedShape.get()
                                           : (dragShapes.empty() ? nullptr : dragShapes.front().get());
        if (s) rotateTo(*s, p);
        return;
    }
    const QPointF c = dragStartUnion.center();
    // The turn since the press, not an absolute direction, as the shapes may start with different
    // rotations.
    const double a = angle(c, p) - rotateStartAngle;
    const double theta = a * kPi / 180;
    for (const auto& shape : dragShapes) {
        const auto it = dragStartTransforms.find(shape);
        const PmlTransform t = it != dragStartTransforms.end() ? it->second : shape->transform;
        const double hw = double(t.cx) / kEmuPerPoint / 2, hh = double(t.cy) / kEmuPerPoint / 2;
        // e and g lead from the union's centre to the shape's own centre, which is the point that
        // gets turned.
        const double e = double(t.x) / kEmuPerPoint + hw - c.x(), g = double(t.y) / kEmuPerPoint + hh - c.y();
        // The centre circles the union's centre, then half the size is taken off to get the corner
        // again. At 90 degrees an offset of (10, 0) becomes (0, 10), which is clockwise on screen.
        // Rotation is stored in 60000ths of a degree. Starting from the snapshot keeps rounding
        // from adding up over a drag.
        shape->transform = PmlTransform{rnd((c.x() + e * std::cos(theta) - g * std::sin(theta) - hw) * kEmuPerPoint),
                                        rnd((c.y() + e * std::sin(theta) + g * std::cos(theta) - hh) * kEmuPerPoint),
                                        t.cx, t.cy, t.rot + rnd(a * 60000)};
    }
}

// A single shape takes the pointer's direction from its centre as its rotation, whatever it was
// before: a pointer straight to the right gives 90 * 60000 = 5400000. Position and size come
// unchanged from the start transform.
void RenderSlideStage::rotateTo(PmlShape& shape, QPointF p) const {
    const PmlTransform t = dragStartTransform.value_or(shape.transform);
    const QPointF c = frameOf(t).center();
    shape.transform = PmlTransform{t.x, t.y, t.cx, t.cy, rnd(angle(c, p) * 60000)};
}

} // namespace kivo
