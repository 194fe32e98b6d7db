/*
 * Lays one content widget inside a rounded, bordered surface and schedules a repaint when the
 * theme changes, as the colours are looked up at each paint.
 */
#include "app/ui/chat_card.h"

#include "app/ui/app_theme.h"
#include "app/ui/painting.h"

#include <QPainter>
#include <QVBoxLayout>

namespace vudozor {

ChatCard::ChatCard(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    setObjectName(QStringLiteral("chat-card"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 12);
    layout->addWidget(content_);
    watchTheme(this, [this] { update(); });
}

void ChatCard::paintEvent(QPaintEvent*) {
    const Tone& tone = toneOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double line = hairlineWidth(this);
    p.setPen(QPen(tone.hairline, line));
    p.setBrush(tone.surface);
    // The pen straddles the path, so half its width is taken off each side; otherwise the border's
    // outer half would be clipped.
    p.drawPath(superellipsePath(QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2), 16));
}

} // namespace vudozor
