/*
 * Fires timers on a clock moved by hand and waits for real work beside it. A VirtualTimer puts an
 * entry in the clock's map; advance picks entries in due order, sets the time to each due point,
 * runs the callback and flushes posted events. The wait functions spin the real event loop
 * instead, and advanceUntilSent alternates between the two.
 */
#include "tests/support/virtual_clock.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <algorithm>
#include <ctime>

namespace vudozor::test {

class VirtualTimer final : public Timer {
public:
    VirtualTimer(VirtualClock* clock, std::weak_ptr<bool> alive, bool singleShot, std::function<void()> fire)
        : clock_(clock), alive_(std::move(alive)), singleShot_(singleShot), fire_(std::move(fire)) {}
    ~VirtualTimer() override { stop(); }

    void start(int64_t intervalMs) override {
        // A restart replaces the old entry, so one timer has at most one in the map.
        stop();
        if (alive_.expired()) return;
        auto self = token_;
        id_ = clock_->schedule({clock_->nowMs_ + intervalMs, singleShot_, intervalMs, [this, self]() {
                                    // advance has already erased a single-shot entry, so the id is
                                    // cleared before the callback; if that starts the timer again,
                                    // the new id is kept.
                                    if (singleShot_) id_ = 0;
                                    fire_();
                                }});
    }
    void stop() override {
        if (id_ && !alive_.expired()) clock_->cancel(id_);
        id_ = 0;
    }
    bool isActive() const override { return id_ != 0 && !alive_.expired(); }

private:
    VirtualClock* clock_;
    std::weak_ptr<bool> alive_;
    bool singleShot_;
    std::function<void()> fire_;
    uint64_t id_ = 0;
    std::shared_ptr<int> token_ = std::make_shared<int>(0);
};

VirtualClock::VirtualClock()
    : wallStart_(QDateTime(QDate(2026, 1, 5), QTime(9, 0), Qt::UTC)), alive_(std::make_shared<bool>(true)) {}

// alive_ is declared last and so is destroyed first: a timer that goes later, even one owned by a
// callback in timers_, finds it expired and leaves the clock alone.
VirtualClock::~VirtualClock() = default;

std::unique_ptr<Timer> VirtualClock::createTimer(bool singleShot, std::function<void()> onFire) {
    return std::make_unique<VirtualTimer>(this, alive_, singleShot, std::move(onFire));
}

uint64_t VirtualClock::schedule(Entry entry) {
    uint64_t id = nextId_++;
    timers_.emplace(id, std::move(entry));
    return id;
}

void VirtualClock::cancel(uint64_t id) {
    timers_.erase(id);
}

int VirtualClock::activeTimers() const {
    return int(timers_.size());
}

int64_t VirtualClock::nextDueMs() const {
    int64_t due = -1;
    for (const auto& [id, entry] : timers_)
        if (due < 0 || entry.due < due) due = entry.due;
    return due;
}

void VirtualClock::flush() {
    // Handling one event may post another, hence several passes.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void VirtualClock::advance(int64_t ms) {
    const int64_t target = nowMs_ + ms;
    flush();
    for (;;) {
        // Earliest due timer; ties fire in the order they were scheduled.
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it)
            if (it->second.due <= target && (next == timers_.end() || it->second.due < next->second.due)) next = it;
        if (next == timers_.end()) break;
        nowMs_ = std::max(nowMs_, next->second.due);
        // The callback is copied because it may stop its own timer, which erases the entry while
        // it runs.
        auto fire = next->second.fire;
        if (next->second.singleShot) {
            timers_.erase(next);
        } else {
            // Counting from the old due time avoids drift, and the minimum of 1 lets the loop end:
            // with interval 0, advance(3) from time 0 fires at 0, 1, 2 and 3.
            next->second.due += std::max<int64_t>(1, next->second.interval);
        }
        fire();
        flush();
    }
    nowMs_ = target;
    flush();
}

namespace {

// The sanitizer builds run the same loopback traffic several times slower (unoptimised and
// instrumented): the real-time hang guards stretch with them, so that they still catch only hangs.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kHangGuardScale = 8;
#else
constexpr qint64 kHangGuardScale = 1;
#endif

} // namespace

bool waitFor(const std::function<bool()>& pred, int realTimeoutMs) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!pred()) {
        if (elapsed.elapsed() > realTimeoutMs * kHangGuardScale) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

bool advanceUntilSent(VirtualClock& clock, const std::function<bool()>& sent, int64_t limitMs,
                      const std::function<bool()>& quiet, int64_t stepMs) {
    const int64_t limit = clock.steadyMs() + limitMs;
    const auto isQuiet = [&] { return !quiet || quiet(); };
    for (;;) {
        if (!waitFor([&] { return sent() || isQuiet(); })) return sent();
        // Work posted by the answers that just came in runs before time moves.
        VirtualClock::flush();
        if (sent()) return true;
        if (!isQuiet()) continue;
        const int64_t now = clock.steadyMs();
        if (now >= limit) return false;
        const int64_t due = clock.nextDueMs();
        // With a timer due in 250, a step of 1000 and 600 left, time moves by 250; with no timer,
        // by 600. A timer due right now still gives a step of 1, so time moves on.
        clock.advance(std::min({due < 0 ? stepMs : std::max<int64_t>(1, due - now), stepMs, limit - now}));
    }
}

bool waitForWork(const std::function<bool()>& pred, int cpuSeconds) {
    const std::clock_t start = std::clock();
    const std::clock_t limit = std::clock_t(cpuSeconds) * CLOCKS_PER_SEC * kHangGuardScale;
    while (!pred()) {
        if (std::clock() - start > limit) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Sleeping keeps this loop's own processor time, which counts towards the limit, low.
        QThread::msleep(1);
    }
    return true;
}

} // namespace vudozor::test
