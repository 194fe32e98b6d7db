/*
 * Runs the application's top widget, which shows one page at a time and ties the client to the
 * desktop's lifecycle. The constructor shows the splash and launches start(); once the client has
 * initialised, rebuild() picks the page, and later changes of session, preferences or client call
 * it again. Exit requests and the host's quit hook both go through stopLocal(), which may ask the
 * user first. The coroutines can outlast the widget, so they check a QPointer before touching
 * members after a wait.
 */
#include "app/ui/vudozor_app.h"

#include "app/data/errors.h"
#include "app/data/vudozor_client.h"
#include "app/local/local_runtime.h"
#include "app/platform/desktop_host.h"
#include "app/platform/exit_requests.h"
#include "app/platform/native_notifications.h"
#include "app/ui/content_refresh_scope.h"
#include "app/ui/loading_text_scope.h"
#include "app/ui/window_chrome.h"
#include "app/ui/window_drag.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace vudozor {

namespace {

// Runs a task that nobody awaits and drops its exceptions. The task is a parameter, not a capture,
// because the lambda object dies at the end of the statement while parameters live on in the
// coroutine frame.
void detach(QCoro::Task<void> task) {
    [](QCoro::Task<void> t) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
        }
    }(std::move(task));
}

QLabel* centredLabel(const QString& text, const QString& key, int pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(key);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// The sign-in and home pages are placeholders here: a header that drags the window, with the
// page's title, over an empty page.
QWidget* placeholderPage(const QString& key, const QString& title, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(key);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(page);
    header->setFixedHeight(52);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 0, 0, 0);
    auto* heading = new QLabel(title, header);
    heading->setObjectName(QStringLiteral("page-title"));
    QFont font = heading->font();
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    row->addWidget(heading);
    // Takes all the width between the title and the space kept for the window buttons.
    auto* drag = new WindowDrag(header);
    drag->setObjectName(key + QStringLiteral("-window-drag"));
    row->addWidget(drag, 1);
    // Room for the window's own buttons at the right end.
    row->addSpacing(WindowChrome::kReservedWidth);
    column->addWidget(header);
    column->addStretch(1);
    return page;
}

// Looks up the selected computer's name in the account's nodes. Without an account, without a
// selection, or when the selected id is not in the list, the title is "Add computer".
QString homeTitle(const VudozorClient& client) {
    const auto& me = client.session().me();
    if (me && client.selectedNodeId()) {
        for (const Json& node : json::objects(json::at(*me, "nodes")))
            if (json::text(json::at(node, "nodeId")) == *client.selectedNodeId())
                return json::text(json::at(node, "name"));
    }
    return client.tr(QStringLiteral("添加电脑"), QStringLiteral("Add computer"));
}

} // namespace

// The client, lifecycle, notifier and clock are kept by reference and must outlive this widget;
// the destructor still calls the client.
VudozorApp::VudozorApp(VudozorClient& client, DesktopHost& host, AppLifecycle& lifecycle,
                       ExitRequests& exitRequests, OsNotifier& notifier, Clock& clock, QWidget* parent)
    : QWidget(parent), client_(client), host_(&host), lifecycle_(lifecycle), notifier_(notifier), clock_(clock) {
    setObjectName(QStringLiteral("vudozor-app"));
    // From the outside in: loading text, refresh counter, window chrome, the page.
    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("pages"));
    chrome_ = new WindowChrome(pages_, &host.window());
    contentRefresh_ = new ContentRefreshScope(int(client_.restored().value()), chrome_);
    loadingText_ = new LoadingTextScope(client_.tr(QStringLiteral("加载中…"), QStringLiteral("Loading…")), contentRefresh_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(loadingText_);
    pages_->addWidget(makePage(Page::splash));

    listeners_ << connect(&lifecycle_, &AppLifecycle::stateChanged, this, &VudozorApp::onLifecycle);
    listeners_ << connect(&exitRequests, &ExitRequests::requested, this, [this] { detach(exitRequested()); });
    listeners_ << connect(&client_.restored(), &ValueCounter::changed, this,
                          [this](int64_t value) { contentRefresh_->setCounter(int(value)); });
    listeners_ << connect(&client_.session(), &AccountSession::changed, this, &VudozorApp::rebuild);
    listeners_ << connect(&client_.preferences(), &ClientPreferences::changed, this, &VudozorApp::rebuild);
    // The placeholder pages also show the selected computer.
    listeners_ << connect(&client_, &VudozorClient::changed, this, &VudozorApp::rebuild);
    // True means the quit may go on, so a widget that is already gone does not hold it up.
    host.setBeforeQuit([self = QPointer<VudozorApp>(this)]() -> QCoro::Task<bool> {
        if (!self) co_return true;
        co_return co_await self->stopLocal();
    });
    // Comes last because a QCoro task runs at once up to its first suspension: start() can reach
    // rebuild() before the constructor returns, and that needs the stack and the loading text.
    detach(start());
}

