/*
 * Lays out, hit tests and paints one slide on the stage. performLayout settles the size, from
 * which fitScale and slideOrigin derive the mapping that lets paint draw in slide points. Pointer
 * code goes the other way: cursorFor takes a stage position into slide points and asks the handle
 * and shape tests. A running show drops margin, zoom and pan from the mapping, and paint then also
 * draws transitions between two slides, from pictures kept until a frame that is no transition.
 */
#include "office_editor/editor_slide/render_slide_stage.h"

#include "office_engine/base/monotonic_clock.h"
#include "office_editor/visual/transform_handles.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace kivo {

using slide::PmlShape;
using slide::PmlSlide;
using slide::PmlTransitionKind;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Handles four apart are opposite each other and share a cursor. The rotate handle blanks the
// system cursor because paint draws its own.
Qt::CursorShape handleCursor(std::optional<int> handle) {
    switch (handle.value_or(-1)) {
    case 0:
    case 4: return Qt::SizeFDiagCursor;
    case 1:
    case 5: return Qt::SizeVerCursor;
    case 2:
    case 6: return Qt::SizeBDiagCursor;
    case 3:
    case 7: return Qt::SizeHorCursor;
    case TransformHandles::kRotateHandle: return Qt::BlankCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

std::string_view toString(SlideDrag drag) {
    switch (drag) {
    case SlideDrag::none: return "_SlideDrag.none";
    case SlideDrag::pan: return "_SlideDrag.pan";
    case SlideDrag::move: return "_SlideDrag.move";
    case SlideDrag::resize: return "_SlideDrag.resize";
    case SlideDrag::rotate: return "_SlideDrag.rotate";
    case SlideDrag::select: return "_SlideDrag.select";
    }
    return "_SlideDrag.none";
}

std::string_view toString(SlideStageKind) {
    return "SlideStageKind.slide";
}

RenderSlideStage::RenderSlideStage(const PaintRunText& runText, std::function<void()> requestPaint)
    : runText_(runText),
      clock_(&MonotonicClock::steady()),
      requestPaint_(std::move(requestPaint)),
      imageCache_(std::make_unique<VisualImageCache>()) {}

RenderSlideStage::~RenderSlideStage() {
    *alive_ = false;
}

void RenderSlideStage::dispose() {
    *alive_ = false;
    paintCache_.clear();
    releaseSlidePictures();
    imageCache_->dispose();
}

// ---- Layout and coordinates ------------------------------------------------------------------

QSizeF RenderSlideStage::performLayout(std::optional<QSizeF> largest) {
    // A missing size, or an infinite extent on either axis, switches both axes to kUnboundedSize.
    const bool bounded = largest && std::isfinite(largest->width()) && std::isfinite(largest->height());
    size_ = bounded ? QSizeF(std::max(0.0, largest->width()), std::max(0.0, largest->height())) : kUnboundedSize;
    if (props_.viewport) props_.viewport->size = size_;
    return size_;
}

double RenderSlideStage::fitScale() const {
    const double m = props_.showRunning ? 0 : kMargin;
    // The tighter axis decides: a 960 x 540 slide in a 1920 x 1200 show gets min(2, 2.22) = 2.
    double s =
        std::min((size_.width() - m) / props_.slideSize.width(), (size_.height() - m) / props_.slideSize.height());
    // A stage no larger than the margin gives zero or less; falling back to 1 spares the painter a
    // collapsed or mirrored scale.
    if (!std::isfinite(s) || !(s > 0)) s = 1;
    if (props_.showRunning) return s;
    const double zoom = props_.viewport ? props_.viewport->scale : 1;
    return s * (std::isfinite(zoom) && zoom > 0 ? zoom : 1);
}

QPointF RenderSlideStage::slideOrigin() const {
    const double s = fitScale();
    // Centring splits the margin evenly between the sides, and the origin goes negative once zoom
    // makes the slide larger than the stage. The pan is in stage units, so it is added after
    // scaling.
    QPointF origin((size_.width() - props_.slideSize.width() * s) / 2,
                   (size_.height() - props_.slideSize.height() * s) / 2);
    if (!props_.showRunning) origin += panOffset;
    return origin;
}

// ---- Selection geometry ----------------------------------------------------------------------

SlideShapeList RenderSlideStage::effectiveSelection() const {
    if (!props_.selectedShapes.empty()) return props_.selectedShapes;
    if (props_.selectedShape) return {props_.selectedShape};
    return {};
}

QRectF RenderSlideStage::shapeRect(const PmlShape& shape) {
    // The frame before rotation, with EMU turned into points; hit tests account for the rotation
    // through unrotate.
    const auto& t = shape.transform;
    return QRectF(double(t.x) / kEmuPerPoint, double(t.y) / kEmuPerPoint, double(t.cx) / kEmuPerPoint,
                  double(t.cy) / kEmuPerPoint);
}

QRectF RenderSlideStage::unionRect(const SlideShapeList& shapes) {
    QRectF out;
    bool first = true;
    for (const auto& shape : shapes) {
        if (!shape) continue;
        const QRectF r = shapeRect(*shape);
        if (first) {
            out = r;
            first = false;
            continue;
        }
        // By edges, so that frames of zero width or height still count.
        out = QRectF(QPointF(std::min(out.left(), r.left()), std::min(out.top(), r.top())),
                     QPointF(std::max(out.right(), r.right()), std::max(out.bottom(), r.bottom())));
    }
    return out;
}

bool RenderSlideStage::listHas(const SlideShapeList& list, const PmlShape* shape) {
    return shape && std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.get() == shape; });
}

