// A Word document's first open in a fresh process against a repeat of it, on the corpus's ten
// largest Word files: the driver (tools/office_open_driver/word_open_driver) opens the file as the
// preview does (opening worker, layout with painted glyph advances, the first page painted) four
// times in one process; its first pass is what a user's first open costs, the later ones what a
// repeat costs. Each file runs in three fresh processes; the first pass is the fastest of the
// three first passes, the repeat the fastest of all later passes, both in wall time and in the
// process's processor time (the opening worker's included; steadier on a busy machine). Printed
// per file with the ratio first / repeat (the goal: 2 or less), and the totals. Before its first
// open a process registers the bundled fonts once (the preview awaits that too): its time, the
// fastest of the three, is printed beside, outside the ratio.
//
// Run through bench/word_first_open_bench.sh, which builds the driver too.

#include "tests/office_engine/support/corpus_manifest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr size_t kFiles = 10;
constexpr int kProcesses = 3;
constexpr int kPasses = 4;

struct Timed {
    double first = 1e9;
    double repeat = 1e9;
    double firstCpu = 1e9;
    double repeatCpu = 1e9;
    double fonts = 1e9;
    int pages = 0;
    bool ok = false;
};

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The corpus's largest Word files that are neither hostile nor encrypted, largest first.
std::vector<fs::path> largestDocuments() {
    namespace testing = kivo::testing;
    std::vector<std::pair<uintmax_t, fs::path>> sized;
    for (const auto& row : testing::manifestRows("docx")) {
        if (!row[testing::kHostile].empty() || !row[testing::kEncrypted].empty()) continue;
        const fs::path path = testing::corpusDir() / row[testing::kFile];
        if (fs::exists(path)) sized.emplace_back(fs::file_size(path), path);
    }
    std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> out;
    for (const auto& [size, path] : sized) {
        if (out.size() == kFiles) break;
        out.push_back(path);
    }
    return out;
}

// Runs the driver on the file in fresh processes and keeps the fastest first and repeated passes.
Timed time(const fs::path& path) {
    Timed out;
    for (int p = 0; p < kProcesses; ++p) {
        const std::string command =
            std::string(WORD_OPEN_DRIVER) + " --passes " + std::to_string(kPasses) + " " + quote(path.string()) + " 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        char line[256];
        int passes = 0;
        while (std::fgets(line, sizeof line, pipe)) {
            int pass = 0, pages = 0;
            double ms = 0, cpu = 0;
            if (std::sscanf(line, "fonts: %lf ms", &ms) == 1) out.fonts = std::min(out.fonts, ms);
            if (std::sscanf(line, "pass %d: %lf ms (%lf ms processor, %d pages)", &pass, &ms, &cpu, &pages) != 4)
                continue;
            ++passes;
            out.pages = pages;
            if (pass == 1) {
                out.first = std::min(out.first, ms);
                out.firstCpu = std::min(out.firstCpu, cpu);
            } else {
                out.repeat = std::min(out.repeat, ms);
                out.repeatCpu = std::min(out.repeatCpu, cpu);
            }
        }
        out.ok = pclose(pipe) == 0 && passes == kPasses;
        if (!out.ok) return out;
    }
    return out;
}

// One benchmark, so that Google Benchmark's flags and output frame the table: its time is the sum
// of the first passes.
void BM_WordFirstOpen(benchmark::State& state) {
    const std::vector<fs::path> files = largestDocuments();
    if (files.empty()) return state.SkipWithError("no corpus");
    std::vector<Timed> results;
    for (auto _ : state) {
        results.clear();
        double total = 0;
        for (const auto& f : files) {
            results.push_back(time(f));
            total += results.back().first / 1e3;
        }
        state.SetIterationTime(total);
    }
    std::printf("\nFirst open in a fresh process against a repeat (best of %d processes, %d passes each)\n",
                kProcesses, kPasses);
    std::printf("%-52s %5s %9s %9s %6s | %9s %9s %6s | %6s\n", "file", "pages", "first ms", "repeat", "ratio",
                "cpu first", "repeat", "ratio", "fonts");
    double first = 0, repeat = 0, firstCpu = 0, repeatCpu = 0, worst = 0, worstCpu = 0, fonts = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        const Timed& t = results[i];
        if (!t.ok) {
            std::printf("%-60s did not open\n", files[i].filename().string().c_str());
            continue;
        }
        first += t.first, repeat += t.repeat, worst = std::max(worst, t.first / t.repeat);
        firstCpu += t.firstCpu, repeatCpu += t.repeatCpu, worstCpu = std::max(worstCpu, t.firstCpu / t.repeatCpu);
        fonts += t.fonts;
        std::printf("%-52.52s %5d %9.1f %9.1f %5.2fx | %9.1f %9.1f %5.2fx | %6.1f\n",
                    files[i].filename().string().c_str(), t.pages, t.first, t.repeat, t.first / t.repeat, t.firstCpu,
                    t.repeatCpu, t.firstCpu / t.repeatCpu, t.fonts);
    }
    std::printf("%-52s %5s %9.1f %9.1f %5.2fx | %9.1f %9.1f %5.2fx | %6.1f\n", "total", "", first, repeat,
                first / repeat, firstCpu, repeatCpu, firstCpu / repeatCpu, fonts);
    std::printf("highest ratio of one file: %.2fx wall, %.2fx processor\n\n", worst, worstCpu);
}

BENCHMARK(BM_WordFirstOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
