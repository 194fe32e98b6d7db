/*
 * Paints a popup's card in one of two ways, chosen once at construction and kept for the popup's
 * life. In a translucent window the card is inset by the margin and its shadow falls into that
 * room; in an opaque one it fills the window, and a mask rebuilt on each resize cuts the corners.
 */
#include "app/ui/popup_surface.h"

#include "app/ui/painting.h"
#include "app/ui/platform_look.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

namespace vudozor {

PopupSurface::PopupSurface(QWidget* popup, const PlatformLook& look, double radius)
    : QObject(popup), popup_(popup), radius_(radius), translucent_(look.composites()) {
    popup->setAttribute(Qt::WA_TranslucentBackground, translucent_);
    if (!translucent_) {
        // Nothing shows through, so the whole window is painted and the corners are cut away.
        popup->setAttribute(Qt::WA_OpaquePaintEvent);
        popup->installEventFilter(this);
        shape();
    }
}

// A translucent popup of 200 by 100 has its card at (14, 14), 172 by 72; an opaque one uses the
// full rectangle.
QRectF PopupSurface::card() const {
    const double m = margin();
    return QRectF(popup_->rect()).adjusted(m, m, -m, -m);
}

void PopupSurface::paint(QPainter& painter, const QColor& fill, const QColor& edge,
                         const std::vector<Shadow>& shadows) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = card();
    if (translucent_)
        paintShadows(painter, box, radius_, shadows);
    else
        painter.fillRect(popup_->rect(), fill); // the corners outside the window's shape included
    QPainterPath shape;
    shape.addRoundedRect(box, radius_, radius_);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(shape);
    const double line = hairlineWidth(popup_);
    painter.setPen(QPen(edge, line));
    painter.setBrush(Qt::NoBrush);
    // The pen straddles its path, so moving it in by half its width keeps the whole edge inside
    // the card.
    painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius_, radius_);
    painter.restore();
}

bool PopupSurface::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popup_ && event->type() == QEvent::Resize) shape();
    return QObject::eventFilter(watched, event);
}

// A mask does not grow with its widget, so without this on resize an enlarged popup would stay cut
// to its old outline.
void PopupSurface::shape() {
    QPainterPath outline;
    outline.addRoundedRect(QRectF(popup_->rect()), radius_, radius_);
    popup_->setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

} // namespace vudozor
