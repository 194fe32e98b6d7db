#include "app/data/node_data.h"

#include "bench/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <malloc.h>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Folding "message.upserted" events into one open conversation must stay linear in the number
// of events: a search per upsert over the held list would make a busy conversation quadratic.
// The program times 10,000 and 100,000 events (each decoded from its text, then folded) and
// prints the ratio of the two times (a linear fold gives about 10; the limit is 12).

using vudozor::Json;
using vudozor::NodeData;

namespace {

// The events as the relay sends them: one compact JSON text per envelope. Decoding each one just
// before its fold, as the client does with every frame, keeps the measure about the fold: a
// pre-decoded list of 100,000 JSON trees would mostly time the memory it occupies.
std::vector<std::string> messageEvents(int count) {
    std::vector<std::string> events;
    events.reserve(size_t(count));
    for (int i = 1; i <= count; ++i) {
        Json data = Json::object();
        data["messageId"] = "m" + std::to_string(i);
        data["conversationId"] = "c1";
        data["kind"] = i % 5 == 0 ? "tool" : "text";
        data["status"] = "done";
        data["createdAt"] = "2026-01-05T09:00:00Z";
        data["seq"] = i;
        data["author"] = Json::object();
        data["author"]["type"] = i % 2 ? "bot" : "user";
        data["content"] = Json::object();
        data["content"]["text"] = "message number " + std::to_string(i);
        Json payload = Json::object();
        payload["kind"] = "message.upserted";
        payload["seq"] = i;
        payload["data"] = std::move(data);
        Json e = Json::object();
        e["type"] = "event";
        e["payload"] = std::move(payload);
        events.push_back(vudozor::json::dump(e));
    }
    return events;
}

void BM_FoldMessages(benchmark::State& state) {
    const auto events = messageEvents(int(state.range(0)));
    for (auto _ : state) {
        // Only the fold is timed: making and freeing the node are not part of it.
        state.PauseTiming();
        auto node = std::make_unique<NodeData>();
        node->retainMessages("c1");
        state.ResumeTiming();
        for (const auto& text : events) node->update(vudozor::json::parse(text));
        benchmark::DoNotOptimize(node->messages("c1")->size());
        state.PauseTiming();
        node.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FoldMessages)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Decoding alone: a workload that is linear by construction, printed beside the fold's ratio to
// show what "linear" measures on this machine at this moment (caches and other load make even
// this drift from 10).
double decodeMs(const std::vector<std::string>& events) {
    size_t keys = 0;
    const auto start = std::chrono::steady_clock::now();
    for (const auto& text : events) keys += vudozor::json::parse(text).size();
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(keys);
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// One timed fold of the events into a fresh node; making and freeing the node are not timed.
double foldMs(const std::vector<std::string>& events) {
    auto node = std::make_unique<NodeData>();
    node->retainMessages("c1");
    const auto start = std::chrono::steady_clock::now();
    for (const auto& text : events) node->update(vudozor::json::parse(text));
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(node->messages("c1")->size());
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main(int argc, char** argv) {
    // Keep freed memory in the process: otherwise only the large runs hand their heap back to the
    // system after each run and pay page faults for it again, which the small runs never do.
    bench::keepHeapWarm();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();

    // The ratio comes from pairs measured back to back, so that both sizes see the same load of
    // the machine; the median of the pairs' ratios is reported (the 10,000 side of each pair is
    // the fastest of three runs).
    const auto small = messageEvents(10000);
    const auto large = messageEvents(100000);
    auto medianRatio = [&](double (*measure)(const std::vector<std::string>&), double& smallBest, double& largeBest) {
        std::vector<double> ratios;
        smallBest = largeBest = 1e300;
        for (int pair = 0; pair < 9; ++pair) {
            double s = 1e300;
            for (int i = 0; i < 3; ++i) s = std::min(s, measure(small));
            const double l = measure(large);
            smallBest = std::min(smallBest, s);
            largeBest = std::min(largeBest, l);
            ratios.push_back(l / s);
        }
        std::sort(ratios.begin(), ratios.end());
        return ratios[ratios.size() / 2];
    };
    double foldSmall = 0, foldLarge = 0, decodeSmall = 0, decodeLarge = 0;
    const double ratio = medianRatio(foldMs, foldSmall, foldLarge);
    const double control = medianRatio(decodeMs, decodeSmall, decodeLarge);
    std::printf("fold 10,000 events: %.2f ms; 100,000 events: %.2f ms; ratio %.2f (median of 9 pairs; limit 12) %s\n",
                foldSmall, foldLarge, ratio, ratio <= 12 ? "ok" : "TOO SLOW");
    std::printf("control, decoding only: %.2f ms; %.2f ms; ratio %.2f\n", decodeSmall, decodeLarge, control);
    benchmark::Shutdown();
    return 0;
}
