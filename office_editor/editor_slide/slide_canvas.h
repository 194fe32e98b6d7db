#pragma once

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <memory>
#include <vector>

namespace kivo {

// Where a rectangle given in a painter's coordinates lands on its paint device, for pictures and
// layers drawn at device resolution.
struct DeviceArea {
    // The rectangle on the device, cut to the device's size and to `maxSide` pixels a side (a
    // device without a size is bounded too, so a huge transform cannot make a gigantic image).
    QRectF rect;
    // The device's pixel ratio, at least 1.
    double dpr = 1;

    static DeviceArea of(const QTransform& world, const QRectF& bounds, const QPaintDevice* target, int maxSide);
};

// A painter with a save stack that also holds opacity layers, for the slide painters: a layer
// gathers what is drawn until its restore into a device-space image, which is then composited at
// the layer's opacity. Drawing a whole slide or shape at once this way fades it as one picture;
// per-call opacity would let a shape's background show through its own text.
//
// Draw through `painter()`, which is the innermost layer's painter (or the base painter). Clips
// set before a layer still bound what the layer composites; transforms carry into the layer.
// Whatever is still open is restored when the canvas ends.
class SlideCanvas {
public:
    explicit SlideCanvas(QPainter& base);
    ~SlideCanvas();
    SlideCanvas(const SlideCanvas&) = delete;
    SlideCanvas& operator=(const SlideCanvas&) = delete;

    QPainter& painter() { return *current_; }

    void save();
    // A layer over `bounds` (in the current coordinates) composited at `opacity` (clamped to 0..1)
    // when restored.
    void saveLayer(const QRectF& bounds, double opacity);
    void restore();
    // Saves and layers still open.
    int depth() const { return int(stack_.size()); }
    // Layers opened since the canvas began, for tests and benchmarks.
    int layersOpened() const { return layersOpened_; }

private:
    struct Entry {
        bool layer = false;
        QPainter* parent = nullptr;
        std::unique_ptr<QImage> image;
        std::unique_ptr<QPainter> painter;
        QPoint origin; // the layer's top-left corner in device pixels of the parent
        double opacity = 1;
    };

    QPainter* current_;
    std::vector<Entry> stack_;
    int layersOpened_ = 0;
};

} // namespace kivo
