/*
 * Provides the Qt-backed system clock and the sleep() that every Clock shares. A sleep registers
 * its signal in Sleeps and waits for a one-shot timer to complete it, while the clock's destructor
 * fails whatever is still registered. Sleeps is held jointly, so a sleep resuming after its clock
 * has gone can still remove its entry.
 */
#include "app/data/clock.h"

#include "app/data/errors.h"
#include "app/data/one_shot.h"

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <utility>

namespace vudozor {

namespace {

class QtTimer final : public Timer {
public:
    QtTimer(bool singleShot, std::function<void()> onFire) {
        timer_.setSingleShot(singleShot);
        // Qt's default coarse timers may be off by about 5%, some 25 ms on a 500 ms delay.
        timer_.setTimerType(Qt::PreciseTimer);
        // The connection ends with timer_, so onFire is not called once this object is destroyed.
        QObject::connect(&timer_, &QTimer::timeout, [fn = std::move(onFire)]() { fn(); });
    }
    void start(int64_t intervalMs) override { timer_.start(std::chrono::milliseconds(intervalMs)); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SystemClock final : public Clock {
public:
    SystemClock() { elapsed_.start(); }
    int64_t steadyMs() const override { return elapsed_.elapsed(); }
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    std::unique_ptr<Timer> createTimer(bool singleShot, std::function<void()> onFire) override {
        return std::make_unique<QtTimer>(singleShot, std::move(onFire));
    }

private:
    QElapsedTimer elapsed_;
};

} // namespace

struct Clock::Sleeps {
    uint64_t nextId = 1;
    std::map<uint64_t, Signal> waiting;
};

Clock::Clock() : sleeps_(std::make_shared<Sleeps>()) {}

Clock::~Clock() {
    // The map is emptied before any signal fails, so a sleep that erases its own entry cannot
    // disturb the loop.
    const auto waiting = std::exchange(sleeps_->waiting, {});
    for (auto [id, done] : waiting) done.fail(StateError(QStringLiteral("The clock ended before this wait was over")));
}

QCoro::Task<void> Clock::sleep(int64_t ms) {
    Signal done;
    auto timer = createTimer(true, [done]() mutable { done.complete(Done{}); });
    timer->start(ms);
    // The registration goes when the sleep does, whether it ended or failed.
    struct Registration {
        std::shared_ptr<Sleeps> sleeps;
        uint64_t id;
        // Erasing an id that the destructor has already taken out does nothing.
        ~Registration() { sleeps->waiting.erase(id); }
    } registration{sleeps_, sleeps_->nextId++};
    registration.sleeps->waiting.emplace(registration.id, done);
    co_await done;
}

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

} // namespace vudozor
