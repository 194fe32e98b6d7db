#pragma once

// What the PDF benchmarks share: a benchmark file with its bytes, the files they time (a generated
// one named by an environment variable, the largest corpus files that open), and timing a peer's
// command line on them with its start-up subtracted.

#include "office_engine/io/byte_view.h"
#include "tests/office_engine/support/corpus_manifest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pdf_bench {

struct BenchFile {
    std::filesystem::path path;
    std::optional<std::string> password;
    std::shared_ptr<const kivo::ByteBuffer> bytes;
};

// The text as one shell word.
inline std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

using PeerCommand = std::function<std::string(const BenchFile&)>;

inline std::string mutoolCommand(const BenchFile& f) {
    return "mutool draw -F stext -o /dev/null" + (f.password ? " -p " + quote(*f.password) : std::string()) + " " + quote(f.path.string()) +
           " >/dev/null 2>&1";
}

// The file the environment variable names, when it exists (written by the benchmark's script).
inline std::vector<BenchFile> generatedFiles(const char* variable) {
    std::vector<BenchFile> out;
    const char* path = std::getenv(variable);
    if (path && std::filesystem::exists(path))
        out.push_back({path, std::nullopt, std::make_shared<const kivo::ByteBuffer>(kivo::testing::readFile(path))});
    return out;
}

// The `count` largest corpus PDFs that are not hostile and that `usable` accepts (ours opens them
// and every peer reads them), largest first.
inline std::vector<BenchFile> largestCorpusFiles(size_t count, const std::function<bool(const BenchFile&)>& usable) {
    namespace testing = kivo::testing;
    std::vector<std::pair<uint64_t, BenchFile>> sized;
    for (const auto& row : testing::manifestRows("pdf")) {
        if (!row[testing::kHostile].empty()) continue;
        BenchFile f{testing::corpusDir() / row[testing::kFile],
                    row[testing::kPassword].empty() ? std::nullopt : std::optional<std::string>(row[testing::kPassword]), nullptr};
        sized.emplace_back(std::filesystem::file_size(f.path), std::move(f));
    }
    std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<BenchFile> out;
    for (auto& [size, f] : sized) {
        if (out.size() == count) break;
        f.bytes = std::make_shared<const kivo::ByteBuffer>(kivo::testing::readFile(f.path));
        if (usable(f)) out.push_back(f);
    }
    return out;
}

// The median time of the command on a one-page file: the peer's start-up.
inline double startupSeconds(const PeerCommand& command) {
    const BenchFile one{kivo::testing::corpusDir() / "pdf/qpdf/qtest/minimal-1.pdf", std::nullopt, nullptr};
    std::vector<double> runs;
    for (int i = 0; i < 9; ++i) {
        auto start = std::chrono::steady_clock::now();
        run(command(one));
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Times the peer's command over the files as manual time, each file's start-up subtracted.
inline void timePeer(benchmark::State& state, const std::vector<BenchFile>& files, const PeerCommand& command) {
    if (files.empty()) return state.SkipWithError("no files or no peer");
    const double startup = startupSeconds(command);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& f : files) run(command(f));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(std::max(1e-6, elapsed - startup * double(files.size())));
    }
}

} // namespace pdf_bench
