#include "app/platform/desktop_host.h"
#include "app/platform/platform.h"
#include "app/ui/window_chrome.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

// The program's entry point: the desktop window with its tray first, then the content.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vudozor"));
    QApplication::setOrganizationName(QStringLiteral("vudozor"));
    // Closing the window hides it into the tray; only quitting ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    auto platform = vudozor::Platform::createDesktop(vudozor::Platform::defaultSupportDir());
    vudozor::DesktopHost host(platform->preferences(), platform->window(), platform->tray());
    QObject::connect(&host, &vudozor::DesktopHost::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&platform->exitRequests(), &vudozor::ExitRequests::requested, &host,
                     [&host] { host.tearDown(); });

    auto start = [](vudozor::DesktopHost& host) -> QCoro::Task<void> {
        co_await host.initialize();
        QWidget* window = host.window().window();
        if (!window) co_return;
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        auto* label = new QLabel(QStringLiteral("正在启动… / Starting…"), content);
        label->setObjectName(QStringLiteral("starting-text"));
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
        auto* chrome = new vudozor::WindowChrome(content, &host.window(), window);
        auto* outer = new QVBoxLayout(window);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(chrome);
    };
    auto task = start(host);
    return app.exec();
}
