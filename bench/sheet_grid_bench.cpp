// The sheet grid's frames while scrolling a 1,000,000-cell sheet (50,000 rows × 20 columns of
// numbers, texts and recalculated formulas, with fills, 1,000 merges, a table and 20 charts),
// painted offscreen at 1920 × 1080: steps of three rows, page by page, and one sweep to the end
// (the thumb dragged down). The 95th-percentile frame must stay within 16.7 ms (60 frames a
// second) at zoom 1 and 2; zoom 0.25 and right to left are reported. Each frame counts the cells
// it painted against the cells in view, and the run reports how much the process grew and
// whether painting stored any cell.
//
// The peer is Qt's own table view over the same sheet and texts (a model that asks the
// controller for each cell's display text), scrolled by the same three-row steps at zoom 1.
//
// Usage: sheet_grid_bench [benchmark flags]
#include "bench/ratio_reporter.h"
#include "office_editor/core/office_text_input.h"
#include "office_editor/editor_sheet/sheet_grid_painter.h"
#include "office_editor/core/paint_run_text.h"
#include "office_editor/core/office_host_fonts.h"
#include "office_editor/editor_sheet/sheet_editor_controller.h"
#include "office_editor/visual/visual_image_cache.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

using namespace kivo;

namespace {

constexpr int kRows = 50000;
constexpr int kCols = 20;
constexpr QSize kView(1920, 1080);

struct Services {
    FixedEngineEnvironment environment;
    OfficeTextInput textInput;
    OfficeHostFonts fonts;
    PaintRunText runs{[this](const QString& family) { return fonts.drawingFamily(family); }};
    VisualImageCache images;
    SheetCellTextCache texts;
};

Services& services() {
    static Services s;
    return s;
}

// Columns A–H numbers, I–N texts, O–R formulas over the row's numbers, S–T merged in pairs every
// 50 rows; every seventh row filled in D; a table over the first 2,000 rows; a chart every 2,500.
std::unique_ptr<SheetEditorController> bigSheet() {
    Services& s = services();
    auto controller = std::make_unique<SheetEditorController>(s.environment, s.textInput);
    auto config = std::make_shared<OfficeSurfaceConfig>();
    config->mode = OfficeInteractionMode::editing;
    config->showFormulaBar = true;
    controller->syncConfig(config);
    sheet::SmlWorksheet& ws = controller->sheet();
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < 8; ++c) ws.cell({c, r}).value = double(r * 8 + c) / 4;
        for (int c = 8; c < 14; ++c)
            ws.cell({c, r}).value = u"text " + std::u16string(1, char16_t(u'a' + (r + c) % 26));
        const std::string digits = std::to_string(r + 1);
        const std::u16string row(digits.begin(), digits.end());
        ws.cell({14, r}).formula = u"=A" + row + u"*2+B" + row;
        ws.cell({15, r}).formula = u"=SUM(A" + row + u":H" + row + u")";
        ws.cell({16, r}).formula = u"=IF(C" + row + u">100,\"big\",\"small\")";
        ws.cell({17, r}).formula = u"=LEN(I" + row + u")";
        if (r % 7 == 0) ws.cell({3, r}).fillColor = sheet::SmlColor::fromRgb(0xFFF2CC);
        if (r % 50 == 0 && r / 50 < 1000) ws.merges.push_back({18, r, 19, r + 1});
    }
    ws.tables.push_back({u"Table1", sheet::SmlRange({0, 0}, {kCols - 1, 1999})});
    for (int i = 0; i < 20; ++i) {
        sheet::SmlDrawing d;
        d.visual = std::make_shared<OfficeVisual>(OfficeVisualKind::chartColumn);
        d.visual->title = u"Chart";
        for (int p = 0; p < 6; ++p) d.visual->points.push_back({u"P", double(p * 3 % 7 + 1), u""});
        d.anchorCol = 10;
        d.anchorRow = i * 2500 + 5;
        ws.drawings.push_back(d);
    }
    controller->recalculateWorkbook();
    controller->viewport().size = QSizeF(kView);
    return controller;
}

SheetEditorController& sheetController() {
    static std::unique_ptr<SheetEditorController> controller = bigSheet();
    return *controller;
}

size_t storedCells(const sheet::SmlWorksheet& sheet) {
    size_t n = 0;
    sheet.forEachCell([&](const sheet::SmlCell&) { ++n; });
    return n;
}

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * 4;
}

double percentile95(std::vector<double> ms) {
    if (ms.empty()) return 0;
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.95))];
}

enum class Scroll { threeRows, pages, sweep };

// The pan offsets of one scroll of the sheet's content from the top.
std::vector<double> panPath(Scroll scroll, double contentHeight, double viewHeight, double scale) {
    std::vector<double> path;
    const double end = std::max(0.0, contentHeight - viewHeight);
    switch (scroll) {
    case Scroll::threeRows:
        for (int i = 0; i < 600; ++i) path.push_back(std::min(end, 60 * scale * i));
        break;
    case Scroll::pages:
        for (int i = 0; i < 300; ++i) path.push_back(std::min(end, (viewHeight - 48) * i));
        break;
    case Scroll::sweep:
        for (int i = 0; i <= 300; ++i) path.push_back(end * i / 300);
        break;
    }
    return path;
}

