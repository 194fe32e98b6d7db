#pragma once

#include "app/data/json.h"
#include "app/features/settings/model_page_services.h"
#include "app/ui/motion_context.h"

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace vudozor {

class ClientPreferences;
class LocalRuntimeControl;
class RelayCalls;
class SessionInfo;
class UrlOpener;

// Pages and steps of other areas the settings rows reach, made by the shell; those of a computer
// are opened for the settings page's. A link row without its page is left out; without `quit`
// there is no quit row.
struct SettingsPageLinks {
    std::function<QWidget*()> statistics;
    std::function<QWidget*(QString nodeId)> userMemory;
    // The skills and plugins page, opened on its skills.
    std::function<QWidget*(QString nodeId)> extensions;
    std::function<QWidget*()> updates;
    // The "This computer" panel of the local agent.
    std::function<QWidget*()> localPanel;
    // The desktop's quit: the local agent's stop hook (with its own question) first.
    std::function<QCoro::Task<void>()> quit;
    // Opens the system's notification settings for the program: whether the system reported
    // success (a failure may also be thrown).
    std::function<QCoro::Task<bool>()> openNotificationSettings;
};

// What the settings page needs of the account beyond the session facts every page reads: the
// client's notification texts, its account requests and its local sign-out.
class SettingsAccount {
public:
    virtual ~SettingsAccount() = default;

    virtual QString notificationStatus() const = 0;
    virtual QString notificationFailure() const = 0;
    // An account request to the service (path below "/api"); a refusal raises its error.
    virtual QCoro::Task<Json> request(QString path, QString method, Json body) = 0;
    // Signs the client out here without telling the service.
    virtual QCoro::Task<void> clearSession() = 0;
};

// What the settings page and its password page work over; the shell makes them from the client,
// with the links the home page hands on.
struct SettingsPageServices {
    SessionInfo& session;
    RelayCalls& relay;
    ClientPreferences& preferences;
    std::shared_ptr<SettingsAccount> account;
    // The one local runtime; null when this program runs no local agent.
    LocalRuntimeControl* runtime;
    MotionContext motion;
    // The model sources page and the shared Hermes settings open with these, for the computer the
    // opener names, which the page's other pages of a computer are opened for too.
    ModelPageServices models;
    SettingsPageLinks links = {};

    // A text pair in the language of the moment.
    QString tr(const char16_t* zh, const char16_t* en) const;
};

} // namespace vudozor
