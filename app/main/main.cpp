#include "app/data/detach.h"
#include "app/platform/platform.h"
#include "app/shell/app_shell.h"
#include "app/ui/app_fonts.h"
#include "app/ui/platform_look.h"

#include <QApplication>

using namespace vudozor;

// The program's entry point: the toolkit, then the shell, which composes everything else.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vudozor"));
    QApplication::setOrganizationName(QStringLiteral("vudozor"));
    // Closing the window hides it into the tray; only quitting ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    registerAppFonts();

    // The desktop's look follows the application object's theme events, so it comes after it.
    PlatformLook look;
    AppShell shell(Platform::createDesktop(Platform::defaultSupportDir()), look, systemClock());
    QObject::connect(&shell, &AppShell::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    detach(&shell, "program start", [&] { return shell.start(); });
    const int status = app.exec();
    shell.shutDown();
    return status;
}