VudozorApp::~VudozorApp() {
    // Set first, so that rebuild() and navigatorContext() do nothing more during teardown. The
    // listeners are cut by hand because QObject would drop them only after this body, too late for
    // signals sent by client_.dispose().
    disposed_ = true;
    for (const auto& listener : listeners_) disconnect(listener);
    if (host_) host_->setBeforeQuit({});
    if (notifications_) notifications_->dispose();
    client_.dispose();
}

QWidget* VudozorApp::pageWidget() const {
    return pages_->currentWidget();
}

// Created at first use, which is either the end of start-up or an earlier resume, so
// registerSession() can run before initialize().
NativeNotifications& VudozorApp::notifications() {
    if (!notifications_)
        notifications_ = std::make_unique<NativeNotifications>(client_, notifier_, *host_, lifecycle_, clock_);
    return *notifications_;
}

QWidget* VudozorApp::navigatorContext() const {
    return disposed_ ? nullptr : pages_->currentWidget();
}

QCoro::Task<void> VudozorApp::start() {
    QPointer<VudozorApp> self(this);
    try {
        co_await client_.initialize();
    } catch (...) {
        // A failure is kept as text for rebuild() to show on the error page, and start-up goes on.
        if (self) startupError_ = errorText(std::current_exception());
    }
    // Initialised, successfully or not: the local runtime follows the client from here on.
    if (auto* runtime = LocalRuntime::current()) detach(runtime->initialize());
    if (!self || disposed_) co_return;
    loading_ = false;
    rebuild();
    // After the next frame, so that the consent dialog has a page to open over.
    QTimer::singleShot(0, this, [this] {
        // The page is asked for when the timer fires, since rebuild() may have replaced it by
        // then.
        if (QWidget* context = navigatorContext()) detach(notifications().initialize(context));
    });
}

void VudozorApp::rebuild() {
    if (disposed_) return;
    // Done before the early return below, so a change of language reaches the loading text even
    // when the page stays.
    loadingText_->setText(client_.tr(QStringLiteral("加载中…"), QStringLiteral("Loading…")));
    Page next;
    // The order decides: loading hides everything else, and a failed start shows the error page
    // even when a session token exists.
    if (loading_) next = Page::splash;
    else if (!startupError_.isEmpty()) next = Page::error;
    else if (!client_.session().token()) next = Page::signIn;
    else next = Page::home;
    // Keeps the existing widget when the choice is unchanged: a client change on the home page
    // only rewrites its title.
    if (next == page_ && pages_->currentWidget()) {
        // Same page: only the placeholder titles follow the language and the computer.
        if (auto* title = pages_->currentWidget()->findChild<QLabel*>(QStringLiteral("page-title"))) {
            if (page_ == Page::home) title->setText(homeTitle(client_));
            if (page_ == Page::signIn) title->setText(client_.tr(QStringLiteral("欢迎回来"), QStringLiteral("Welcome back")));
        }
        return;
    }
    QWidget* old = pages_->currentWidget();
    QWidget* page = makePage(next);
    pages_->addWidget(page);
    // The new page becomes current before the old one leaves, so the stack is never empty in
    // between. The old one goes with deleteLater() because the signal that led here may have
    // started inside it.
    pages_->setCurrentWidget(page);
    if (old) {
        pages_->removeWidget(old);
        old->deleteLater();
    }
    page_ = next;
    // Sent last, so receivers find page_ and the stack already on the new page.
    Q_EMIT pageChanged(next);
}