void BM_Scroll(benchmark::State& state) {
    const auto scroll = Scroll(state.range(0));
    const double scale = double(state.range(1)) / 100;
    const bool mirrored = state.range(2) != 0;
    SheetEditorController& controller = sheetController();
    sheet::SmlWorksheet& ws = controller.sheet();
    ws.rightToLeft = mirrored;
    const size_t cellsBefore = storedCells(ws);
    const SheetScrollExtent::SheetUsedExtent used = controller.usedExtent();
    const double bar = SheetGridGeometry::kFormulaBarHeight;
    QImage canvas(kView, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    double painted = 0, inView = 0;
    long frames = 0;
    const long rssBefore = residentKb();
    for (auto _ : state) {
        controller.selection.selectCell({2, 2});
        const QSizeF content = SheetScrollExtent::contentSize(used, controller.selection, ws, bar, scale);
        for (const double y : panPath(scroll, content.height(), kView.height() - bar - 20 - 12, scale)) {
            const auto start = std::chrono::steady_clock::now();
            SheetGridGeometry::Frame frame;
            frame.size = QSizeF(kView);
            frame.barHeight = bar;
            frame.scale = scale;
            frame.pan = QPointF(0, y);
            const SheetGridGeometry g(ws, frame);
            SheetGridPainter::Input in;
            in.cells.selection = &controller.selection;
            in.cells.mode = OfficeInteractionMode::editing;
            in.cells.hasFocus = true;
            in.cells.cellText = [&](const sheet::SmlCell& c) { return controller.cellDisplayText(c); };
            in.cells.textCache = &services().texts;
            in.config = controller.config();
            in.formulaText = QString::fromStdU16String(controller.formulaBarText());
            in.nameBoxText = QString::fromStdU16String(controller.nameBoxText());
            in.contentSize = SheetScrollExtent::contentSize(used, controller.selection, ws, bar, scale);
            QPainter painter(&canvas);
            const SheetGridPainter::Stats stats =
                SheetGridPainter(g, in, services().runs, services().images, [] {}).paint(painter);
            painter.end();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            // The cells in view: every visible row of the scrolling columns, frozen lines none here.
            const int32_t c0 = g.firstVisibleCol(), r0 = g.firstVisibleRow();
            const int32_t cEnd = g.lastVisibleCol(c0), rEnd = g.lastVisibleRow(r0);
            inView += double(cEnd - c0) * double(rEnd - r0);
            painted += stats.cells;
            ++frames;
        }
    }
    ws.rightToLeft = false;
    state.counters["p95_ms"] = percentile95(ms);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["budget_ms"] = 16.7;
    state.counters["cells_per_frame"] = painted / double(std::max(frames, 1L));
    state.counters["visible_per_frame"] = inView / double(std::max(frames, 1L));
    state.counters["rss_growth_kb"] = double(residentKb() - rssBefore);
    state.counters["cells_stored_by_paint"] = double(storedCells(ws) - cellsBefore);
}

// The peer's model: the same sheet and display texts, asked cell by cell as the view paints.
class SheetTableModel : public QAbstractTableModel {
public:
    explicit SheetTableModel(SheetEditorController& controller) : controller_(controller) {}
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kRows; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kCols; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole) return {};
        const sheet::SmlCell* cell = controller_.sheet().findCell({index.column(), index.row()});
        return cell ? QString::fromStdU16String(controller_.cellDisplayText(*cell)) : QString();
    }

private:
    SheetEditorController& controller_;
};

void BM_PeerTableViewThreeRows(benchmark::State& state) {
    SheetEditorController& controller = sheetController();
    SheetTableModel model(controller);
    QTableView view;
    view.setModel(&model);
    view.resize(kView);
    view.verticalHeader()->setDefaultSectionSize(20);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.horizontalHeader()->setDefaultSectionSize(64);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.show();
    QImage canvas(kView, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < 600; ++i) {
            const auto start = std::chrono::steady_clock::now();
            view.verticalScrollBar()->setValue(60 * i);
            view.render(&canvas);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["p95_ms"] = percentile95(ms);
}

} // namespace

// Arguments: scroll (0 three rows, 1 pages, 2 sweep), zoom in percent, right to left.
BENCHMARK(BM_Scroll)
    ->Args({0, 100, 0})
    ->Args({1, 100, 0})
    ->Args({2, 100, 0})
    ->Args({0, 200, 0})
    ->Args({1, 200, 0})
    ->Args({2, 200, 0})
    ->Args({0, 25, 0})
    ->Args({2, 25, 0})
    ->Args({0, 100, 1})
    ->Args({2, 100, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerTableViewThreeRows)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // The bundled document fonts, as the editors draw with them.
    auto registering = services().fonts.ensureRegistered();
    const auto waitStart = std::chrono::steady_clock::now();
    while (!services().fonts.registered() && std::chrono::steady_clock::now() - waitStart < std::chrono::seconds(10))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios({{"three-row steps at zoom 1, 600 frames",
                           {"BM_Scroll/0/100/0/iterations:1", "BM_PeerTableViewThreeRows/iterations:1"}}});
    benchmark::Shutdown();
    return 0;
}
