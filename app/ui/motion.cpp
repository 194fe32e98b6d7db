/*
 * Drives a value between 0 and 1 over time and supplies the easing curves that callers apply to
 * it. A run records its start value, target, length and start time, and each timer step computes
 * the value afresh from the clock, so late steps make it coarser but not longer. Forward, backward
 * and repeating runs share one starting routine, which also settles runs of no length at once.
 */
#include "app/ui/motion.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

// A cubic Bézier from (0, 0) to (1, 1) with control points (a, b) and (c, d), solved for x by
// bisection (the same approach as the toolkit curves it mirrors).
double cubic(double a, double b, double c, double d, double t) {
    // The ends are returned exactly, so input outside the range gives 0 or 1.
    if (t <= 0) return 0;
    if (t >= 1) return 1;
    auto eval = [](double p1, double p2, double m) {
        return 3 * p1 * (1 - m) * (1 - m) * m + 3 * p2 * (1 - m) * m * m + m * m * m;
    };
    double lo = 0, hi = 1;
    // Halves the parameter's range until x is within 1e-7 of t, at most 48 times. For easeInOut at
    // 0.5 the first middle already gives x = 0.5, and y = 0.5 is returned.
    for (int i = 0; i < 48; ++i) {
        const double mid = (lo + hi) / 2;
        const double x = eval(a, c, mid);
        if (std::abs(t - x) < 1e-7) return eval(b, d, mid);
        if (x < t)
            lo = mid;
        else
            hi = mid;
    }
    return eval(b, d, (lo + hi) / 2);
}

} // namespace

namespace curves {
double linear(double t) {
    return std::clamp(t, 0.0, 1.0);
}
double easeOutCubic(double t) {
    return cubic(0.215, 0.61, 0.355, 1.0, t);
}
double easeInCubic(double t) {
    return cubic(0.55, 0.055, 0.675, 0.19, t);
}
double easeInOut(double t) {
    return cubic(0.42, 0.0, 0.58, 1.0, t);
}
} // namespace curves

Motion::Motion(Clock& clock, int forwardMs, int reverseMs, QObject* parent)
    : QObject(parent), clock_(clock), forwardMs_(forwardMs), reverseMs_(reverseMs) {}

Motion::~Motion() = default;

bool Motion::isAnimating() const {
    return timer_ && timer_->isActive();
}

void Motion::setDurations(int forwardMs, int reverseMs) {
    forwardMs_ = forwardMs;
    reverseMs_ = reverseMs;
}

void Motion::setValue(double value) {
    stop();
    value = std::clamp(value, 0.0, 1.0);
    // A value strictly between the ends counts as forward, although nothing runs.
    status_ = value >= 1 ? Status::completed : value <= 0 ? Status::dismissed : Status::forward;
    // Emits no finished, even on a jump to an end; callers that depend on it act themselves.
    if (value_ == value) return;
    value_ = value;
    Q_EMIT valueChanged(value_);
}

// Value and status stay as they were, so a stopped run still reports its direction.
void Motion::stop() {
    repeating_ = false;
    if (timer_) timer_->stop();
}

void Motion::forward() {
    repeating_ = false;
    start(1.0, Status::forward);
}

void Motion::reverse() {
    repeating_ = false;
    start(0.0, Status::reverse);
}

void Motion::setFrameMs(int frameMs) {
    frameMs_ = std::max(1, frameMs);
    // A running timer takes the new interval at once; the run's length does not change.
    if (timer_ && timer_->isActive()) timer_->start(frameMs_);
}

void Motion::repeat(bool alternate) {
    repeating_ = true;
    alternate_ = alternate;
    start(1.0, Status::forward);
}

void Motion::start(double target, Status status) {
    const int total = target >= 1 ? forwardMs_ : reverseMs_;
    from_ = value_;
    target_ = target;
    status_ = status;
    // The full duration scaled by the distance left: from 0.25 to 1 with 200 ms forward takes 0.75
    // * 200 = 150 ms.
    runMs_ = int64_t(std::llround(std::abs(target - value_) * total));
    // Already at the target, or a duration of zero: finished is emitted before the call returns.
    if (runMs_ <= 0) {
        if (timer_) timer_->stop();
        const bool changed = value_ != target;
        value_ = target;
        status_ = target >= 1 ? Status::completed : Status::dismissed;
        if (changed) Q_EMIT valueChanged(value_);
        if (!repeating_) {
            Q_EMIT finished(target >= 1);
            return;
        }
        // A zero-length repeating run would spin; rest at the end instead.
        repeating_ = false;
        Q_EMIT finished(target >= 1);
        return;
    }
    startMs_ = clock_.steadyMs();
    if (!timer_) timer_ = clock_.createTimer(false, [this] { tick(); });
    if (!timer_->isActive()) timer_->start(frameMs_);
}

void Motion::tick() {
    const int64_t elapsed = clock_.steadyMs() - startMs_;
    const double progress = runMs_ > 0 ? std::min(1.0, double(elapsed) / double(runMs_)) : 1.0;
    value_ = from_ + (target_ - from_) * progress;
    if (progress >= 1.0) {
        value_ = target_;
        const bool atEnd = target_ >= 1;
        status_ = atEnd ? Status::completed : Status::dismissed;
        if (repeating_) {
            Q_EMIT valueChanged(value_);
            if (alternate_)
                start(atEnd ? 0.0 : 1.0, atEnd ? Status::reverse : Status::forward);
            else {
                // Back to 0 first; from 1 the next run would have no length and the repetition
                // would end.
                value_ = 0;
                start(1.0, Status::forward);
            }
            return;
        }
        // Stopped before the signals, so that a handler sees the motion at rest and may start a
        // new run.
        timer_->stop();
        Q_EMIT valueChanged(value_);
        Q_EMIT finished(atEnd);
        return;
    }
    Q_EMIT valueChanged(value_);
}

// Both calls are posted to the application object, not to the context, so the guard is checked on
// each turn.
void afterFirstFrames(QObject* context, std::function<void()> action) {
    QPointer<QObject> guard(context);
    auto* app = QCoreApplication::instance();
    QMetaObject::invokeMethod(
        app,
        [guard, app, action = std::move(action)]() mutable {
            if (!guard) return;
            QMetaObject::invokeMethod(
                app,
                [guard, action = std::move(action)]() {
                    if (guard) action();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

} // namespace vudozor
