#pragma once

#include "app/features/settings/bot_model_controller.h"
#include "app/features/settings/model_page_services.h"

#include <QWidget>

namespace vudozor {

class AppPage;
class Button;
class ErrorNotice;
class ModelSelection;
class TextField;

// The page on which the user chooses a bot's model source and model and may set the maximum
// context the agent uses (empty: automatic). Saving queues the bot's update and closes the page
// once the node took it.
class BotModelPage : public QWidget {
    Q_OBJECT
public:
    BotModelPage(ModelPageServices services, QString botId, QWidget* parent = nullptr);

    BotModelController& controller() const { return *controller_; }
    ModelSelection* selection() const { return selection_; }
    QCoro::Task<void> save();

private:
    void rebuild();

    ModelPageServices services_;
    BotModelController* controller_;
    ModelSelection* selection_;
    TextField* context_;
    ErrorNotice* error_;
    Button* save_;
};

} // namespace vudozor
