/*
 * Builds and owns the application's long-lived services, joins them to the main view and takes
 * them down again. The constructor makes what can exist before a window does; start() waits for
 * the host, then makes the client, the local runtime and the update service, and last the view,
 * which refers to them. Pages are not built here up front: the view receives factories and links,
 * functions that create a page from these services when it is asked for. shutDown() first removes
 * the view, then releases services ahead of what they refer to.
 */
#include "app/shell/app_shell.h"

#include "app/data/service_config.h"
#include "app/data/detach.h"
#include "app/data/usage/usage_service.h"
#include "app/data/vudozor_client.h"
#include "app/features/settings/shared_user_memory_page.h"
#include "app/features/usage/statistics_page.h"
#include "app/features/automation/bot_sessions_page.h"
#include "app/features/automation/learning_page.h"
#include "app/features/automation/routine_list.h"
#include "app/ui/app_page.h"
#include "app/ui/text_label.h"
#include "app/features/composer/command_pages.h"
#include "app/features/automation/automation_scope.h"
#include "app/features/automation/extensions_page.h"
#include "app/features/chat/chat_page.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/local_setup/local_computer_panel.h"
#include "app/features/local_setup/local_page_services.h"
#include "app/features/local_setup/run_location_page.h"
#include "app/features/pairing/pairing_page.h"
#include "app/features/settings/bot_editor.h"
#include "app/features/settings/bot_secrets_page.h"
#include "app/features/updates/updates_page.h"
#include "app/platform/update_service.h"
#include "app/screen/screen_page.h"
#include "app/local/local_runtime.h"
#include "app/platform/app_lifecycle.h"
#include "app/platform/copies_folder.h"
#include "app/platform/desktop_host.h"
#include "app/platform/notification_settings.h"
#include "app/platform/platform.h"
#include "app/platform/qt_voice_recorder.h"
#include "app/platform/save_dialog.h"
#include "app/platform/wav_file_recorder.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "app/shell/feature_services.h"
#include "app/shell/vudozor_app.h"
#include "app/ui/client_notice_sources.h"
#include "app/ui/client_texts.h"
#include "app/ui/navigator.h"
#include "app/ui/platform_look.h"
#include "app/ui/sheets.h"
#include "office_editor/core/office_shared_services.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QVBoxLayout>

