/*
 * Paints a rounded background from three state flags and runs a callback on a completed tap. The
 * mouse handlers change the flags and ask for a repaint; paintEvent() then picks one colour, with
 * selection ahead of hover and press.
 */
#include "app/features/home/tap_area.h"

#include "app/ui/app_theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vudozor {

TapArea::TapArea(double radius, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), radius_(radius), onTap_(std::move(onTap)) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

void TapArea::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void TapArea::paintEvent(QPaintEvent*) {
    const Tone& tone = toneOf(this);
    QColor fill;
    if (selected_)
        fill = tone.selected;
    else if (hovered_ || pressed_)
        fill = tone.hover;
    // A default QColor is invalid, so an idle area paints nothing.
    if (!fill.isValid()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    painter.fillPath(path, fill);
}

void TapArea::enterEvent(QEnterEvent*) {
    hovered_ = true;
    if (onHover_) onHover_(true);
    update();
}

void TapArea::leaveEvent(QEvent*) {
    hovered_ = false;
    // Leaving drops the press, so a later release is no tap.
    pressed_ = false;
    if (onHover_) onHover_(false);
    update();
}

void TapArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    update();
}

void TapArea::mouseReleaseEvent(QMouseEvent* event) {
    // Read before pressed_ is reset; the callback runs last, once the state is settled.
    const bool tap = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    update();
    if (tap && onTap_) onTap_();
}

} // namespace vudozor
