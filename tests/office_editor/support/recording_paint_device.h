#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <QTransform>

#include <memory>
#include <vector>

namespace kivo::test {

// One drawing call as the painter handed it to the engine, with the painter's state at that
// moment. Geometry is in the painter's logical coordinates; `transform` maps it to the device.
struct RecordedOp {
    enum class Kind { rect, line, ellipse, path, polygon, polyline, points, pixmap, image, text };

    Kind kind = Kind::rect;
    QRectF rect;        // rect, ellipse, pixmap and image target
    QRectF sourceRect;  // pixmap and image source, in image pixels
    QLineF line;        // line
    QPainterPath path;  // path; for every other shape its outline as a path too
    QPolygonF polygon;  // polygon, polyline, points
    QString text;       // text
    QPointF position;   // text baseline origin
    QFont font;         // text
    bool rightToLeft = false; // text run laid out right to left
    QImage image;       // image, pixmap
    QPen pen;
    QBrush brush;
    QTransform transform;
    bool clipped = false;
    QPainterPath clip; // device coordinates, when clipped
    double opacity = 1;
    QPainter::CompositionMode composition = QPainter::CompositionMode_SourceOver;
    QPainter::RenderHints hints;

    // The shape's bounds on the device.
    QRectF deviceBounds() const { return transform.map(path).boundingRect(); }
    bool filled() const { return brush.style() != Qt::NoBrush; }
    bool stroked() const { return pen.style() != Qt::NoPen; }
    QRgb fillColor() const { return brush.color().rgba(); }
    QRgb strokeColor() const { return pen.color().rgba(); }
};

// A paint device that draws nothing and records every call its painter makes: rectangles,
// lines, paths, texts and images with pen, brush, transform, clip and opacity. Tests of painting
// code assert on the calls instead of on pixels wherever the call itself is the behaviour.
class RecordingPaintDevice : public QPaintDevice {
public:
    explicit RecordingPaintDevice(QSize size = QSize(1000, 1000), int dpi = 96);
    ~RecordingPaintDevice() override;

    QPaintEngine* paintEngine() const override;

    const std::vector<RecordedOp>& ops() const { return ops_; }
    std::vector<RecordedOp> ops(RecordedOp::Kind kind) const;
    // The texts in drawing order (a text the painter splits into runs comes as several).
    std::vector<QString> texts() const;
    // All texts joined, for "does this label appear" checks.
    QString allText() const;
    void clear() { ops_.clear(); }

    // Called by the engine.
    void record(RecordedOp op) { ops_.push_back(std::move(op)); }

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    QSize size_;
    int dpi_;
    std::unique_ptr<QPaintEngine> engine_;
    std::vector<RecordedOp> ops_;
};

} // namespace kivo::test
