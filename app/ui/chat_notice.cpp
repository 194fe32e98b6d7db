/*
 * Shows a centred message and, when a tap action was given, makes the inner area act like a
 * button. The area is a plain widget: its events pass through the event filter of the outer
 * widget, which keeps the hover and press state and paints the highlight from there. Each resize
 * recomputes how wide the text may be before it wraps.
 */
#include "app/ui/chat_notice.h"

#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/painting.h"
#include "app/ui/text_label.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vudozor {

ChatNotice::ChatNotice(const QString& text, Icon icon, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("chat-notice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    area_ = new QWidget;
    area_->setObjectName(QStringLiteral("chat-notice-area"));
    auto* content = new QHBoxLayout(area_);
    content->setContentsMargins(8, 6, 8, 6);
    content->setSpacing(5);
    hasIcon_ = !icon.isNull();
    if (hasIcon_) {
        auto* iconView = new IconView(icon, 13);
        iconView->setColorSlot(ToneSlot::muted);
        content->addWidget(iconView, 0, Qt::AlignVCenter);
    }
    label_ = new TextLabel(text, TextRole::labelMedium);
    label_->setWeight(400);
    label_->setPixelSize(12);
    label_->setColorSlot(ToneSlot::muted);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    content->addWidget(label_, 1);
    // The stretches on both sides keep the area centred, so only the area reacts and not the whole
    // row.
    row->addStretch(0);
    row->addWidget(area_, 0, Qt::AlignCenter);
    row->addStretch(0);
    area_->installEventFilter(this);
    if (onTap_) area_->setCursor(Qt::PointingHandCursor);
}

void ChatNotice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // As wide as the text, wrapping only when the row is narrower than that.
    const int chrome = 16 + (hasIcon_ ? 13 + 5 : 0);
    // Rounding up and adding one pixel keeps a text that just fits from wrapping. With an icon the
    // chrome is 16 + 18 = 34, so in a 300 px row a 400 px text gets a minimum of 266 and wraps,
    // while one of 120.3 px gets 122.
    const int natural = int(std::ceil(QFontMetricsF(label_->font()).horizontalAdvance(label_->text()))) + 1;
    label_->setMinimumWidth(std::max(0, std::min(natural, width() - chrome)));
}

bool ChatNotice::eventFilter(QObject* watched, QEvent* event) {
    if (watched != area_ || !onTap_) return false;
    switch (event->type()) {
    case QEvent::Enter:
        hovered_ = true;
        area_->update();
        break;
    case QEvent::Leave:
        // Leaving also drops the press, so a release that arrives afterwards does not tap.
        hovered_ = pressed_ = false;
        area_->update();
        break;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            pressed_ = true;
            area_->update();
            // The press is consumed here, as a plain QWidget would ignore it and let it travel on
            // to the parent.
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (pressed_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            pressed_ = false;
            area_->update();
            // A release outside the area cancels the tap. The action runs last, after the pressed
            // state is cleared.
            if (area_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) onTap_();
            return true;
        }
        break;
    case QEvent::Paint:
        // The highlight goes down first; returning false lets the normal painting go on, so the
        // icon and text land on top.
        if (hovered_ || pressed_) {
            QPainter p(area_);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(toneOf(area_).hover);
            p.drawPath(superellipsePath(QRectF(area_->rect()), 6));
        }
        break;
    default: break;
    }
    return false;
}

} // namespace vudozor
