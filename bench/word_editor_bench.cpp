// The Word editor controller on a generated one-section document of about 300 pages (headings,
// lists, tables; see word_editor_document.py and word_editor_bench.sh): loading through the
// worker, a full relayout, fitting every line to painted glyphs, and the local relayout after a
// one-character change at pages 1, 150 and 300, whose 95th percentile must stay within 8 ms (half
// a 16 ms frame). The local relayout is compared with the full one it replaces while typing.
//
// Usage: word_editor_bench DOCX [benchmark flags]
#include "bench/editor_bench_support.h"
#include "bench/ratio_reporter.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_editor/core/office_clipboard_html.h"
#include "office_editor/editor_word/word_editor_controller.h"

#include <QApplication>
#include <QEventLoop>
#include <QMimeData>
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

using bench::runToEnd;

std::shared_ptr<ByteBuffer> documentBytes() {
    std::ifstream in(gDocument, std::ios::binary);
    return std::make_shared<ByteBuffer>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::unique_ptr<WordEditorController> loadedController() {
    bench::EditorServices& s = bench::editorServices();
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
        state.counters["pages"] = double(controller->documentLaidOut()->pages.size());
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
    const int target = paragraphOnPage(*controller->documentLaidOut(), page);
    auto paragraph = controller->document()->paragraphs().toVector()[size_t(target)];
    controller->bodyCaret().paragraph = target;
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
    state.counters["pages"] = double(controller->documentLaidOut()->pages.size());
}

// Typing at the end of a paragraph on the page, one character per relayout: some keystrokes wrap
// a word onto a new line, which moves the rest of the section and lays it out again.
void BM_TypingAtPage(benchmark::State& state) {
    auto controller = loadedController();
    const int page = int(state.range(0));
    const int target = paragraphOnPage(*controller->documentLaidOut(), page);
    auto paragraph = controller->document()->paragraphs().toVector()[size_t(target)];
    controller->bodyCaret().paragraph = target;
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

double percentile95(std::vector<double> ms) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
}

template <typename F>
double timedMs(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Whole keystrokes through the controller, with their relayout: a letter typed and taken back by
// Backspace, and Enter taken back by Backspace (a join), in a paragraph on the page.
void BM_KeystrokesAtPage(benchmark::State& state) {
    auto controller = loadedController();
    const int target = paragraphOnPage(*controller->documentLaidOut(), int(state.range(0)));
    std::vector<double> typing, backspace, enter, join;
    double remade = 0;
    for (auto _ : state) {
        controller->bodyCaret().paragraph = target;
        controller->bodyCaret().offset = 3;
        controller->bodyCaret().collapseSelection();
        const double a = timedMs([&] { controller->insertText(u"x"); });
        const double b = timedMs([&] { controller->deleteSelectionOr(true); });
        // Pages Enter made anew rather than took over, at their index or renumbered at another (by
        // address: a freed page's address may come back, so this is a floor).
        std::vector<const LaidOutPage*> before;
        for (const auto& page : controller->documentLaidOut()->pages) before.push_back(page.get());
        std::sort(before.begin(), before.end());
        const double c = timedMs([&] { controller->insertParagraphBreak(); });
        for (const auto& page : controller->documentLaidOut()->pages)
            remade += !std::binary_search(before.begin(), before.end(), page.get());
        const double d = timedMs([&] { controller->deleteSelectionOr(true); });
        typing.push_back(a);
        backspace.push_back(b);
        enter.push_back(c);
        join.push_back(d);
        state.SetIterationTime((a + b + c + d) / 1000);
    }
    state.counters["p95_type_ms"] = percentile95(typing);
    state.counters["p95_backspace_ms"] = percentile95(backspace);
    state.counters["p95_enter_ms"] = percentile95(enter);
    state.counters["p95_join_ms"] = percentile95(join);
    state.counters["enter_pages_made"] = remade / double(std::max<size_t>(1, enter.size()));
    state.counters["budget_ms"] = 8;
}

// Enter in the first chapter until the document has one more page; that Enter's time and the
// pages it made anew. With chapters on pages of their own (CHAPTER_PAGES=1 in the script) the pages
// from the next chapter on are taken over at the next index, renumbered.
void BM_EnterAddingAPage(benchmark::State& state) {
    double made = 0;
    for (auto _ : state) {
        auto controller = loadedController();
        const size_t startPages = controller->documentLaidOut()->pages.size();
        controller->bodyCaret().paragraph = 1;
        controller->bodyCaret().offset = 3;
        controller->bodyCaret().collapseSelection();
        double ms = 0;
        for (int guard = 0; guard < 400 && controller->documentLaidOut()->pages.size() == startPages; ++guard) {
            std::vector<const LaidOutPage*> before;
            for (const auto& page : controller->documentLaidOut()->pages) before.push_back(page.get());
            std::sort(before.begin(), before.end());
            ms = timedMs([&] { controller->insertParagraphBreak(); });
            made = 0;
            for (const auto& page : controller->documentLaidOut()->pages)
                made += !std::binary_search(before.begin(), before.end(), page.get());
        }
        state.SetIterationTime(ms / 1000);
        state.counters["pages"] = double(controller->documentLaidOut()->pages.size());
    }
    state.counters["pages_made"] = made;
}

// Caret moves on the laid-out document: visual, line, paragraph and select all, each at most 1 ms.
void BM_CaretMovesAtPage(benchmark::State& state) {
    auto controller = loadedController();
    const int target = paragraphOnPage(*controller->documentLaidOut(), int(state.range(0)));
    std::vector<double> visual, line, paragraph, all;
    for (auto _ : state) {
        controller->bodyCaret().paragraph = target;
        controller->bodyCaret().offset = 2;
        controller->bodyCaret().collapseSelection();
        const double a = timedMs([&] { controller->moveCaretVisual(true); });
        const double b = timedMs([&] { controller->moveCaretLine(1); });
        const double c = timedMs([&] { controller->moveParagraph(1); });
        const double d = timedMs([&] { controller->selectAll(); });
        visual.push_back(a);
        line.push_back(b);
        paragraph.push_back(c);
        all.push_back(d);
        state.SetIterationTime((a + b + c + d) / 1000);
    }
    state.counters["p95_visual_ms"] = percentile95(visual);
    state.counters["p95_line_ms"] = percentile95(line);
    state.counters["p95_paragraph_ms"] = percentile95(paragraph);
    state.counters["p95_select_all_ms"] = percentile95(all);
    state.counters["budget_ms"] = 1;
}

// The platform clipboard of the paste benchmark: what another program put there.
class HeldClipboard : public OfficeClipboardPlatform {
public:
    std::unique_ptr<QMimeData> data;
    const QMimeData* mimeData() const override { return data.get(); }
    void setMimeData(std::unique_ptr<QMimeData> next) override { data = std::move(next); }
};

// The first 50 pages of the document as another program's HTML, pasted at the end of the document:
// reading the HTML, inserting the blocks and the full relayout with fitted glyphs.
void BM_HtmlPaste50Pages(benchmark::State& state) {
    auto source = loadedController();
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    for (const auto& start : source->documentLaidOut()->blockStarts)
        if (start.sectionIndex == 0 && start.pageIndex < 50)
            blocks.push_back(source->document()->sections[0]->blocks[size_t(start.blockIndex)]);
    const QString html = OfficeClipboardHtml::fromBlocks(blocks);
    HeldClipboard platform;
    OfficeClipboard clipboard(platform);
    bench::EditorServices& s = bench::editorServices();
    for (auto _ : state) {
        state.PauseTiming();
        auto controller = std::make_unique<WordEditorController>(
            WordEditorServices{s.textInput, s.opener, s.runs, MonotonicClock::steady(), &clipboard});
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = OfficeInteractionMode::editing;
        config->undoEnabled = true;
        controller->syncConfig(config);
        runToEnd(controller->loadBytesAsync(documentBytes()));
        const auto body = controller->document()->paragraphs().toVector();
        controller->bodyCaret().paragraph = int(body.size()) - 1;
        controller->bodyCaret().offset = int(body.back()->text().size());
        controller->bodyCaret().collapseSelection();
        platform.data = std::make_unique<QMimeData>();
        platform.data->setHtml(html);
        state.ResumeTiming();
        controller->pasteFromClipboard();
        state.PauseTiming();
        state.counters["pasted_blocks"] = double(blocks.size());
        state.counters["html_kib"] = double(html.size()) * 2 / 1024;
        controller.reset();
        state.ResumeTiming();
    }
}

// A picture between two paragraphs of the page (1-based), selected, with its gesture begun.
std::shared_ptr<WmlVisual> pictureOnPage(WordEditorController& controller, int page) {
    const int target = paragraphOnPage(*controller.documentLaidOut(), page);
    auto paragraph = controller.document()->paragraphs().toVector()[size_t(target)];
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->width = 120;
    visual->height = 80;
    auto block = std::make_shared<WmlVisual>(visual);
    WmlBlockList* list = controller.parentBlocksOfBlock(paragraph);
    for (size_t i = 0; list && i < list->size(); ++i)
        if ((*list)[i] == std::shared_ptr<WmlBlock>(paragraph)) {
            list->insert(i + 1, block);
            break;
        }
    controller.relayout();
    controller.selectVisual(block);
    controller.beginVisualTransform();
    return block;
}

// One step of a picture drag (the preview's full relayout) on the page; drags follow the pointer
// when the 95th percentile stays within a 16 ms frame.
void BM_PictureMoveStepAtPage(benchmark::State& state) {
    auto controller = loadedController();
    pictureOnPage(*controller, int(state.range(0)));
    std::vector<double> ms;
    double dx = 2;
    for (auto _ : state) {
        dx = -dx;
        const double elapsed = timedMs([&] { controller->previewVisualMove(dx, 0); });
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
    }
    controller->commitVisualTransform();
    state.counters["p95_ms"] = percentile95(ms);
    state.counters["budget_ms"] = 16;
    state.counters["pages"] = double(controller->documentLaidOut()->pages.size());
}

// The first table that starts on or after the page (1-based).
std::shared_ptr<WmlTable> tableFromPage(WordEditorController& controller, int page) {
    const auto& laid = *controller.documentLaidOut();
    std::shared_ptr<WmlTable> last;
    for (const auto& start : laid.blockStarts) {
        auto table = wmlAs<WmlTable>(
            controller.document()->sections[size_t(start.sectionIndex)]->blocks[size_t(start.blockIndex)]);
        if (!table) continue;
        last = table;
        if (start.pageIndex + 1 >= page) return table;
    }
    return last;
}

// One step of a column-border drag on a table of the page: the preview's full relayout.
void BM_ColumnBorderPreviewAtPage(benchmark::State& state) {
    auto controller = loadedController();
    auto table = tableFromPage(*controller, int(state.range(0)));
    if (!table) {
        state.SkipWithError("no table");
        return;
    }
    controller->beginTableResize(table);
    const double width = table->grid.empty() ? 120 : table->grid[0];
    std::vector<double> ms;
    bool wide = false;
    for (auto _ : state) {
        wide = !wide;
        const double elapsed = timedMs([&] { controller->previewTableColumnWidth(table, 0, width + (wide ? 6 : 0)); });
        state.SetIterationTime(elapsed / 1000);
        ms.push_back(elapsed);
    }
    controller->commitTableResize(table);
    state.counters["p95_ms"] = percentile95(ms);
    state.counters["budget_ms"] = 16;
}

// A 1,000-row table running over pages at the end of the document: a row inserted below the
// caret's row and deleted again, each one undo step with its relayout.
void BM_RowInsertDeleteIn1000RowTable(benchmark::State& state) {
    auto controller = loadedController();
    auto table = std::make_shared<WmlTable>(std::vector<double>{150, 150, 150});
    for (int r = 0; r < 1000; ++r) {
        auto row = std::make_shared<WmlTableRow>();
        for (int c = 0; c < 3; ++c) {
            auto props = std::make_shared<WmlRunProps>();
            auto run = std::make_shared<WmlRun>(u"row " + std::u16string(1, char16_t(u'0' + r % 10)), props);
            row->cells.push_back(std::make_shared<WmlTableCell>(
                WmlBlockList{std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{run})}));
        }
        table->rows.push_back(row);
    }
    controller->document()->sections.back()->blocks.push_back(table);
    controller->relayout();
    const int row = int(state.range(0));
    std::vector<double> insert, remove;
    for (auto _ : state) {
        const double a = timedMs([&] { controller->insertTableRow(true, row, table); });
        const double b = timedMs([&] { controller->deleteTableRow(row + 1, table); });
        insert.push_back(a);
        remove.push_back(b);
        state.SetIterationTime((a + b) / 1000);
    }
    state.counters["p95_insert_ms"] = percentile95(insert);
    state.counters["p95_delete_ms"] = percentile95(remove);
    state.counters["pages"] = double(controller->documentLaidOut()->pages.size());
}

BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(2);
BENCHMARK(BM_FullRelayout)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(2);
BENCHMARK(BM_FitPaintMetrics)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(2);
BENCHMARK(BM_LocalRelayoutAtPage)
    ->Arg(1)
    ->Arg(150)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(BM_TypingAtPage)->Arg(1)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_KeystrokesAtPage)
    ->Arg(1)
    ->Arg(150)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(BM_EnterAddingAPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_HtmlPaste50Pages)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PictureMoveStepAtPage)
    ->Arg(1)
    ->Arg(15)
    ->Arg(150)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(BM_ColumnBorderPreviewAtPage)
    ->Arg(1)
    ->Arg(15)
    ->Arg(150)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(40);
BENCHMARK(BM_RowInsertDeleteIn1000RowTable)
    ->Arg(0)
    ->Arg(500)
    ->Arg(999)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);
BENCHMARK(BM_CaretMovesAtPage)
    ->Arg(1)
    ->Arg(150)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(100);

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
    const int result = bench::runWithRatios(
        argc, argv,
        {{"local relayout at page 1 (local / full)",
          {"BM_LocalRelayoutAtPage/1/iterations:40/manual_time", "BM_FullRelayout/iterations:5"}},
         {"local relayout at page 150 (local / full)",
          {"BM_LocalRelayoutAtPage/150/iterations:40/manual_time", "BM_FullRelayout/iterations:5"}},
         {"local relayout at page 300 (local / full)",
          {"BM_LocalRelayoutAtPage/300/iterations:40/manual_time", "BM_FullRelayout/iterations:5"}}});
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory: %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return result;
}
