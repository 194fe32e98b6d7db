// Column, bar, line and pie charts on their panel.
#include "office_editor/visual/paint_office_visual.h"

#include "office_engine/base/number_text.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

constexpr QRgb kPanelBorder = 0xFF8FAADC;
constexpr QRgb kAxis = 0xFF888888;
constexpr QRgb kGridline = 0xFFD0D0D0;
constexpr QRgb kLineStroke = 0xFF2B579A;

bool isChart(OfficeVisualKind kind) {
    return kind == OfficeVisualKind::chartColumn || kind == OfficeVisualKind::chartBar ||
           kind == OfficeVisualKind::chartPie || kind == OfficeVisualKind::chartLine;
}

bool hasAxes(OfficeVisualKind kind) {
    return kind == OfficeVisualKind::chartColumn || kind == OfficeVisualKind::chartBar ||
           kind == OfficeVisualKind::chartLine;
}

// Pies are left out because _pie lists its legend beside the disc. _plot reserves the room and
// _frame draws the row on this same answer, so the two cannot disagree.
bool hasLegendRow(const OfficeVisual& visual) {
    return hasAxes(visual.kind) && visual.chart.showLegend;
}

// Qt's default square cap would lengthen each line by half its width at both ends; flat caps stop
// axes and gridlines exactly at the plot's edges.
QPen linePen(QRgb color, double width) {
    QPen pen(QColor::fromRgba(color), width);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Leaves the painter with no pen and a solid brush, so a caller that strokes afterwards has to set
// its own pen. Normalizing swaps the edges when a negative value puts a column below the baseline
// or a bar left of the axis.
void fillRounded(QPainter& painter, const QRectF& rect, double radius, QRgb color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(color));
    painter.drawRoundedRect(rect.normalized(), radius, radius);
}

// The largest finite value, at least 1: the scale of columns, bars and lines. Values that are not
// finite draw no mark (they would make every coordinate of the chart NaN).
double scaleOf(const std::vector<ChartPoint>& points) {
    // Starting at 1 keeps the divisor positive for empty, all-zero and all-negative series. It
    // also means that values 0.2 and 0.5 on their own reach a fifth and a half of the plot and are
    // not stretched to fill it.
    double m = 1;
    for (const ChartPoint& p : points)
        if (std::isfinite(p.value)) m = std::max(m, p.value);
    return m;
}

QString text(const std::u16string& s) {
    return QString::fromStdU16String(s);
}

PaintOfficeVisual::LabelStyle labelStyle(const QString& family, double size, VisualLabelAlign align) {
    PaintOfficeVisual::LabelStyle style;
    style.fontFamily = family;
    style.fontSize = size;
    style.align = align;
    return style;
}

} // namespace

QString PaintOfficeVisual::wholeValueText(double value) {
    return QString::fromStdString(toFixed(value, 0));
}

// The top 24 clear the title band, which ends at 20. Column labels end 16 below the plot, so with
// a legend row they stop where that row begins, and without one at the panel's bottom edge. A 200
// by 150 rectangle at the origin gives a plot from (10, 24) to (190, 118) with the row, or down to
// 134 without it.
QRectF PaintOfficeVisual::_plot(const QRectF& rect, const OfficeVisual& visual) {
    return QRectF(QPointF(rect.left() + 10, rect.top() + 24),
                  QPointF(rect.right() - 10, rect.bottom() - (hasLegendRow(visual) ? 32 : 16)));
}

