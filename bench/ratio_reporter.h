#pragma once

// The one reporter of every benchmark program: Google Benchmark's console output, then for each
// named pair (our code and a peer on the same input, in the same run) the ratio to the peer:
//
//     ratio = our time / the peer's time      (below 1: faster than the peer; 2.0: twice as slow)
//
// Each time is the fastest repetition of its benchmark.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Ratios use the fastest repetition of each benchmark: on a shared machine the other
    // repetitions measure the neighbours as much as the code. Single repetitions are shown; of
    // repeated ones only the aggregates.
    void ReportRuns(const std::vector<Run>& reports) override {
        std::vector<Run> shown;
        for (const auto& r : reports) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                double s = r.real_accumulated_time / double(r.iterations);
                auto [it, inserted] = seconds_.emplace(plainName(r.benchmark_name()), s);
                if (!inserted && s < it->second) it->second = s;
            }
            if (r.run_type == Run::RT_Aggregate || r.repetitions <= 1) shown.push_back(r);
        }
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
    }

    // Prints "label: ours / peer = ratio" for each pair (label, (ours, peer)) whose two benchmarks ran.
    void printRatios(const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& pairs) const {
        std::printf("\nratio to the peer = our time / the peer's time (below 1: faster than the peer)\n");
        for (const auto& [label, names] : pairs) {
            auto a = seconds_.find(names.first), b = seconds_.find(names.second);
            if (a == seconds_.end() || b == seconds_.end()) continue;
            std::printf("%-48s %10.3f ms / %10.3f ms = %.2f (fastest repetitions)\n", label.c_str(), a->second * 1e3, b->second * 1e3,
                        a->second / b->second);
        }
    }

private:
    // The name without the options Google Benchmark appends ("/min_time:1.000/repeats:5").
    static std::string plainName(std::string name) {
        for (const char* option : {"/min_time:", "/repeats:"}) {
            auto at = name.find(option);
            if (at != std::string::npos) name.erase(at);
        }
        return name;
    }

    std::map<std::string, double> seconds_;
};

// The heap is kept warm, as in a long-running process: glibc would otherwise hand large blocks
// back to the system after every iteration and charge fresh page faults to the next one, which
// on a virtual machine can cost more than the work measured.
inline void keepHeapWarm() {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
}

// Runs the registered benchmarks and prints the ratios of the pairs (label, (ours, peer)).
inline int runWithRatios(int argc, char** argv,
                         const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& pairs) {
    keepHeapWarm();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(pairs);
    std::printf("(heap kept warm between iterations: no trimming, no mmap)\n");
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
