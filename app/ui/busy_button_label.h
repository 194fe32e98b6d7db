#pragma once

#include "app/ui/motion_context.h"

#include <QString>

#include <optional>

namespace vudozor {

class Button;
class ShiningText;

// A button's label, or while the button's work runs a shining working text in its place: the
// label is cleared and the button's accessible name is the working text.
class BusyButtonLabel {
public:
    // The shining text is a child of `button`, named `objectName`, hidden until the first busy show.
    BusyButtonLabel(Button* button, MotionContext motion, const QString& objectName);

    // Shows `label`, or `busyText` shining while it is set.
    void show(const QString& label, const std::optional<QString>& busyText);

    ShiningText* shining() const { return shining_; }

private:
    Button* button_;
    ShiningText* shining_;
};

} // namespace vudozor
