#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace vudozor {

// One entry of the tray icon's menu; a separator has no text and no action.
struct TrayMenuItem {
    QString text;
    std::function<void()> onTriggered;
    bool separator = false;
    QString key; // view key of the menu entry
};

struct TrayOptions {
    QIcon icon;
    QString tooltip;
    // Opens on a right click of the icon.
    std::vector<TrayMenuItem> menu;
    // A (left) click on the icon itself.
    std::function<void()> onClick;
};

// The system tray: one icon with a native menu. The Qt implementation serves Linux (the
// StatusNotifier protocol or the XEmbed tray) and would serve Windows' notification area too.
class TrayHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the desktop shows tray icons at all (many Linux desktops do not).
    virtual bool isAvailable() const = 0;
    // Creates the icon and its menu and makes the icon visible.
    virtual void install(TrayOptions options) = 0;
    // Releases the icon, the menu and every menu item.
    virtual void release() = 0;
    virtual bool isInstalled() const = 0;
    // A message balloon from the icon, for desktops without a notification service; false when
    // it cannot be shown. messageClicked follows a click on it. On most Linux desktops the
    // toolkit hands the message to the notification service after all, so the body comes already
    // escaped for a service that reads markup (FreedesktopNotifier).
    virtual bool showMessage(const QString& title, const QString& body) = 0;

Q_SIGNALS:
    void messageClicked();
};

} // namespace vudozor
