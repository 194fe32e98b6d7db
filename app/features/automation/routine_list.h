#pragma once

#include "app/features/automation/automation_services.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

namespace vudozor {

// The "Routines" section of a bot's profile: one row per routine (its trigger's icon, name, trigger
// and status, a chevron) that opens the routine's page; when that page closes the list calls
// `onClosed` (the profile reloads there). Without routines it says they are made in chat.
class RoutineList : public QWidget {
    Q_OBJECT
public:
    RoutineList(AutomationServices services, Json routines, std::function<void()> onClosed, QWidget* parent = nullptr);

    QCoro::Task<void> open(QString botId, QString routineId);

private:
    AutomationServices services_;
    std::function<void()> onClosed_;
};

} // namespace vudozor
