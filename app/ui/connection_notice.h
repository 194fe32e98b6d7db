#pragma once

#include "app/ui/connection_status.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace vudozor {

class Clock;
class Timer;

// Wraps the application content (`ConnectionNotice`). After 3 s without the service or the
// computer it shows a small "unable to connect" pill at the bottom right for 5 s, once per loss:
// it comes back only after the connection was restored and lost again. Signing out, or
// reconnecting, ends a wait and hides the pill.
class ConnectionNotice : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShowDelayMs = 3000;
    static constexpr int kVisibleMs = 5000;

    enum class State { hidden, waiting, visible, announced };
    static const char* stateName(State state);

    ConnectionNotice(ConnectionStatus& status, Clock& clock, QWidget* child, QWidget* parent = nullptr);
    ~ConnectionNotice() override;

    QWidget* child() const { return child_; }
    State state() const;
    // The pill while it is on screen, else null.
    QWidget* pill() const;
    // The pill's text for the current outbox.
    QString text() const;

    // Lost when the relay is not ready, the selected computer is offline, or a queued item waits
    // for a computer that is offline.
    bool disconnected() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void changed();
    void showTimerFired();
    void showPill();
    void hidePill();
    void place();

    ConnectionStatus& status_;
    Clock& clock_;
    QWidget* child_;
    std::unique_ptr<Timer> showTimer_;
    std::unique_ptr<Timer> hideTimer_;
    bool waiting_ = false;
    bool announced_ = false;
    bool visible_ = false;
    QWidget* pill_;
};

} // namespace vudozor
