#pragma once

#include "app/features/settings/settings_page_services.h"
#include "app/ui/app_page.h"

#include <qcoro/qcorotask.h>

namespace vudozor {

class Button;
class ErrorNotice;
class SettingsController;
class TextField;

// The change-password page (`PasswordPage`): the current and the new password, both masked, an
// error line and "修改" / "Change", always enabled. The service decides what a valid change is;
// the page checks nothing itself. A change signs this client out (without telling the service
// again) and closes every page above the first; a refusal shows its text and keeps both fields.
class PasswordPage : public AppPage {
    Q_OBJECT
public:
    explicit PasswordPage(SettingsPageServices services, QWidget* parent = nullptr);

    TextField* currentField() const { return current_; }
    TextField* newField() const { return new_; }
    QString errorText() const;

    // The change as the button runs it.
    QCoro::Task<void> submit();

private:
    SettingsController* controller_;
    TextField* current_;
    TextField* new_;
    ErrorNotice* error_;
    Button* change_;
};

} // namespace vudozor
