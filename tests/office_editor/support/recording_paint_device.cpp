/*
 * Records what a QPainter draws as a list of operations, so that tests can examine shapes, colours
 * and text instead of pixels. The painter draws through the engine that the device returns; each
 * drawing call takes a snapshot of the painter's state from base(), adds its own geometry and
 * hands the result to the device. As the state is read at the moment of drawing, updateState has
 * nothing to keep. The device owns the engine, which points back to it, and its query methods
 * filter the recorded list.
 */
#include "tests/office_editor/support/recording_paint_device.h"

#include <QPixmap>
#include <QTextItem>

namespace kivo::test {

namespace {

// Claims every feature so that the painter hands shapes, transforms and clips through unchanged
// instead of emulating them (which would turn every call into device-space polygons).
class RecordingPaintEngine : public QPaintEngine {
public:
    explicit RecordingPaintEngine(RecordingPaintDevice* device) : QPaintEngine(QPaintEngine::AllFeatures), device_(device) {}

    // There is nothing to open, but returning false would make QPainter::begin fail.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    Type type() const override { return QPaintEngine::User; }

    // A batch is split into one op per rectangle, so counts do not depend on how the painter
    // groups its calls. As with the other kinds, the shape also goes into `path`, so bounds can be
    // worked out without looking at the kind.
    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            RecordedOp op = base(RecordedOp::Kind::rect);
            op.rect = rects[i];
            op.path.addRect(rects[i]);
            device_->record(std::move(op));
        }
    }
    // Goes through the overload above. QRectF keeps the width and height of a QRect, so a 10 × 10
    // rectangle stays 10 wide although QRect::right() is one less than its left plus its width.
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            const QRectF r(rects[i]);
            drawRects(&r, 1);
        }
    }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            RecordedOp op = base(RecordedOp::Kind::line);
            op.line = lines[i];
            op.path.moveTo(lines[i].p1());
            op.path.lineTo(lines[i].p2());
            device_->record(std::move(op));
        }
    }
    void drawLines(const QLine* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            const QLineF l(lines[i]);
            drawLines(&l, 1);
        }
    }
    void drawEllipse(const QRectF& rect) override {
        RecordedOp op = base(RecordedOp::Kind::ellipse);
        op.rect = rect;
        op.path.addEllipse(rect);
        device_->record(std::move(op));
    }
    void drawEllipse(const QRect& rect) override { drawEllipse(QRectF(rect)); }
    void drawPath(const QPainterPath& path) override {
        RecordedOp op = base(RecordedOp::Kind::path);
        op.path = path;
        device_->record(std::move(op));
    }
    // Unlike rectangles and lines, a batch of points stays together as one op, with the points in
    // `polygon`.
    void drawPoints(const QPointF* points, int count) override {
        RecordedOp op = base(RecordedOp::Kind::points);
        for (int i = 0; i < count; ++i) op.polygon << points[i];
        op.path.addPolygon(op.polygon);
        device_->record(std::move(op));
    }
    // Integer points are forwarded singly, so three of them give three ops, where the overload
    // above would give one.
    void drawPoints(const QPoint* points, int count) override {
        for (int i = 0; i < count; ++i) {
            const QPointF p(points[i]);
            drawPoints(&p, 1);
        }
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        // Just the open polyline has a kind of its own; the other modes become `polygon`, so the
        // fill rule cannot be read from the op. addPolygon does not close the path by itself, so
        // its last edge is there only if the points return to the start.
        RecordedOp op = base(mode == PolylineMode ? RecordedOp::Kind::polyline : RecordedOp::Kind::polygon);
        for (int i = 0; i < count; ++i) op.polygon << points[i];
        op.path.addPolygon(op.polygon);
        device_->record(std::move(op));
    }
    // The points are converted together and passed on in one call; forwarding them singly, as
    // drawPoints does, would break the shape apart.
    void drawPolygon(const QPoint* points, int count, PolygonDrawMode mode) override {
        QPolygonF polygon;
        for (int i = 0; i < count; ++i) polygon << QPointF(points[i]);
        drawPolygon(polygon.constData(), int(polygon.size()), mode);
    }
    void drawPixmap(const QRectF& target, const QPixmap& pixmap, const QRectF& source) override {
        RecordedOp op = base(RecordedOp::Kind::pixmap);
        op.rect = target;
        op.sourceRect = source;
        // Stored as an image, so pixmap and image ops can be examined in the same way.
        op.image = pixmap.toImage();
        op.path.addRect(target);
        device_->record(std::move(op));
    }
    void drawImage(const QRectF& target, const QImage& image, const QRectF& source, Qt::ImageConversionFlags) override {
        RecordedOp op = base(RecordedOp::Kind::image);
        op.rect = target;
        op.sourceRect = source;
        op.image = image;
        op.path.addRect(target);
        device_->record(std::move(op));
    }
    // A tiled fill becomes one pixmap op: its rect is the whole filled area, its source one full
    // tile. A 16-pixel tile across a width of 100 is thus one op 100 wide, not seven. The tile
    // offset is not recorded.
    void drawTiledPixmap(const QRectF& rect, const QPixmap& pixmap, const QPointF&) override {
        drawPixmap(rect, pixmap, QRectF(pixmap.rect()));
    }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        RecordedOp op = base(RecordedOp::Kind::text);
        op.text = item.text();
        op.position = p;
        op.font = item.font();
        op.rightToLeft = item.renderFlags().testFlag(QTextItem::RightToLeft);
        // The position lies on the baseline, so the box starts one ascent above it: baseline 50,
        // ascent 12 and descent 4 give 38 to 54.
        op.rect = QRectF(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
        op.path.addRect(op.rect);
        device_->record(std::move(op));
    }

