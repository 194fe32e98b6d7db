#include "app/platform/freedesktop_notifier.h"

#include "app/platform/platform_exception.h"
#include "app/platform/tray_host.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <qcoro/qcorodbuspendingcall.h>

namespace vudozor {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

FreedesktopNotifier::FreedesktopNotifier(TrayHost* tray, QObject* parent) : OsNotifier(parent), tray_(tray) {
    if (tray_) {
        connect(tray_, &TrayHost::messageClicked, this, [this] {
            if (mode_ == Mode::tray) Q_EMIT clicked(lastTrayPayload_);
        });
    }
}

QCoro::Task<void> FreedesktopNotifier::initialize(NotifierSetup setup) {
    appName_ = setup.appName;
    QPointer<FreedesktopNotifier> self(this);
    auto bus = QDBusConnection::sessionBus();
    bool busService = false;
    if (bus.isConnected() && bus.interface()) {
        auto reply = co_await bus.interface()->asyncCall(QStringLiteral("NameHasOwner"), kService);
        if (!self) co_return;
        QDBusPendingReply<bool> has = reply;
        busService = has.isValid() && has.value();
        if (!busService) {
            // Notification daemons are often started on demand by the bus.
            QDBusPendingReply<QStringList> activatable =
                co_await bus.interface()->asyncCall(QStringLiteral("ListActivatableNames"));
            if (!self) co_return;
            busService = activatable.isValid() && activatable.value().contains(kService);
        }
    }
    if (busService) {
        if (mode_ != Mode::bus) {
            bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
            bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(uint, uint)));
        }
        mode_ = Mode::bus;
        co_return;
    }
    if (tray_ && tray_->isAvailable()) {
        mode_ = Mode::tray;
        co_return;
    }
    mode_ = Mode::none;
    throw PlatformException(QStringLiteral("unavailable"),
                            QStringLiteral("No notification service and no system tray on this desktop"));
}

QCoro::Task<void> FreedesktopNotifier::show(int, QString title, QString body, QString payload) {
    if (mode_ == Mode::tray) {
        if (!tray_ || !tray_->showMessage(title, body))
            throw PlatformException(QStringLiteral("unavailable"), QStringLiteral("The tray cannot show messages"));
        lastTrayPayload_ = payload;
        co_return;
    }
    if (mode_ != Mode::bus)
        throw PlatformException(QStringLiteral("unavailable"), QStringLiteral("Notifications are not initialised"));

    QPointer<FreedesktopNotifier> self(this);
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), appName_);
    // The "default" action is what the notification service runs when the body is clicked.
    message << appName_ << uint(0) << QString() << title << body << QStringList{QStringLiteral("default"), appName_}
            << hints << int(-1);
    QDBusPendingReply<uint> reply = co_await QDBusConnection::sessionBus().asyncCall(message);
    if (!self) co_return;
    if (!reply.isValid()) throw PlatformException(QStringLiteral("notify_failed"), reply.error().message());
    const uint serverId = reply.value();
    payloads_.insert(serverId, payload);
    order_.append(serverId);
    while (order_.size() > kMaxKept) payloads_.remove(order_.takeFirst());
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString& action) {
    auto it = payloads_.find(id);
    if (it == payloads_.end() || action != QLatin1String("default")) return;
    const QString payload = *it;
    Q_EMIT clicked(payload);
}

void FreedesktopNotifier::onNotificationClosed(uint id, uint) {
    if (payloads_.remove(id)) order_.removeOne(id);
}

} // namespace vudozor
