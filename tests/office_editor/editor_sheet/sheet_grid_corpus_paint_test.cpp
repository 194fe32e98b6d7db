// Every sheet of every workbook of the corpus paints in the grid: at the top, scrolled to the
// middle of its content, at the smallest zoom on a large window and right to left, with the
// formula bar and a formula being typed in the active cell. Painting never stores a cell. Each
// file runs in a child process under a processor-time limit (a hang guard only, with a wide
// margin); a file that does not open is only counted, as the open test covers those.
#include "office_editor/editor_sheet/sheet_grid_painter.h"
#include "office_editor/editor_sheet/sheet_scroll_extent.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/editor_sheet/sheet_editor_controller.h"
#include "office_editor/visual/visual_image_cache.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"
#include "tests/office_editor/support/corpus_visuals.h"
#include "tests/office_engine/support/corpus_sample.h"
#include "tests/office_editor/support/qt_limited_run.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace kivo;
using namespace kivo::test;

namespace {

size_t storedCells(const sheet::SmlWorksheet& sheet) {
    size_t n = 0;
    sheet.forEachCell([&](const sheet::SmlCell&) { ++n; });
    return n;
}

struct View {
    QSize size;
    double scale;
    bool middle;      // panned to the middle of the content
    bool rightToLeft; // the sheet mirrored for the frame
};

// "ok <sheets> <cells painted>", "unopened", or what went wrong.
std::string paintFile(const fs::path& path) {
    kivo::SystemEngineEnvironment systemEnvironment;
    std::shared_ptr<sheet::SmlWorkbook> book;
    try {
        const OfficeOpenResult result =
            decodeOfficeOpen(readFileBytes(path), std::nullopt, "sheet", {}, systemEnvironment);
        if (const auto* b = std::get_if<std::shared_ptr<sheet::SmlWorkbook>>(&result)) book = *b;
    } catch (...) {
        return "unopened";
    }
    if (!book) return "unopened";
    FixedEngineEnvironment environment;
    OfficeTextInput textInput;
    SheetEditorController controller(environment, textInput);
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = OfficeInteractionMode::editing;
    config->showFormulaBar = true;
    controller.syncConfig(config);
    controller.workbook = book;
    controller.recalculateWorkbook();
    PaintRunText runs(editorFamilyMap());
    VisualImageCache images;
    SheetCellTextCache texts;
    const View views[] = {{{1052, 848}, 1, false, false},
                          {{1052, 848}, 1, true, false},
                          {{2560, 1600}, 0.25, false, false},
                          {{800, 600}, 2, true, true}};
    long cells = 0;
    const int sheetCount = int(book->sheets.size());
    for (int s = 0; s < sheetCount; ++s) {
        controller.setActiveSheet(s);
        sheet::SmlWorksheet& ws = controller.sheet();
        const size_t before = storedCells(ws);
        const bool mirrored = ws.rightToLeft;
        for (const View& view : views) {
            ws.rightToLeft = view.rightToLeft ? !mirrored : mirrored;
            SheetGridGeometry::Frame frame;
            frame.size = QSizeF(view.size);
            frame.barHeight = SheetGridGeometry::kFormulaBarHeight;
            frame.scale = view.scale;
            const SheetScrollExtent::SheetUsedExtent used = controller.usedExtent();
            const QSizeF content =
                SheetScrollExtent::contentSize(used, controller.selection, ws, frame.barHeight, view.scale);
            if (view.middle)
                frame.pan = QPointF(std::max(0.0, (content.width() - frame.size.width()) / 2),
                                    std::max(0.0, (content.height() - frame.size.height()) / 2));
            const SheetGridGeometry g(ws, frame);
            // The active cell in the middle of the view, a formula with references being typed in it.
            controller.selection.selectCell({g.firstVisibleCol() + 2, g.firstVisibleRow() + 3});
            SheetGridPainter::Input in;
            in.cells.selection = &controller.selection;
            in.cells.mode = OfficeInteractionMode::editing;
            in.cells.hasFocus = true;
            in.cells.editing = true;
            in.cells.editText = u"=SUM(A1:C4)+B2*'" + ws.name + u"'!D5";
            in.cells.editCaret = in.cells.editAnchor = 3;
            in.cells.cellText = [&](const sheet::SmlCell& c) { return controller.cellDisplayText(c); };
            in.cells.textCache = &texts;
            in.config = config;
            in.formulaText = QString::fromStdU16String(in.cells.editText);
            in.nameBoxText = QString::fromStdU16String(controller.nameBoxText());
            in.selectedDrawing = ws.drawings.empty() ? std::nullopt : std::optional<int>(0);
            in.hover = QPointF(40, 40);
            in.contentSize = content;
            in.suggestions = sheet::FormulaFunctionGuide::search(u"S");
            QImage canvas(view.size, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::white);
            QPainter painter(&canvas);
            cells += SheetGridPainter(g, in, runs, images, [] {}).paint(painter).cells;
        }
        ws.rightToLeft = mirrored;
        if (storedCells(ws) != before) return "painting stored cells on sheet " + std::to_string(s + 1);
    }
    std::ostringstream out;
    out << "ok " << sheetCount << ' ' << cells;
    return out.str();
}

} // namespace

// The sweep in shards, each a test of its own, so that a test run spreads them over its processors.
constexpr int kShards = 12;

class SheetGridCorpusPaintTest : public ::testing::TestWithParam<int> {};

TEST_P(SheetGridCorpusPaintTest, EverySheetPaintsWithoutStoringCells) {
    const std::vector<fs::path> all = kivo::testing::corpusSample(corpusFiles("sheet"));
    if (all.empty()) GTEST_SKIP() << "corpus missing";
#if defined(__SANITIZE_ADDRESS__)
    constexpr unsigned kCpuSeconds = 600;
#else
    constexpr unsigned kCpuSeconds = 120;
#endif
    long files = 0, opened = 0, sheets = 0, cells = 0;
    std::vector<std::string> faults;
    for (size_t i = size_t(GetParam()); i < all.size(); i += kShards) {
        const fs::path& path = all[i];
        const auto run = kivo::testing::runLimitedWithQt([&] { return paintFile(path); }, kCpuSeconds);
        const std::string relative = fs::relative(path, fs::path(VUDOZOR_CORPUS_DIR)).string();
        ++files;
        if (run.end != kivo::testing::LimitedRun::End::finished) {
            faults.push_back(relative + ": " + run.describe());
            continue;
        }
        if (run.output == "unopened") continue;
        std::istringstream in(run.output);
        std::string ok;
        long s = 0, c = 0;
        if (!(in >> ok >> s >> c) || ok != "ok") {
            faults.push_back(relative + ": " + run.output);
            continue;
        }
        ++opened;
        sheets += s;
        cells += c;
    }
    std::printf("[ sheet grid shard %d: %ld files, %ld opened, %ld sheets, %ld cells painted ]\n", GetParam(), files,
                opened, sheets, cells);
    for (const auto& fault : faults) ADD_FAILURE() << fault;
}

INSTANTIATE_TEST_SUITE_P(Shards, SheetGridCorpusPaintTest, ::testing::Range(0, kShards));
