/*
 * Limits the zoom and scroll of an editor surface and derives the padded rectangle that painters
 * work from.
 */
#include "office_editor/core/virtual_viewport.h"

#include <algorithm>
#include <cmath>

namespace kivo {

void VirtualViewport::setScale(double value) {
    if (std::isnan(value)) return; // no scale at all; keep the current one
    scale = std::clamp(value, minScale, maxScale);
}

// Content 1000 wide in a 400-wide viewport allows offsets 0..600. Smaller content gives a maximum
// of 0, never a negative bound, which std::clamp must not receive.
void VirtualViewport::clampTo(QSizeF content, QSizeF viewport) {
    const double maxX = std::max(0.0, content.width() - viewport.width());
    const double maxY = std::max(0.0, content.height() - viewport.height());
    offset.setX(std::clamp(offset.x(), 0.0, maxX));
    offset.setY(std::clamp(offset.y(), 0.0, maxY));
}

QRectF VirtualViewport::visible() const {
    return QRectF(offset.x() - margin, offset.y() - margin, size.width() + 2 * margin, size.height() + 2 * margin);
}

} // namespace kivo
