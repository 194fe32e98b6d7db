// The Word canvas on the generated document of about 300 pages that the Word editor benchmark
// uses (word_editor_document.py; see word_canvas_bench.sh): painting a 1280 × 800 viewport at
// zoom 1 once its pages are fitted, whose 95th percentile must stay within 8 ms (the rest of a
// 16 ms frame is for input and relayout); a first visit of a page (fitting its lines, then
// painting); and the memory held after scrolling through every page. The peer is the platform's
// PDF renderer drawing the same page of LibreOffice's PDF of the document into an image of the
// same size.
//
// Usage: word_canvas_bench DOCX [PDF] [benchmark flags]
#include "bench/editor_bench_support.h"
#include "bench/ratio_reporter.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/editor_word/render_word_canvas.h"
#include "office_editor/editor_word/word_ruler.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_editor/editor_word/word_editor_controller.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <iterator>

using namespace kivo;

namespace {

std::string gDocument;
std::string gPdf;
const QSize kViewport(1280, 800);

using bench::runToEnd;

// One loaded controller for the whole run: loading is the controller benchmark's business.
WordEditorController& controller() {
    static std::unique_ptr<WordEditorController> c = [] {
        bench::EditorServices& s = bench::editorServices();
        auto made = std::make_unique<WordEditorController>(WordEditorServices{s.textInput, s.opener, s.runs});
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = OfficeInteractionMode::editing;
        made->syncConfig(config);
        std::ifstream in(gDocument, std::ios::binary);
        runToEnd(made->loadBytesAsync(
            std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())));
        made->viewport().setScale(1);
        return made;
    }();
    return *c;
}

WordCanvasProps propsOf(WordEditorController& c) {
    WordCanvasProps p;
    p.document = c.document();
    p.layout = c.documentLaidOut();
    p.caret = &c.caret();
    p.viewport = &c.viewport();
    p.config = c.config();
    p.focused = true;
    return p;
}

std::unique_ptr<RenderWordCanvas> newCanvas() {
    auto canvas = std::make_unique<RenderWordCanvas>(bench::editorServices().runs, [] {});
    canvas->update(propsOf(controller()));
    canvas->layout(QSizeF(kViewport));
    return canvas;
}

void scrollToPage(RenderWordCanvas& canvas, size_t page) {
    const auto tops = canvas.pageTops();
    controller().viewport().offset = QPointF(0, tops[page % tops.size()] + 200);
    canvas.clampViewport();
}

double paintMs(RenderWordCanvas& canvas, QImage& image) {
    const auto start = std::chrono::steady_clock::now();
    {
        QPainter painter(&image);
        canvas.paint(painter);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double percentile(std::vector<double> ms, double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * q))];
}

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Painting the viewport over pages already fitted, as scrolling does: `range(0)` pixels further
// down per frame (48: a wheel step; 1000: about a page, so that nearly every frame shows a page
// painted for the first time in a while). Wall and processor time are both reported: on a shared
// machine the wall time measures the neighbours as well.
void BM_PaintFittedViewport(benchmark::State& state) {
    auto canvas = newCanvas();
    QImage image(kViewport, QImage::Format_ARGB32_Premultiplied);
    const auto tops = canvas->pageTops();
    for (size_t p = 0; p < tops.size(); ++p) {
        scrollToPage(*canvas, p);
        paintMs(*canvas, image);
    }
    const double step = double(state.range(0));
    const double end = canvas->contentSize().height() - kViewport.height();
    double y = 0;
    std::vector<double> wall, cpu;
    for (auto _ : state) {
        y = y + step > end ? 0 : y + step;
        controller().viewport().offset = QPointF(0, y);
        const double before = threadCpuMs();
        const double elapsed = paintMs(*canvas, image);
        cpu.push_back(threadCpuMs() - before);
        state.SetIterationTime(elapsed / 1000);
        wall.push_back(elapsed);
    }
    state.counters["p95_ms"] = percentile(wall, 0.95);
    state.counters["p95_cpu_ms"] = percentile(cpu, 0.95);
    state.counters["budget_ms"] = 8;
}

