// Process, cycle and hierarchy diagrams on the chart panel. Point values are never read.
#include "office_editor/visual/paint_office_visual.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

constexpr QRgb kArrow = 0xFF555555;
constexpr QRgb kRing = 0xFF2B579A;
constexpr QRgb kConnector = 0xFF888888;
constexpr double kPi = 3.14159265358979323846;

// A filled box carrying its point's label in white.
void box(QPainter& painter, const QRectF& rect, double radius, const ChartPoint& point, const QString& family) {
    // No pen remains set after this, so callers have to set theirs again before stroking a
    // connector or ring.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(PaintOfficeVisual::_hex(point.color)));
    // The fill goes first, as the label would otherwise be covered. Normalizing matters when many
    // points make the computed width negative; _label then draws nothing, since the rectangle it
    // receives is not more than 2 wide.
    painter.drawRoundedRect(rect.normalized(), radius, radius);
    PaintOfficeVisual::LabelStyle style;
    style.color = 0xFFFFFFFF;
    style.fontFamily = family;
    style.fontSize = 11;
    PaintOfficeVisual::_label(painter, rect, QString::fromStdU16String(point.label), style);
}

QPen strokePen(QRgb color, double width) {
    QPen pen(QColor::fromRgba(color), width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

} // namespace

void PaintOfficeVisual::_process(QPainter& painter, const QRectF& rect, const OfficeVisual& visual,
                                 const QString& family) {
    // For kinds without axes this draws the panel and title alone, and _plot keeps no room for a
    // legend row.
    _frame(painter, rect, visual, family);
    const QRectF plot = _plot(rect, visual);
    if (visual.points.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double n = double(visual.points.size());
    // A gap of 24 is counted for each box, including the last, whose gap stays empty. A plot 380
    // wide with 4 points gives (380 - 96) / 4 = 71. With 2 points the result, 166, is capped at
    // 110, and the row stays at the left edge.
    const double w = std::min((plot.width() - n * 24) / n, 110.0);
    const double cy = plot.center().y();
    for (size_t i = 0; i < visual.points.size(); ++i) {
        const double x = plot.left() + double(i) * (w + 24);
        box(painter, QRectF(QPointF(x, cy - 22), QPointF(x + w, cy + 22)), 6, visual.points[i], family);
        if (i + 1 == visual.points.size()) continue;
        const double right = x + w;
        painter.setPen(strokePen(kArrow, 1.5));
        // The arrow fits the gap of 24: it starts 2 after this box and its tip stops 4 before the
        // next, with the head's strokes reaching 6 back and 4 up and down.
        painter.drawLine(QPointF(right + 2, cy), QPointF(right + 20, cy));
        painter.drawLine(QPointF(right + 20, cy), QPointF(right + 14, cy - 4));
        painter.drawLine(QPointF(right + 20, cy), QPointF(right + 14, cy + 4));
    }
    painter.restore();
}

void PaintOfficeVisual::_cycle(QPainter& painter, const QRectF& rect, const OfficeVisual& visual,
                               const QString& family) {
    _frame(painter, rect, visual, family);
    const QRectF plot = _plot(rect, visual);
    if (visual.points.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double d = std::min(plot.width(), plot.height());
    // Boxes are 28 high and centred on this circle, so taking off 28 leaves 14 between them and
    // the ends of the shorter side when that side is the height.
    const double r = d / 2 - 28;
    const QPointF centre = plot.center();
    const double n = double(visual.points.size());
    for (size_t i = 0; i < visual.points.size(); ++i) {
        // The first at the top, then clockwise on screen (y grows downwards).
        const double angle = double(i) * 2 * kPi / n - kPi / 2;
        // With 4 points the angles are -90, 0, 90 and 180 degrees, which puts the boxes at the
        // top, right, bottom and left.
        const QPointF at(centre.x() + std::cos(angle) * r, centre.y() + std::sin(angle) * r);
        box(painter, QRectF(at.x() - 36, at.y() - 14, 72, 28), 14, visual.points[i], family);
    }
    painter.setPen(strokePen(kRing, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 18, 18);
    painter.restore();
}

void PaintOfficeVisual::_hierarchy(QPainter& painter, const QRectF& rect, const OfficeVisual& visual,
                                   const QString& family) {
    _frame(painter, rect, visual, family);
    const QRectF plot = _plot(rect, visual);
    if (visual.points.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF root(plot.center().x() - 50, plot.top() + 22 - 14, 100, 28);
    box(painter, root, 4, visual.points[0], family);
    // The first point is the root and all others are its children on a single level. The empty
    // check above keeps this unsigned subtraction from wrapping.
    const size_t k = visual.points.size() - 1;
    if (k > 0) {
        const double slot = plot.width() / double(k);
        // Neighbours stay at least 8 apart. Three children in a plot 300 wide get slots of 100 and
        // boxes of min(92, 90) = 90, centred at 50, 150 and 250.
        const double w = std::min(slot - 8, 90.0);
        for (size_t i = 0; i < k; ++i) {
            const double cx = plot.left() + (double(i) + 0.5) * slot;
            const QRectF child(QPointF(cx - w / 2, plot.bottom() - 36), QPointF(cx + w / 2, plot.bottom() - 8));
            // Width 0 is a cosmetic pen in Qt: one device pixel at any scale. It is set on each
            // pass because box clears the pen.
            painter.setPen(strokePen(kConnector, 0));
            painter.drawLine(QPointF(root.center().x(), root.bottom()), QPointF(cx, child.top()));
            box(painter, child, 4, visual.points[i + 1], family);
        }
    }
    painter.restore();
}

} // namespace kivo
