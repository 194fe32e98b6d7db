// The Word editor view in the real widget, offscreen, on the generated document of about 300
// pages that the Word editor benchmark uses (word_editor_document.py; see word_editor_view_bench.sh),
// in the editing mode: a key press to its repainted frame at pages 1, 150 and 300 (a typed
// character, and an arrow key), and a wheel step to its repainted frame; each 95th percentile
// must stay within 16 ms, one frame. The peer is a QTextEdit holding the same page's text, taking
// the same key and repainting. Also stated: the largest corpus Word document, workbook and
// presentation from their bytes to the first painted page of their views, as the preview opens them.
//
// Usage: word_editor_view_bench DOCX [benchmark flags]
#include "bench/editor_bench_support.h"
#include "bench/ratio_reporter.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/editor_sheet/kivo_sheet_editor.h"
#include "office_editor/editor_slide/kivo_slide_editor.h"
#include "office_editor/editor_word/kivo_word_editor.h"
#include "office_editor/core/office_clipboard.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_editor/editor_slide/slide_editor_controller.h"
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/visual/visual_image_cache.h"
#include "office_engine/base/engine_environment.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTextEdit>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

using namespace kivo;

namespace {

std::string gDocument;

using bench::runToEnd;

// One loaded controller and its view for the whole run; the view is 1280 × 800 on screen.
struct Editor {
    std::unique_ptr<WordEditorController> controller;
    std::unique_ptr<KivoWordEditor> view;
};

// Made on first use and torn down at the end of main, while the application still exists.
std::optional<Editor> gEditor;

Editor& editor() {
    if (!gEditor)
        gEditor = [] {
            bench::EditorServices& s = bench::editorServices();
            Editor made;
            made.controller = std::make_unique<WordEditorController>(WordEditorServices{s.textInput, s.opener, s.runs});
            auto config = std::make_shared<OfficeSurfaceConfig>();
            config->mode = OfficeInteractionMode::editing;
            config->undoEnabled = true;
            made.controller->syncConfig(config);
            std::ifstream in(gDocument, std::ios::binary);
            runToEnd(made.controller->loadBytesAsync(
                std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())));
            made.controller->fitPaintMetrics();
            made.view = std::make_unique<KivoWordEditor>(*made.controller, config,
                                                         KivoWordEditorServices{s.textInput, nullptr, 0});
            made.view->resize(1280, 800);
            made.view->show();
            made.view->setFocus();
            QCoreApplication::processEvents();
            return made;
        }();
    return *gEditor;
}

// Puts the caret at the start of the first body paragraph whose first line is on the page (1-based,
// clamped) and scrolls that page into view.
void caretToPage(int page) {
    WordEditorController& c = *editor().controller;
    const auto& pages = c.documentLaidOut()->pages;
    const size_t index = size_t(std::clamp(page - 1, 0, int(pages.size()) - 1));
    for (const auto& line : pages[index]->lines)
        if (line.paragraphIndex >= 0 && line.firstLine && !line.glyphs.empty()) {
            c.bodyCaret().paragraph = line.paragraphIndex;
            c.bodyCaret().offset = 0;
            c.bodyCaret().collapseSelection();
            break;
        }
    RenderWordCanvas& render = editor().view->canvas()->render();
    c.viewport().offset = QPointF(0, render.pageTops()[index] + 120);
    render.clampViewport();
    c.notifyListeners();
    editor().view->canvas()->repaint();
}

double percentile(std::vector<double> ms, double q) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * q))];
}

// Sends the key to the widget and repaints it at once: the time to the frame on screen.
double keyToFrame(QWidget& target, QWidget& painted, int key, const QString& text) {
    const auto start = std::chrono::steady_clock::now();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(&target, &release);
    painted.repaint();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A typed character at page `range(0)`, to its repainted frame.
void BM_KeyToFrame(benchmark::State& state) {
    caretToPage(int(state.range(0)));
    KivoWordEditor& view = *editor().view;
    std::vector<double> ms;
    for (auto _ : state) {
        const double elapsed = keyToFrame(view, *view.canvas(), Qt::Key_X, QStringLiteral("x"));
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
    }
    // What was typed stays: a few hundred characters do not change the document's length in pages.
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["budget_ms"] = 16;
}

// Right and Left arrows in turn at page `range(0)`, to the repainted frame.
void BM_ArrowToFrame(benchmark::State& state) {
    caretToPage(int(state.range(0)));
    KivoWordEditor& view = *editor().view;
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        const double elapsed = keyToFrame(view, *view.canvas(), (k++ % 2) ? Qt::Key_Left : Qt::Key_Right, QString());
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
    }
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["budget_ms"] = 16;
}

