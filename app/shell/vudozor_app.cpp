#include "app/shell/vudozor_app.h"

#include "app/data/errors.h"
#include "app/data/vudozor_client.h"
#include "app/features/automation/automation_scope.h"
#include "app/features/files/file_viewer_scope.h"
#include "app/features/home/home_page.h"
#include "app/local/local_runtime.h"
#include "app/platform/desktop_host.h"
#include "app/platform/exit_requests.h"
#include "app/platform/platform_exception.h"
#include "app/shell/feature_services.h"
#include "app/shell/native_notifications.h"
#include "app/ui/app_page.h"
#include "app/ui/app_theme.h"
#include "app/ui/connection_notice.h"
#include "app/ui/content_refresh_scope.h"
#include "app/ui/error_notice.h"
#include "app/ui/foreground_notice.h"
#include "app/ui/loading_text_scope.h"
#include "app/ui/navigator.h"
#include "app/ui/platform_look.h"
#include "app/ui/text_label.h"
#include "app/ui/window_chrome.h"

#include "app/data/detach.h"
#include "app/features/auth/auth_page.h"
#include "app/platform/url_opener.h"

#include <QTimer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// The quit hook's coroutine holds its own guard, so it outlives the hook that started it.
QCoro::Task<bool> askBeforeQuit(QPointer<VudozorApp> app) {
    if (!app) co_return true;
    co_return co_await app->stopLocal();
}

} // namespace

