#include "app/data/service_config.h"
#include "app/data/vudozor_client.h"
#include "app/local/local_runtime.h"
#include "app/platform/app_lifecycle.h"
#include "app/platform/desktop_host.h"
#include "app/platform/platform.h"
#include "app/ui/app_fonts.h"
#include "app/ui/vudozor_app.h"

#include <QApplication>
#include <QPointer>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include <memory>

using namespace vudozor;

// The program's entry point. The order is fixed: the toolkit, then the desktop window and its
// tray, then the one client, the one local runtime bound to it, and the application view.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vudozor"));
    QApplication::setOrganizationName(QStringLiteral("vudozor"));
    // Closing the window hides it into the tray; only quitting ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    registerAppFonts();

    auto platform = Platform::createDesktop(Platform::defaultSupportDir());
    DesktopHost host(platform->preferences(), platform->window(), platform->tray());
    QObject::connect(&host, &DesktopHost::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    AppLifecycle lifecycle(platform->window());
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<LocalRuntime> runtime;
    QPointer<VudozorApp> view;

    // Until the application view answers exit requests itself, nothing runs that needs stopping.
    QObject::connect(&platform->exitRequests(), &ExitRequests::requested, &host, [&] {
        if (!view) host.tearDown();
    });

    auto start = [&]() -> QCoro::Task<void> {
        co_await host.initialize();
        QWidget* window = platform->window().window();
        if (!window) co_return;
        ClientServices services{serviceOrigin(), platform->preferences(), platform->secrets()};
        services.supportDir = platform->supportDir;
        client = std::make_unique<VudozorClient>(services);
        runtime = std::make_unique<LocalRuntime>(*client);
        LocalRuntime::setCurrent(runtime.get());
        view = new VudozorApp(*client, host, lifecycle, platform->exitRequests(), platform->notifier(), systemClock(),
                              window);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
    };
    auto started = start();
    const int status = app.exec();

    // The view disposes the client, so it goes first, with the window that holds it.
    host.tearDown();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LocalRuntime::setCurrent(nullptr);
    runtime.reset();
    client.reset();
    return status;
}
