#pragma once

#include "app/data/json.h"
#include "app/features/automation/extension_install_controller.h"
#include "app/features/automation/extension_services.h"
#include "app/ui/app_page.h"

#include <QHash>
#include <qcoro/qcorotask.h>

#include <optional>

class QCheckBox;

namespace vudozor {

class Button;
class ErrorNotice;
class IconAction;
class PageList;
class TextField;
class TextLabel;

// The install page (`ExtensionInstall`): installs a skill or plugin on ticked bots of the page's
// computer from an identifier, a Git repository or an uploaded file, ZIP or folder, and switches a
// known extension on or off for them. Opened with an entry from the extension's page, without
// one from the extensions page's Import.
class ExtensionInstall : public AppPage {
    Q_OBJECT
public:
    ExtensionInstall(ExtensionServices services, QString kind, std::optional<Json> entry, QWidget* parent = nullptr);
    ~ExtensionInstall() override;

    ExtensionInstallController& controller() const { return *controller_; }
    TextField* identifierField() const { return identifier_; }
    QCheckBox* botCheck(const QString& botId) const { return checks_.value(botId); }
    Button* installButton() const { return install_; }
    Button* enableButton() const { return enable_; }
    Button* disableButton() const { return disable_; }

    // Picks a file (or a folder) and uploads it.
    QCoro::Task<void> upload(bool directory);

private:
    void refresh();

    ExtensionServices services_;
    ExtensionInstallController* controller_;
    IconAction* uploadFile_;
    IconAction* uploadFolder_;
    TextField* identifier_;
    QHash<QString, QCheckBox*> checks_;
    Button* install_;
    Button* enable_ = nullptr;
    Button* disable_ = nullptr;
    QWidget* busyLine_;
    TextLabel* operation_;
    TextLabel* progress_;
    ErrorNotice* error_;
};

} // namespace vudozor
