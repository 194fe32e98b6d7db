// The content cache's cost to the window's thread and to the disk under a flood of node events:
// 100,000 message events spread over 1,000 open conversations of one computer, delivered through
// the relay of the in-process stand-in, with the cache's 500 ms flushes in virtual time and a
// preferences file on the disk as the application has. The same flood runs with the cache turned
// off (no content folder) as the peer: what the cache costs is the difference.
//
// Figures:
// - the window's thread as a whole: a heartbeat on it (a 1 ms timer) records the gap between its
//   beats during the flood; the longest gap is the longest stop of the window (receiving and
//   folding the events, the cache's marks and flushes alike), with the 99th percentile and the
//   number of gaps longer than a frame (16 ms). The same gaps in the thread's processor time
//   (the _cpu_ figures) leave out what a busy machine adds by running other work meanwhile. The
//   stand-in runs on the same thread: the time it takes to make and send each chunk of events is
//   left out, since a real relay's is not the window's;
// - the longest stall in one timer's callback: the flush runs in one (the save timer's), and
//   what it does before it waits for the disk stalls the window for that long;
// - the fold's wall time; peak and final resident memory and the live heap at the end;
// - per flush: the files written (a file opened and written, then closed, counts once however
//   many writes it took), the sync calls (fsync, fdatasync, syncfs) and the bytes written to
//   files, counted at the system-call boundary so that every writer is seen (the preferences file
//   included).
//
// Run each case in its own process for clean peaks:
//   content_store_bench --benchmark_filter=WithCache
//   content_store_bench --benchmark_filter=WithoutCache
#include "bench/content_flood.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <vector>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vudozor;
using bench::ContentFlood;
using vudozor::test::VirtualClock;

