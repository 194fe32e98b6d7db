#pragma once

#include "app/platform/os_notifier.h"

#include <QHash>
#include <QPointer>

namespace vudozor {

class TrayHost;

// Notifications on Linux desktops: the freedesktop notification service on the session bus,
// whose "default" action tells exactly which notification was clicked; without that service,
// the tray icon's message balloon (a click there means the last message shown).
class FreedesktopNotifier final : public OsNotifier {
    Q_OBJECT
public:
    explicit FreedesktopNotifier(TrayHost* tray, QObject* parent = nullptr);

    QCoro::Task<void> initialize(NotifierSetup setup) override;
    QCoro::Task<void> show(int id, QString title, QString body, QString payload) override;
    // A notification click does not start a program on these desktops.
    std::optional<QString> launchPayload() override { return std::nullopt; }

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);
    void onNotificationClosed(uint id, uint reason);

private:
    enum class Mode { none, bus, tray };
    // The service keeps notifications until they are closed; payloads of older ones are
    // dropped beyond this many so that a long run cannot grow the map without bound.
    static constexpr int kMaxKept = 200;

    QPointer<TrayHost> tray_;
    Mode mode_ = Mode::none;
    QString appName_;
    QHash<uint, QString> payloads_;
    QList<uint> order_;
    QString lastTrayPayload_;
};

} // namespace vudozor
