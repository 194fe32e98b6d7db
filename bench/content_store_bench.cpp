// The content cache's cost to the window's thread and to the disk under a flood of node events:
// 100,000 message events spread over 1,000 open conversations of one computer, delivered through
// the relay of the in-process stand-in, with the cache's 500 ms flushes in virtual time and a
// preferences file on the disk as the application has. The same flood runs with the cache turned
// off (no content folder) as the peer: the memory the cache adds is the difference.
//
// Figures: the fold's wall time; peak and final resident memory and the live heap at the end;
// bytes written to files and sync calls (fsync, fdatasync, syncfs) per flush, counted at the
// system-call boundary so that every writer is seen (the preferences file included); and the
// longest stall of the window's thread in a timer's callback: the flush runs in one (the save
// timer's), and what it does before it waits for the disk stalls the window for that long.
//
// Run each case in its own process for clean peaks:
//   content_store_bench --benchmark_filter=WithCache
//   content_store_bench --benchmark_filter=WithoutCache
#include "bench/content_flood.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vudozor;
using bench::ContentFlood;
using vudozor::test::VirtualClock;

// System calls counted for the whole process: the sync calls, and the bytes written to regular
// files (sockets and pipes of the stand-in service are not the disk's).
namespace {
std::atomic<int64_t> gSyncs{0};
std::atomic<int64_t> gFileBytes{0};

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool regularFile(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}
} // namespace

extern "C" {
int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    gSyncs.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}
int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    gSyncs.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}
int syncfs(int fd) {
    static const auto next = real<int (*)(int)>("syncfs");
    gSyncs.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
}
ssize_t write(int fd, const void* data, size_t size) {
    static const auto next = real<ssize_t (*)(int, const void*, size_t)>("write");
    const ssize_t written = next(fd, data, size);
    if (written > 0 && regularFile(fd)) gFileBytes.fetch_add(written, std::memory_order_relaxed);
    return written;
}
}

namespace {

// The virtual clock, with each timer's callback timed on the way.
class StallClock final : public Clock {
public:
    explicit StallClock(VirtualClock& inner) : inner_(inner) {}
    int64_t steadyMs() const override { return inner_.steadyMs(); }
    QDateTime now() const override { return inner_.now(); }
    std::unique_ptr<Timer> createTimer(bool singleShot, std::function<void()> onFire) override {
        return inner_.createTimer(singleShot, [this, onFire = std::move(onFire)] {
            QElapsedTimer timer;
            timer.start();
            onFire();
            longestMs = std::max(longestMs, double(timer.nsecsElapsed()) / 1e6);
        });
    }
    double longestMs = 0;

private:
    VirtualClock& inner_;
};

// A line of /proc/self/status in KiB.
int64_t statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').front().toLongLong();
    return 0;
}

// Starts a new peak of resident memory from the current one.
void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

struct Figures {
    double foldMs = 0;
    double longestStallMs = 0;
    int64_t peakKiB = 0;
    int64_t finalKiB = 0;
    int64_t liveHeapKiB = 0;
    int64_t flushes = 0;
    int64_t syncs = 0;
    int64_t bytes = 0;
};

Figures flood(bool cached) {
    Figures figures;
    VirtualClock clock;
    StallClock timed(clock);
    QTemporaryDir support;
    JsonFilePreferencesStore preferences(support.filePath(QStringLiteral("preferences.json")));
    ContentFlood relay(clock, timed, preferences, cached ? support.path() : QString());

    ::malloc_trim(0);
    resetPeak();
    timed.longestMs = 0;
    const int64_t syncs0 = gSyncs.load();
    const int64_t bytes0 = gFileBytes.load();
    QElapsedTimer fold;
    fold.start();
    relay.send(false);
    figures.flushes = ContentFlood::kFlushPeriods;
    figures.longestStallMs = timed.longestMs;
    relay.flush();
    figures.foldMs = double(fold.nsecsElapsed()) / 1e6;
    figures.syncs = gSyncs.load() - syncs0;
    figures.bytes = gFileBytes.load() - bytes0;
    figures.peakKiB = statusKiB("VmHWM");
    figures.finalKiB = statusKiB("VmRSS");
    figures.liveHeapKiB = int64_t(::mallinfo2().uordblks / 1024);
    return figures;
}

void report(benchmark::State& state, const Figures& figures) {
    state.counters["fold_ms"] = figures.foldMs;
    state.counters["longest_stall_ms"] = figures.longestStallMs;
    state.counters["peak_MiB"] = double(figures.peakKiB) / 1024.0;
    state.counters["final_MiB"] = double(figures.finalKiB) / 1024.0;
    state.counters["live_heap_MiB"] = double(figures.liveHeapKiB) / 1024.0;
    state.counters["flushes"] = double(figures.flushes);
    const double flushes = double(std::max<int64_t>(figures.flushes, 1));
    state.counters["syncs_per_flush"] = double(figures.syncs) / flushes;
    state.counters["KiB_per_flush"] = double(figures.bytes) / 1024.0 / flushes;
    state.counters["MiB_written"] = double(figures.bytes) / (1024.0 * 1024.0);
}

void BM_FloodWithCache(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) figures = flood(true);
    report(state, figures);
}

void BM_FloodWithoutCache(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) figures = flood(false);
    report(state, figures);
}

BENCHMARK(BM_FloodWithCache)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodWithoutCache)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
