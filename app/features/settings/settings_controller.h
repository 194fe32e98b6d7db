#pragma once

#include "app/features/settings/settings_page_services.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace vudozor {

// The settings page's sections, in page order.
enum class SettingsSection { account, bots, computer, app };
// Its id ("account", "bots", "computer", "app").
QString toString(SettingsSection section);
std::optional<SettingsSection> settingsSectionFromString(const QString& id);

// The first user-perceived character of a text, upper-cased ("" for an empty text).
QString accountBadge(const QString& name);
// The part of an e-mail address before its first at sign (the whole text without one).
QString accountNameOf(const QString& email);

// What the settings page shows and the steps its rows start, without its views. It tells
// `changed` whenever the session, the language, the relay, the notification texts or the local
// agent may read differently.
class SettingsController : public QObject {
    Q_OBJECT
public:
    static inline const QString kPasswordPath = QStringLiteral("/auth/password/change");

    explicit SettingsController(SettingsPageServices services, QObject* parent = nullptr);

    const SettingsPageServices& services() const { return services_; }

    // The sections present now, in order: "This computer" only with a local runtime that has its
    // folders and a signed-in user.
    std::vector<SettingsSection> sections() const;
    bool computerShown() const;
    // The shared Hermes settings need the node.
    bool sharedHermesShown() const;

    QString email() const;
    QString accountName() const { return accountNameOf(email()); }

    // The notification row: the failure text as its subtitle, the light on when there is no
    // failure and notifications are registered.
    QString notificationSubtitle() const;
    bool notificationsOn() const;
    // The quit row's subtitle, longer while the local agent runs.
    QString quitSubtitle() const;

    QString language() const;
    QString appearance() const;
    QCoro::Task<void> setLanguage(QString locale);
    QCoro::Task<void> setAppearance(QString appearance);

    // Stops the local agent (when there is one), then signs out, telling the service. A failure
    // of either step reaches the caller; the sign-in is gone locally whatever the service says.
    QCoro::Task<void> signOut();
    // Asks the service to change the password, then signs out here without telling the service
    // again. A refusal reaches the caller and nothing is signed out.
    QCoro::Task<void> changePassword(QString currentPassword, QString password);
    // Opens the system's notification settings: whether the system reported success. An opener
    // that fails with an error counts as no success (the failure is logged).
    QCoro::Task<bool> openNotificationSettings();

Q_SIGNALS:
    void changed();

private:
    SettingsPageServices services_;
};

} // namespace vudozor
