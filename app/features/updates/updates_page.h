#pragma once

#include "app/features/updates/updates_controller.h"

#include <QWidget>

namespace vudozor {

class AppPage;
class Button;
class ErrorNotice;
class LocalRow;
class ProgressLine;
class TextLabel;

// "Versions & updates": the installed and the latest client, download with progress and Quit &
// install, the connected relay's versions and how its operator updates it. Checks once on opening.
class UpdatesPage : public QWidget {
    Q_OBJECT
public:
    explicit UpdatesPage(UpdatesPageServices services, QWidget* parent = nullptr);

    UpdatesController& controller() const { return *controller_; }

private:
    void refresh();

    UpdatesController* controller_;
    AppPage* page_;
    LocalRow* installedRow_;
    LocalRow* latestRow_;
    Button* check_;
    QWidget* release_;
    TextLabel* verdict_;
    TextLabel* notes_;
    TextLabel* keeps_;
    QWidget* progressRow_;
    ProgressLine* progressBar_;
    TextLabel* percent_;
    Button* main_;
    TextLabel* permission_;
    Button* openPermission_;
    LocalRow* relayHostRow_;
    LocalRow* relayRow_;
    LocalRow* latestRelayRow_;
    TextLabel* operatorText_;
    TextLabel* commands_;
    ErrorNotice* error_;
};

} // namespace vudozor
