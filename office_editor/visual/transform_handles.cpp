/*
 * Draws the selection frame around rect_ and finds which of its handles a point falls on. paint
 * chooses between a crop overlay, a dashed frame and a solid frame with knobs, and restores the
 * painter afterwards. The knob positions come from points() for both the solid frame and hit, so a
 * drawn knob and the index reported for it agree. paintRotateCursor stands apart: it draws at a
 * given position and does not read rect_.
 */
#include "office_editor/visual/transform_handles.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

constexpr QRgb kVeil = 0x66000000;
constexpr double kPi = 3.14159265358979323846;
// An edge longer than this many dashes is not a frame anyone sees whole; the cap keeps a huge or
// corrupt rectangle from turning one paint into millions of lines.
constexpr size_t kMaxDashes = 100000;

QPen pen(QRgb color, double width, Qt::PenCapStyle cap = Qt::FlatCap, Qt::PenJoinStyle join = Qt::MiterJoin) {
    QPen p(QColor::fromRgba(color), width);
    p.setCapStyle(cap);
    p.setJoinStyle(join);
    return p;
}

// Replaces the colour's own alpha. 0.55 gives 140.25, rounded to 140. The opacity has to lie
// between 0 and 1, as nothing here clamps it.
QRgb withOpacity(QRgb color, double opacity) {
    return (color & 0x00FFFFFFu) | (QRgb(std::lround(opacity * 255)) << 24);
}

// The white fill hides the frame line beneath the knob. The outline is centred on the edge, so the
// painted knob is larger than size by half the pen's width on each side.
void squareKnob(QPainter& painter, QPointF centre, double size, const QPen& outline) {
    const QRectF knob(centre.x() - size / 2, centre.y() - size / 2, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRect(knob);
    painter.setPen(outline);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(knob);
}

} // namespace

// Clockwise from the top left: even indices are corners, odd ones are edge middles. hit returns
// these indices, so the order is part of its contract.
std::array<QPointF, 8> TransformHandles::points() const {
    const QRectF& r = rect_;
    const QPointF c = r.center();
    return {QPointF(r.left(), r.top()),    QPointF(c.x(), r.top()),        QPointF(r.right(), r.top()),
            QPointF(r.right(), c.y()),     QPointF(r.right(), r.bottom()), QPointF(c.x(), r.bottom()),
            QPointF(r.left(), r.bottom()), QPointF(r.left(), c.y())};
}

// Start and end distances of dashes 5 long with gaps of 4, the last one cut at the edge's end: 12
// gives (0, 5) and (9, 12). Zero or a negative length gives none.
std::vector<std::pair<double, double>> TransformHandles::dashes(double length) {
    std::vector<std::pair<double, double>> out;
    if (!std::isfinite(length)) return out;
    for (double d = 0; d < length && out.size() < kMaxDashes;) {
        const double end = std::min(d + 5, length);
        out.emplace_back(d, end);
        d = end + 4;
    }
    return out;
}

void TransformHandles::paint(QPainter& painter, QRgb color, const PaintOptions& options) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Crop mode takes precedence; the knob and rotate options are not read then.
    if (options.cropMode) {
        paintCropOverlay(painter, color);
    } else if (!options.showKnobs) {
        paintDashedFrame(painter, color);
    } else {
        const QPen outline = pen(color, 1);
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect_);
        for (const QPointF& p : points()) squareKnob(painter, p, options.knobSize, outline);
        if (options.showRotate) {
            painter.setPen(outline);
            painter.drawLine(QPointF(rect_.center().x(), rect_.top()), rotateHandle());
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(color));
            painter.drawEllipse(rotateHandle(), 4, 4);
        }
    }
    painter.restore();
}

void TransformHandles::paintDashedFrame(QPainter& painter, QRgb color) const {
    painter.setPen(pen(color, 1));
    painter.setBrush(Qt::NoBrush);
    const QPointF tl = rect_.topLeft(), tr = rect_.topRight(), br = rect_.bottomRight(), bl = rect_.bottomLeft();
    // Top left to right, right downwards, bottom right to left, left upwards: each edge starts with
    // a dash at its first corner.
    const std::pair<QPointF, QPointF> edges[] = {{tl, tr}, {tr, br}, {br, bl}, {bl, tl}};
    for (const auto& [from, to] : edges) {
        const QLineF edge(from, to);
        const double length = edge.length();
        // A collapsed edge has no direction, and the divisions below would be by zero. The negated
        // test skips NaN as well.
        if (!(length > 0)) continue;
        // pointAt takes a fraction of the edge, so distances are divided by its length: on an edge
        // of 12 the second dash runs from 0.75 to 1.
        for (const auto& [a, b] : dashes(length))
            painter.drawLine(QLineF(edge.pointAt(a / length), edge.pointAt(b / length)));
    }
}

