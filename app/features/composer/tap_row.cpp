/*
 * Turns a button into a bare row that draws only its hover background and leaves the content to a
 * layout placed on it.
 */
#include "app/features/composer/tap_row.h"

#include "app/ui/app_theme.h"

#include <QLayout>
#include <QPainter>

namespace vudozor {

TapRow::TapRow(double radius, std::function<void()> onTap, QWidget* parent) : QAbstractButton(parent), radius_(radius) {
    // Makes Qt repaint the row when the mouse enters or leaves, which paintEvent relies on.
    setAttribute(Qt::WA_Hover);
    // A tap leaves the keyboard focus where it was, such as in a text input.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap) onTap();
    });
}

QSize TapRow::sizeHint() const {
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

void TapRow::paintEvent(QPaintEvent*) {
    if (!isEnabled() || !(underMouse() || isDown())) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toneOf(this).hover);
    painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
}

} // namespace vudozor
