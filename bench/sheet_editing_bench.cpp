#include "bench/formula_workbook.h"
#include "bench/ratio_reporter.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/editor_sheet/kivo_sheet_editor.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_editor/editor_sheet/sheet_editor_controller.h"
#include "office_editor/visual/visual_image_cache.h"
#include "office_engine/base/engine_environment.h"
#include "office_engine/opc/opc_package.h"
#include "office_engine/sheet/serial/sheet_deserializer.h"

#include <QApplication>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Typing and committing in the sheet editor over the workbook of 100,000 formulas (25,000 rows of
// Calc!B:E over a Data sheet), each step timed from the key event to the editor's repainted frame,
// offscreen at 1280 × 800 in editing mode:
//   - typing: one more character in an open cell edit (the cell, the bar and the grid repaint);
//   - committing a Data cell that two formulas read (Enter: the edit lands, those two recalculate);
//   - committing Calc!A1, which heads the 25,000-long running total of column C.
// A frame keeps up within 16.7 ms (60 Hz); each step is printed against that budget. The first
// full recalculation, which the editor keeps its dependency graph from, happens before timing.

using namespace kivo;

namespace {

constexpr QSize kView(1280, 800);

struct Editor {
    FixedEngineEnvironment environment;
    OfficeTextInput textInput;
    OfficeHostFonts fonts;
    PaintRunText runs{[this](const QString& family) { return fonts.drawingFamily(family); }};
    VisualImageCache images;
    SheetEditorController controller{environment, textInput};
    QWidget window;
    KivoSheetEditor* view = nullptr;

    Editor() {
        auto package = OpcPackage::openBytes(bench::formulas::formulaWorkbook());
        controller.workbook = std::make_shared<sheet::SmlWorkbook>(sheet::SheetDeserializer::read(*package));
        controller.recalculateWorkbook();
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = OfficeInteractionMode::editing;
        config->undoEnabled = true;
        config->showFormulaBar = true;
        view = new KivoSheetEditor(controller, config, KivoSheetEditorServices{runs, images, textInput}, &window);
        window.resize(kView);
        view->resize(kView);
        window.show();
        view->setFocus();
        QCoreApplication::processEvents();
    }
    void key(int k, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(view, &release);
    }
    // Selects a cell of a sheet without timing it.
    void select(int sheetIndex, sheet::SmlCellRef ref) {
        controller.setActiveSheet(sheetIndex);
        controller.moveSelectionTo(ref, false);
        view->repaint();
    }
};

// Made on first use and torn down at the end of main, while the application still exists.
std::optional<Editor> gEditor;

Editor& editor() {
    if (!gEditor) gEditor.emplace();
    return *gEditor;
}

double percentile95(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
}

// Runs `step` (the timed key) once an iteration and repaints; `untimed` prepares each iteration.
template <typename Prepare, typename Step>
void timeFrames(benchmark::State& state, Prepare untimed, Step step) {
    Editor& e = editor();
    std::vector<double> ms;
    for (auto _ : state) {
        untimed();
        e.view->repaint();
        const auto start = std::chrono::steady_clock::now();
        step();
        e.view->repaint();
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ms.push_back(elapsed);
        state.SetIterationTime(elapsed / 1e3);
    }
    state.counters["p95_ms"] = percentile95(ms);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["budget_ms"] = 16.7;
}

void BM_TypingInACell(benchmark::State& state) {
    Editor& e = editor();
    e.select(0, {5, 40}); // Calc!F41, empty
    int n = 0;
    timeFrames(
        state,
        [&] {
            // A fresh edit every twelve characters, so the text stays a cell's length.
            if (n % 12 == 0) {
                if (e.controller.cellEditor.active()) e.controller.cancelCellEdit();
                e.controller.beginCellEdit();
            }
        },
        [&] {
            const int digit = n++ % 10;
            e.key(Qt::Key_0 + digit, QString(QChar(u'0' + digit)));
        });
    e.controller.cancelCellEdit();
}
BENCHMARK(BM_TypingInACell)->Iterations(240)->UseManualTime()->Unit(benchmark::kMillisecond);

// Types a new value into the cell untimed, then times the Enter that commits it.
void timeCommits(benchmark::State& state, int sheetIndex, sheet::SmlCellRef ref) {
    Editor& e = editor();
    int value = 0;
    timeFrames(
        state,
        [&] {
            e.select(sheetIndex, ref);
            const QString text = QString::number(++value % 90 + 10);
            for (const QChar c : text) e.key(Qt::Key_0 + (c.unicode() - u'0'), QString(c));
        },
        [&] { e.key(Qt::Key_Return); });
}

void BM_CommitADataCellWithTwoDependents(benchmark::State& state) {
    timeCommits(state, 1, {0, 12345});
}
BENCHMARK(BM_CommitADataCellWithTwoDependents)->Iterations(60)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CommitTheChainHead(benchmark::State& state) {
    timeCommits(state, 0, {0, 0});
}
BENCHMARK(BM_CommitTheChainHead)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int status = bench::runWithRatios(argc, argv, {});
    gEditor.reset();
    return status;
}
