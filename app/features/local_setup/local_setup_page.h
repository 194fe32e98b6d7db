#pragma once

#include "app/features/local_setup/local_page_services.h"
#include "app/local/local_location.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace vudozor {

class AppPage;
class Button;
class ErrorNotice;
class LocalRow;
class LocalSetupController;
class Panel;
class PanelGroup;
class ProgressLine;
class TextLabel;

// The installation page ("Run on this computer"): the two folders with their checks, the setup's
// progress and steps while a setup runs or has run, its error, and Install and start / Retry /
// Cancel. A setup started here closes the page, and everything above the first page, once the
// node program is online.
class LocalSetupPage : public QWidget {
    Q_OBJECT
public:
    explicit LocalSetupPage(LocalPageServices services, QWidget* parent = nullptr);

    LocalSetupController& controller() const { return *controller_; }

private:
    void refresh();
    void rebuildSteps();
    void changeFolder(FolderKind kind);
    QCoro::Task<void> chooseFolder(FolderKind kind);
    void closeToFirstPage();

    LocalPageServices services_;
    LocalSetupController* controller_;
    AppPage* page_;
    Panel* progress_;
    TextLabel* progressTitle_;
    TextLabel* progressCount_;
    ProgressLine* progressBar_;
    LocalRow* runtimeRow_;
    LocalRow* dataRow_;
    Button* runtimeChange_;
    Button* dataChange_;
    PanelGroup* steps_ = nullptr;
    QWidget* stepsHolder_;
    ErrorNotice* error_;
    Button* cancel_;
    Button* start_;
};

} // namespace vudozor
