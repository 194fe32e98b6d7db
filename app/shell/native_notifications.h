#pragma once

#include "app/data/clock.h"
#include "app/data/json.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

namespace vudozor {

class AppLifecycle;
class DesktopHost;
class OsNotifier;
class VudozorClient;

// Turns the nodes' notifications into something the user notices: the in-app card while the
// user looks at the window, an OS notification otherwise. A click on an OS notification opens
// its conversation. On first use it explains once what notifications are for. The application
// view owns the one instance.
class NativeNotifications : public QObject {
    Q_OBJECT
public:
    static inline const QString kRequestedKey = QStringLiteral("notification-requested");
    static inline const QString kAppName = QStringLiteral("vudozor");
    static inline const QString kAppUserModelId = QStringLiteral("app.vudozor.client");
    // Identifies the notification handler that the Windows installer registers.
    static inline const QString kActivatorGuid = QStringLiteral("7D3F9A52-4C1E-4B8F-9E26-5A0C8B1D6F43");

    NativeNotifications(VudozorClient& client, OsNotifier& platform, DesktopHost& host, AppLifecycle& lifecycle,
                        Clock& clock, QObject* parent = nullptr);
    ~NativeNotifications() override;

    // context: where the consent dialog opens (the page the window shows).
    QCoro::Task<void> initialize(QWidget* context);
    // Follows the session: forgets the shown ids after a sign-out, reports the status after a
    // sign-in. Does nothing before initialize() has finished or while already running.
    QCoro::Task<void> registerSession();
    void onClientChange();
    QCoro::Task<void> show(Json payload);
    void dispose();

    bool ready() const { return ready_; }
    bool disposed() const { return disposed_; }
    const std::optional<QString>& registeredToken() const { return registeredToken_; }

private:
    void openPayload(const QString& payload);

    VudozorClient& client_;
    OsNotifier& platform_;
    QList<QMetaObject::Connection> subscriptions_;
    QSet<QString> shownIds_;
    std::optional<QString> registeredToken_;
    bool ready_ = false;
    bool registering_ = false;
    bool disposed_ = false;
    QPointer<DesktopHost> host_;
    AppLifecycle& lifecycle_;
    Clock& clock_;
    QMetaObject::Connection clientListener_;
};

} // namespace vudozor
