#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace kivo {

// The zoom factor and scroll position of one editor surface. A plain record: whoever changes it
// asks for the repaint.
struct VirtualViewport {
    double margin = 64;   // overscan of `visible`, in pixels
    QPointF offset{0, 0}; // the scaled content point at the surface's top-left corner
    QSizeF size{0, 0};    // the surface on screen; set at the render object's layout
    double scale = 1;
    double minScale = 0.25;
    double maxScale = 4;

    // Stores the scale clamped to 0.25..4; the offset stays (callers zooming about a point move it).
    void setScale(double value);
    // Moves the offset without clamping; the next `clampTo` brings it back.
    void pan(QPointF delta) { offset += delta; }
    // Keeps the offset within 0..max(0, content − viewport) on each axis.
    void clampTo(QSizeF content, QSizeF viewport);
    // The part of the scaled content on screen, grown by the margin on every side so painters
    // prepare what is about to scroll in.
    QRectF visible() const;
};

} // namespace kivo
