#pragma once

#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/platform/exit_requests.h"
#include "app/platform/file_actions.h"
#include "app/platform/os_notifier.h"
#include "app/platform/tray_host.h"
#include "app/platform/url_opener.h"
#include "app/platform/window_host.h"

#include <QString>
#include <memory>

namespace vudozor {

// The platform facilities of the process, one object each. The shell makes the desktop set and
// hands each facility to its users; tests make recording fakes.
class Platform {
public:
    Platform();
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // The facilities of this desktop. The preferences live in supportDir/preferences.json.
    // The secret store is the system keyring; VUDOZOR_SECRET_STORE=memory selects a store that
    // keeps secrets in memory only (development and headless demo runs without a keyring; the
    // session then ends with the process). There is no plain-file store.
    static std::unique_ptr<Platform> createDesktop(const QString& supportDir);

    // The application-support folder of this user ("vudozor" under the platform's data folder).
    static QString defaultSupportDir();

    PreferencesStore& preferences() const { return need(preferencesStore); }
    SecretStore& secrets() const { return need(secretStore); }
    WindowHost& window() const { return need(windowHost); }
    TrayHost& tray() const { return need(trayHost); }
    OsNotifier& notifier() const { return need(osNotifier); }
    FileActions& files() const { return need(fileActions); }
    UrlOpener& urls() const { return need(urlOpener); }
    ExitRequests& exitRequests() const { return need(exitRequestSource); }

    QString supportDir;
    // Declared in dependency order: later members may refer to earlier ones (the notifier
    // falls back to the tray), and are destroyed first.
    std::unique_ptr<PreferencesStore> preferencesStore;
    std::unique_ptr<SecretStore> secretStore;
    std::unique_ptr<WindowHost> windowHost;
    std::unique_ptr<TrayHost> trayHost;
    std::unique_ptr<OsNotifier> osNotifier;
    std::unique_ptr<FileActions> fileActions;
    std::unique_ptr<UrlOpener> urlOpener;
    std::unique_ptr<ExitRequests> exitRequestSource;

private:
    template <typename T>
    static T& need(const std::unique_ptr<T>& facility) {
        if (!facility) missing();
        return *facility;
    }
    [[noreturn]] static void missing();
};

// Registers the platform layer's resources (the application icon); the library is static, so
// its resource initialiser has to be referenced explicitly. Safe to call more than once.
void initPlatformResources();

} // namespace vudozor
