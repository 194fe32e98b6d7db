/*
 * Keeps the tray icon, its menu and the options behind them together, with the existence of the
 * icon as the sign that the host is installed.
 */
#pragma once

#include "app/platform/tray_host.h"

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vudozor {

class QtTrayHost final : public TrayHost {
    Q_OBJECT
public:
    explicit QtTrayHost(QObject* parent = nullptr);
    ~QtTrayHost() override;

    bool isAvailable() const override;
    void install(TrayOptions options) override;
    void release() override;
    bool isInstalled() const override { return icon_ != nullptr; }
    bool showMessage(const QString& title, const QString& body) override;

private:
    // Declared before the icon, which uses it, and therefore destroyed after it.
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    TrayOptions options_;
};

} // namespace vudozor
