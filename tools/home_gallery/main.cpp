/*
 * Puts the real home page on a service running in the same process and saves pictures of it, in
 * Chinese and in English. Each language gets a fresh Session, whose start has to succeed before
 * show builds the window, since the page is made from the client. The pictures are taken in a
 * fixed order, each from the state the one before left behind. Between steps the code runs the
 * event loop, for a set time or until a condition holds, because service, client and window all
 * work on this one thread's events. A picture that cannot be saved does not stop the run but makes
 * the exit code 1.
 */
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/files/file_viewer_scope.h"
#include "app/features/home/home_page.h"
#include "app/features/home/sidebar_list.h"
#include "app/features/home/sidebar_model.h"
#include "app/features/search/search_palette.h"
#include "app/local/local_runtime.h"
#include "app/platform/file_actions.h"
#include "app/platform/url_opener.h"
#include "app/shell/feature_services.h"
#include "app/ui/app_theme.h"
#include "app/ui/navigator.h"
#include "app/ui/platform_look.h"
#include "app/ui/window_chrome.h"
#include "tools/fake_service/file_scenario.h"
#include "tools/fake_service/home_scenario.h"
#include "tools/gallery_support/gallery_capture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>
#include <memory>

using namespace vudozor;

namespace {

using gallery::save;
using gallery::settle;
using gallery::until;

// A signed-in client on the in-process service, with the home page in a window.
struct Session {
    explicit Session(PlatformLook& look) : look(look) {}

    PlatformLook& look;
    // Members are destroyed in reverse order, so the window goes first, then the route observer,
    // the runtime and the client, and only after them the stores and the service that the client
    // was given. Keep that order when adding members.
    DesktopUrlOpener urls;
    DesktopComposerPlatform composerPlatform;
    DesktopFileActions fileActions;
    fake::FakeService service;
    fake::FileScenario files;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<LocalRuntime> runtime;
    RouteObserver routes;
    std::unique_ptr<QWidget> top;
    // Both pointers are null until show has built the window.
    Navigator* navigator = nullptr;
    HomePage* page = nullptr;

    // False when the service cannot listen, or when the token is not stored or the client not
    // ready within the default limit of until, 20 seconds for each wait.
    bool start(const QString& lang) {
        if (!service.listen()) return false;
        // The third value is the one stored under the token key below, which lets the client start
        // signed in.
        service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"),
                           QStringLiteral("u1"));
        const fake::HomeScenario scenario = fake::HomeScenario::install(service);
        // A second computer with 2,000 conversations, used only for the last picture of the
        // Chinese run.
        auto& bulk = fake::SimulatedNode::add(service, QStringLiteral("bulk"), QStringLiteral("Build farm"));
        fake::HomeScenario::addMany(bulk, 2000);
        fake::HomeScenario::activity(*scenario.studio, QStringLiteral("c-mia"), QStringLiteral("thinking"));
        files = fake::FileScenario::install(service, *scenario.studio);
        preferences.set(QStringLiteral("language"), js(lang));
        bool stored = false;
        // The pointers are passed as parameters, not captured: the lambda object is a temporary
        // that is gone after this statement, while a coroutine keeps its own copies of its
        // parameters across co_await.
        [](MemorySecretStore* secrets, bool* done) -> QCoro::Task<void> {
            co_await secrets->write(AccountSession::kTokenKey, QStringLiteral("t1"));
            *done = true;
        }(&secrets, &stored);
        if (!until([&] { return stored; })) return false;
        // Built only after the token is stored, so that initialize finds it.
        client = std::make_unique<VudozorClient>(ClientServices{service.origin(), preferences, secrets, systemClock()});
        runtime = std::make_unique<LocalRuntime>(*client);
        bool ready = false;
        [](VudozorClient* client, bool* done) -> QCoro::Task<void> {
            co_await client->initialize();
            *done = true;
        }(client.get(), &ready);
        // The end of initialize is not enough for a picture: the connection must also be up and at
        // least four conversations must have arrived, or the sidebar could be drawn half filled.
        return until([&] {
            return ready && client->connection().ready() && client->nodeRegistry().node().conversations().size() >= 4;
        });
    }