void TransformHandles::paintCropOverlay(QPainter& painter, QRgb color) const {
    const QRectF& r = rect_;
    QPainterPath veil;
    // Odd-even filling leaves the inner rectangle clear, because it lies inside both outlines.
    // Winding would count it twice in the same direction and darken the picture too.
    veil.setFillRule(Qt::OddEvenFill);
    veil.addRect(r.adjusted(-80, -80, 80, 80));
    veil.addRect(r);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kVeil));
    painter.drawPath(veil);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(withOpacity(color, 0.55), 1));
    for (int i = 1; i <= 2; ++i) {
        const double x = r.left() + r.width() * i / 3;
        const double y = r.top() + r.height() * i / 3;
        painter.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        painter.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }

    painter.setPen(pen(color, 2.4));
    painter.drawRect(r);

    // The square cap carries each stroke 2.1 past the corner, so the two arms of a bracket meet
    // without a notch. dx and dy point inwards: the top right bracket, -1 and 1, runs left and
    // down.
    painter.setPen(pen(color, 4.2, Qt::SquareCap));
    const struct {
        QPointF corner;
        double dx, dy;
    } brackets[] = {{r.topLeft(), 1, 1}, {r.topRight(), -1, 1}, {r.bottomRight(), -1, -1}, {r.bottomLeft(), 1, -1}};
    for (const auto& b : brackets) {
        painter.drawLine(b.corner, b.corner + QPointF(18 * b.dx, 0));
        painter.drawLine(b.corner, b.corner + QPointF(0, 18 * b.dy));
    }

    const QPen knobOutline = pen(color, 1.6);
    const QPointF c = r.center();
    // Knobs go on the edge middles alone, as the brackets mark the corners. hit still tests all
    // eight positions.
    for (const QPointF& p :
         {QPointF(c.x(), r.top()), QPointF(r.right(), c.y()), QPointF(c.x(), r.bottom()), QPointF(r.left(), c.y())})
        squareKnob(painter, p, 12, knobOutline);
}

std::optional<int> TransformHandles::hit(QPointF point, double radius, bool showRotate) const {
    const auto within = [&](QPointF centre) {
        return std::hypot(point.x() - centre.x(), point.y() - centre.y()) <= radius;
    };
    const std::array<QPointF, 8> knobs = points();
    // The first match wins, not the nearest, and the rotate handle comes last. On a frame 10 wide
    // with radius 8, a point exactly on the top middle is 5 from the top left corner and returns
    // 0.
    for (int i = 0; i < 8; ++i)
        if (within(knobs[size_t(i)])) return i;
    if (showRotate && within(rotateHandle())) return kRotateHandle;
    return std::nullopt;
}

void TransformHandles::paintRotateCursor(QPainter& painter, QPointF position, QRgb color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(position);
    painter.setBrush(Qt::NoBrush);

    // The arc runs clockwise on screen from −2.15 to +2.15 radians (from +x); Qt counts degrees
    // counter-clockwise, so both signs turn.
    const QRectF circle(-7.5, -7.5, 15, 15);
    // About 123.2 degrees, followed by a sweep of about -246.4, which leaves the circle open on
    // its left side.
    const double startDegrees = 2.15 * 180 / kPi;
    const double sweepDegrees = -4.3 * 180 / kPi;
    QPainterPath arc;
    arc.arcMoveTo(circle, startDegrees);
    arc.arcTo(circle, startDegrees, sweepDegrees);
    // The wider white stroke goes first and leaves a rim of 0.85 on each side of the coloured one,
    // which keeps the cursor visible on dark content.
    painter.setPen(pen(0xFFFFFFFF, 3.4, Qt::RoundCap));
    painter.drawPath(arc);
    painter.setPen(pen(color, 1.7, Qt::RoundCap));
    painter.drawPath(arc);

    // The head is the points (4.3, 5.2), (7.5, 0) and (10.7, 5.2) turned by t. The middle one
    // lands on the arc's end, so t and 7.5 have to change together with the arc's angle and
    // radius.
    const double t = 2.15, c = std::cos(t), s = std::sin(t);
    QPainterPath head;
    head.moveTo(4.3 * c - 5.2 * s, 5.2 * c + 4.3 * s);
    head.lineTo(7.5 * c, 7.5 * s);
    head.lineTo(10.7 * c - 5.2 * s, 5.2 * c + 10.7 * s);
    painter.setPen(pen(0xFFFFFFFF, 3.2, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(head);
    painter.setPen(pen(color, 1.6, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(head);
    painter.restore();
}

} // namespace kivo
