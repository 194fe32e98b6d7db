#include "bench/libreoffice_peer.h"
#include "bench/office_open_packages.h"
#include "bench/ratio_reporter.h"
#include "office_editor/core/office_isolate_open.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

// Opening a generated 1,000-page document, the recalculation benchmarks' 100,000-formula workbook
// and a 500-slide deck through the opening worker, as the editors do: the time to the finished
// model, the longest gap of a 10 ms timer on the calling (UI) thread meanwhile (bound: 50 ms), and
// the process's peak memory. The peer is LibreOffice's headless conversion of the same files (the
// document and the deck to PDF, the workbook to CSV), its start-up on a one-page file of the same
// kind subtracted; the conversion also renders or writes, so as an opening time it is an upper
// bound. Install the peer with bench/install_libreoffice.sh.

namespace {

namespace fs = std::filesystem;

fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "vudozor_office_open_bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

fs::path written(const std::string& name, const std::shared_ptr<kivo::ByteBuffer>& bytes) {
    fs::path path = workDir() / name;
    if (!fs::exists(path))
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
    return path;
}

const std::shared_ptr<kivo::ByteBuffer>& document() {
    static const auto bytes = bench::open::wordDocument(1000);
    return bytes;
}
const std::shared_ptr<kivo::ByteBuffer>& workbook() {
    static const auto bytes = bench::open::formulaWorkbook();
    return bytes;
}
const std::shared_ptr<kivo::ByteBuffer>& deck() {
    static const auto bytes = bench::open::deck(500);
    return bytes;
}

void openThroughWorker(benchmark::State& state, const std::shared_ptr<kivo::ByteBuffer>& bytes, const char* kind) {
    double longestGapMs = 0;
    for (auto _ : state) {
        kivo::OfficeIsolateOpen service;
        QObject receiver;
        QEventLoop loop;
        bool done = false, failed = false;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QElapsedTimer wall;
        wall.start();
        qint64 last = 0;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGapMs = std::max(longestGapMs, double(wall.elapsed() - last));
            last = wall.elapsed();
        });
        ticker.start(10);
        [](kivo::OfficeIsolateOpen& s, QObject& r, std::shared_ptr<kivo::ByteBuffer> b, const char* k, bool& d, bool& f,
           QEventLoop& l) -> QCoro::Task<void> {
            try {
                auto result = co_await s.open(&r, std::move(b), k);
                benchmark::DoNotOptimize(result);
            } catch (...) {
                f = true;
            }
            d = true;
            l.quit();
        }(service, receiver, bytes, kind, done, failed, loop);
        if (!done) loop.exec();
        if (failed) return state.SkipWithError("the opening failed");
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["ui_gap_ms"] = longestGapMs;
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_OurOpenDocument(benchmark::State& state) { openThroughWorker(state, document(), "word"); }
void BM_OurOpenWorkbook(benchmark::State& state) { openThroughWorker(state, workbook(), "sheet"); }
void BM_OurOpenDeck(benchmark::State& state) { openThroughWorker(state, deck(), "slide"); }

void BM_LibreOfficeDocumentToPdf(benchmark::State& state) {
    bench::timeLibreOfficePdf(state, workDir(), written("document.docx", document()),
                              written("one_page.docx", bench::open::wordDocument(1)));
}
void BM_LibreOfficeWorkbookToCsv(benchmark::State& state) {
    bench::timeLibreOfficeCsv(state, workDir(), written("formulas.xlsx", workbook()),
                              written("one_row.xlsx", bench::formulas::formulaWorkbook(1)));
}
void BM_LibreOfficeDeckToPdf(benchmark::State& state) {
    bench::timeLibreOfficePdf(state, workDir(), written("deck.pptx", deck()), written("one_slide.pptx", bench::open::deck(1)));
}

BENCHMARK(BM_OurOpenDocument)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(2);
BENCHMARK(BM_LibreOfficeDocumentToPdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(2);
BENCHMARK(BM_OurOpenWorkbook)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(2);
BENCHMARK(BM_LibreOfficeWorkbookToCsv)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(2);
BENCHMARK(BM_OurOpenDeck)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(2);
BENCHMARK(BM_LibreOfficeDeckToPdf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(2);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return bench::runWithRatios(
        argc, argv,
        {{"open a 1,000-page document (ours / LibreOffice)",
          {"BM_OurOpenDocument/iterations:2", "BM_LibreOfficeDocumentToPdf/iterations:1"}},
         {"open 100,000 formulas (ours / LibreOffice)", {"BM_OurOpenWorkbook/iterations:2", "BM_LibreOfficeWorkbookToCsv/iterations:1"}},
         {"open a 500-slide deck (ours / LibreOffice)", {"BM_OurOpenDeck/iterations:2", "BM_LibreOfficeDeckToPdf/iterations:1"}}});
}