// Has to run before any marks, since its white fill would cover them. The diagrams use it too. The
// painter's state is restored on return, so callers set their own render hints again.
void PaintOfficeVisual::_frame(QPainter& painter, const QRectF& rect, const OfficeVisual& visual,
                               const QString& family) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect, 4, 0xFFFFFFFF);
    painter.setPen(linePen(kPanelBorder, 0.8));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect, 4, 4);

    // showTitle is a chart setting; a diagram shows its title whenever there is one.
    if (!visual.title.empty() && (!isChart(visual.kind) || visual.chart.showTitle)) {
        LabelStyle style = labelStyle(family, 11, VisualLabelAlign::left);
        style.bold = true;
        _label(painter, QRectF(QPointF(rect.left() + 8, rect.top() + 4), QPointF(rect.right() - 8, rect.top() + 20)),
               text(visual.title), style);
    }

    const QRectF plot = _plot(rect, visual);
    if (visual.chart.showAxes && hasAxes(visual.kind)) {
        painter.setPen(linePen(kAxis, 0.8));
        painter.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.right(), plot.bottom()));
        painter.drawLine(QPointF(plot.left(), plot.bottom()), QPointF(plot.left(), plot.top()));
        // Gridlines depend on the axes: with showAxes off they are not drawn, whatever
        // showGridlines says.
        if (visual.chart.showGridlines) {
            painter.setPen(linePen(kGridline, 0.6));
            // Lines at a quarter, a half and three quarters of the height, with none along the top
            // edge. For a plot 100 high whose bottom is at 124 they fall at 99, 74 and 49.
            for (int i = 1; i <= 3; ++i) {
                const double y = plot.bottom() - i * plot.height() / 4;
                painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            }
        }
    }

    if (hasLegendRow(visual)) {
        double x = rect.left() + 10;
        const double c = rect.bottom() - 16;
        // Points after the sixth are drawn in the plot but get no legend entry. An entry takes 48:
        // a swatch of 8, a gap of 2, 36 for the label and 2 before the next.
        const size_t shown = std::min<size_t>(visual.points.size(), 6);
        for (size_t i = 0; i < shown; ++i) {
            const ChartPoint& point = visual.points[i];
            painter.fillRect(QRectF(QPointF(x, c + 3), QPointF(x + 8, c + 11)), QColor::fromRgba(_hex(point.color)));
            _label(painter, QRectF(QPointF(x + 10, c), QPointF(x + 46, c + 14)), text(point.label),
                   labelStyle(family, 8, VisualLabelAlign::left));
            x += 48;
        }
    }
    painter.restore();
}