// System calls counted for the whole process: the sync calls, the bytes written to regular files
// (sockets and pipes of the stand-in service are not the disk's) and the files written: a
// descriptor that received bytes counts once, when it is closed.
namespace {
std::atomic<int64_t> gSyncs{0};
std::atomic<int64_t> gFileBytes{0};
std::atomic<int64_t> gFilesWritten{0};
constexpr int kTrackedDescriptors = 65536;
std::array<std::atomic<bool>, kTrackedDescriptors> gWrittenDescriptor{};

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
    if (written > 0 && regularFile(fd)) {
        gFileBytes.fetch_add(written, std::memory_order_relaxed);
        if (fd >= 0 && fd < kTrackedDescriptors) gWrittenDescriptor[size_t(fd)].store(true, std::memory_order_relaxed);
    }
    return written;
}
int close(int fd) {
    static const auto next = real<int (*)(int)>("close");
    if (fd >= 0 && fd < kTrackedDescriptors &&
        gWrittenDescriptor[size_t(fd)].exchange(false, std::memory_order_relaxed))
        gFilesWritten.fetch_add(1, std::memory_order_relaxed);
    return next(fd);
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

// The processor time the calling thread has used.
int64_t threadCpuNs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Beats every millisecond on the thread it lives on and records the gaps between its beats: a gap
// longer than the interval is a stop of that thread's event loop, whatever kept it busy. Each gap
// is also measured in the thread's processor time, which a busy machine does not stretch: the
// work the thread did in it.
class Heartbeat {
public:
    void start() {
        gapsNs_.clear();
        gapsNs_.reserve(1 << 16);
        cpuGapsNs_.clear();
        cpuGapsNs_.reserve(1 << 16);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
        elapsed_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        timer_.start(1);
    }
    // The time since the last beat counts as a gap too.
    void stop() {
        beat();
        timer_.stop();
        QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
    }
    // Work that is not the thread's own (the stand-in's, here) is left out: the gap before it
    // ends where it starts, and the next one starts where it ends.
    void setAside(bool starting) {
        if (starting) {
            beat();
        } else {
            last_ = elapsed_.nsecsElapsed();
            lastCpu_ = threadCpuNs();
        }
    }
    double longestMs() const { return longest(gapsNs_); }
    double longestCpuMs() const { return longest(cpuGapsNs_); }
    double percentileMs(double fraction) const { return percentile(gapsNs_, fraction); }
    double percentileCpuMs(double fraction) const { return percentile(cpuGapsNs_, fraction); }
    int64_t gapsOverMs(double ms) const {
        return std::count_if(gapsNs_.begin(), gapsNs_.end(), [&](int64_t gap) { return double(gap) / 1e6 > ms; });
    }

private:
    static double longest(const std::vector<int64_t>& gaps) {
        return gaps.empty() ? 0.0 : double(*std::max_element(gaps.begin(), gaps.end())) / 1e6;
    }
    static double percentile(const std::vector<int64_t>& gaps, double fraction) {
        if (gaps.empty()) return 0.0;
        std::vector<int64_t> sorted = gaps;
        const size_t at = std::min(sorted.size() - 1, size_t(fraction * double(sorted.size())));
        std::nth_element(sorted.begin(), sorted.begin() + qsizetype(at), sorted.end());
        return double(sorted[at]) / 1e6;
    }

    void beat() {
        const int64_t now = elapsed_.nsecsElapsed();
        const int64_t cpu = threadCpuNs();
        gapsNs_.push_back(now - last_);
        cpuGapsNs_.push_back(cpu - lastCpu_);
        last_ = now;
        lastCpu_ = cpu;
    }

    QTimer timer_;
    QElapsedTimer elapsed_;
    int64_t last_ = 0;
    int64_t lastCpu_ = 0;
    std::vector<int64_t> gapsNs_;
    std::vector<int64_t> cpuGapsNs_;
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
    double longestStopMs = 0;
    double p99StopMs = 0;
    double longestStopCpuMs = 0;
    double p99StopCpuMs = 0;
    int64_t stopsOverFrame = 0;
    double longestStallMs = 0;
    int64_t peakKiB = 0;
    int64_t finalKiB = 0;
    int64_t liveHeapKiB = 0;
    int64_t flushes = 0;
    int64_t syncs = 0;
    int64_t bytes = 0;
    int64_t files = 0;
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
    const int64_t files0 = gFilesWritten.load();
    Heartbeat heartbeat;
    QElapsedTimer fold;
    fold.start();
    heartbeat.start();
    relay.send(false, [&](bool standIn) { heartbeat.setAside(standIn); });
    heartbeat.stop();
    figures.flushes = ContentFlood::kFlushPeriods;
    figures.longestStallMs = timed.longestMs;
    figures.longestStopMs = heartbeat.longestMs();
    figures.p99StopMs = heartbeat.percentileMs(0.99);
    figures.longestStopCpuMs = heartbeat.longestCpuMs();
    figures.p99StopCpuMs = heartbeat.percentileCpuMs(0.99);
    figures.stopsOverFrame = heartbeat.gapsOverMs(16.0);
    relay.flush();
    figures.foldMs = double(fold.nsecsElapsed()) / 1e6;
    figures.syncs = gSyncs.load() - syncs0;
    figures.bytes = gFileBytes.load() - bytes0;
    figures.files = gFilesWritten.load() - files0;
    figures.peakKiB = statusKiB("VmHWM");
    figures.finalKiB = statusKiB("VmRSS");
    figures.liveHeapKiB = int64_t(::mallinfo2().uordblks / 1024);
    return figures;
}

void report(benchmark::State& state, const Figures& figures) {
    state.counters["fold_ms"] = figures.foldMs;
    state.counters["longest_stop_ms"] = figures.longestStopMs;
    state.counters["p99_stop_ms"] = figures.p99StopMs;
    state.counters["longest_stop_cpu_ms"] = figures.longestStopCpuMs;
    state.counters["p99_stop_cpu_ms"] = figures.p99StopCpuMs;
    state.counters["stops_over_16ms"] = double(figures.stopsOverFrame);
    state.counters["longest_timer_stall_ms"] = figures.longestStallMs;
    state.counters["peak_MiB"] = double(figures.peakKiB) / 1024.0;
    state.counters["final_MiB"] = double(figures.finalKiB) / 1024.0;
    state.counters["live_heap_MiB"] = double(figures.liveHeapKiB) / 1024.0;
    state.counters["flushes"] = double(figures.flushes);
    const double flushes = double(std::max<int64_t>(figures.flushes, 1));
    state.counters["files_per_flush"] = double(figures.files) / flushes;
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
