#pragma once

#include "app/ui/motion_context.h"

#include "app/data/clock.h"
#include "app/features/automation/automation_services.h"
#include "app/features/files/file_viewer.h"
#include "app/features/home/home_page_links.h"
#include "app/features/settings/bot_details_links.h"
#include "app/platform/app_lifecycle.h"
#include "app/ui/tone.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>

namespace vudozor {

class ComposerPlatform;
class ConnectionNotice;
class ConnectionStatus;
class ContentRefreshScope;
class DesktopHost;
class ExitRequests;
class ForegroundNotice;
class ForegroundNotices;
class LoadingTextScope;
class LocalRuntime;
class Navigator;
class NativeNotifications;
class OsNotifier;
class UrlOpener;
class RouteObserver;
class VudozorClient;
class WindowChrome;

// Pages of other areas that the view's pages open, made by the shell: the home page's links,
// the updates page the sign-in page pushes (without one it offers no update check) and the
// services of the sessions and routine pages, which every page inside the view reaches through
// their scope (without them those pages are not offered).
struct AppPageFactories {
    HomePageLinks home;
    std::function<QWidget*()> updates;
    std::shared_ptr<const AutomationServices> automation;
    // The pages a bot's details open, which every page inside the view reaches through their scope.
    BotDetailsLinks botDetails;
};

// The one application view: the splash while the client initialises, then the sign-in page
// or the home page depending on the session (or the start-up error), inside the app-wide
// wrappers every page runs in. It follows the window's lifecycle, answers the operating
// system's exit requests and is the one place that decides whether the program may quit while
// bots work on this computer.
class VudozorApp : public QWidget {
    Q_OBJECT
public:
    enum class Page { splash, error, signIn, home };

    // `runtime` may be null (a program without a local agent); `urls` opens the links of every
    // page; `routes` is the observer pages subscribe to (`nativeRoutes`), registered with this
    // view's navigator. `connection` and `foreground` are what the connection pill and the
    // foreground card around every page read of the client. `motion` is the clock and the platform
    // look that the view and its pages animate and theme by. `files` are the file viewer's services,
    // which every page inside the view reaches through its scope. `factories` make the pages the
    // shell owns the services of; the first page built may already use them.
    VudozorApp(VudozorClient& client, DesktopHost& host, AppLifecycle& lifecycle, ExitRequests& exitRequests,
               OsNotifier& notifier, LocalRuntime* runtime, UrlOpener& urls, ComposerPlatform& composerPlatform,
               RouteObserver& routes, ConnectionStatus& connection, ForegroundNotices& foreground, MotionContext motion,
               FileViewerServices files, AppPageFactories factories, QWidget* parent = nullptr);
    // Unregisters from the lifecycle, disposes the notifications and the client.
    ~VudozorApp() override;

    Page page() const { return page_; }
    // The first page of the navigator (splash, error, sign-in or home).
    QWidget* pageWidget() const;
    Navigator* navigator() const { return navigator_; }
    ConnectionNotice* connectionNotice() const { return connectionNotice_; }
    ForegroundNotice* foregroundNotice() const { return foregroundNotice_; }
    bool loading() const { return loading_; }
    const QString& startupError() const { return startupError_; }
    // The keyring could not be read at the start: the sign-in page says so, and a sign-in lasts
    // for this run.
    bool keyringUnread() const { return keyringUnread_; }
    // Made on first use.
    NativeNotifications& notifications();

    // Set before the first page after the splash is made.
    // The quit hook: true when the program may quit. Asks the user first while local bots work.
    QCoro::Task<bool> stopLocal();

Q_SIGNALS:
    // The page shown changed (splash → sign-in, sign-in ↔ home, …).
    void pageChanged(vudozor::VudozorApp::Page page);

private:
    QCoro::Task<void> start();
    QCoro::Task<void> exitRequested();
    void onLifecycle(AppLifecycleState state);
    void rebuild();
    // The theme preference: "light", "dark", anything else follows the desktop.
    void applyTheme();
    QWidget* makePage(Page page);
    // Where dialogs and pages open: the page host, while the view is there.
    QWidget* navigatorContext() const;

    VudozorClient& client_;
    QPointer<DesktopHost> host_;
    AppLifecycle& lifecycle_;
    OsNotifier& notifier_;
    QPointer<LocalRuntime> runtime_;
    UrlOpener& urls_;
    ComposerPlatform& composerPlatform_;
    Clock& clock_;
    PlatformLook& look_;
    std::unique_ptr<NativeNotifications> notifications_;
    bool loading_ = true;
    QString startupError_;
    bool keyringUnread_ = false;
    bool exiting_ = false;
    bool disposed_ = false;

    Page page_ = Page::splash;
    LoadingTextScope* loadingText_ = nullptr;
    ContentRefreshScope* contentRefresh_ = nullptr;
    ConnectionNotice* connectionNotice_ = nullptr;
    WindowChrome* chrome_ = nullptr;
    ForegroundNotice* foregroundNotice_ = nullptr;
    Navigator* navigator_ = nullptr;
    bool themed_ = false;
    Brightness brightness_ = Brightness::light;
    QList<QMetaObject::Connection> listeners_;
    AppPageFactories factories_;
};

} // namespace vudozor