void PaintOfficeVisual::_column(QPainter& painter, const QRectF& rect, const OfficeVisual& visual,
                                const QString& family) {
    // The frame comes before the empty check, so a series without points still shows its panel,
    // title and axes.
    _frame(painter, rect, visual, family);
    const QRectF plot = _plot(rect, visual);
    if (visual.points.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double m = scaleOf(visual.points);
    const double n = double(visual.points.size());
    // n columns share the width with n + 1 gaps of 8. A plot 180 wide with 4 points gives (180 -
    // 40) / 4 = 35, so columns start at 8, 51, 94 and 137, and the last ends at 172 with its own
    // gap of 8 left.
    const double w = (plot.width() - (n + 1) * 8) / n;
    for (size_t i = 0; i < visual.points.size(); ++i) {
        const ChartPoint& point = visual.points[i];
        const double x = plot.left() + 8 + double(i) * (w + 8);
        if (std::isfinite(point.value)) {
            // Negative for a negative value, which puts the far edge below the baseline. With m =
            // 40 and a plot 100 high, 30 becomes 75.
            const double h = point.value / m * plot.height();
            fillRounded(painter, QRectF(QPointF(x, plot.bottom() - h), QPointF(x + w, plot.bottom())), 3,
                        _hex(point.color));
            if (visual.chart.showValues)
                _label(painter, QRectF(QPointF(x, plot.bottom() - h - 14), QPointF(x + w, plot.bottom() - h)),
                       wholeValueText(point.value), labelStyle(family, 8, VisualLabelAlign::center));
        } else if (visual.chart.showValues) {
            // Without a column there is no top to sit on, so the value's text rests on the
            // baseline. The point keeps its slot and its label.
            _label(painter, QRectF(QPointF(x, plot.bottom() - 14), QPointF(x + w, plot.bottom())),
                   wholeValueText(point.value), labelStyle(family, 8, VisualLabelAlign::center));
        }
        _label(painter, QRectF(QPointF(x, plot.bottom() + 2), QPointF(x + w, plot.bottom() + 16)), text(point.label),
               labelStyle(family, 9, VisualLabelAlign::center));
    }
    painter.restore();
}

void PaintOfficeVisual::_bar(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family) {
    _frame(painter, rect, visual, family);
    const QRectF plot = _plot(rect, visual);
    if (visual.points.empty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double m = scaleOf(visual.points);
    const double n = double(visual.points.size());
    // The same sharing as for columns, but down the height with gaps of 6: a plot 94 high with 4
    // points gives (94 - 30) / 4 = 16, and bars start at 6, 28, 50 and 72.
    const double t = (plot.height() - (n + 1) * 6) / n;
    for (size_t i = 0; i < visual.points.size(); ++i) {
        const ChartPoint& point = visual.points[i];
        const double y = plot.top() + 6 + double(i) * (t + 6);
        // Zero stands in for a value that is not finite, so that its label gets a usable position
        // beside the axis; the bar itself is skipped below.
        const double value = std::isfinite(point.value) ? point.value : 0;
        const double r = plot.left() + value / m * plot.width();
        if (std::isfinite(point.value))
            fillRounded(painter, QRectF(QPointF(plot.left(), y), QPointF(r, y + t)), 3, _hex(point.color));
        _label(painter, QRectF(QPointF(r + 4, y), QPointF(r + 52, y + t)), text(point.label),
               labelStyle(family, 9, VisualLabelAlign::left));
    }
    painter.restore();
}

void PaintOfficeVisual::_line(QPainter& painter, const QRectF& rect, const OfficeVisual& visual,
                              const QString& family) {
    _frame(painter, rect, visual, family);
    const QRectF plot = _plot(rect, visual);
    // A single point would make the n - 1 below zero, and there is no line to draw through it
    // anyway.
    if (visual.points.size() < 2) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double m = scaleOf(visual.points);
    const double n = double(visual.points.size());
    QPainterPath path;
    bool started = false;
    for (size_t i = 0; i < visual.points.size(); ++i) {
        const ChartPoint& point = visual.points[i];
        // Skipping does not break the line: the neighbours on either side are joined directly. The
        // x position still comes from the index, so for 1, NaN, 3 the line runs from the left edge
        // to the right edge.
        if (!std::isfinite(point.value)) continue;
        const QPointF at(plot.left() + double(i) * plot.width() / (n - 1),
                         plot.bottom() - point.value / m * plot.height());
        // The first finite point, which need not be the first in the series, has to open the path;
        // a lineTo on an empty path would start from (0, 0).
        if (started) {
            path.lineTo(at);
        } else {
            path.moveTo(at);
            started = true;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(_hex(point.color)));
        // Dots are painted during the loop and the line after it, so the line passes over them.
        painter.drawEllipse(at, 3.5, 3.5);
    }
    painter.setPen(linePen(kLineStroke, 2));
    // An open path is still filled when a brush is set, so the last dot's colour has to be cleared
    // first.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

void PaintOfficeVisual::_pie(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family) {
    _frame(painter, rect, visual, family);
    const QRectF plot = _plot(rect, visual);
    double sum = 0;
    for (const ChartPoint& point : visual.points) sum += point.value;
    // One value that is not finite spoils the sum, so here it leaves the bare panel, where the
    // other charts just skip the point. The negated test also catches NaN.
    if (!(sum > 0) || !std::isfinite(sum)) return;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // At most 55% of the width, to leave the right side for the legend. A plot of 180 by 110 gives
    // min(99, 110) = 99.
    const double d = std::min(plot.width() * 0.55, plot.height());
    const QPointF centre(plot.left() + d / 2 + 8, plot.center().y());
    const QRectF pie(centre.x() - d / 2, centre.y() - d / 2, d, d);
    // Qt's angles are degrees counter-clockwise from three o'clock: twelve o'clock is 90, and a
    // clockwise sweep on screen is negative.
    double start = 90;
    for (const ChartPoint& point : visual.points) {
        // Values 1, 1 and 2 sweep 90, 90 and 180 degrees; start goes from 90 to 0, -90 and -270,
        // which is twelve o'clock again.
        const double sweep = point.value / sum * 360;
        QPainterPath wedge;
        wedge.moveTo(centre);
        // arcTo first joins the centre to the arc's start, and closing the subpath draws the other
        // straight side.
        wedge.arcTo(pie, start, -sweep);
        wedge.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(_hex(point.color)));
        painter.drawPath(wedge);
        start -= sweep;
    }

    // Lists every point, 16 apart, with no limit like the six of the legend row.
    if (visual.chart.showLegend) {
        double y = plot.top() + 8;
        const double right = pie.right();
        for (const ChartPoint& point : visual.points) {
            painter.fillRect(QRectF(QPointF(right + 16, y + 3), QPointF(right + 24, y + 11)),
                             QColor::fromRgba(_hex(point.color)));
            QString label = text(point.label);
            if (visual.chart.showValues) label += u' ' + wholeValueText(point.value);
            _label(painter, QRectF(QPointF(right + 30, y), QPointF(right + 120, y + 16)), label,
                   labelStyle(family, 10, VisualLabelAlign::left));
            y += 16;
        }
    }
    painter.restore();
}

} // namespace kivo
