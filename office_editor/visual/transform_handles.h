#pragma once

#include <QPointF>
#include <QRectF>
#include <QRgb>

#include <array>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace kivo {

// The selection frame of one rectangle, drawn and hit-tested in whatever units the caller's
// canvas uses: eight square knobs numbered 0..7 clockwise from the top-left corner, a round
// rotate handle (8) above the top edge, a dashed frame when knobs are not wanted, or the crop
// overlay of a picture being cropped. Made afresh for each paint or hit test. The Word canvas,
// the sheet grid and the slide stage share it.
class TransformHandles {
public:
    static constexpr int kRotateHandle = 8;

    struct PaintOptions {
        bool cropMode = false;
        double knobSize = 7;
        bool showKnobs = true;
        bool showRotate = true;
    };

    explicit TransformHandles(const QRectF& rect) : rect_(rect) {}

    const QRectF& rect() const { return rect_; }
    // Knob centres in index order: corners and edge centres clockwise from the top-left.
    std::array<QPointF, 8> points() const;
    // 18 units above the centre of the top edge.
    QPointF rotateHandle() const { return QPointF(rect_.center().x(), rect_.top() - 18); }

    void paint(QPainter& painter, QRgb color, const PaintOptions& options) const;
    void paint(QPainter& painter, QRgb color) const { paint(painter, color, PaintOptions()); }

    // The first knob (in index order) within `radius` of the point, distance ≤ radius included;
    // else the rotate handle when shown and within reach; else none.
    std::optional<int> hit(QPointF point, double radius = 10, bool showRotate = true) const;

    // The drawn rotate cursor centred on the position: an open arc with an arrowhead, white
    // under the colour so that it shows on any background.
    static void paintRotateCursor(QPainter& painter, QPointF position, QRgb color);

    // The dashes along an edge of that length: 5 long with gaps of 4, the first at the corner,
    // the last cut at the edge's end; none for a length of 0.
    static std::vector<std::pair<double, double>> dashes(double length);

private:
    void paintDashedFrame(QPainter& painter, QRgb color) const;
    void paintCropOverlay(QPainter& painter, QRgb color) const;

    QRectF rect_;
};

} // namespace kivo
