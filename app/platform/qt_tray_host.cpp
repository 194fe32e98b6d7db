/*
 * Turns a set of tray options into a live icon with its own menu. install() first calls release(),
 * so the host holds at most one icon and one menu, then builds the menu, wires the signals and
 * shows the icon last. The options stay in a member because the click handler reads them on each
 * click. The destructor also goes through release().
 */
#include "app/platform/qt_tray_host.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vudozor {

QtTrayHost::QtTrayHost(QObject* parent) : TrayHost(parent) {}

QtTrayHost::~QtTrayHost() {
    release();
}

bool QtTrayHost::isAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtTrayHost::install(TrayOptions options) {
    release();
    options_ = std::move(options);
    menu_ = std::make_unique<QMenu>();
    menu_->setObjectName(QStringLiteral("tray-menu"));
    for (const auto& item : options_.menu) {
        if (item.separator) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(item.text);
        action->setObjectName(item.key);
        // The callback is copied into the connection: the options may be replaced by a later
        // install while the menu is still open.
        QObject::connect(action, &QAction::triggered, menu_.get(), [fn = item.onTriggered] {
            if (fn) fn();
        });
    }
    icon_ = std::make_unique<QSystemTrayIcon>(options_.icon);
    icon_->setToolTip(options_.tooltip);
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // Other reasons, such as a middle click or the opening of the context menu, do not count
        // as a click on the icon.
        if ((why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) && options_.onClick)
            options_.onClick();
    });
    QObject::connect(icon_.get(), &QSystemTrayIcon::messageClicked, this, &TrayHost::messageClicked);
    icon_->setVisible(true);
}

void QtTrayHost::release() {
    if (icon_) {
        icon_->setVisible(false);
        // The icon does not own its context menu, so the link is cut before menu_ is destroyed.
        icon_->setContextMenu(nullptr);
    }
    icon_.reset();
    menu_.reset();
    options_ = {};
}

bool QtTrayHost::showMessage(const QString& title, const QString& body) {
    if (!icon_ || !icon_->isVisible() || !QSystemTrayIcon::supportsMessages()) return false;
    icon_->showMessage(title, body, icon_->icon());
    return true;
}

} // namespace vudozor
