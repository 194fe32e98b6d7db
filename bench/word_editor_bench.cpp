// The Word editor controller on a generated one-section document of about 300 pages (headings,
// lists, tables; see word_editor_document.py and word_editor_bench.sh): loading through the
// worker, a full relayout, fitting every line to painted glyphs, and the local relayout after a
// one-character change at pages 1, 150 and 300, whose 95th percentile must stay within 8 ms (half
// a 16 ms frame). The local relayout is compared with the full one it replaces while typing.
//
// Usage: word_editor_bench DOCX [benchmark flags]
#include "bench/ratio_reporter.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/embed/office_host_fonts.h"
#include "office_editor/embed/word_editor_controller.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>

using namespace kivo;

namespace {

std::string gDocument;

struct Services {
    OfficeTextInput textInput;
    OfficeIsolateOpen opener;
    OfficeHostFonts fonts;
    PaintRunText runs{[this](const QString& family) { return fonts.drawingFamily(family); }};
};

Services& services() {
    static Services s;
    return s;
}

template <typename T>
void runToEnd(QCoro::Task<T> task) {
    bool done = false;
    std::exception_ptr error;
    QEventLoop loop;
    [](QCoro::Task<T> t, bool& d, std::exception_ptr& e, QEventLoop& l) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            e = std::current_exception();
        }
        d = true;
        l.quit();
    }(std::move(task), done, error, loop);
    if (!done) loop.exec();
    if (error) std::rethrow_exception(error);
}

std::shared_ptr<ByteBuffer> documentBytes() {
    std::ifstream in(gDocument, std::ios::binary);
    return std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::unique_ptr<WordEditorController> loadedController() {
    Services& s = services();
    auto controller = std::make_unique<WordEditorController>(WordEditorServices{s.textInput, s.opener, s.runs});
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = OfficeInteractionMode::editing;
    config->undoEnabled = true;
    controller->syncConfig(config);
    runToEnd(controller->loadBytesAsync(documentBytes()));
    return controller;
}

void BM_Load(benchmark::State& state) {
    for (auto _ : state) {
        auto controller = loadedController();
        state.counters["pages"] = double(controller->documentLaidOut->pages.size());
    }
}

void BM_FullRelayout(benchmark::State& state) {
    auto controller = loadedController();
    for (auto _ : state) controller->relayout();
}

void BM_FitPaintMetrics(benchmark::State& state) {
    auto controller = loadedController();
    for (auto _ : state) controller->fitPaintMetrics();
}

// The body paragraph whose first line lies on the page (1-based), or the last one before it.
int paragraphOnPage(const LaidOutDocument& laid, int page) {
    const auto& pages = laid.pages;
    const size_t i = size_t(std::clamp(page - 1, 0, int(pages.size()) - 1));
    for (size_t p = i; p < pages.size(); ++p)
        for (const auto& line : pages[p]->lines)
            if (line.paragraphIndex >= 0 && !line.glyphs.empty()) return line.paragraphIndex;
    return 0;
}

// One character typed and taken back in a paragraph on the page, each followed by the local
// relayout that typing uses; the relayouts are timed one by one.
void BM_LocalRelayoutAtPage(benchmark::State& state) {
    auto controller = loadedController();
    const int page = int(state.range(0));
    const int target = paragraphOnPage(*controller->documentLaidOut, page);
    auto paragraph = controller->document->paragraphs().toVector()[size_t(target)];
    controller->bodyCaret.paragraph = target;
    const std::u16string original = paragraph->text();
    std::vector<double> ms;
    bool typed = false;
    for (auto _ : state) {
        const std::u16string next = typed ? original : original.substr(0, 3) + u"x" + original.substr(3);
        typed = !typed;
        WordEditorController::setParagraphText(*paragraph, next);
        const auto start = std::chrono::steady_clock::now();
        controller->relayout(true);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
    state.counters["budget_ms"] = 8;
    state.counters["pages"] = double(controller->documentLaidOut->pages.size());
}

// Typing at the end of a paragraph on the page, one character per relayout: some keystrokes wrap
// a word onto a new line, which moves the rest of the section and lays it out again.
void BM_TypingAtPage(benchmark::State& state) {
    auto controller = loadedController();
    const int page = int(state.range(0));
    const int target = paragraphOnPage(*controller->documentLaidOut, page);
    auto paragraph = controller->document->paragraphs().toVector()[size_t(target)];
    controller->bodyCaret.paragraph = target;
    const std::u16string typed = u" market plan review of the quarter";
    std::u16string text = paragraph->text();
    std::vector<double> ms;
    size_t k = 0;
    for (auto _ : state) {
        text += typed[k++ % typed.size()];
        WordEditorController::setParagraphText(*paragraph, text);
        const auto start = std::chrono::steady_clock::now();
        controller->relayout(true);
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        ms.push_back(elapsed * 1000);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
    state.counters["max_ms"] = ms.back();
    state.counters["fast_share"] = double(controller->paragraphRelayoutCount()) / double(ms.size());
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(2);
BENCHMARK(BM_FullRelayout)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(2);
BENCHMARK(BM_FitPaintMetrics)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(2);
BENCHMARK(BM_LocalRelayoutAtPage)->Arg(1)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_TypingAtPage)->Arg(1)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s DOCX [benchmark flags]\n", argv[0]);
        return 2;
    }
    gDocument = argv[1];
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
    runToEnd(services().fonts.ensureRegistered());
    const int result = bench::runWithRatios(
        argc, argv,
        {{"local relayout at page 1 (local / full)", {"BM_LocalRelayoutAtPage/1/iterations:40/manual_time", "BM_FullRelayout/iterations:5"}},
         {"local relayout at page 150 (local / full)", {"BM_LocalRelayoutAtPage/150/iterations:40/manual_time", "BM_FullRelayout/iterations:5"}},
         {"local relayout at page 300 (local / full)", {"BM_LocalRelayoutAtPage/300/iterations:40/manual_time", "BM_FullRelayout/iterations:5"}}});
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return result;
}