// A page seen for the first time: its lines are fitted, then the viewport is painted.
void BM_FirstVisit(benchmark::State& state) {
    QImage image(kViewport, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    size_t page = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto canvas = newCanvas(); // a new canvas has fitted nothing
        scrollToPage(*canvas, page);
        page += 7;
        state.ResumeTiming();
        const double elapsed = paintMs(*canvas, image);
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
    }
    state.counters["p95_ms"] = percentile(ms, 0.95);
}

// Scrolling through every page once: the memory the canvas and its caches hold afterwards.
void BM_ScrollThroughAllPages(benchmark::State& state) {
    QImage image(kViewport, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        const long before = residentKiB();
        auto canvas = newCanvas();
        const size_t pages = controller().documentLaidOut()->pages.size();
        double total = 0;
        for (size_t p = 0; p < pages; ++p) {
            scrollToPage(*canvas, p);
            total += paintMs(*canvas, image);
        }
        state.counters["resident_growth_MiB"] = double(residentKiB() - before) / 1024.0;
        state.counters["resident_MiB"] = double(residentKiB()) / 1024.0;
        state.counters["images_MiB"] = double(canvas->imageCache().bytesHeld()) / (1024.0 * 1024.0);
        state.counters["ms_per_page"] = total / double(pages);
    }
}

// The peer: the platform's PDF renderer drawing the same page into an image of the page's size
// at zoom 1 (96 dpi), one page on per frame.
void BM_PeerPdfPage(benchmark::State& state) {
    static QPdfDocument pdf;
    if (gPdf.empty() || (pdf.status() != QPdfDocument::Status::Ready &&
                         pdf.load(QString::fromStdString(gPdf)) != QPdfDocument::Error::None)) {
        state.SkipWithError("no PDF of the document given");
        return;
    }
    const QSizeF points = pdf.pagePointSize(0);
    const QSize size(int(points.width() * 4 / 3), std::min(int(points.height() * 4 / 3), kViewport.height()));
    int page = 0;
    for (auto _ : state) {
        QImage image = pdf.render(page++ % pdf.pageCount(), QSize(size.width(), int(points.height() * 4 / 3)));
        benchmark::DoNotOptimize(image);
    }
    state.counters["pages"] = pdf.pageCount();
}

// Both rulers alone over a viewport-sized image, with a tab stop dragged so the guide and the
// readout are drawn too: they are repainted with every canvas frame, so their 95th percentile
// must stay within 1 ms.
void BM_PaintRulers(benchmark::State& state) {
    QImage image(kViewport, QImage::Format_ARGB32_Premultiplied);
    WordRulerPaintInputs in;
    in.canvasSize = QSizeF(kViewport);
    in.frame.pageLeft = (kViewport.width() - 595.28 * 4 / 3) / 2;
    in.frame.pageTop = 32;
    in.indent = WmlIndent{.left = 36, .right = 18, .firstLine = 0, .hanging = 18};
    in.tabs = {{.position = 72},
               {.position = 144, .alignment = WmlTabAlignment::center},
               {.position = 216, .alignment = WmlTabAlignment::decimal}};
    in.dragged = RulerHit{RulerHitKind::tab, 1};
    in.hovered = in.dragged;
    in.readout = WordRuler::inchLabel(144);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            QPainter painter(&image);
            WordRuler::paint(painter, in);
        }
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
    }
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["budget_ms"] = 1;
}

