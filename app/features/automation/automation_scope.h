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

// Pushes the bot's sessions page over context's navigator (nothing outside a scope).
void openBotSessions(QWidget* context, const QString& botId);
// Pushes a routine's page, its execution's panel expanded when one is named (nothing outside a
// scope). Does not wait for the page.
void openRoutine(QWidget* context, const QString& botId, const QString& routineId,
                 std::optional<QString> executionId = std::nullopt);

} // namespace vudozor
