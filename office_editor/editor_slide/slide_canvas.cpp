#include "office_editor/editor_slide/slide_canvas.h"

#include <QPaintDevice>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

// A layer never exceeds the device it is drawn on; this bounds devices without a size as well,
// so a huge transform cannot turn one shape into a gigantic allocation.
constexpr int kMaxLayerSide = 8192;

} // namespace

DeviceArea DeviceArea::of(const QTransform& world, const QRectF& bounds, const QPaintDevice* target, int maxSide) {
    QRectF limit(0, 0, maxSide, maxSide);
    if (target && target->width() > 0 && target->height() > 0)
        limit = QRectF(0, 0, std::min(target->width(), maxSide), std::min(target->height(), maxSide));
    return {world.mapRect(bounds).intersected(limit), target ? std::max(1.0, target->devicePixelRatioF()) : 1.0};
}

SlideCanvas::SlideCanvas(QPainter& base) : current_(&base) {}

SlideCanvas::~SlideCanvas() {
    while (!stack_.empty()) restore();
}

void SlideCanvas::save() {
    current_->save();
    Entry e;
    e.parent = current_;
    stack_.push_back(std::move(e));
}

void SlideCanvas::saveLayer(const QRectF& bounds, double opacity) {
    QPainter& parent = *current_;
    ++layersOpened_;
    Entry e;
    e.layer = true;
    e.parent = &parent;
    e.opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;

    // The layer covers the bounds on the device, cut to the device and to the clip in force.
    const QTransform world = parent.worldTransform();
    const DeviceArea area = DeviceArea::of(world, bounds, parent.device(), kMaxLayerSide);
    QRectF device = area.rect;
    const double dpr = area.dpr;
    if (parent.hasClipping()) device = device.intersected(world.mapRect(parent.clipBoundingRect()));
    QRect pixels = device.isValid() ? device.toAlignedRect() : QRect();
    if (pixels.isEmpty()) pixels = QRect(0, 0, 1, 1), e.opacity = 0; // nothing of it can show
    e.origin = pixels.topLeft();

    e.image =
        std::make_unique<QImage>(QSize(int(std::ceil(pixels.width() * dpr)), int(std::ceil(pixels.height() * dpr))),
                                 QImage::Format_ARGB32_Premultiplied);
    e.image->setDevicePixelRatio(dpr);
    e.image->fill(Qt::transparent);
    e.painter = std::make_unique<QPainter>(e.image.get());
    e.painter->setRenderHints(parent.renderHints());
    e.painter->setWorldTransform(world * QTransform::fromTranslate(-e.origin.x(), -e.origin.y()));
    current_ = e.painter.get();
    stack_.push_back(std::move(e));
}

void SlideCanvas::restore() {
    if (stack_.empty()) return;
    Entry e = std::move(stack_.back());
    stack_.pop_back();
    current_ = e.parent;
    if (!e.layer) {
        current_->restore();
        return;
    }
    e.painter->end();
    if (e.opacity <= 0) return;
    QPainter& parent = *current_;
    parent.save();
    parent.resetTransform();
    // The layer lands on whole device pixels: no resampling, so the direct blend applies.
    parent.setRenderHint(QPainter::SmoothPixmapTransform, false);
    parent.setOpacity(parent.opacity() * e.opacity);
    parent.drawImage(QPointF(e.origin), *e.image);
    parent.restore();
}

} // namespace kivo