private:
    // Copies the painter's state, so later changes to the pen, brush or transform do not alter ops
    // already recorded. Each drawing method must start from here, or its op would carry default
    // state.
    RecordedOp base(RecordedOp::Kind kind) const {
        RecordedOp op;
        op.kind = kind;
        const QPainter* p = painter();
        op.pen = p->pen();
        op.brush = p->brush();
        op.transform = p->combinedTransform();
        op.clipped = p->hasClipping();
        // clipPath() answers in the coordinates of the current transform, so the path is mapped by
        // the world transform before it is stored. Without clipping `clip` stays empty, and
        // `clipped` tells that apart from a clip with an empty area.
        if (op.clipped) op.clip = p->worldTransform().map(p->clipPath());
        op.opacity = p->opacity();
        op.composition = p->compositionMode();
        op.hints = p->renderHints();
        return op;
    }

    // Not owned: the device holds this engine and outlives its use.
    RecordingPaintDevice* device_;
};

} // namespace

// The engine receives `this` while the device is still being built, which works because its
// constructor merely stores the pointer.
RecordingPaintDevice::RecordingPaintDevice(QSize size, int dpi)
    : size_(size), dpi_(dpi), engine_(std::make_unique<RecordingPaintEngine>(this)) {}

RecordingPaintDevice::~RecordingPaintDevice() = default;

QPaintEngine* RecordingPaintDevice::paintEngine() const { return engine_.get(); }

// Returns copies, so the result stays valid while more is painted.
std::vector<RecordedOp> RecordingPaintDevice::ops(RecordedOp::Kind kind) const {
    std::vector<RecordedOp> out;
    for (const RecordedOp& op : ops_)
        if (op.kind == kind) out.push_back(op);
    return out;
}

std::vector<QString> RecordingPaintDevice::texts() const {
    std::vector<QString> out;
    for (const RecordedOp& op : ops_)
        if (op.kind == RecordedOp::Kind::text) out.push_back(op.text);
    return out;
}

// Joined without separators, so a word that was drawn as several text items, such as "ab" and
// "cd", can still be found as "abcd".
QString RecordingPaintDevice::allText() const {
    QString out;
    for (const RecordedOp& op : ops_)
        if (op.kind == RecordedOp::Kind::text) out += op.text;
    return out;
}

// Answers Qt's questions about the device's size and resolution, on which the painter's font
// scaling depends. Metrics without a case give 0.
int RecordingPaintDevice::metric(PaintDeviceMetric metric) const {
    switch (metric) {
    case PdmWidth: return size_.width();
    case PdmHeight: return size_.height();
    // Pixels to millimetres at 25.4 mm to the inch, with the fraction cut off: 600 pixels at 96
    // dpi are 158.75 and give 158.
    case PdmWidthMM: return int(size_.width() * 25.4 / dpi_);
    case PdmHeightMM: return int(size_.height() * 25.4 / dpi_);
    case PdmNumColors: return INT_MAX;
    case PdmDepth: return 32;
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY: return dpi_;
    case PdmDevicePixelRatio: return 1;
    // This metric is a fixed-point number, so a ratio of 1 is the scale factor itself; a bare 1
    // would mean a ratio close to zero.
    case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
    }
    return 0;
}

} // namespace kivo::test
