#pragma once

#include "app/data/clock.h"
#include "app/data/preferences_store.h"
#include "app/platform/tray_host.h"
#include "app/platform/window_host.h"

#include <QObject>
#include <QSize>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

// The program's hold on the desktop: restores and remembers the window's size and maximised
// state, turns the window's close into hiding it, keeps an icon with a menu in the tray, and
// quits in the one allowed order: stop hook, then the caller's follow-up, then the tray, then
// the window. The shell makes the one for the main window.
class DesktopHost : public QObject {
    Q_OBJECT
public:
    static constexpr double kDefaultWidth = 1180;
    static constexpr double kDefaultHeight = 800;
    static constexpr int kMinimumWidth = 390;
    static constexpr int kMinimumHeight = 600;
    // Size changes are written once the window has kept its size this long, so that a drag
    // on the window's edge writes the preferences file once instead of for every step.
    static constexpr int64_t kSizeWriteDelayMs = 250;

    using StopHook = std::function<QCoro::Task<bool>()>;
    using AfterStop = std::function<QCoro::Task<void>()>;

    DesktopHost(PreferencesStore& preferences, WindowHost& window, TrayHost& tray, Clock& clock,
                QObject* parent = nullptr);
    ~DesktopHost() override;

    // Completes when the window is shown with its restored size and the tray icon is in place.
    QCoro::Task<void> initialize();

    // The application's stop hook; quit() goes on only when it gives true.
    void setBeforeQuit(StopHook hook) { beforeQuit_ = std::move(hook); }
    // Stop hook, then afterStop, then the tray and the window are released. A refusing hook
    // (or a failing afterStop, whose error reaches the caller) leaves everything as it was.
    // A quit asked for while another is under way does nothing.
    QCoro::Task<void> quit(AfterStop afterStop = {});
    // The tear-down of quit() without the hook: for an exit request that already ran it.
    void tearDown();

    // Shows the window, then gives it the focus.
    void reveal();
    // Whether the window has the keyboard focus; initially true.
    bool focused() const { return focused_; }

    WindowHost& window() const { return window_; }
    TrayHost& tray() const { return tray_; }
    const std::vector<TrayMenuItem>& menuItems() const { return menuItems_; }
    bool isTornDown() const { return tornDown_; }

    // Listener operations of the window manager's events.
    void onWindowResized();
    void onWindowMaximize();
    void onWindowUnmaximize();
    void onWindowFocus();
    void onWindowBlur();
    void onWindowClose();

Q_SIGNALS:
    void focusedChanged(bool focused);
    // The window is gone; the program ends.
    void finished();

private:
    QSize storedSize() const;
    void writeSize();
    void store(const QString& key, Json value);

    PreferencesStore& preferences_;
    WindowHost& window_;
    TrayHost& tray_;
    Clock& clock_;
    bool focused_ = true;
    std::vector<TrayMenuItem> menuItems_;
    StopHook beforeQuit_;
    bool quitting_ = false;
    bool tornDown_ = false;
    bool listening_ = false;
    std::optional<QSize> pendingSize_;
    std::unique_ptr<Timer> sizeTimer_;
};

} // namespace vudozor
