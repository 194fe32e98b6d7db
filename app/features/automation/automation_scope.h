#pragma once

#include "app/features/automation/automation_services.h"

#include <QWidget>

#include <optional>

namespace vudozor {

// Carries the automation pages' services, made once by the program's composition root, to every
// page inside it: a card or a header action that opens a sessions or routine page looks them up
// at that moment. Outside any scope such a view opens nothing.
class AutomationScope : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of child, which fills the scope.
    AutomationScope(AutomationServices services, QWidget* child, QWidget* parent = nullptr);

    const AutomationServices& services() const { return services_; }

    // The services of the nearest scope around context; null outside any.
    static const AutomationServices* of(const QWidget* context);

private:
    AutomationServices services_;
};

// Pushes the sessions page of a bot of the computer `nodeId` over context's navigator (nothing
// outside a scope); the page keeps that computer, whichever is selected later.
void openBotSessions(QWidget* context, QString nodeId, const QString& botId);
// Pushes the page of a routine of the computer `nodeId`, its execution's panel expanded when one
// is named (nothing outside a scope); the page keeps that computer. Does not wait for the page.
void openRoutine(QWidget* context, QString nodeId, const QString& botId, const QString& routineId,
                 std::optional<QString> executionId = std::nullopt);

} // namespace vudozor
