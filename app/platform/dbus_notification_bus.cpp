/*
 * Talks to the desktop's notification service over the session bus, with asynchronous calls that
 * suspend the calling coroutine instead of blocking the thread. Each question or notification
 * first goes through listen(), so the subscriptions are requested before a notification can be
 * clicked or closed. What the service signals back leaves again as the base class's own signals,
 * tied to a notification by the id notify() returned.
 */
#include "app/platform/dbus_notification_bus.h"

#include "app/platform/platform_exception.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <qcoro/qcorodbuspendingcall.h>

namespace vudozor {

namespace {
const QString kNotificationService = QStringLiteral("org.freedesktop.Notifications");
const QString kNotificationPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kNotificationInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

DBusNotificationBus::DBusNotificationBus(QObject* parent) : NotificationBus(parent) {}

void DBusNotificationBus::listen() {
    // The watcher doubles as the mark that listening has begun. It is created only past the
    // connection check, so a call made without a bus leaves it null and the next call tries again.
    if (watcher_) return;
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // These slots are looked up by their text at run time: a name or parameter type that differs
    // from the header or from the signal's arguments still compiles, but nothing is delivered.
    bus.connect(kNotificationService, kNotificationPath, kNotificationInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kNotificationService, kNotificationPath, kNotificationInterface, QStringLiteral("NotificationClosed"),
                this, SLOT(onNotificationClosed(uint, uint)));
    watcher_ = new QDBusServiceWatcher(kNotificationService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &NotificationBus::serviceChanged);
}

QCoro::Task<bool> DBusNotificationBus::serviceExists() {
    listen();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) co_return false;
    QDBusPendingReply<bool> has =
        co_await bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), kNotificationService);
    // A failed call counts as a plain no here and leads on to the second question.
    if (has.isValid() && has.value()) co_return true;
    // Notification daemons are often started on demand by the bus.
    QDBusPendingReply<QStringList> activatable =
        co_await bus.interface()->asyncCall(QStringLiteral("ListActivatableNames"));
    co_return activatable.isValid() && activatable.value().contains(kNotificationService);
}

QCoro::Task<std::optional<QStringList>> DBusNotificationBus::capabilities() {
    listen();
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) co_return std::nullopt;
    const auto message = QDBusMessage::createMethodCall(kNotificationService, kNotificationPath, kNotificationInterface,
                                                        QStringLiteral("GetCapabilities"));
    // A timeout comes back as an error reply of another kind than the two tested below, so it ends
    // in the exception; an empty result means only that there is no bus or no service.
    QDBusPendingReply<QStringList> reply = co_await bus.asyncCall(message, kCapabilitiesTimeoutMs);
    if (reply.isValid()) co_return reply.value();
    const QDBusError error = reply.error();
    if (error.type() == QDBusError::ServiceUnknown ||
        error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        co_return std::nullopt;
    throw PlatformException(QStringLiteral("capabilities_failed"), error.message());
}

QCoro::Task<uint> DBusNotificationBus::notify(BusNotification notification) {
    listen();
    // D-Bus converts no argument types, so the order and the exact types streamed below form the
    // method's signature; the casts keep 0 unsigned and -1 signed.
    auto message = QDBusMessage::createMethodCall(kNotificationService, kNotificationPath, kNotificationInterface,
                                                  QStringLiteral("Notify"));
    // No notification to replace, no icon, the service's own expiry.
    message << notification.appName << uint(0) << QString() << notification.summary << notification.body
            << notification.actions << notification.hints << int(-1);
    QDBusPendingReply<uint> reply = co_await QDBusConnection::sessionBus().asyncCall(message);
    if (!reply.isValid()) throw PlatformException(QStringLiteral("notify_failed"), reply.error().message());
    co_return reply.value();
}

// The id is passed on unchecked, so a listener has to compare it with those notify() gave.
void DBusNotificationBus::onActionInvoked(uint id, const QString& action) {
    Q_EMIT actionInvoked(id, action);
}

void DBusNotificationBus::onNotificationClosed(uint id, uint reason) {
    Q_EMIT notificationClosed(id, reason);
}

} // namespace vudozor
