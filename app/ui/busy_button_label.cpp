/*
 * Swaps a button's own text for an animated child centred over it, with one call to `show`
 * covering both the idle and the busy state.
 */
#include "app/ui/busy_button_label.h"

#include "app/ui/buttons.h"
#include "app/ui/shining_text.h"

#include <QHBoxLayout>

namespace vudozor {

BusyButtonLabel::BusyButtonLabel(Button* button, MotionContext motion, const QString& objectName)
    : button_(button), shining_(new ShiningText(motion, QString(), button)) {
    shining_->setObjectName(objectName);
    shining_->hide();
    auto* layout = new QHBoxLayout(button);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(shining_, 0, Qt::AlignCenter);
}

void BusyButtonLabel::show(const QString& label, const std::optional<QString>& busyText) {
    // Clearing the text leaves nothing for a screen reader to take from it, so the name is set
    // explicitly in either state.
    button_->setText(busyText ? QString() : label);
    button_->setAccessibleName(busyText.value_or(label));
    if (busyText) shining_->setText(*busyText);
    shining_->setVisible(busyText.has_value());
}

} // namespace vudozor
