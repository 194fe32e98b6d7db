/*
 * Builds the rows of the settings that need no logic of their own: a painted badge, the account
 * row around it and a row ending in a control made by the caller. The constructors lay the
 * children out once and keep pointers to them; the layouts make the row their parent, so the row
 * deletes them.
 */
#include "app/features/settings/settings_rows.h"

#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vudozor {

AccountBadge::AccountBadge(const QString& initial, QWidget* parent) : QWidget(parent), initial_(initial) {
    setFixedSize(kSize, kSize);
}

void AccountBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Tone& tone = toneOf(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tone.ink);
    painter.drawEllipse(QRectF(rect()));
    // The disc is already painted, so an empty initial leaves it plain.
    if (initial_.isEmpty()) return;
    painter.setFont(uiFont(14, 700));
    painter.setPen(tone.base);
    painter.drawText(rect(), Qt::AlignCenter, initial_);
}

AccountRow::AccountRow(const QString& initial, const QString& name, const QString& email, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 14, 10);
    row->setSpacing(12);
    badge_ = new AccountBadge(initial);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    name_ = new TextLabel(name, TextRole::bodyLarge);
    name_->setElided(true);
    texts->addWidget(name_);
    email_ = new TextLabel(email, TextRole::bodySmall);
    email_->setColorSlot(ToneSlot::secondary);
    email_->setElided(true);
    texts->addWidget(email_);
    // The stretch of 1 gives the texts the width left beside the fixed badge.
    row->addLayout(texts, 1);
}

// Takes over `control`: the layout reparents it to this row.
ControlRow::ControlRow(const QString& title, QWidget* control, QWidget* parent) : QWidget(parent), control_(control) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 14, 8);
    row->setSpacing(10);
    title_ = new TextLabel(title, TextRole::bodyLarge);
    title_->setElided(true);
    row->addWidget(title_, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    setMinimumHeight(48);
}

} // namespace vudozor
