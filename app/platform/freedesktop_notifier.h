#pragma once

#include "app/data/one_shot.h"
#include "app/platform/os_notifier.h"

#include <QHash>
#include <QPointer>

#include <memory>
#include <optional>

namespace vudozor {

class NotificationBus;
class TrayHost;

// Notifications on Linux desktops: the freedesktop notification service on the session bus,
// whose "default" action tells exactly which notification was clicked; without that service,
// the tray icon's message balloon (a click there means the last message shown).
//
// The body is a message preview, text from the network. A service that reads markup in bodies
// (its capabilities say "body-markup") would format, hide or link text and load pictures from
// tags in it, so the body is escaped for such a service and sent as it is to any other; the tray's
// messages reach the same service on most desktops and follow the same rule. The summary is plain
// text by the protocol and goes unchanged.
class FreedesktopNotifier final : public OsNotifier {
    Q_OBJECT
public:
    FreedesktopNotifier(TrayHost* tray, std::unique_ptr<NotificationBus> bus, QObject* parent = nullptr);
    ~FreedesktopNotifier() override;

    QCoro::Task<void> initialize(NotifierSetup setup) override;
    QCoro::Task<void> show(int id, QString title, QString body, QString payload) override;
    // A notification click does not start a program on these desktops.
    std::optional<QString> launchPayload() override { return std::nullopt; }

private:
    enum class Mode { none, bus, tray };
    // The service keeps notifications until they are closed; payloads of older ones are
    // dropped beyond this many so that a long run cannot grow the map without bound.
    static constexpr int kMaxKept = 200;

    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);
    // Whether the service on the bus reads markup in bodies. Asked once and kept until the
    // service changes hands; notifications raised while the question is open share its answer.
    QCoro::Task<bool> serviceReadsMarkup();

    QPointer<TrayHost> tray_;
    std::unique_ptr<NotificationBus> bus_;
    Mode mode_ = Mode::none;
    QString appName_;
    QHash<uint, QString> payloads_;
    QList<uint> order_;
    QString lastTrayPayload_;
    std::optional<OneShot<bool>> readsMarkup_;
    // Counts the service's changes of hands, so that an answer from a service since replaced is
    // not kept.
    quint64 serviceGeneration_ = 0;
};

} // namespace vudozor