// Builds a page without a parent; the caller adds it to the stack, which takes ownership.
QWidget* VudozorApp::makePage(Page page) {
    switch (page) {
    case Page::splash: {
        auto* splash = new QWidget;
        splash->setObjectName(QStringLiteral("splash"));
        auto* layout = new QVBoxLayout(splash);
        layout->addWidget(centredLabel(QStringLiteral("vudozor"), QStringLiteral("splash-name"), 28, splash));
        return splash;
    }
    case Page::error: {
        auto* error = new QWidget;
        error->setObjectName(QStringLiteral("startup-error"));
        auto* layout = new QVBoxLayout(error);
        layout->setContentsMargins(24, 24, 24, 24);
        auto* text = centredLabel(startupError_, QStringLiteral("startup-error-text"), 14, error);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QPalette palette = text->palette();
        // The same red as `danger` in the light palette.
        palette.setColor(QPalette::WindowText, QColor(0xC2, 0x2F, 0x2F));
        text->setPalette(palette);
        layout->addWidget(text);
        return error;
    }
    case Page::signIn:
        return placeholderPage(QStringLiteral("auth-page"),
                               client_.tr(QStringLiteral("欢迎回来"), QStringLiteral("Welcome back")), nullptr);
    case Page::home:
        return placeholderPage(QStringLiteral("home-page"), homeTitle(client_), nullptr);
    }
    return new QWidget;
}

// Resuming also registers the session for notifications again; inactive and detached leave the
// client as it is.
void VudozorApp::onLifecycle(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed:
        client_.resume();
        detach(notifications().registerSession());
        break;
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
        client_.pause();
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
        break;
    }
}

QCoro::Task<void> VudozorApp::exitRequested() {
    // Ignores further requests while the first still waits, perhaps on the dialog. The flag is
    // cleared afterwards, so a declined exit can be requested again.
    if (exiting_) co_return;
    exiting_ = true;
    QPointer<VudozorApp> self(this);
    // Copied into the coroutine because the widget, and host_ with it, may be gone after the wait.
    QPointer<DesktopHost> host = host_;
    const bool mayExit = co_await stopLocal();
    if (self) exiting_ = false;
    // Exiting tears the window down, this view with it.
    if (mayExit && host) host->tearDown();
}

// Answers whether the exit may go on: true when there is no runtime or it has been stopped, false
// when the user declines.
QCoro::Task<bool> VudozorApp::stopLocal() {
    LocalRuntime* runtime = LocalRuntime::current();
    if (!runtime) co_return true;
    QPointer<VudozorApp> self(this);
    QPointer<LocalRuntime> guard(runtime);
    // The question is put only while the runtime is working and there is a page to show it over;
    // otherwise the runtime is stopped without asking.
    if (runtime->working() && navigatorContext()) {
        // The window may be hidden in the tray, where the dialog would not be seen.
        if (host_) host_->reveal();
        QPointer<QWidget> context = navigatorContext();
        if (!context) co_return false;
        const bool confirmed = co_await confirmLocalQuit(context, client_);
        if (!confirmed) co_return false;
    }
    // A runtime that vanished while the dialog was open leaves nothing to stop.
    if (!guard) co_return true;
    co_await guard->stop();
    co_return true;
}

} // namespace vudozor
