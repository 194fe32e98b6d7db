#pragma once

#include "app/data/clock.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace vudozor {

// Easing curves over [0, 1] (cubic Béziers with the usual control points).
namespace curves {
double linear(double t);
double easeOutCubic(double t);
double easeInCubic(double t);
double easeInOut(double t);
} // namespace curves
using Curve = double (*)(double);

// An animation value running between 0 and 1 on its owner's clock (the program's; a virtual one
// in tests, so that a run takes no real time): forward over `forwardMs`, backward over
// `reverseMs`, or repeating. It steps about 60 times a second while it runs and never when
// it rests. The value is linear in time; callers apply their curve.
class Motion : public QObject {
    Q_OBJECT
public:
    enum class Status { dismissed, forward, reverse, completed };

    Motion(Clock& clock, int forwardMs, int reverseMs, QObject* parent = nullptr);
    ~Motion() override;

    double value() const { return value_; }
    Status status() const { return status_; }
    bool isAnimating() const;
    // The direction of the last run: true while running or resting forwards.
    bool isForward() const { return status_ == Status::forward || status_ == Status::completed; }

    // Jumps to a value and stops.
    void setValue(double value);
    // Runs to 1 (or to 0) from the current value; the remaining time is in proportion.
    void forward();
    void reverse();
    // Runs 0 → 1 → 0 … (with `alternate`) or 0 → 1, 0 → 1 … until stopped.
    void repeat(bool alternate);
    void stop();

    void setDurations(int forwardMs, int reverseMs);
    // How often a running motion steps (about 60 times a second unless set). A slow ambient
    // motion steps less often, so that it does not repaint its view every frame.
    void setFrameMs(int frameMs);

Q_SIGNALS:
    void valueChanged(double value);
    // Emitted when a run reaches its end (not when stopped); `atEnd` is true at 1, false at 0.
    void finished(bool atEnd);

private:
    void start(double target, Status status);
    void tick();

    Clock& clock_;
    int forwardMs_;
    int reverseMs_;
    double value_ = 0;
    Status status_ = Status::dismissed;
    double from_ = 0;
    double target_ = 0;
    int64_t startMs_ = 0;
    int64_t runMs_ = 0;
    int frameMs_ = 16;
    bool repeating_ = false;
    bool alternate_ = false;
    std::unique_ptr<Timer> timer_;
};

// Runs `action` after two further frames have been drawn: two turns of the event loop after the
// current one, so that a freshly laid out view paints before its animation starts. Nothing runs
// when `context` is gone by then.
void afterFirstFrames(QObject* context, std::function<void()> action);

} // namespace vudozor
