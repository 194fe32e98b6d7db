#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <optional>

namespace vudozor {

// One desktop notification as the freedesktop service takes it. The summary is always plain
// text; the body is what the service reads, markup where its capabilities say so.
struct BusNotification {
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

// The desktop's notification service (org.freedesktop.Notifications on the session bus): the few
// calls the notifier makes and the signals it hears. Failures are thrown as PlatformException.
class NotificationBus : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether a service runs, or the bus would start one on demand.
    virtual QCoro::Task<bool> serviceExists() = 0;
    // The service's capabilities ("body-markup", "actions", …); none when no service answers on
    // the bus (none runs and none can be started).
    virtual QCoro::Task<std::optional<QStringList>> capabilities() = 0;
    // Shows a notification; the service's id for it.
    virtual QCoro::Task<uint> notify(BusNotification notification) = 0;

Q_SIGNALS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);
    // The service's name changed hands (a restart, another server, one started or gone): what it
    // can read may differ now.
    void serviceChanged();
};

} // namespace vudozor
