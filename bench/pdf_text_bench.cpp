// The whole reader with text, opening a file and building every page's display list with images
// left undecoded (as text extraction does), against `mutool draw -F stext -o /dev/null` and
// `pdftotext -q … /dev/null` on the same files in the same run (each peer's start-up, measured on a
// one-page file, subtracted): a generated 1,000-page text file (an embedded TrueType font and a
// standard 14 font), the 20 largest corpus PDFs that open (also against `qpdf --check`, which
// reads every object without drawing), and the corpus's 16 KB file of two 5,100 × 6,600 fax images.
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
using pdf_bench::mutoolCommand;
using pdf_bench::run;
using pdf_bench::timePeer;

std::string qpdfCheckCommand(const BenchFile& f) {
    return "qpdf --check" + (f.password ? " --password=" + quote(*f.password) : std::string()) + " " + quote(f.path.string()) + " >/dev/null 2>&1";
}

std::string pdftotextCommand(const BenchFile& f) {
    return "pdftotext -q" + (f.password ? " -upw " + quote(*f.password) : std::string()) + " " + quote(f.path.string()) + " /dev/null >/dev/null 2>&1";
}

size_t allLists(const BenchFile& f) {
    auto file = PdfFile::open(ByteView(f.bytes), f.password);
    size_t draws = 0;
    for (size_t i = 0; i < file->pages().size(); ++i)
        draws += PdfDisplayLists::displayList(*file, int(i), PdfImageDecoding::deferred).textRuns.size();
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
    static const std::vector<BenchFile> files = pdf_bench::generatedFiles("PDF_TEXT_BENCH_FILE");
    return files;
}

const std::vector<BenchFile>& corpus() {
    static const std::vector<BenchFile> files =
        pdf_bench::largestCorpusFiles(20, [](const BenchFile& f) { return opens(f) && run(mutoolCommand(f)) && run(pdftotextCommand(f)); });
    return files;
}

// Two fax images of 5,100 × 6,600 pixels in 16 KB, with a little text.
const std::vector<BenchFile>& fax() {
    static const std::vector<BenchFile> files = [] {
        std::vector<BenchFile> out;
        const fs::path path = kivo::testing::corpusDir() / "pdf/qpdf/qtest/numeric-and-string-2.pdf";
        if (fs::exists(path)) out.push_back({path, std::nullopt, std::make_shared<const ByteBuffer>(kivo::testing::readFile(path))});
        return out;
    }();
    return files;
}

void ours(benchmark::State& state, const std::vector<BenchFile>& files) {
    if (files.empty()) return state.SkipWithError("no files (run through bench/pdf_text_bench.sh)");
    size_t runs = 0;
    for (auto _ : state)
        for (const auto& f : files) runs += allLists(f);
    state.counters["runs"] = double(runs) / double(state.iterations());
}

void BM_GeneratedOurs(benchmark::State& state) { ours(state, generated()); }
void BM_GeneratedMutool(benchmark::State& state) { timePeer(state, generated(), mutoolCommand); }
void BM_GeneratedPdftotext(benchmark::State& state) { timePeer(state, generated(), pdftotextCommand); }
void BM_CorpusOurs(benchmark::State& state) { ours(state, corpus()); }
void BM_CorpusMutool(benchmark::State& state) { timePeer(state, corpus(), mutoolCommand); }
void BM_CorpusPdftotext(benchmark::State& state) { timePeer(state, corpus(), pdftotextCommand); }
void BM_CorpusQpdfCheck(benchmark::State& state) { timePeer(state, corpus(), qpdfCheckCommand); }
void BM_FaxOurs(benchmark::State& state) { ours(state, fax()); }
void BM_FaxMutool(benchmark::State& state) { timePeer(state, fax(), mutoolCommand); }
void BM_FaxPdftotext(benchmark::State& state) { timePeer(state, fax(), pdftotextCommand); }

BENCHMARK(BM_GeneratedOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GeneratedMutool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_GeneratedPdftotext)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CorpusOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CorpusMutool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CorpusPdftotext)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CorpusQpdfCheck)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_FaxOurs)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FaxMutool)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FaxPdftotext)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(
        argc, argv,
        {{"1,000 generated text pages: ours / mutool stext", {"BM_GeneratedOurs/iterations:3", "BM_GeneratedMutool/iterations:3/manual_time"}},
         {"1,000 generated text pages: ours / pdftotext", {"BM_GeneratedOurs/iterations:3", "BM_GeneratedPdftotext/iterations:3/manual_time"}},
         {"20 largest corpus PDFs: ours / mutool stext", {"BM_CorpusOurs/iterations:3", "BM_CorpusMutool/iterations:3/manual_time"}},
         {"20 largest corpus PDFs: ours / pdftotext", {"BM_CorpusOurs/iterations:3", "BM_CorpusPdftotext/iterations:3/manual_time"}},
         {"20 largest corpus PDFs: ours / qpdf --check", {"BM_CorpusOurs/iterations:3", "BM_CorpusQpdfCheck/iterations:3/manual_time"}},
         {"16 KB fax-image file: ours / mutool stext", {"BM_FaxOurs/iterations:10", "BM_FaxMutool/iterations:10/manual_time"}},
         {"16 KB fax-image file: ours / pdftotext", {"BM_FaxOurs/iterations:10", "BM_FaxPdftotext/iterations:10/manual_time"}}});
}
