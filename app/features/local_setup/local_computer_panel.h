#pragma once

#include "app/features/local_setup/local_page_services.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

namespace vudozor {

class Button;
class IconAction;
class LocalRow;
class PanelGroup;

// The "This computer" panel of the settings: the local agent's state with Start or Stop, and the
// runtime and data folders, each opened in the desktop's file manager. Shows nothing without a
// runtime, a location or a signed-in user.
class LocalComputerPanel : public QWidget {
    Q_OBJECT
public:
    enum class Action { none, start, stop };

    explicit LocalComputerPanel(LocalPageServices services, QWidget* parent = nullptr);

    // What the status row reads and offers now.
    bool shown() const;
    QString statusText() const;
    Action action() const;
    // Tapping the status row opens the installation page: only unpaired or failed.
    bool rowOpensSetup() const;
    QString runtimeFolder() const;
    QString dataFolder() const;

    LocalRow* statusRow() const { return status_; }

private:
    void refresh();
    void openFolder(const QString& path);
    QCoro::Task<void> runAction(Action action);

    LocalPageServices services_;
    PanelGroup* group_ = nullptr;
    LocalRow* status_ = nullptr;
    LocalRow* runtimeRow_ = nullptr;
    LocalRow* dataRow_ = nullptr;
    QWidget* busyMark_ = nullptr;
    QWidget* dot_ = nullptr;
    Button* button_ = nullptr;
    IconAction* openRuntime_ = nullptr;
    IconAction* openData_ = nullptr;
};

} // namespace vudozor