// One step of a ruler drag on page 150 as the user feels it: the canvas turns the pointer into a
// preview, the controller applies it and lays the document out again, the view pushes the new
// layout and the canvas repaints with its rulers. `range(0)` 0 drags the left indent of the
// caret's paragraph (its 95th percentile must stay within 16 ms, one frame); 1 drags the top
// margin, which lays the whole document out (stated).
void BM_RulerDragStep(benchmark::State& state) {
    const bool margin = state.range(0) == 1;
    WordEditorController& c = controller();
    auto config = std::make_shared<OfficeSurfaceConfig>(*c.config());
    config->showRuler = true;
    config->undoEnabled = true; // the drag is taken back afterwards
    c.syncConfig(config);
    auto canvas = std::make_unique<RenderWordCanvas>(bench::editorServices().runs, [] {});
    auto push = [&] {
        WordCanvasProps p = propsOf(c);
        p.onBeginRulerEdit = [&c] { c.beginRulerEdit(); };
        p.onPreviewRulerEdit = [&c](const WordRulerEdit& edit) { c.previewRulerEdit(edit); };
        p.onCommitRulerEdit = [&c] { c.commitRulerEdit(); };
        canvas->update(std::move(p));
    };
    // The caret in a body paragraph whose first line is on page 150, that page in view.
    const auto& pages = c.documentLaidOut()->pages;
    const size_t page = std::min<size_t>(149, pages.size() - 1);
    int paragraph = 0;
    for (const auto& line : pages[page]->lines)
        if (line.paragraphIndex >= 0 && !line.glyphs.empty() && line.firstLine) {
            paragraph = line.paragraphIndex;
            break;
        }
    c.bodyCaret().paragraph = paragraph;
    c.bodyCaret().offset = 0;
    c.bodyCaret().collapseSelection();
    push();
    canvas->layout(QSizeF(kViewport));
    if (margin) {
        // The page's top edge in view, so its top margin stands on the vertical ruler.
        c.viewport().offset = QPointF(0, canvas->pageTops()[page] - 30);
        canvas->clampViewport();
    } else {
        scrollToPage(*canvas, page);
    }
    QImage image(kViewport, QImage::Format_ARGB32_Premultiplied);
    paintMs(*canvas, image);

    const WordRulerView view = canvas->rulerView();
    const QPointF press =
        margin ? QPointF(12, view.frame.pageTop + view.margins.top * view.frame.scale)
               : QPointF(view.frame.pageLeft + (view.frame.contentLeft + view.indent.left) * view.frame.scale, 20);
    if (!canvas->tryRuler(press, false)) {
        state.SkipWithError("the press did not land on the ruler");
        return;
    }
    std::vector<double> wall, cpu;
    int k = 0;
    for (auto _ : state) {
        // Back and forth over an inch in sixteenths, as a slow drag goes.
        const double dx = 6 * double(k % 16 < 8 ? k % 8 + 1 : 8 - k % 8);
        ++k;
        const double before = threadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        canvas->dragRuler(press + (margin ? QPointF(0, dx) : QPointF(dx, 0)), false);
        push();
        {
            QPainter painter(&image);
            canvas->paint(painter);
        }
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        cpu.push_back(threadCpuMs() - before);
        state.SetIterationTime(elapsed / 1000);
        wall.push_back(elapsed);
    }
    canvas->finishRuler();
    c.undo();
    state.counters["p95_ms"] = percentile(wall, 0.95);
    state.counters["p95_cpu_ms"] = percentile(cpu, 0.95);
    if (!margin) state.counters["budget_ms"] = 16;
    auto plain = std::make_shared<OfficeSurfaceConfig>(*c.config());
    plain->showRuler = false;
    c.syncConfig(plain);
}

BENCHMARK(BM_PaintFittedViewport)->Arg(48)->Arg(1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(600);
BENCHMARK(BM_FirstVisit)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_ScrollThroughAllPages)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PaintRulers)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(600);
BENCHMARK(BM_RulerDragStep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_PeerPdfPage)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s DOCX [PDF] [benchmark flags]\n", argv[0]);
        return 2;
    }
    gDocument = argv[1];
    int shift = 1;
    if (argc > 2 && argv[2][0] != '-') {
        gPdf = argv[2];
        shift = 2;
    }
    for (int i = 1; i + shift < argc; ++i) argv[i] = argv[i + shift];
    argc -= shift;
    runToEnd(bench::editorServices().fonts.ensureRegistered());
    std::printf("document: %zu pages\n", controller().documentLaidOut()->pages.size());
    return bench::runWithRatios(
        argc, argv,
        {{"fitted viewport paint / PDF page render",
          {"BM_PaintFittedViewport/48/iterations:600/manual_time", "BM_PeerPdfPage/iterations:100"}},
         {"fitted viewport paint, a page per frame / PDF page render",
          {"BM_PaintFittedViewport/1000/iterations:600/manual_time", "BM_PeerPdfPage/iterations:100"}},
         {"first visit / PDF page render",
          {"BM_FirstVisit/iterations:40/manual_time", "BM_PeerPdfPage/iterations:100"}}});
}
