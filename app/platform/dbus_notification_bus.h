#pragma once

#include "app/platform/notification_bus.h"

class QDBusServiceWatcher;

namespace vudozor {

// The notification service on the session bus. It starts listening to the service's signals and
// to its name's owner on first use, so that a process that never notifies never asks the bus.
class DBusNotificationBus final : public NotificationBus {
    Q_OBJECT
public:
    explicit DBusNotificationBus(QObject* parent = nullptr);

    QCoro::Task<bool> serviceExists() override;
    QCoro::Task<std::optional<QStringList>> capabilities() override;
    QCoro::Task<uint> notify(BusNotification notification) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    // A service that does not answer the capability question in this long is taken to read
    // markup; the notification waits for the answer, never the window.
    static constexpr int kCapabilitiesTimeoutMs = 3000;

    void listen();

    QDBusServiceWatcher* watcher_ = nullptr;
};

} // namespace vudozor