// One wheel notch down (and back up every tenth) at page 150, to the repainted frame.
void BM_WheelFrame(benchmark::State& state) {
    caretToPage(150);
    WordCanvas& canvas = *editor().view->canvas();
    std::vector<double> ms;
    int k = 0;
    for (auto _ : state) {
        const int notch = (k++ % 10 == 9) ? 120 * 9 : -120;
        const auto start = std::chrono::steady_clock::now();
        QWheelEvent wheel(QPointF(600, 400), canvas.mapToGlobal(QPointF(600, 400)), QPoint(), QPoint(0, notch),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&canvas, &wheel);
        canvas.repaint();
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
    }
    state.counters["p95_ms"] = percentile(ms, 0.95);
    state.counters["budget_ms"] = 16;
}

// The peer: a plain-text editor widget of the same size holding the text of the page's
// paragraphs, taking the same typed key and repainting.
void BM_PeerTextEditKey(benchmark::State& state) {
    static QTextEdit* edit = [] {
        auto* e = new QTextEdit;
        QString text;
        WordEditorController& c = *editor().controller;
        const auto paragraphs = c.document()->paragraphs().toVector();
        for (size_t i = 0; i < paragraphs.size() && i < 4000; ++i)
            text += QString::fromStdU16String(paragraphs[i]->text()) + QLatin1Char('\n');
        e->setPlainText(text);
        e->resize(1280, 800);
        e->show();
        e->setFocus();
        return e;
    }();
    std::vector<double> ms;
    for (auto _ : state) {
        const double elapsed = keyToFrame(*edit, *edit->viewport(), Qt::Key_X, QStringLiteral("x"));
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
    }
    state.counters["p95_ms"] = percentile(ms, 0.95);
}

// The largest corpus file of a kind, from its bytes to the first painted page of its editor view
// in the viewing mode, as the office preview opens it: `range(0)` 0 the Word document, 1 the
// workbook, 2 the presentation (stated, no budget).
const char* const kLargest[] = {
    "docx/openxml-sdk/TestFiles/Complex01.docx",
    "xlsx/poi/spreadsheet/58325_db.xlsx",
    "pptx/openxml-sdk/TestFiles/o09_Performance_typical.pptx",
};

std::shared_ptr<ByteBuffer> corpusBytes(const char* relative) {
    std::ifstream in(std::string(VUDOZOR_CORPUS_DIR) + "/" + relative, std::ios::binary);
    return std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_OpenToFirstPaint(benchmark::State& state) {
    const int kind = int(state.range(0));
    const auto bytes = corpusBytes(kLargest[kind]);
    if (bytes->empty()) {
        state.SkipWithError("the corpus file is not there");
        return;
    }
    bench::EditorServices& s = bench::editorServices();
    static QtOfficeClipboardPlatform platform;
    static OfficeClipboard clipboard(platform);
    static VisualImageCache images;
    auto viewing = std::make_shared<OfficeSurfaceConfig>();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_ptr<OfficeController> controller;
        std::unique_ptr<QWidget> view;
        if (kind == 0) {
            auto word = std::make_unique<WordEditorController>(WordEditorServices{s.textInput, s.opener, s.runs});
            runToEnd(word->loadBytesAsync(bytes));
            view = std::make_unique<KivoWordEditor>(*word, viewing, KivoWordEditorServices{s.textInput});
            controller = std::move(word);
        } else if (kind == 1) {
            std::shared_ptr<sheet::SmlWorkbook> book;
            runToEnd([](OfficeIsolateOpen& opener, std::shared_ptr<ByteBuffer> b,
                        std::shared_ptr<sheet::SmlWorkbook>& out) -> QCoro::Task<void> {
                out = co_await opener.sheet(nullptr, std::move(b));
            }(s.opener, bytes, book));
            auto sheet = std::make_unique<SheetEditorController>(s.environment, s.textInput, &clipboard);
            sheet->workbook = std::move(book);
            view = std::make_unique<KivoSheetEditor>(*sheet, viewing,
                                                     KivoSheetEditorServices{s.runs, images, s.textInput});
            controller = std::move(sheet);
        } else {
            auto slides = std::make_unique<SlideEditorController>(s.opener, s.textInput, clipboard);
            runToEnd(slides->loadBytesAsync(bytes));
            view = std::make_unique<KivoSlideEditor>(*slides, viewing, s.textInput, s.runs);
            controller = std::move(slides);
        }
        view->resize(1100, 760);
        view->show();
        view->repaint();
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed / 1000);
        view.reset();
        controller->dispose();
    }
    state.SetLabel(kLargest[kind]);
}

BENCHMARK(BM_OpenToFirstPaint)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_KeyToFrame)->Arg(1)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_ArrowToFrame)->Arg(1)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_WheelFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_PeerTextEditKey)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);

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
    runToEnd(bench::editorServices().fonts.ensureRegistered());
    std::printf("document: %zu pages\n", editor().controller->documentLaidOut()->pages.size());
    const int status = bench::runWithRatios(
        argc, argv,
        {{"key to frame at page 150 / text edit key to frame",
          {"BM_KeyToFrame/150/iterations:200/manual_time", "BM_PeerTextEditKey/iterations:200/manual_time"}}});
    if (gEditor) {
        gEditor->view.reset();
        gEditor->controller->dispose();
        gEditor.reset();
    }
    return status;
}
