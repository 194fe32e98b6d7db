#include "app/platform/platform.h"

#include "app/data/atomic_file.h"
#include "app/data/errors.h"
#include "app/platform/dbus_notification_bus.h"
#include "app/platform/freedesktop_notifier.h"
#include "app/platform/keychain_secret_store.h"
#include "app/platform/qt_tray_host.h"
#include "app/platform/qt_window_host.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdio>

// Resource initialisers live in the global namespace.
static void initPlatformQrc() {
    Q_INIT_RESOURCE(platform);
}

namespace vudozor {

void initPlatformResources() {
    static const bool done = (initPlatformQrc(), true);
    (void)done;
}

Platform::Platform() = default;

Platform::~Platform() = default;

void Platform::missing() {
    throw StateError(QStringLiteral("This platform facility is not available"));
}

QString Platform::defaultSupportDir() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

std::unique_ptr<Platform> Platform::createDesktop(const QString& supportDir) {
    auto platform = std::make_unique<Platform>();
    platform->supportDir = supportDir;
    // Made with the folders above it, each new one synced, so that a power cut cannot lose it with
    // the preferences and the content written into it. A folder that cannot be made, or whose
    // name a failed sync left unsure (it is removed again), is made and synced by the first write
    // into it, which reports the failure as that write's own.
    try {
        makeFolders(supportDir);
    } catch (const StorageError&) {}
    platform->preferencesStore =
        std::make_unique<JsonFilePreferencesStore>(QDir(supportDir).filePath(QStringLiteral("preferences.json")));
    if (qgetenv("VUDOZOR_SECRET_STORE") == "memory") {
        std::fputs("vudozor: VUDOZOR_SECRET_STORE=memory: the session is kept in memory only\n", stderr);
        platform->secretStore = std::make_unique<MemorySecretStore>();
    } else {
        platform->secretStore = std::make_unique<KeychainSecretStore>();
    }
    platform->windowHost = std::make_unique<QtWindowHost>();
    platform->trayHost = std::make_unique<QtTrayHost>();
    platform->osNotifier =
        std::make_unique<FreedesktopNotifier>(platform->trayHost.get(), std::make_unique<DBusNotificationBus>());
    platform->fileActions = std::make_unique<DesktopFileActions>();
    platform->urlOpener = std::make_unique<DesktopUrlOpener>();
    platform->exitRequestSource = std::make_unique<PosixExitRequests>();
    return platform;
}

} // namespace vudozor
