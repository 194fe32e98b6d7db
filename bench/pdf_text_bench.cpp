// The whole reader with text, opening a file and building every page's display list, against
// `mutool draw -F stext -o /dev/null` and `pdftotext -q … /dev/null` on the same files in the same
// run (each peer's start-up, measured on a one-page file, subtracted): a generated 1,000-page text
// file (an embedded TrueType font and a standard 14 font) and the 20 largest corpus PDFs that open.
// Run through bench/pdf_text_bench.sh, which installs the peers and writes the generated file.

#include "bench/pdf_bench_files.h"
#include "bench/ratio_reporter.h"
#include "office_engine/pdf/interp/pdf_display_lists.h"
#include "tests/office_engine/support/corpus_manifest.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

using namespace kivo;
using namespace kivo::pdf;
namespace fs = std::filesystem;

using pdf_bench::BenchFile;
using pdf_bench::quote;
using pdf_bench::run;

std::string mutoolCommand(const BenchFile& f) {
    return "mutool draw -F stext -o /dev/null" + (f.password ? " -p " + quote(*f.password) : std::string()) + " " + quote(f.path.string()) +
           " >/dev/null 2>&1";
}

std::string pdftotextCommand(const BenchFile& f) {
    return "pdftotext -q" + (f.password ? " -upw " + quote(*f.password) : std::string()) + " " + quote(f.path.string()) + " /dev/null >/dev/null 2>&1";
}

size_t allLists(const BenchFile& f) {
    auto file = PdfFile::open(ByteView(f.bytes), f.password);
    size_t draws = 0;
    for (size_t i = 0; i < file->pages().size(); ++i) draws += PdfDisplayLists::displayList(*file, int(i)).textRuns.size();
    return draws;
}

bool opens(const BenchFile& f) {
    try {
        allLists(f);
        return true;
    } catch (const EngineException&) {
        return false;
    }
}

const std::vector<BenchFile>& generated() {
    static const std::vector<BenchFile> files = [] {
        std::vector<BenchFile> out;
        const char* path = std::getenv("PDF_TEXT_BENCH_FILE");
        if (path && fs::exists(path)) out.push_back({path, std::nullopt, std::make_shared<const ByteBuffer>(testing::readFile(path))});
        return out;
    }();
    return files;
}

const std::vector<BenchFile>& corpus() {
    static const std::vector<BenchFile> files = [] {
        std::vector<std::pair<uint64_t, BenchFile>> sized;
        for (const auto& row : testing::manifestRows("pdf")) {
            if (!row[testing::kHostile].empty()) continue;
            BenchFile f{testing::corpusDir() / row[testing::kFile],
                        row[testing::kPassword].empty() ? std::nullopt : std::optional<std::string>(row[testing::kPassword]), nullptr};
            sized.emplace_back(fs::file_size(f.path), std::move(f));
        }
        std::sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<BenchFile> out;
        for (auto& [size, f] : sized) {
            if (out.size() == 20) break;
            f.bytes = std::make_shared<const ByteBuffer>(testing::readFile(f.path));
            if (opens(f) && run(mutoolCommand(f)) && run(pdftotextCommand(f))) out.push_back(f);
        }
        return out;
    }();
    return files;
}

double startupSeconds(const std::function<std::string(const BenchFile&)>& command) {
    const BenchFile one{testing::corpusDir() / "pdf/qpdf/qtest/minimal-1.pdf", std::nullopt, nullptr};
    std::vector<double> runs;
    for (int i = 0; i < 9; ++i) {
        auto start = std::chrono::steady_clock::now();
        run(command(one));
        runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void ours(benchmark::State& state, const std::vector<BenchFile>& files) {
    if (files.empty()) return state.SkipWithError("no files (run through bench/pdf_text_bench.sh)");
    size_t runs = 0;
    for (auto _ : state)
        for (const auto& f : files) runs += allLists(f);
    state.counters["runs"] = double(runs) / double(state.iterations());
}

void peer(benchmark::State& state, const std::vector<BenchFile>& files, const std::function<std::string(const BenchFile&)>& command) {
    if (files.empty()) return state.SkipWithError("no files or no peer");
    const double startup = startupSeconds(command);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const auto& f : files) run(command(f));
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(std::max(1e-6, elapsed - startup * double(files.size())));
    }
}

void BM_GeneratedOurs(benchmark::State& state) { ours(state, generated()); }
void BM_GeneratedMutool(benchmark::State& state) { peer(state, generated(), mutoolCommand); }
void BM_GeneratedPdftotext(benchmark::State& state) { peer(state, generated(), pdftotextCommand); }
void BM_CorpusOurs(benchmark::State& state) { ours(state, corpus()); }
void BM_CorpusMutool(benchmark::State& state) { peer(state, corpus(), mutoolCommand); }
void BM_CorpusPdftotext(benchmark::State& state) { peer(state, corpus(), pdftotextCommand); }

BENCHMARK(BM_GeneratedOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GeneratedMutool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_GeneratedPdftotext)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CorpusOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CorpusMutool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CorpusPdftotext)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(
        argc, argv,
        {{"1,000 generated text pages: ours / mutool stext", {"BM_GeneratedOurs/iterations:3", "BM_GeneratedMutool/iterations:3/manual_time"}},
         {"1,000 generated text pages: ours / pdftotext", {"BM_GeneratedOurs/iterations:3", "BM_GeneratedPdftotext/iterations:3/manual_time"}},
         {"20 largest corpus PDFs: ours / mutool stext", {"BM_CorpusOurs/iterations:3", "BM_CorpusMutool/iterations:3/manual_time"}},
         {"20 largest corpus PDFs: ours / pdftotext", {"BM_CorpusOurs/iterations:3", "BM_CorpusPdftotext/iterations:3/manual_time"}}});
}