VudozorApp::VudozorApp(VudozorClient& client, DesktopHost& host, AppLifecycle& lifecycle, ExitRequests& exitRequests,
                       OsNotifier& notifier, LocalRuntime* runtime, UrlOpener& urls, ComposerPlatform& composerPlatform,
                       RouteObserver& routes, ConnectionStatus& connection, ForegroundNotices& foreground,
                       MotionContext motion, FileViewerServices files, AppPageFactories factories, QWidget* parent)
    : QWidget(parent),
      client_(client),
      host_(&host),
      lifecycle_(lifecycle),
      notifier_(notifier),
      runtime_(runtime),
      urls_(urls),
      composerPlatform_(composerPlatform),
      clock_(motion.clock),
      look_(motion.look),
      factories_(std::move(factories)) {
    setObjectName(QStringLiteral("vudozor-app"));
    // From the outside in: file viewer services, loading text, refresh counter, connection pill, window chrome,
    // foreground card, the page.
    navigator_ = new Navigator(motion);
    navigator_->setObjectName(QStringLiteral("navigator"));
    navigator_->addObserver(&routes);
    foregroundNotice_ = new ForegroundNotice(foreground, MotionContext{clock_, look_}, navigator_);
    chrome_ = new WindowChrome(foregroundNotice_, &host.window());
    connectionNotice_ = new ConnectionNotice(connection, clock_, chrome_);
    contentRefresh_ = new ContentRefreshScope(int(client_.restored().value()), connectionNotice_);
    loadingText_ =
        new LoadingTextScope(client_.tr(QStringLiteral("加载中…"), QStringLiteral("Loading…")), contentRefresh_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = loadingText_;
    if (factories_.automation) content = new AutomationScope(*factories_.automation, content);
    content = new BotDetailsScope(factories_.botDetails, content);
    layout->addWidget(new FileViewerScope(std::move(files), content));
    navigator_->setRootPage(makePage(Page::splash));
    applyTheme();

    listeners_ << connect(&lifecycle_, &AppLifecycle::stateChanged, this, &VudozorApp::onLifecycle);
    listeners_ << connect(&exitRequests, &ExitRequests::requested, this,
                          [this] { detach(this, "exit request", [&] { return exitRequested(); }); });
    listeners_ << connect(&client_.restored(), &ValueCounter::changed, this,
                          [this](int64_t value) { contentRefresh_->setCounter(int(value)); });
    listeners_ << connect(&client_.session(), &AccountSession::changed, this, &VudozorApp::rebuild);
    listeners_ << connect(&client_.preferences(), &ClientPreferences::changed, this, &VudozorApp::rebuild);
    // The placeholder pages also show the selected computer.
    listeners_ << connect(&client_.nodeRegistry(), &NodeRegistry::selectionChanged, this, &VudozorApp::rebuild);
    // "system" follows the desktop's colour scheme while the program runs.
    listeners_ << connect(&look_, &PlatformLook::changed, this, &VudozorApp::applyTheme);
    host.setBeforeQuit([self = QPointer<VudozorApp>(this)] { return askBeforeQuit(self); });
    detach(this, "application start", [&] { return start(); });
}

VudozorApp::~VudozorApp() {
    disposed_ = true;
    for (const auto& listener : listeners_) disconnect(listener);
    if (host_) host_->setBeforeQuit({});
    if (notifications_) notifications_->dispose();
    client_.dispose();
}

QWidget* VudozorApp::pageWidget() const {
    return navigator_->rootPage();
}

NativeNotifications& VudozorApp::notifications() {
    if (!notifications_)
        notifications_ = std::make_unique<NativeNotifications>(client_, notifier_, *host_, lifecycle_, clock_);
    return *notifications_;
}

QWidget* VudozorApp::navigatorContext() const {
    return disposed_ ? nullptr : navigator_;
}

QCoro::Task<void> VudozorApp::start() {
    QPointer<VudozorApp> self(this);
    try {
        co_await client_.initialize();
    } catch (const PlatformException& failure) {
        // A keyring that cannot be read (no session bus, no secret service) holds no session
        // for this start: the user signs in, and the session then lives in memory for this run,
        // as after a write the keyring refuses.
        if (self && failure.code() == QLatin1String("secret_store") && !client_.session().token()) {
            logDetachedFailure("reading the session token", std::current_exception());
            keyringUnread_ = true;
        } else if (self) {
            startupError_ = errorText(failure);
        }
    } catch (...) {
        if (self) startupError_ = errorText(std::current_exception());
    }
    // A view that went meanwhile (the program quit during the splash) took its members with it, and
    // the local runtime was stopped on the way out: nothing more starts.
    if (!self || disposed_) co_return;
    // Initialised, successfully or not: the local runtime follows the client from here on.
    if (LocalRuntime* runtime = runtime_) detach(runtime, "local runtime start", [&] { return runtime->initialize(); });
    loading_ = false;
    rebuild();
    // After the next frame, so that the consent dialog has a page to open over.
    QTimer::singleShot(0, this, [this] {
        if (QWidget* context = navigatorContext())
            detach(this, "notification start", [&] { return notifications().initialize(context); });
    });
}

void VudozorApp::rebuild() {
    if (disposed_) return;
    applyTheme();
    loadingText_->setText(client_.tr(QStringLiteral("加载中…"), QStringLiteral("Loading…")));
    Page next;
    if (loading_)
        next = Page::splash;
    else if (!startupError_.isEmpty())
        next = Page::error;
    else if (!client_.session().token())
        next = Page::signIn;
    else
        next = Page::home;
    if (next == page_) return;
    // Signing in or out replaces the first page; pages opened above it stay until they close.
    navigator_->setRootPage(makePage(next));
    page_ = next;
    Q_EMIT pageChanged(next);
}

void VudozorApp::applyTheme() {
    const QString& appearance = client_.preferences().appearance();
    const bool dark =
        appearance == QLatin1String("dark") || (appearance != QLatin1String("light") && look_.prefersDark());
    const Brightness brightness = dark ? Brightness::dark : Brightness::light;
    if (themed_ && brightness == brightness_) return;
    themed_ = true;
    brightness_ = brightness;
    // Qt's own widgets (tool tips, scroll bars, the style) read the process palette; our pages read
    // the theme from the view they sit in, which carries it from here.
    const Theme& theme = appTheme(brightness);
    setApplicationTheme(theme);
    vudozor::applyTheme(this, theme);
}

QWidget* VudozorApp::makePage(Page page) {
    switch (page) {
    case Page::splash: {
        auto* splash = new QWidget;
        splash->setObjectName(QStringLiteral("splash"));
        auto* layout = new QVBoxLayout(splash);
        auto* name = new TextLabel(QStringLiteral("vudozor"), TextRole::headlineMedium, splash);
        name->setObjectName(QStringLiteral("splash-name"));
        name->setColorSlot(ToneSlot::muted);
        name->setAlignment(Qt::AlignCenter);
        layout->addWidget(name);
        return splash;
    }
    case Page::error: {
        auto* error = new QWidget;
        error->setObjectName(QStringLiteral("startup-error"));
        auto* layout = new QVBoxLayout(error);
        layout->setContentsMargins(24, 24, 24, 24);
        layout->addStretch(1);
        auto* notice = new ErrorNotice(startupError_, nullptr, error);
        notice->setObjectName(QStringLiteral("startup-error-notice"));
        // The width of the page, so that the whole text wraps in it.
        layout->addWidget(notice);
        layout->addStretch(1);
        return error;
    }
    case Page::signIn: {
        AuthPageServices services = authPageServices(client_, MotionContext{clock_, look_});
        services.quit = [this] {
            if (DesktopHost* host = host_) detach(this, "quit", [&] { return host->quit(); });
        };
        services.openLink = [this](const QUrl& url) { openLink(urls_, url); };
        services.updatesPage = factories_.updates;
        services.keyringUnread = keyringUnread_;
        return new AuthPage(std::move(services));
    }
    case Page::home: {
        HomePageServices services =
            homePageServices(client_, runtime_, MotionContext{clock_, look_}, urls_, composerPlatform_);
        services.links = factories_.home;
        return new HomePage(std::move(services));
    }
    }
    return new QWidget;
}

void VudozorApp::onLifecycle(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed:
        client_.resume();
        detach(this, "notification registration", [&] { return notifications().registerSession(); });
        break;
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden: client_.pause(); break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached: break;
    }
}

QCoro::Task<void> VudozorApp::exitRequested() {
    if (exiting_) co_return;
    exiting_ = true;
    QPointer<VudozorApp> self(this);
    QPointer<DesktopHost> host = host_;
    const bool mayExit = co_await stopLocal();
    if (self) exiting_ = false;
    // Exiting tears the window down, this view with it.
    if (mayExit && host) host->tearDown();
}

QCoro::Task<bool> VudozorApp::stopLocal() {
    LocalRuntime* runtime = runtime_;
    if (!runtime) co_return true;
    QPointer<VudozorApp> self(this);
    QPointer<LocalRuntime> guard(runtime);
    if (runtime->working() && navigatorContext()) {
        if (host_) host_->reveal();
        QPointer<QWidget> context = navigatorContext();
        if (!context) co_return false;
        const bool confirmed = co_await confirmLocalQuit(context, client_, runtime);
        if (!confirmed) co_return false;
    }
    if (!guard) co_return true;
    co_await guard->stop();
    co_return true;
}

} // namespace vudozor
