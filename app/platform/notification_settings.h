#pragma once

#include <qcoro/qcorotask.h>

namespace vudozor {

// Opens the desktop's notification settings: the Settings app's notifications page on Windows,
// the desktop environment's settings panel elsewhere. Whether the desktop reported success; the
// commands are fixed, nothing of the caller reaches them.
QCoro::Task<bool> openNotificationSettings();

} // namespace vudozor
