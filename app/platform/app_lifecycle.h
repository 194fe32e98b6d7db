#pragma once

#include <QObject>

namespace vudozor {

class WindowHost;

// The application's lifecycle as the pages know it, derived from the one window: resumed
// (shown and focused), inactive (shown, focus elsewhere), hidden (in the tray or minimised),
// paused (not produced by desktop windows; kept so that handlers name every state) and
// detached (the window is gone).
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

const char* toString(AppLifecycleState state);

class AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(WindowHost& window, QObject* parent = nullptr);

    AppLifecycleState state() const { return state_; }

Q_SIGNALS:
    // Once per change, with the new state.
    void stateChanged(vudozor::AppLifecycleState state);

private:
    AppLifecycleState compute() const;
    void update();

    WindowHost& window_;
    bool destroyed_ = false;
    AppLifecycleState state_;
};

} // namespace vudozor