    void show(QSize size) {
        top = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(top.get());
        layout->setContentsMargins(0, 0, 0, 0);
        const MotionContext motion{client->clock(), look};
        navigator = new Navigator(motion);
        navigator->addObserver(&routes);
        // As in the program: the file viewer's services around the pages.
        FileViewerServices viewerServices;
        viewerServices.files = &fileActions;
        viewerServices.urls = &urls;
        // Saving from the viewer gives no path, so a gallery run opens no dialog and writes no
        // file there.
        viewerServices.save = [](QString, QString, QByteArray) -> QCoro::Task<std::optional<QString>> {
            co_return std::nullopt;
        };
        layout->addWidget(new FileViewerScope(std::move(viewerServices), new WindowChrome(navigator, nullptr)));
        page = new HomePage(homePageServices(*client, runtime.get(), motion, urls, composerPlatform));
        navigator->setRootPage(page);
        top->resize(size);
        top->show();
        // Gives the shown window 300 ms of events for its first layout and loading.
        settle(300);
    }
    void resize(QSize size) {
        top->resize(size);
        settle();
    }
    // Looks a widget up by its object name, at any depth; null when there is none, so callers
    // check before use.
    QWidget* find(const char* key) const { return top->findChild<QWidget*>(QString::fromLatin1(key)); }
};

int writeScreenshots(const QString& dir) {
    QDir().mkpath(dir);
    PlatformLook look;
    // Without this a picture could catch an animation half way and differ from run to run.
    look.forceReducedMotion(true);
    bool ok = true;
    for (const QString& lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
        setApplicationTheme(appTheme(Brightness::light));
        Session s(look);
        if (!s.start(lang)) {
            std::printf("FAILED to start the session\n");
            return 1;
        }
        s.show(QSize(1180, 800));
        // The &= always evaluates its right side, so after a failed save the later pictures are
        // still written.
        ok &= save(s.top.get(), dir + QStringLiteral("/home-empty-chat-%1.png").arg(lang));
        if (auto conversation =
                SidebarModel(s.client->nodeRegistry().node()).directory().findVisible(QStringLiteral("c-mia")))
            s.page->open(*conversation, false);
        settle();
        ok &= save(s.top.get(), dir + QStringLiteral("/home-open-%1.png").arg(lang));
        // The click is called by name at run time, so the widget need not be cast to its button
        // type. If the widget is missing the step is passed over and the picture is taken anyway.
        if (QWidget* details = s.find("chat-details")) QMetaObject::invokeMethod(details, "click");
        ok &= save(s.top.get(), dir + QStringLiteral("/home-details-beside-%1.png").arg(lang));
        if (QWidget* files = s.find("segment-files")) QMetaObject::invokeMethod(files, "click");
        // The files arrive through the service, so the picture waits for a known row; after the
        // limit it is taken as it stands.
        until([&] { return s.find("library-file-f-report") != nullptr; });
        ok &= save(s.top.get(), dir + QStringLiteral("/home-details-files-%1.png").arg(lang));
        s.page->showFile(Json{{"fileId", "f1"}, {"name", "report.pdf"}});
        ok &= save(s.top.get(), dir + QStringLiteral("/home-preview-scrim-%1.png").arg(lang));
        // The file panel is closed first so that the palette is pictured over the plain page.
        s.page->closePanel();
        s.page->openSearch();
        settle(300);
        ok &= save(s.top.get(), dir + QStringLiteral("/home-palette-%1.png").arg(lang));
        if (auto* palette = s.top->findChild<SearchPalette*>(QStringLiteral("search-palette"))) {
            palette->queryField()->setText(QStringLiteral("zzz"));
            ok &= save(s.top.get(), dir + QStringLiteral("/home-palette-nothing-%1.png").arg(lang));
        }
        // Takes the palette away again before the narrow layout is pictured.
        s.navigator->pop();
        settle(300);
        s.resize(QSize(600, 800));
        ok &= save(s.top.get(), dir + QStringLiteral("/home-narrow-%1.png").arg(lang));
        // The big list is pictured once: its file name carries no language, so a second run would
        // overwrite the first.
        if (lang != QLatin1String("zh")) continue;

        // A computer with 2,000 conversations, scrolled half way.
        s.resize(QSize(1180, 800));
        s.page->chooseNode(QStringLiteral("bulk"));
        until([&] { return s.client->nodeRegistry().node().conversations().size() >= 2000; });
        settle(300);
        QElapsedTimer timer;
        timer.start();
        // Times only the work done inside the raise call; what listeners leave for the event loop
        // is not counted.
        s.client->nodeRegistry().node().summary().raise();
        std::printf("sidebar rebuild with 2,000 conversations: %lld ms\n", static_cast<long long>(timer.elapsed()));
        s.page->list()->verticalScrollBar()->setValue(s.page->list()->verticalScrollBar()->maximum() / 2);
        std::printf("rows alive after scrolling: %d\n", s.page->list()->liveRows());
        ok &= save(s.top.get(), dir + QStringLiteral("/home-2000-conversations.png"));
    }
    // One failed save is enough for exit code 1.
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vudozor"));
    return writeScreenshots(gallery::outDir(QApplication::arguments(), QStringLiteral("build/screenshots/home")));
}