QPointF RenderSlideStage::unrotate(const PmlShape& shape, QPointF p) {
    // Rotation is stored in 60000ths of a degree. Turning the point back lets the tests use the
    // upright frame: with centre (100, 100) and 90°, the point (100, 50) becomes (50, 100), the
    // middle of the left side of a 100 wide frame.
    const double degrees = double(shape.transform.rot) / 60000;
    if (std::abs(degrees) < 0.01) return p;
    const QPointF c = shapeRect(shape).center();
    const QPointF d = p - c;
    const double theta = -degrees * kPi / 180;
    return QPointF(c.x() + d.x() * std::cos(theta) - d.y() * std::sin(theta),
                   c.y() + d.x() * std::sin(theta) + d.y() * std::cos(theta));
}

bool RenderSlideStage::shapeContains(const PmlShape& shape, QPointF p) {
    const QRectF r = shapeRect(shape);
    const QPointF u = unrotate(shape, p);
    // Right and bottom edges are excluded, so upright shapes that touch don't both claim the
    // shared edge, and a frame of zero width or height is never hit.
    return u.x() >= r.left() && u.y() >= r.top() && u.x() < r.right() && u.y() < r.bottom();
}

std::optional<int> RenderSlideStage::hitHandle(const PmlShape& shape, QPointF p) {
    return TransformHandles(shapeRect(shape)).hit(unrotate(shape, p));
}

std::optional<int> RenderSlideStage::hitSelectionHandle(QPointF p) const {
    const SlideShapeList selection = effectiveSelection();
    if (selection.empty()) return std::nullopt;
    // One shape is tested against its own rotated frame; several share the upright box around
    // their unrotated frames, so p is used as it is.
    if (selection.size() == 1) return hitHandle(*selection.front(), p);
    return TransformHandles(unionRect(selection)).hit(p);
}

// ---- Pointer, cursor and accessibility -------------------------------------------------------

bool RenderSlideStage::onExit() {
    pointerPosition.reset();
    if (!rotateCursorShown) return false;
    rotateCursorShown = false;
    return true;
}

Qt::CursorShape RenderSlideStage::cursorFor(std::optional<QPointF> position) const {
    if (!position) return Qt::ArrowCursor;
    const OfficeSurfaceConfig& config = *props_.config;
    if (!config.allowsSelection()) return Qt::ArrowCursor;
    // A running move, resize or rotation keeps its cursor wherever the pointer goes; pan and
    // select fall through to the hover tests.
    switch (dragKind) {
    case SlideDrag::move: return Qt::ClosedHandCursor;
    case SlideDrag::resize: return handleCursor(dragHandle.value_or(4));
    case SlideDrag::rotate: return Qt::BlankCursor;
    default: break;
    }
    const QPointF q = toSlide(*position);
    const bool editing = config.mode == OfficeInteractionMode::editing;
    if (!effectiveSelection().empty() && !props_.editingText && config.showObjectHandles && editing)
        if (const std::optional<int> handle = hitSelectionHandle(q)) return handleCursor(handle);
    if (!props_.slide) return Qt::ArrowCursor;
    const auto& shapes = props_.slide->shapes;
    // Walks the list backwards, so where shapes overlap the last one decides.
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it) {
        const PmlShape& shape = **it;
        if (!shapeContains(shape, q)) continue;
        if (props_.editingText && &shape == props_.selectedShape.get() && !shape.visual) return Qt::IBeamCursor;
        return editing ? Qt::OpenHandCursor : Qt::ArrowCursor;
    }
    return Qt::ArrowCursor;
}

