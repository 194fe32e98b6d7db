#pragma once

#include "app/features/automation/routine_editor_controller.h"
#include "app/ui/app_page.h"

class QPlainTextEdit;

namespace vudozor {

class Button;
class ErrorNotice;
class TextField;

// The webhook settings of a routine ("Webhook 设置" / "Webhook settings"): name, description, the
// fixed prompt template, event types and native skills, then Save. The page closes with the
// node's answer (the saved routine record, a Json) or, left by its back action, with nothing.
class RoutineEditor : public AppPage {
    Q_OBJECT
public:
    RoutineEditor(AutomationServices services, Json routine, QWidget* parent = nullptr);

    RoutineEditorController& controller() const { return *controller_; }
    TextField* nameField() const { return name_; }
    TextField* descriptionField() const { return description_; }
    QPlainTextEdit* promptField() const { return prompt_; }
    TextField* eventsField() const { return events_; }
    TextField* skillsField() const { return skills_; }
    Button* saveButton() const { return save_; }

    void save();

private:
    void refresh();

    AutomationServices services_;
    RoutineEditorController* controller_;
    TextField* name_;
    TextField* description_;
    QPlainTextEdit* prompt_;
    TextField* events_;
    TextField* skills_;
    ErrorNotice* error_;
    Button* save_;
};

} // namespace vudozor
