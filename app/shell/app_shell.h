#pragma once

#include "app/data/clock.h"
#include "app/local/local_settings.h"
#include "app/shell/vudozor_app.h"
#include "app/ui/navigator.h"
#include "office_engine/base/engine_environment.h"

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <memory>

namespace kivo {
class OfficeSharedServices;
}

namespace vudozor {

class AppLifecycle;
class ContentFolder;
class CopiesFolder;
class ClientConnectionStatus;
class DraftStore;
class ErrorSink;
class NodeRegistry;
class ClientForegroundNotices;
class ComposerPlatform;
class DesktopHost;
class LocalRuntime;
class LocalSystem;
class BridgeRuntime;
class NativeLib;
class Platform;
class UsageService;
class VudozorClient;
class UpdateHost;
class UpdateService;
struct LocalPageServices;
struct ScreenPageServices;
struct SettingsPageLinks;

// The composition root of the program. It makes every service once, in dependency order — the
// platform facilities (preferences, secret store, window, tray, notifier, file and link openers,
// exit requests), the desktop host and lifecycle, the route observer, the draft store, the node
// registry, the error line and the content folder, the client over them, the local runtime, the
// file viewer's services and the application view — and hands each to its users by constructor;
// the view passes the file viewer's services to its pages through a scope. Nothing else in the
// program makes a service.
class AppShell : public QObject {
    Q_OBJECT
public:
    // `look` is the desktop's look, which every view animates and themes by.
    AppShell(std::unique_ptr<Platform> platform, PlatformLook& look, Clock& clock, QObject* parent = nullptr);
    ~AppShell() override;

    // Shows the window with its tray, then makes the client, the local runtime bound to it and the
    // application view inside the window.
    QCoro::Task<void> start();
    // Ends in reverse order: the window with the view (which disposes the client), then the
    // runtime, then the client. Called once the event loop has ended.
    void shutDown();

    Platform& platform() const { return *platform_; }
    DesktopHost& host() const { return *host_; }
    // What composers reach of the desktop: clipboard, dialogs, battery and quitting.
    ComposerPlatform& composerPlatform() const { return *composerPlatform_; }
    // Null until start() has made them.
    VudozorClient* client() const { return client_.get(); }
    VudozorApp* view() const { return view_; }

Q_SIGNALS:
    // The host has torn the window down: the program ends.
    void finished();

private:
    // The file viewer's services: the platform's file actions and link opener, the save dialog
    // over the window, the folder of this run's copies for other applications and the
    // profile-archive import into the bot editor.
    FileViewerServices fileViewerServices(QWidget* window);
    // The pages of the local computer, the remote screen and updates, made on demand.
    AppPageFactories pageFactories();
    // The pages and steps the settings page's rows reach beyond its own area.
    void settingsLinks(SettingsPageLinks& links);
    BotDetailsLinks botDetailsLinks(std::shared_ptr<const AutomationServices> automation);
    QWidget* credentialsPage(QString nodeId, QString botId);
    // The sessions and routine pages' services, with the conversation page they push.
    std::shared_ptr<const AutomationServices> automationServices();
    LocalPageServices localPageServices();
    ScreenPageServices screenPageServices();

    std::unique_ptr<Platform> platform_;
    Clock& clock_;
    // The clock and random source the office engine's formulas read in opened documents.
    kivo::SystemEngineEnvironment engine_;
    // The fonts, clipboard and run-text painter every office preview of the process shares.
    std::shared_ptr<kivo::OfficeSharedServices> office_;
    // The folder of this run's copies for other applications, in the system's temporary folder;
    // made on the first copy, it outlives every file viewer.
    std::unique_ptr<CopiesFolder> copies_;
    // The one reference to the process-wide platform look: Qt delivers the theme and palette events
    // it mirrors to the single application object, so it cannot be one per shell. Everything below
    // the shell gets it from here, by constructor.
    PlatformLook& look_;
    std::unique_ptr<DesktopHost> host_;
    std::unique_ptr<AppLifecycle> lifecycle_;
    std::unique_ptr<ComposerPlatform> composerPlatform_;
    // `nativeRoutes`: pages subscribe to it to learn when routes cover and uncover them.
    RouteObserver routes_;
    // The small stores the client and the pages share, each with its own keyed change signals.
    std::unique_ptr<DraftStore> drafts_;
    std::unique_ptr<NodeRegistry> nodes_;
    std::unique_ptr<ErrorSink> errors_;
    std::unique_ptr<ContentFolder> folder_;
    std::unique_ptr<VudozorClient> client_;
    std::unique_ptr<UsageService> usage_;
    // The native library's bridge runtime (its end is the library's shutdown) and the bridge's
    // entry point, handed to the local runtime; both outlive it.
    std::unique_ptr<BridgeRuntime> bridge_;
    std::unique_ptr<NativeLib> native_;
    std::unique_ptr<LocalSystem> localSystem_;
    std::unique_ptr<LocalRuntime> runtime_;
    LocalSettings localSettings_;
    // The host's side of client updates and the service that downloads and starts them.
    std::unique_ptr<UpdateHost> updateHost_;
    std::unique_ptr<UpdateService> updates_;
    // What the view's connection pill and foreground card read of the client.
    std::unique_ptr<ClientConnectionStatus> connectionStatus_;
    std::unique_ptr<ClientForegroundNotices> foregroundNotices_;
    QPointer<VudozorApp> view_;
};

} // namespace vudozor