namespace vudozor {

// The clock and the look are kept by reference and also reach pages through MotionContext, so both
// must outlive the shell. The platform is moved into platform_, so the body has to use the member:
// the parameter is null by then.
AppShell::AppShell(std::unique_ptr<Platform> platform, PlatformLook& look, Clock& clock, QObject* parent)
    : QObject(parent),
      platform_(std::move(platform)),
      clock_(clock),
      office_(std::make_shared<kivo::OfficeSharedServices>()),
      copies_(std::make_unique<CopiesFolder>(QDir::tempPath())),
      look_(look) {
    host_ = std::make_unique<DesktopHost>(platform_->preferences(), platform_->window(), platform_->tray(), clock_);
    // Queued, so listeners hear of the end from the event loop, after the host's own code that
    // emitted the signal has returned. A listener may then destroy the shell, and the host with
    // it, without pulling the host from under its own call.
    connect(host_.get(), &DesktopHost::finished, this, &AppShell::finished, Qt::QueuedConnection);
    lifecycle_ = std::make_unique<AppLifecycle>(platform_->window());
    // The "/quit" command quits as the tray's Quit does: through the host, stop hook first.
    composerPlatform_ = std::make_unique<DesktopComposerPlatform>(
        [this] {
            // host_ is tested because shutDown() resets it but not composerPlatform_, which holds
            // this function.
            if (host_) detach(host_.get(), "quitting", [this] { return host_->quit(); });
        },
        [this]() -> std::unique_ptr<VoiceRecorder> {
            // A WAV file named by the environment stands in for the microphone (tests, Xvfb).
            const QString wav = qEnvironmentVariable(WavFileRecorder::kEnvironmentKey);
            // The environment is read each time a recorder is made, not once at startup, so a
            // change to the variable applies from the next recording on.
            if (!wav.isEmpty()) return std::make_unique<WavFileRecorder>(clock_, wav);
            return std::make_unique<QtVoiceRecorder>();
        },
        lifecycle_.get());
    // Until the application view answers exit requests itself, nothing runs that needs stopping.
    connect(&platform_->exitRequests(), &ExitRequests::requested, this, [this] {
        // Connected in the constructor, so an exit request that comes while start() is still
        // waiting is answered too. Once view_ is set this handler does nothing.
        if (!view_) host_->tearDown();
    });
}

AppShell::~AppShell() {
    // May be the second call, after an explicit shutDown(); that one left host_ null, so this one
    // returns at once.
    shutDown();
}

QCoro::Task<void> AppShell::start() {
    // The shell can be deleted while the host initializes. After the wait `self` is tested before
    // client_, because reading a member of a deleted shell would already be an error. A client
    // that exists by then means another start() got there first, and this one must not build a
    // second set.
    QPointer<AppShell> self(this);
    co_await host_->initialize();
    if (!self || client_) co_return;
    QWidget* window = platform_->window().window();
    // Nothing has been created yet at this point, so client_ stays null and a later start() can
    // still do the whole job.
    if (!window) co_return;
    drafts_ = std::make_unique<DraftStore>();
    nodes_ = std::make_unique<NodeRegistry>();
    errors_ = std::make_unique<ErrorSink>();
    folder_ = std::make_unique<ContentFolder>();
    ClientServices services{serviceOrigin(), platform_->preferences(), platform_->secrets(), clock_};
    services.supportDir = platform_->supportDir;
    // Bare pointers: the shell keeps ownership of these four stores, so they are made before the
    // client and released after it in shutDown().
    services.drafts = drafts_.get();
    services.nodes = nodes_.get();
    services.errors = errors_.get();
    services.folder = folder_.get();
    services.wording = clientCodeText;
    client_ = std::make_unique<VudozorClient>(services);
    usage_ = std::make_unique<ClientUsageService>(*client_);
    // Each of the next steps refers to the one before: the native library works through the
    // bridge, and the runtime through the native library. shutDown() releases the three the other
    // way round.
    bridge_ = std::make_unique<BridgeRuntime>(NativeLibLocation::forProgram());
    native_ = std::make_unique<NativeLib>(*bridge_);
    localSystem_ = std::make_unique<LinuxLocalSystem>();
    localSettings_ = LocalSettings::fromEnvironment(LocalPlatform::linux);
    runtime_ =
        std::make_unique<LocalRuntime>(*client_, LocalRuntimeServices{*native_, *localSystem_, clock_, localSettings_});
    updateHost_ = std::make_unique<LinuxUpdateHost>();
    updates_ = std::make_unique<UpdateService>(*updateHost_, clock_, UpdateService::defaultFolder());
    connectionStatus_ = std::make_unique<ClientConnectionStatus>(*client_);
    foregroundNotices_ = std::make_unique<ClientForegroundNotices>(*client_);
    // Created last because its arguments dereference nearly everything above, and pageFactories()
    // runs right here: it tests runtime_ and stores a pointer to it. Called before the runtime
    // existed, it would leave out the local panel link for good. The window is the view's parent
    // and deletes it, so no unique_ptr holds it.
    view_ =
        new VudozorApp(*client_, *host_, *lifecycle_, platform_->exitRequests(), platform_->notifier(), runtime_.get(),
                       platform_->urls(), *composerPlatform_, routes_, *connectionStatus_, *foregroundNotices_,
                       MotionContext{clock_, look_}, fileViewerServices(window), pageFactories(), window);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // The office fonts are registered once the window stands (between turns of the event loop),
    // so the first office file opened does not wait for them.
    detach(this, "registering the office fonts", [office = office_] { return office->fonts().ensureRegistered(); });
}

// The file engine and the copies folder are lent by pointer and stay the shell's; the office
// services are shared, so a viewer that still holds them keeps them alive by itself.
FileViewerServices AppShell::fileViewerServices(QWidget* window) {
    FileViewerServices services;
    services.files = &platform_->files();
    services.urls = &platform_->urls();
    services.engine = &engine_;
    services.office = office_;
    services.copies = copies_.get();
    // Saving happens long after this function returns. The guarded pointer turns null if the
    // window is deleted meanwhile, where a plain one would dangle.
    services.save = [window = QPointer<QWidget>(window)](QString title, QString name, QByteArray data) {
        return saveWithDialog(window, std::move(title), std::move(name), std::move(data));
    };
    // The viewer has closed itself by now; the editor opens over whatever page is left.
    services.importArchive = [this](QString nodeId, Json file) {
        // Looked up at the moment of import, since no view exists yet when these services are
        // made. The test comes before the editor is created, so an import without a view leaves no
        // ownerless widget behind.
        QWidget* context = view_ ? view_->navigator() : nullptr;
        if (!context || !client_) return;
        auto* editor = new BotEditor(
            botEditorPageServices(*client_, std::move(nodeId), MotionContext{clock_, look_}, platform_->urls()),
            BotEditorOptions{.importProfile = true, .profileArchive = std::move(file)});
        detach(context, "profile import", [&] { return openPage(context, editor, true); });
    };
    return services;
}

// Made afresh for each local page, so the pointers are those of the moment the page opens. The
// values are matched by position: their order must follow the fields of LocalPageServices.
LocalPageServices AppShell::localPageServices() {
    const MotionContext motion{clock_, look_};
    return LocalPageServices{runtime_.get(),
                             localSystem_.get(),
                             localSettings_.space,
                             *client_,
                             platform_->files(),
                             motion,
                             pickFolderWithDialog,
                             [this, motion]() -> QWidget* { return new PairingPage(pairingPageServices(*client_, motion)); }};
}

ScreenPageServices AppShell::screenPageServices() {
    ScreenPageServices services{*client_, *client_, clock_,           *native_,
                                {},       {},       lifecycle_.get(), MotionContext{clock_, look_}};
    // Both tunnel functions go through the client's session, so the page itself needs no server
    // address: this one posts the request body, the next one builds the web socket address for a
    // ticket. They read client_ when called and so need it alive then.
    services.openTunnel = [this](Json body) {
        return client_->session().request(QStringLiteral("/tunnels"), QStringLiteral("POST"), std::move(body));
    };
    services.tunnelAddress = [this](QString ticket) {
        return client_->session().wsUrl(QStringLiteral("/ws/tunnel"), {{QStringLiteral("ticket"), ticket}}).toString();
    };
    return services;
}

namespace {

// The save dialog for an export: whether a file was chosen and written.
QCoro::Task<bool> saveCsv(QPointer<QWidget> window, QString title, QString name, QByteArray bytes) {
    // The coroutine is suspended while the dialog is open, which is why its parameters are taken
    // by value: references could point to arguments already gone. The path itself is dropped; an
    // empty result becomes false.
    const std::optional<QString> path =
        co_await saveWithDialog(window, std::move(title), std::move(name), std::move(bytes));
    co_return path.has_value();
}

} // namespace

// The functions made here capture the shell and dereference its services only when a page is
// opened, so they may be called only while the shell and its client live. The order of the
// assignments at the end matters, since later ones copy earlier ones.
AppPageFactories AppShell::pageFactories() {
    AppPageFactories factories;
    factories.home.addComputer = [this]() -> QWidget* {
        // Without a local runtime the only way to add a computer is pairing a remote one.
        if (!runtime_) return new PairingPage(pairingPageServices(*client_, MotionContext{clock_, look_}));
        return new RunLocationPage(localPageServices());
    };
    factories.home.screen = [this](QString nodeId, Json bot, std::vector<Json> members) -> QWidget* {
        return new ScreenPage(screenPageServices(), std::move(nodeId), std::move(bot), std::move(members));
    };
    factories.home.settings.statistics = [this]() -> QWidget* {
        // Read inside the function, when the page opens. pageFactories() runs as an argument of
        // the view's own constructor, before view_ is assigned, so a copy taken outside would be
        // null for good.
        QPointer<QWidget> window = view_.data();
        StatisticsServices services{*usage_, *client_, clock_, MotionContext{clock_, look_}, {}, {}};
        services.saveFile = [this, window](QByteArray bytes, QString name) {
            return saveCsv(window, client_->tr(QStringLiteral("导出 CSV"), QStringLiteral("Export CSV")),
                           std::move(name), std::move(bytes));
        };
        return new StatisticsPage(std::move(services));
    };
    factories.home.settings.userMemory = [this](QString nodeId) -> QWidget* {
        return new SharedUserMemoryPage(
            modelPageServices(*client_, std::move(nodeId), MotionContext{clock_, look_}, platform_->urls()));
    };
    factories.updates = [this]() -> QWidget* {
        // Quitting is handed over with a continuation, so this page leaves through the same
        // host_->quit() as the "/quit" command and the settings link.
        UpdatesPageServices services{
            *updates_, *client_, client_->session().baseUri(),
            [this](QString path) { return client_->session().request(std::move(path)); },
            [this](DesktopHost::AfterStop afterStop) { return host_->quit(std::move(afterStop)); }};
        return new UpdatesPage(std::move(services));
    };
    // Must be set before botDetailsLinks() below, which takes a share of the same object; passed
    // earlier, it would be a null pointer, and the links that call forNode() on it would fail.
    factories.automation = automationServices();
    settingsLinks(factories.home.settings);
    // A copy of the function set above, so both places open the same kind of page. Copied before
    // that assignment, it would be empty.
    factories.home.settings.updates = factories.updates;
    factories.botDetails = botDetailsLinks(factories.automation);
    return factories;
}

// Adds to the links in place and leaves the others alone: pageFactories() has already set the
// statistics and user memory ones.
void AppShell::settingsLinks(SettingsPageLinks& links) {
    links.extensions = [this](QString nodeId) -> QWidget* {
        return new ExtensionsPage(
            extensionServices(*client_, std::move(nodeId), MotionContext{clock_, look_}, platform_->urls()),
            QStringLiteral("skills"));
    };
    // Decided once, when the factories are made, unlike addComputer, which tests the runtime at
    // every call. Without a runtime the link stays unset.
    if (runtime_) links.localPanel = [this]() -> QWidget* { return new LocalComputerPanel(localPageServices()); };
    links.quit = [this]() -> QCoro::Task<void> { return host_->quit(); };
    links.openNotificationSettings = [] { return openNotificationSettings(); };
}

namespace {

// A free function rather than a coroutine lambda: a lambda's captures live in the lambda object,
// which may be gone when the coroutine resumes, while a parameter is copied into the coroutine's
// own frame. The guarded pointer is null once the runtime has been released, and then nothing is
// asked of it.
QCoro::Task<QString> grantDesktopControlOn(QPointer<LocalRuntime> runtime) {
    if (!runtime) co_return QString();
    co_return co_await runtime->grantDesktopControl();
}

} // namespace

// Links that capture `automation` hold a share of it, so the services live as long as the links
// do. Those that capture `this` depend on the shell instead.
BotDetailsLinks AppShell::botDetailsLinks(std::shared_ptr<const AutomationServices> automation) {
    const MotionContext motion{clock_, look_};
    BotDetailsLinks links;
    links.screen = [this](QString nodeId, Json bot) -> QWidget* {
        // From the profile the screen belongs to this bot alone: no chooser of others.
        return new ScreenPage(screenPageServices(), std::move(nodeId), std::move(bot), std::vector<Json>{});
    };
    // The shared services name no computer; forNode() gives the page services for the one that is
    // passed in.
    links.sessions = [automation](QString nodeId, QString botId) -> QWidget* {
        return new BotSessionsPage(automation->forNode(std::move(nodeId)), std::move(botId));
    };
    links.learning = [this, motion](QString nodeId, QString botId) -> QWidget* {
        return new LearningPage(learningServices(*client_, std::move(nodeId), motion), std::move(botId));
    };
    // The page's context gets a bare pointer to the automation services. What keeps them alive is
    // the share captured here, not the page.
    links.voice = [this, motion, automation](QString nodeId, QString botId) -> QWidget* {
        return makeCommandPage(modelPageServices(*client_, std::move(nodeId), motion, platform_->urls()),
                               commandPageServices(*client_), QStringLiteral("voice"), botId, QString(),
                               CommandPageContext{composerPlatform_.get(), {}, automation.get()});
    };
    links.credentials = [this](QString nodeId, QString botId) -> QWidget* {
        return credentialsPage(std::move(nodeId), std::move(botId));
    };
    // The bot's id is left unnamed because it is not needed: the list is given the routines
    // themselves and a function to reload them.
    links.routines = [automation](QString nodeId, QString, Json routines, std::function<void()> reload) -> QWidget* {
        return new RoutineList(automation->forNode(std::move(nodeId)), std::move(routines), std::move(reload));
    };
    // Taken when the links are made, so runtime_ must exist by then. After shutDown() releases the
    // runtime this pointer reads null, and the paired computer is reported as none.
    QPointer<LocalRuntime> runtime(runtime_.get());
    links.desktop.pairedNodeId = [runtime]() -> std::optional<QString> {
        return runtime ? runtime->nodeId() : std::nullopt;
    };
    links.desktop.grant = [runtime]() { return grantDesktopControlOn(runtime); };
    return links;
}

QWidget* AppShell::credentialsPage(QString nodeId, QString botId) {
    return new BotSecretsPage(
        secretCardServices(*client_, std::move(nodeId), MotionContext{clock_, look_}, lifecycle_.get()),
        std::move(botId));
}

// Dereferences the client, the node registry and the drafts at once, not later, so it may be
// called only after start() has made them.
std::shared_ptr<const AutomationServices> AppShell::automationServices() {
    const MotionContext motion{clock_, look_};
    return std::make_shared<const AutomationServices>(AutomationServices{
        *client_, *client_, *nodes_, *drafts_, clock_, motion, platform_->urls(),
        [this](Json params, QString nodeId) {
            return client_->deliveries().command(std::move(params), std::move(nodeId));
        },
        [this](const QString& text) { composerPlatform_->setClipboardText(text); },
        [this, motion](QString nodeId, QString conversationId) -> QWidget* {
            // The display flags of a conversation pushed as a page of its own on a narrow window.
            ChatPage::Options options{std::move(conversationId)};
            // The links have to be in the options before the chat page exists, because its
            // constructor takes them. So they share a box that is empty at first and filled right
            // after construction: a link used later finds the chat page in it. Capturing the inner
            // pointer by value would copy the null of this moment. Once the page is deleted the
            // box reads null again and the links do nothing.
            auto page = std::make_shared<QPointer<QWidget>>();
            options.links.openSessions = [page](QString nodeId, QString botId) {
                if (*page) openBotSessions(*page, std::move(nodeId), botId);
            };
            options.links.openScreen = [this, page](QString nodeId, Json bot, std::vector<Json> members) {
                if (!*page) return;
                QWidget* context = *page;
                // Created only after the test above, so a link that outlives its chat page makes
                // no screen page that nobody would own.
                auto* screen =
                    new ScreenPage(screenPageServices(), std::move(nodeId), std::move(bot), std::move(members));
                detach(context, "screen page", [&] { return pushPage(context, screen); });
            };
            auto* chat = new ChatPage(chatPageServices(*client_, motion, platform_->urls(), *composerPlatform_),
                                      std::move(nodeId), std::move(options));
            *page = chat;
            return chat;
        },
        // The scope's services name no computer: whoever opens a page names its own (forNode).
        QString()});
}

// host_ doubles as the sign that the work is still to be done: it is reset last, and a second call
// stops at the test. If start() never got as far as the services, their resets below act on null
// pointers and do nothing.
void AppShell::shutDown() {
    if (!host_) return;
    // The view disposes the client, so it goes first, with the window that holds it.
    host_->tearDown();
    // Widgets given to deleteLater() normally go only when the event loop next runs. Delivering
    // those deletions now makes them run while the services the widgets refer to still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // From here on users go before what they use: the update service before its host, the runtime
    // before the native library and the bridge, the notice sources before the client, and the
    // client before the stores it was given pointers to.
    updates_.reset();
    updateHost_.reset();
    runtime_.reset();
    native_.reset();
    bridge_.reset();
    foregroundNotices_.reset();
    connectionStatus_.reset();
    client_.reset();
    folder_.reset();
    errors_.reset();
    nodes_.reset();
    drafts_.reset();
    lifecycle_.reset();
    host_.reset();
}

} // namespace vudozor
