/*
 * Lays out an icon, the flattened quote and a close button in one row over a rounded background it
 * paints itself. The close button only calls onCancel; taking the chip away is left to whoever
 * supplied it.
 */
#include "app/features/composer/quote_chip.h"

#include "app/ui/app_theme.h"
#include "app/ui/buttons.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QRegularExpression>

namespace vudozor {

QuoteChip::QuoteChip(const QString& quote, const QString& closeTip, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("composer-quote"));
    setMaximumWidth(kMaxWidth);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 4, 4);
    row->setSpacing(6);
    auto* icon = new IconView(Icon::named("format_quote"), 18);
    icon->setColorSlot(ToneSlot::muted);
    row->addWidget(icon);
    // Static, so the pattern is compiled once for all chips. Line breaks count as white space:
    // "a\n\n b" becomes "a b", while a run at either end shrinks to one blank and is not removed.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    label_ = new TextLabel(QString(quote).replace(blanks, QStringLiteral(" ")), TextRole::bodySmall);
    label_->setColorSlot(ToneSlot::secondary);
    label_->setElided(true);
    // The stretch gives the label the free width, which leaves the close button at the far end.
    row->addWidget(label_, 1);
    auto* close = new IconAction(Icon::named("close"), closeTip, std::move(onCancel));
    close->setObjectName(QStringLiteral("composer-quote-close"));
    close->setIconSize(16);
    row->addWidget(close);
}

QString QuoteChip::shownText() const {
    return label_->text();
}

void QuoteChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toneOf(this).quiet);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
}

} // namespace vudozor
