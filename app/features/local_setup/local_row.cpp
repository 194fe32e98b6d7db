/*
 * Lays out a settings row with a title, a subtitle and optional widgets at either end, and draws a
 * slim progress bar. In the row, tappable() governs the cursor, the hover fill and the tap
 * together, so they agree on whether it reacts. The setters update the existing labels in place,
 * while setTrailing() replaces its widget.
 */
#include "app/features/local_setup/local_row.h"

#include "app/ui/app_theme.h"
#include "app/ui/text_label.h"
#include "app/ui/tone.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace vudozor {

LocalRow::LocalRow(const QString& title, QWidget* leading, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(10);
    leadingBox_ = new QWidget;
    auto* box = new QHBoxLayout(leadingBox_);
    box->setContentsMargins(0, 0, 0, 0);
    box->setAlignment(Qt::AlignCenter);
    leadingBox_->setFixedWidth(20);
    if (leading) box->addWidget(leading);
    // A hidden box takes no room in the layout, so a row without a leading widget starts with its
    // title.
    leadingBox_->setVisible(leading != nullptr);
    row->addWidget(leadingBox_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new TextLabel(title, TextRole::bodyMedium);
    texts->addWidget(title_);
    subtitle_ = new TextLabel(QString(), TextRole::bodySmall);
    subtitle_->setColorSlot(ToneSlot::secondary);
    subtitle_->setWordWrap(true);
    subtitle_->setVisible(false);
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);
    trailingLayout_ = new QHBoxLayout;
    trailingLayout_->setContentsMargins(0, 0, 0, 0);
    row->addLayout(trailingLayout_);
    // Has to follow the creation of trailingLayout_, which setTrailing() adds to.
    setTrailing(trailing);
}

void LocalRow::setTitle(const QString& title) {
    title_->setText(title);
}

void LocalRow::setSubtitle(const QString& subtitle, bool error) {
    // At most maxLines_ lines, the last one cut with an ellipsis.
    QStringList lines = subtitle.split(QLatin1Char('\n'));
    // Counts the text's own line breaks, not wrapped lines: with a limit of 2, "a\nb\nc" becomes
    // "a\nb…". The limit must be at least 1, as last() needs an element.
    if (lines.size() > maxLines_) {
        lines = lines.mid(0, maxLines_);
        lines.last() += QStringLiteral("…");
    }
    subtitle_->setText(lines.join(QLatin1Char('\n')));
    subtitle_->setColorSlot(error ? ToneSlot::danger : ToneSlot::secondary);
    subtitle_->setVisible(!subtitle.isEmpty());
}

void LocalRow::setLeadingWidth(int width) {
    leadingBox_->setFixedWidth(width);
}

void LocalRow::setOnTap(std::function<void()> onTap) {
    onTap_ = std::move(onTap);
    setCursor(tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void LocalRow::setTappable(bool tappable) {
    tappable_ = tappable;
    // The parameter hides the method of the same name, hence `this->`.
    setCursor(this->tappable() ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void LocalRow::setTrailing(QWidget* trailing) {
    if (trailing_ == trailing) return;
    // The row disposes of the old widget, and does so later, so that it can be replaced from
    // within its own click handler.
    if (trailing_) trailing_->deleteLater();
    trailing_ = trailing;
    if (trailing_) trailingLayout_->addWidget(trailing_);
}

void LocalRow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled() &&
        tappable()) {
        // Runs a copy, so the handler may replace onTap_ or destroy the row while it runs; nothing
        // of the row is touched afterwards.
        auto onTap = onTap_;
        onTap();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void LocalRow::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void LocalRow::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void LocalRow::paintEvent(QPaintEvent*) {
    if (!hovered_ || !tappable() || !isEnabled()) return;
    QPainter painter(this);
    painter.fillRect(rect(), toneOf(this).hover);
}

ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProgressLine::setValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    // Compared after clamping, so 1.5 on a full bar causes no repaint.
    if (value == value_) return;
    value_ = value;
    update();
}

void ProgressLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Tone& tone = toneOf(this);
    const QRectF track = QRectF(rect());
    QPainterPath whole;
    whole.addRoundedRect(track, 3, 3);
    painter.fillPath(whole, tone.hairline);
    if (value_ <= 0) return;
    QPainterPath filled;
    // At least 6 px wide, room for both 3 px corners: on a 200 px track, 0.01 would give 2 and
    // draws 6, while 0.5 draws 100.
    filled.addRoundedRect(QRectF(track.x(), track.y(), std::max(6.0, track.width() * value_), track.height()), 3, 3);
    painter.fillPath(filled, tone.ink);
}

} // namespace vudozor
