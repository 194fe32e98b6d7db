/*
 * Lays out a settings row as a single button: the labels and extra views let mouse events through,
 * so a press anywhere lands on the row itself. The row paints only its hover background and leaves
 * the texts to its child labels.
 */
#include "app/features/settings/setting_row.h"

#include "app/ui/app_theme.h"
#include "app/ui/text_label.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace vudozor {

SettingRow::SettingRow(const QString& title, const QString& subtitle, QWidget* trailing, std::function<void()> onTap,
                       QWidget* parent)
    : QAbstractButton(parent) {
    setCursor(onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Without an action the row is disabled, which in Qt disables its child widgets too. This and
    // the cursor are settled before onTap is moved into the click handler below.
    setEnabled(bool(onTap));
    // This text is never drawn, as paintEvent() ignores it; Qt's accessibility support reads a
    // button's text as its name.
    setText(title);
    if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(16, 10, 14, 10);
    layout_->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    title_ = new TextLabel(title, TextRole::bodyLarge, this);
    title_->setElided(true);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(title_);
    if (!subtitle.isEmpty()) {
        subtitle_ = new TextLabel(subtitle, TextRole::bodySmall, this);
        subtitle_->setColorSlot(ToneSlot::secondary);
        subtitle_->setElided(true);
        subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
        texts->addWidget(subtitle_);
    }
    layout_->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(this);
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout_->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}

// Inserts at index 0, so a second call puts its view before the earlier one instead of replacing
// it.
void SettingRow::setLeading(QWidget* leading) {
    leading->setParent(this);
    leading->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout_->insertWidget(0, leading, 0, Qt::AlignVCenter);
}

// The height follows the layout but never drops below 48: a layout of 36 gives 48, one of 60 gives
// 60.
QSize SettingRow::sizeHint() const {
    return QSize(240, std::max(48, layout_->sizeHint().height()));
}

QSize SettingRow::minimumSizeHint() const {
    return QSize(120, sizeHint().height());
}

void SettingRow::paintEvent(QPaintEvent*) {
    if (!isEnabled() || !(underMouse() || isDown())) return;
    QPainter p(this);
    p.fillRect(rect(), toneOf(this).hover);
}

} // namespace vudozor
