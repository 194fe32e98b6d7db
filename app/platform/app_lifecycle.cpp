/*
 * Folds the window's signals into one state. No signal carries a state of its own: each leads to a
 * fresh look at the window in compute(), and update() passes the result on when it differs from
 * the last one.
 */
#include "app/platform/app_lifecycle.h"

#include "app/platform/window_host.h"

namespace vudozor {

const char* toString(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::resumed: return "AppLifecycleState.resumed";
    case AppLifecycleState::inactive: return "AppLifecycleState.inactive";
    case AppLifecycleState::hidden: return "AppLifecycleState.hidden";
    case AppLifecycleState::paused: return "AppLifecycleState.paused";
    case AppLifecycleState::detached: return "AppLifecycleState.detached";
    }
    return "";
}

AppLifecycle::AppLifecycle(WindowHost& window, QObject* parent) : QObject(parent), window_(window) {
    for (auto signal : {&WindowHost::shown, &WindowHost::hidden, &WindowHost::minimized, &WindowHost::restored,
                        &WindowHost::focusGained, &WindowHost::focusLost})
        connect(&window_, signal, this, &AppLifecycle::update);
    // The flag is set before update() because compute() reads it. Nothing clears it, so detached
    // is final.
    connect(&window_, &WindowHost::destroyedForGood, this, [this] {
        destroyed_ = true;
        update();
    });
    // The first state is the window's current one, without a change signal.
    state_ = compute();
}

AppLifecycleState AppLifecycle::compute() const {
    if (destroyed_) return AppLifecycleState::detached;
    // Asked before focus, so a minimised window that still reports focus counts as hidden, not
    // resumed.
    if (!window_.isVisible() || window_.isMinimized()) return AppLifecycleState::hidden;
    if (window_.isFocused()) return AppLifecycleState::resumed;
    return AppLifecycleState::inactive;
}

void AppLifecycle::update() {
    const AppLifecycleState next = compute();
    // Signals can overlap: when restored and focusGained both compute resumed, only the first one
    // emits.
    if (next == state_) return;
    state_ = next;
    Q_EMIT stateChanged(next);
}

} // namespace vudozor
