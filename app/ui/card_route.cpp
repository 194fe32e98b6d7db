/*
 * Centres a card in its layer and shrinks it when the window is too small.
 */
#include "app/ui/card_route.h"

#include <QWidget>

#include <algorithm>

namespace vudozor {

QRect CardRoute::contentGeometry(const QSize& layer) const {
    // The guarded pointer becomes null once the card is deleted, so its hint is never asked of a
    // dead widget.
    const QSize size = card_ ? card_->sizeHint() : QSize();
    const int width = std::min(size.width(), std::max(layer.width() - 32, 0));
    const int height = std::min(size.height(), std::max(layer.height() - 32, 0));
    return QRect((layer.width() - width) / 2, (layer.height() - height) / 2, width, height);
}

QColor CardRoute::barrierColor() const {
    return QColor::fromRgbF(0, 0, 0, 0.54f);
}

} // namespace vudozor
