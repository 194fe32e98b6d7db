// Display lists of every page against `mutool draw -F stext -o /dev/null` on the same files in the
// same run (mutool's start-up, measured on a one-page file, subtracted): a generated 500-page file
// of paths, clips, shadings, nested forms and 8-bit images without text, and the 20 largest corpus
// PDFs that open. The work differs: we expand every image to RGB or RGBA and record every path in
// device space; stext walks the same content but keeps only text, leaving images encoded and
// paths unrecorded. Also reported: the largest heap that one page's finished list holds.
// Run through bench/pdf_display_list_bench.sh, which installs mutool and writes the generated file.

#include "bench/pdf_bench_files.h"
#include "bench/ratio_reporter.h"
#include "office_engine/pdf/interp/pdf_display_lists.h"
#include "tests/office_engine/support/corpus_manifest.h"

#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace kivo;
using namespace kivo::pdf;
namespace fs = std::filesystem;

using pdf_bench::BenchFile;
using pdf_bench::quote;
using pdf_bench::mutoolCommand;
using pdf_bench::run;
using pdf_bench::timePeer;

// Builds and drops every page's list; returns the operations recorded. `largest` receives the
// most heap that one finished list held.
size_t allLists(const BenchFile& f, size_t* largest = nullptr) {
    auto file = PdfFile::open(ByteView(f.bytes), f.password);
    size_t ops = 0;
    for (size_t i = 0; i < file->pages().size(); ++i) {
        const size_t before = mallinfo2().uordblks;
        PdfDisplayList list = PdfDisplayLists::displayList(*file, int(i));
        if (largest) *largest = std::max(*largest, size_t(mallinfo2().uordblks) - std::min(before, size_t(mallinfo2().uordblks)));
        ops += list.ops.size();
    }
    return ops;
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
    static const std::vector<BenchFile> files = pdf_bench::generatedFiles("PDF_DISPLAY_BENCH_FILE");
    return files;
}

const std::vector<BenchFile>& corpus() {
    static const std::vector<BenchFile> files =
        pdf_bench::largestCorpusFiles(20, [](const BenchFile& f) { return opens(f) && run(mutoolCommand(f)); });
    return files;
}

void ours(benchmark::State& state, const std::vector<BenchFile>& files) {
    if (files.empty()) return state.SkipWithError("no files (run through bench/pdf_display_list_bench.sh)");
    size_t largest = 0, ops = 0;
    for (auto _ : state)
        for (const auto& f : files) ops += allLists(f, &largest);
    state.counters["largest_page_list_MiB"] = double(largest) / (1 << 20);
    state.counters["ops"] = double(ops) / double(state.iterations());
}

void BM_GeneratedOurs(benchmark::State& state) { ours(state, generated()); }
void BM_GeneratedMutool(benchmark::State& state) { timePeer(state, generated(), mutoolCommand); }
void BM_CorpusOurs(benchmark::State& state) { ours(state, corpus()); }
void BM_CorpusMutool(benchmark::State& state) { timePeer(state, corpus(), mutoolCommand); }

BENCHMARK(BM_GeneratedOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GeneratedMutool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CorpusOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CorpusMutool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv,
                                {{"500 generated pages: our lists / mutool stext", {"BM_GeneratedOurs/iterations:3", "BM_GeneratedMutool/iterations:3/manual_time"}},
                                 {"20 largest corpus PDFs: our lists / mutool stext", {"BM_CorpusOurs/iterations:3", "BM_CorpusMutool/iterations:3/manual_time"}}});
}
