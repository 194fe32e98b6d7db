#pragma once

// Prints, after the usual table, how fast our code is against the peer that ran on the same input
// in the same program: peer time ÷ our time, so 2.0 means twice as fast.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vudozor_bench {

struct RatioPair {
    std::string ours;
    std::string peer;
    std::string label;
};

class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(std::vector<RatioPair> pairs) : pairs_(std::move(pairs)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                seconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const {
        std::printf("\nspeed against the peer (peer time / our time):\n");
        for (const auto& p : pairs_) {
            auto a = seconds_.find(p.ours), b = seconds_.find(p.peer);
            if (a == seconds_.end() || b == seconds_.end() || a->second <= 0) continue;
            std::printf("  %-48s %6.2f x\n", p.label.c_str(), b->second / a->second);
        }
    }

private:
    std::vector<RatioPair> pairs_;
    std::map<std::string, double> seconds_;
};

inline int runWithRatios(int argc, char** argv, std::vector<RatioPair> pairs) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}

} // namespace vudozor_bench
