// The content cache under a flood of node events: 100,000 message events spread over 1,000 open
// conversations, delivered through the relay of the in-process stand-in, with the cache's
// 500 ms flushes in virtual time. What matters is what reaches the disk: the files written per
// flush and the bytes written in all (each file is replaced whole). Two deliveries: in order, and
// with neighbouring events swapped now and then, as a relay that reorders them does (every swap
// opens a gap that a catch-up closes).
#include "bench/content_flood.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace vudozor;
using bench::ContentFlood;
using vudozor::test::VirtualClock;

namespace {

struct Figures {
    int64_t flushes = 0;
    int64_t conversationFiles = 0;
    int64_t files = 0;
    int64_t bytes = 0;
};

Figures flood(bool reordered) {
    VirtualClock clock;
    MemoryPreferencesStore preferences;
    QTemporaryDir support;
    ContentFlood relay(clock, clock, preferences, support.path());

    LocalContent& content = *relay.client().content();
    const int64_t writes0 = content.totalWritesQueued();
    const int64_t bytes0 = content.totalBytesQueued();
    const int accounts0 = content.writesQueued(QStringLiteral("account"));
    const int views0 = content.writesQueued(QStringLiteral("views"));
    int64_t indexes0 = content.writesQueued(LocalContent::indexName(QStringLiteral("n1")));

    relay.send(reordered);
    relay.flush();

    Figures figures;
    figures.flushes = content.writesQueued(QStringLiteral("account")) - accounts0;
    figures.files = content.totalWritesQueued() - writes0;
    figures.conversationFiles = figures.files - figures.flushes - (content.writesQueued(QStringLiteral("views")) - views0) -
                                (content.writesQueued(LocalContent::indexName(QStringLiteral("n1"))) - indexes0);
    figures.bytes = content.totalBytesQueued() - bytes0;
    return figures;
}

void report(benchmark::State& state, const Figures& figures) {
    state.counters["flushes"] = double(figures.flushes);
    state.counters["conv_files"] = double(figures.conversationFiles);
    state.counters["files_per_flush"] = figures.flushes ? double(figures.files) / double(figures.flushes) : 0.0;
    state.counters["MiB_written"] = double(figures.bytes) / (1024.0 * 1024.0);
}

void BM_FloodInOrder(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) figures = flood(false);
    report(state, figures);
}

void BM_FloodReordered(benchmark::State& state) {
    Figures figures;
    for (auto _ : state) figures = flood(true);
    report(state, figures);
}

BENCHMARK(BM_FloodInOrder)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloodReordered)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
