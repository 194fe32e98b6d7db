/*
 * Lays out a danger dot, a selectable wrapping text and an optional trailing widget in one row,
 * with visibility tied to the text.
 */
#include "app/ui/error_notice.h"

#include "app/ui/status_parts.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace vudozor {

ErrorNotice::ErrorNotice(const QString& text, QWidget* trailing, QWidget* parent)
    : QWidget(parent), label_(new TextLabel(QString(), TextRole::bodySmall)), trailing_(trailing) {
    setObjectName(QStringLiteral("error-notice"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 10);
    row->setSpacing(0);

    auto* dotColumn = new QVBoxLayout;
    dotColumn->setContentsMargins(0, 7, 0, 0);
    auto* dot = new StatusDot(true, 8);
    dot->setColorSlot(ToneSlot::danger);
    dotColumn->addWidget(dot);
    // The stretch keeps the dot beside the first line when the text wraps onto several.
    dotColumn->addStretch(1);
    row->addLayout(dotColumn);
    row->addSpacing(10);

    label_->setColorSlot(ToneSlot::danger);
    label_->setWordWrap(true);
    label_->setSelectable(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label_, 1, Qt::AlignTop);
    if (trailing) {
        row->addSpacing(8);
        row->addWidget(trailing, 0, Qt::AlignTop);
    }
    // Goes through the setter so that the initial text also decides whether the row is visible.
    setText(text);
}

void ErrorNotice::setText(const QString& text) {
    label_->setText(text);
    // Hiding the whole widget also hides the trailing one, and a surrounding layout then reserves
    // no room.
    setVisible(!text.isEmpty());
}

QString ErrorNotice::text() const {
    return label_->text();
}

} // namespace vudozor
