#pragma once

#include "app/features/settings/model_page_services.h"
#include "app/features/settings/refine_controller.h"

#include <QWidget>

class QPlainTextEdit;

namespace vudozor {

class Button;
class ErrorNotice;
class TextLabel;

// The page that asks a bot's agent to refine its memory, with an optional focus, and follows the
// refinement until it ends (or the page closes).
class RefinePage : public QWidget {
    Q_OBJECT
public:
    RefinePage(ModelPageServices services, QString botId, QWidget* parent = nullptr);
    ~RefinePage() override;

    RefineController& controller() const { return *controller_; }
    QPlainTextEdit* focusField() const { return focus_; }
    Button* refineButton() const { return refine_; }
    TextLabel* operationLine() const { return operation_; }

private:
    void refresh();

    ModelPageServices services_;
    RefineController* controller_;
    QPlainTextEdit* focus_;
    Button* refine_;
    TextLabel* operation_;
    ErrorNotice* error_;
};

} // namespace vudozor
