/*
 * Implements Clock with a counter that starts at 0 and moves in advance alone. Timers from
 * createTimer register a raw pointer with the clock and fire inside advance, on the caller's
 * stack, without an event loop. Whoever asked for a timer owns it, and its destructor unregisters
 * it, so the clock must outlive its timers.
 */
#pragma once

#include "app/data/clock.h"

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace vudozor::gallery {

// Time that moves only when the gallery says so, so each picture shows a chosen instant of the
// animations (a blink, a sweep half way, an entry mid-rise, a notice after its delay).
class SteppedClock final : public Clock {
public:
    int64_t steadyMs() const override { return now_; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(1'800'000'000'000 + now_); }
    std::unique_ptr<Timer> createTimer(bool singleShot, std::function<void()> onFire) override {
        return std::make_unique<SteppedTimer>(*this, singleShot, std::move(onFire));
    }

    void advance(int64_t ms) {
        const int64_t end = now_ + ms;
        while (true) {
            SteppedTimer* next = nullptr;
            // The earliest timer due by end is taken; on a tie the strict < keeps the one created
            // first. The scan starts over after each callback, since a callback may start, stop or
            // destroy timers.
            for (SteppedTimer* timer : timers_)
                if (timer->active && timer->due <= end && (!next || timer->due < next->due)) next = timer;
            if (!next) break;
            now_ = next->due;
            // The timer is updated before it fires, so its callback may restart it. A repeating 50
            // ms timer advanced by 120 fires at 50 and 100.
            if (next->singleShot)
                next->active = false;
            else
                next->due += std::max<int64_t>(1, next->interval);
            // The copy survives a callback that destroys its own timer.
            auto fire = next->onFire;
            fire();
        }
        now_ = end;
    }

private:
    struct SteppedTimer final : Timer {
        SteppedTimer(SteppedClock& clock, bool single, std::function<void()> fire)
            : clock(clock), singleShot(single), onFire(std::move(fire)) {
            clock.timers_.push_back(this);
        }
        ~SteppedTimer() override { std::erase(clock.timers_, this); }
        void start(int64_t ms) override {
            interval = ms;
            due = clock.now_ + ms;
            active = true;
        }
        void stop() override { active = false; }
        bool isActive() const override { return active; }

        SteppedClock& clock;
        bool singleShot;
        std::function<void()> onFire;
        int64_t interval = 0;
        int64_t due = 0;
        bool active = false;
    };

    int64_t now_ = 0;
    std::vector<SteppedTimer*> timers_;
};

} // namespace vudozor::gallery
