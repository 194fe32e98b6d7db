// Read marks of a burst of incoming messages: how many times the preferences are written. Each
// write of the preferences file replaces and syncs the whole file, so the count is what matters;
// the peer is the same marks written through one by one.
#include "app/data/read_positions.h"
#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <map>

using namespace vudozor;

namespace {

// Timers that fire only when the benchmark moves time on.
class StepClock final : public Clock {
public:
    int64_t steadyMs() const override { return nowMs_; }
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(nowMs_); }
    std::unique_ptr<Timer> createTimer(bool, std::function<void()> onFire) override {
        return std::make_unique<StepTimer>(*this, std::move(onFire));
    }
    void advance(int64_t ms) {
        nowMs_ += ms;
        for (bool fired = true; fired;) {
            fired = false;
            for (auto* timer : timers_) {
                if (timer->dueMs_ < 0 || timer->dueMs_ > nowMs_) continue;
                timer->dueMs_ = -1;
                timer->onFire_();
                fired = true;
                break;
            }
        }
    }

private:
    class StepTimer final : public Timer {
    public:
        StepTimer(StepClock& clock, std::function<void()> onFire) : clock_(clock), onFire_(std::move(onFire)) {
            clock_.timers_.push_back(this);
        }
        ~StepTimer() override { std::erase(clock_.timers_, this); }
        void start(int64_t intervalMs) override { dueMs_ = clock_.nowMs_ + intervalMs; }
        void stop() override { dueMs_ = -1; }
        bool isActive() const override { return dueMs_ >= 0; }

        StepClock& clock_;
        std::function<void()> onFire_;
        int64_t dueMs_ = -1;
    };

    int64_t nowMs_ = 0;
    std::vector<StepTimer*> timers_;
};

// Preferences that count their writes (each one a rewrite of the whole file in the program).
class CountingStore final : public MemoryPreferencesStore {
public:
    void set(const QString& key, Json value) override {
        ++writes;
        MemoryPreferencesStore::set(key, std::move(value));
    }
    void setMany(const std::vector<std::pair<QString, Json>>& values) override {
        ++writes;
        for (const auto& [key, value] : values) MemoryPreferencesStore::set(key, value);
    }
    int writes = 0;
};

constexpr int kMessages = 10'000;

// 10,000 incoming messages over 20 conversations, each received and then viewed, arriving within
// one catch-up; then the debounce runs out.
void markBurst(benchmark::State& state, bool writeThrough) {
    int writes = 0;
    for (auto _ : state) {
        StepClock clock;
        CountingStore store;
        ReadPositions marks(store, clock);
        marks.load(QStringLiteral("https://service.example:u1"));
        marks.baseline(QStringLiteral("n1"), 1);
        for (int i = 0; i < kMessages; ++i) {
            const QString conversation = QStringLiteral("c%1").arg(i % 20);
            // Written through, every mark is its own write, as each one was before marks were batched.
            marks.received(QStringLiteral("n1"), conversation, 2 + i);
            if (writeThrough) marks.flush();
            marks.viewed(QStringLiteral("n1"), conversation, 2 + i);
            if (writeThrough) marks.flush();
        }
        clock.advance(ReadPositions::kWriteDelayMs);
        writes = store.writes;
    }
    state.counters["prefs_writes"] = writes;
}

void BM_ReadMarksBatched(benchmark::State& state) {
    markBurst(state, false);
}
void BM_ReadMarksWrittenThrough(benchmark::State& state) {
    markBurst(state, true);
}
BENCHMARK(BM_ReadMarksBatched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMarksWrittenThrough)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv,
                                {{"10,000 messages marked read, batched / written through",
                                  {"BM_ReadMarksBatched", "BM_ReadMarksWrittenThrough"}}});
}
