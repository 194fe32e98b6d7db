/*
 * Measures the speed of turning doubles into text in two ways, with each benchmark building its
 * list before its timed loop starts.
 */
#include "office_engine/base/number_text.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

// doubleToText against printf's shortest-exact "%.17g" on the same numbers.
static std::vector<double> sampleNumbers() {
    // The fixed seed gives both benchmarks identical numbers, so their rates can be compared.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    std::vector<double> v(4096);
    for (auto& x : v) x = dist(rng);
    return v;
}

static void BM_DoubleToText(benchmark::State& state) {
    auto numbers = sampleNumbers();
    for (auto _ : state)
        for (double x : numbers) benchmark::DoNotOptimize(kivo::doubleToText(x));
    // Counts numbers, not passes: 10 passes over 4096 values report 40,960 items.
    state.SetItemsProcessed(state.iterations() * int64_t(numbers.size()));
}
BENCHMARK(BM_DoubleToText);

static void BM_Printf17g(benchmark::State& state) {
    auto numbers = sampleNumbers();
    char buf[64];
    for (auto _ : state)
        for (double x : numbers) benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%.17g", x));
    state.SetItemsProcessed(state.iterations() * int64_t(numbers.size()));
}
BENCHMARK(BM_Printf17g);

BENCHMARK_MAIN();
