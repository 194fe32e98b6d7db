#pragma once

#include "app/ui/motion_context.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace vudozor {

class Timer;

// The short floating notice (`showNotice`): an `ink` bar with corners of 16 and the text centred
// in `base` body-medium, 14 px at the sides and 9 above and below; min(W − 32, 420, text + 30)
// wide in a window (or sheet) W wide, centred, its bottom 60 px above the page's bottom. It goes
// after 2.5 s (texts under 25 UTF-16 units) or 4 s, timed on the caller's clock; a new notice
// replaces the shown one at once.
void showNotice(MotionContext motion, QWidget* context, const QString& text);

// The notice shown now (for tests), or nullptr.
QWidget* currentNotice();

// How long a notice with this text stays, in milliseconds.
int noticeDurationMs(const QString& text);

} // namespace vudozor