bool RenderSlideStage::semanticsReadOnly() const {
    return props_.config->mode != OfficeInteractionMode::editing;
}

// ---- Painting --------------------------------------------------------------------------------

bool RenderSlideStage::selectionDecorated() const {
    return !props_.showRunning && props_.config->allowsSelection() && props_.config->showObjectHandles;
}

void RenderSlideStage::paint(QPainter& painter, QPointF offset) {
    painter.save();
    painter.translate(offset);
    const QRectF stage(QPointF(0, 0), size_);
    painter.fillRect(stage, QColor::fromRgba(props_.showRunning ? 0xFF000000u : props_.config->theme.background));

    {
        SlideCanvas canvas(painter);
        canvas.save();
        QPainter& p = canvas.painter();
        p.setClipRect(stage, Qt::IntersectClip);
        p.translate(slideOrigin());
        const double s = fitScale();
        p.scale(s, s);
        p.setClipRect(QRectF(QPointF(0, 0), props_.slideSize), Qt::IntersectClip);

        const SlideSampleMap* samples = props_.showRunning && props_.showSamples ? &*props_.showSamples : nullptr;
        const bool transitionFrame = props_.slide && props_.showRunning && props_.outgoingSlide && props_.transition;
        // The two slides of a transition are drawn from pictures kept across its frames.
        if (transitionFrame) {
            // Recorded before paintTransition moves or scales the painter, so the values describe
            // the slide at rest; the clip bounds are mapped from slide points to device
            // coordinates.
            pictureWorld_ = p.worldTransform();
            pictureClip_ =
                p.hasClipping() ? std::optional(p.worldTransform().mapRect(p.clipBoundingRect())) : std::nullopt;
        } else {
            releaseSlidePictures();
        }
        if (props_.slide) {
            if (transitionFrame) {
                // Morph has its own painter here, so the cross-fade that PaintSlideMotion has for
                // this kind is not reached from the stage.
                if (props_.transition->kind == PmlTransitionKind::morph) {
                    paintMorph(canvas, *props_.outgoingSlide, *props_.slide, props_.transitionProgress);
                } else {
                    const PmlSlide& in = *props_.slide;
                    const PmlSlide& out = *props_.outgoingSlide;
                    // Slot 1 holds the incoming slide and slot 0 the outgoing one. When the
                    // picture call returns false the body is painted directly. Samples go only to
                    // the incoming slide; the one being left is painted without them.
                    const auto incoming = [&](SlideCanvas& c) {
                        if (!paintSlidePicture(c, 1, in, samples, nullptr, 1)) paintSlideBody(c, in, samples);
                    };
                    const auto outgoing = [&](SlideCanvas& c) {
                        if (!paintSlidePicture(c, 0, out, nullptr, nullptr, 1)) paintSlideBody(c, out);
                    };
                    // No fallback here: a false result makes fadeLayer paint the slide through an
                    // opacity layer.
                    const auto incomingFaded = [&](SlideCanvas& c, double opacity) {
                        return paintSlidePicture(c, 1, in, samples, nullptr, opacity);
                    };
                    const auto outgoingFaded = [&](SlideCanvas& c, double opacity) {
                        return paintSlidePicture(c, 0, out, nullptr, nullptr, opacity);
                    };
                    PaintSlideMotion::paintTransition(canvas, incoming, outgoing, props_.slideSize, *props_.transition,
                                                      props_.transitionProgress, incomingFaded, outgoingFaded);
                }
            } else {
                paintSlideBody(canvas, *props_.slide, samples);
            }
        }
        // Still inside the slide's transform and clip, so the guides are in slide points and lie
        // on top of the shapes.
        if (dragKind == SlideDrag::move && !props_.showRunning)
            snapGuidelines.paint(canvas.painter(), props_.slideSize);
        canvas.restore();
    }

    if (props_.hasFocus && !props_.showRunning) {
        painter.setPen(QPen(QColor::fromRgba(kAccent), 1));
        painter.setBrush(Qt::NoBrush);
        // Moved half a unit inwards, a pen 1 wide covers the outermost row and column, where on
        // the edge itself half of it would fall outside the stage.
        painter.drawRect(stage.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    // Drawn once the slide's transform and clip are undone, so its size ignores zoom and it may
    // reach past the slide's edge.
    if ((rotateCursorShown || dragKind == SlideDrag::rotate) && pointerPosition)
        TransformHandles::paintRotateCursor(painter, *pointerPosition, props_.config->theme.text);
    painter.restore();
}

} // namespace kivo
