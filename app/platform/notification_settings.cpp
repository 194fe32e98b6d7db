/*
 * Opens the system's notification settings, by URL on Windows and elsewhere by starting the first
 * known settings program that is installed and launches.
 */
#include "app/platform/notification_settings.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <utility>

namespace vudozor {

QCoro::Task<bool> openNotificationSettings() {
#ifdef Q_OS_WIN
    co_return QDesktopServices::openUrl(QUrl(QStringLiteral("ms-settings:notifications")));
#else
    // The settings programs of the common desktops, each opened on its notifications panel.
    static const std::pair<const char*, const char*> kPanels[] = {
        {"gnome-control-center", "notifications"},
        {"systemsettings", "kcm_notifications"},
        {"xfce4-notifyd-config", nullptr},
    };
    for (const auto& [program, panel] : kPanels) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (path.isEmpty()) continue;
        QStringList arguments;
        // A null panel means that the program is started without arguments.
        if (panel) arguments << QString::fromLatin1(panel);
        // True means that the process started, not that its panel appeared; a failed start moves
        // on to the next program.
        if (QProcess::startDetached(path, arguments)) co_return true;
    }
    co_return false;
#endif
}

} // namespace vudozor
