// Whole grid frames on the recording device: panes, headers, dividers, drawings, bars.
#include "office_editor/editor_sheet/sheet_grid_painter.h"

#include "office_editor/editor_sheet/sheet_scroll_extent.h"
#include "office_editor/editor_word/paint_run_text.h"
#include "office_editor/visual/visual_image_cache.h"
#include "tests/office_editor/editor_word/editor_fonts_fixture.h"
#include "tests/office_editor/support/recording_paint_device.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kivo;
using namespace kivo::test;
using sheet::SmlWorksheet;
using Kind = RecordedOp::Kind;

namespace {

constexpr QRgb kHeaderSelected = 0x332E75B6;

PaintRunText& runs() {
    static PaintRunText instance{editorFamilyMap()};
    return instance;
}

std::shared_ptr<const OfficeSurfaceConfig> config(OfficeInteractionMode mode, bool bar = false) {
    auto c = std::make_shared<OfficeSurfaceConfig>();
    c->mode = mode;
    c->showFormulaBar = bar;
    return c;
}

struct Frame {
    std::vector<RecordedOp> ops;
    SheetGridPainter::Stats stats;
};

struct Scene {
    SmlWorksheet sheet{u"Sheet1", 1};
    SelectionMatrix selection;
    OfficeInteractionMode mode = OfficeInteractionMode::editing;
    bool bar = false;
    QSizeF size{800, 600};
    double scale = 1;
    QPointF pan;
    std::optional<int> selectedDrawing;
    std::optional<QPointF> hover;

    Frame paint() const {
        SheetGridGeometry::Frame f;
        f.size = size;
        f.scale = scale;
        f.pan = pan;
        f.barHeight = bar ? SheetGridGeometry::kFormulaBarHeight : 0;
        const SheetGridGeometry g(sheet, f);
        SheetGridPainter::Input in;
        in.cells.selection = &selection;
        in.cells.mode = mode;
        in.cells.cellText = [](const sheet::SmlCell& c) { return c.asString(); };
        in.config = config(mode, bar);
        in.formulaText = QStringLiteral("=1");
        in.nameBoxText = QStringLiteral("A1");
        in.selectedDrawing = selectedDrawing;
        in.hover = hover;
        in.contentSize = SheetScrollExtent::contentSize(selection, sheet, f.barHeight, scale);
        VisualImageCache images;
        RecordingPaintDevice device(QSize(int(size.width()), int(size.height())));
        Frame out;
        {
            QPainter painter(&device);
            out.stats = SheetGridPainter(g, in, runs(), images, [] {}).paint(painter);
        }
        out.ops = device.ops();
        return out;
    }
};

std::vector<QLineF> dividers(const Frame& f) {
    std::vector<QLineF> out;
    for (const RecordedOp& op : f.ops)
        if (op.kind == Kind::line && op.pen.widthF() == 2.5) out.push_back(op.transform.map(op.line));
    return out;
}

// Highlighted header cells: selected fills inside the header strips.
std::vector<QRectF> highlightedHeaders(const Frame& f, double bar = 0) {
    std::vector<QRectF> out;
    for (const RecordedOp& op : f.ops) {
        if (!op.filled() || op.fillColor() != kHeaderSelected) continue;
        const QRectF r = op.deviceBounds();
        if (r.left() < 28 || (r.top() >= bar && r.bottom() <= bar + 20)) out.push_back(r);
    }
    return out;
}

bool hasText(const Frame& f, const QString& text) {
    return std::any_of(f.ops.begin(), f.ops.end(), [&](const RecordedOp& op) { return op.kind == Kind::text && op.text == text; });
}

} // namespace

TEST(SheetGridPainter, FrozenPanesAndDividers) {
    Scene s;
    EXPECT_TRUE(dividers(s.paint()).empty());

    s.sheet.frozenRows = 2;
    s.pan = {0, 400};
    Frame f = s.paint();
    ASSERT_EQ(dividers(f).size(), 1u);
    EXPECT_EQ(dividers(f)[0], QLineF(0, 60, 800, 60));
    // The frozen rows' headers stay; the scrolling ones start below them.
    EXPECT_TRUE(hasText(f, "1"));
    EXPECT_TRUE(hasText(f, "2"));
    EXPECT_FALSE(hasText(f, "3"));
    EXPECT_TRUE(hasText(f, "23"));

    s.sheet.frozenCols = 1;
    s.sheet.rightToLeft = true;
    f = s.paint();
    ASSERT_EQ(dividers(f).size(), 2u);
    EXPECT_EQ(dividers(f)[1], QLineF(800 - 28 - 64, 0, 800 - 28 - 64, 600));
}

TEST(SheetGridPainter, HeaderHighlightFollowsModeAndSelection) {
    Scene s;
    s.selection.selectRow(2);
    s.selection.extendRowsTo(3);
    const auto rows = highlightedHeaders(s.paint());
    // Rows 3 and 4, and column A (a row selection stores column 0 in its corners).
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], QRectF(28, 0, 64, 20));
    EXPECT_EQ(rows[1], QRectF(0, 60, 28, 20));
    EXPECT_EQ(rows[2], QRectF(0, 80, 28, 20));

    s.mode = OfficeInteractionMode::viewing;
    const Frame viewing = s.paint();
    EXPECT_TRUE(highlightedHeaders(viewing).empty());
    // The active border is still drawn.
    EXPECT_TRUE(std::any_of(viewing.ops.begin(), viewing.ops.end(), [](const RecordedOp& op) {
        return op.stroked() && op.pen.widthF() == 1.8 && op.strokeColor() == SheetCellPainter::kActiveBorder;
    }));

    // A merge the selection touches widens the highlighted columns.
    s.mode = OfficeInteractionMode::selecting;
    s.sheet.merges.push_back({1, 0, 3, 0});
    s.selection.selectCell({2, 0});
    EXPECT_EQ(SheetGridPainter::selectionBounds(s.sheet, s.selection), (SheetGridPainter::Bounds{1, 3, 0, 0}));
    EXPECT_EQ(highlightedHeaders(s.paint()).size(), 4u);
}

TEST(SheetGridPainter, FormulaBarMovesTheGridDown) {
    Scene s;
    s.bar = true;
    const Frame f = s.paint();
    const auto headers = highlightedHeaders(f, 28);
    ASSERT_EQ(headers.size(), 2u);
    EXPECT_EQ(headers[0], QRectF(28, 28, 64, 20));
    EXPECT_EQ(headers[1], QRectF(0, 48, 28, 20));
    EXPECT_TRUE(hasText(f, "=1"));
}

TEST(SheetGridPainter, DrawingsStayInTheirPaneWithHandlesOnlyWhenSelecting) {
    Scene s;
    s.sheet.frozenCols = 2;
    sheet::SmlDrawing d;
    d.visual = std::make_shared<OfficeVisual>(OfficeVisualKind::chartColumn);
    d.visual->points = {{u"a", 1, u""}, {u"b", 2, u""}};
    d.anchorCol = 0;
    d.anchorRow = 1;
    s.sheet.drawings.push_back(d);
    s.selectedDrawing = 0;
    auto drawingOps = [](const Frame& f) {
        std::vector<QRectF> out;
        for (const RecordedOp& op : f.ops)
            if (op.clipped && op.clip.boundingRect() == QRectF(28, 20, 128, 580)) out.push_back(op.deviceBounds());
        return out;
    };
    const Frame still = s.paint();
    s.pan = {700, 0};
    const Frame scrolled = s.paint();
    EXPECT_EQ(still.stats.drawings, 1);
    EXPECT_EQ(scrolled.stats.drawings, 1);
    EXPECT_FALSE(drawingOps(still).empty());
    EXPECT_EQ(drawingOps(still), drawingOps(scrolled));

    const auto knobs = [](const Frame& f) {
        return std::count_if(f.ops.begin(), f.ops.end(), [](const RecordedOp& op) {
            return op.stroked() && op.strokeColor() == SheetGridPainter::kAccent && op.kind != Kind::line &&
                   op.deviceBounds().width() < 10;
        });
    };
    EXPECT_GT(knobs(still), 0);
    s.mode = OfficeInteractionMode::viewing;
    EXPECT_EQ(knobs(s.paint()), 0);
}

TEST(SheetGridPainter, LowZoomOnALargeScreenReachesTheLastColumnAndRow) {
    Scene s;
    s.size = {2560, 1600};
    s.scale = 0.25;
    const Frame f = s.paint();
    // 16 px columns and 5 px rows: 160 columns and 316 rows show.
    EXPECT_TRUE(hasText(f, "FD")); // column 160
    EXPECT_TRUE(hasText(f, "316"));
    EXPECT_GE(f.stats.cells, 160 * 316);
    EXPECT_LE(f.stats.cells, 163 * 320);
}

TEST(SheetGridPainter, TinyGridsPaint) {
    for (const QSizeF size : {QSizeF(800, 10), QSizeF(10, 600), QSizeF(1, 1)}) {
        Scene s;
        s.size = size;
        s.sheet.frozenRows = 3;
        s.sheet.frozenCols = 3;
        const Frame f = s.paint();
        EXPECT_FALSE(f.ops.empty());
    }
}

TEST(SheetGridPainter, HugeFrozenCountsPaintOnlyWhatShows) {
    Scene s;
    s.sheet.frozenRows = sheet::kMaxRow;
    s.sheet.frozenCols = sheet::kMaxCol;
    const Frame f = s.paint();
    EXPECT_LE(f.stats.cells, 14 * 31);
}

TEST(SheetGridPainter, InsertHandlesNearTheHoveredHeader) {
    Scene s;
    s.hover = QPointF(28 + 64, 8); // on a column header, near A's trailing handle
    auto discs = [](const Frame& f) {
        return std::count_if(f.ops.begin(), f.ops.end(), [](const RecordedOp& op) { return op.kind == Kind::ellipse; });
    };
    const Frame f = s.paint();
    EXPECT_GT(discs(f), 5);
    EXPECT_EQ(std::count_if(f.ops.begin(), f.ops.end(), [](const RecordedOp& op) {
                  return op.kind == Kind::ellipse && op.fillColor() == SheetGridPainter::kAccent;
              }),
              1);
    s.mode = OfficeInteractionMode::selecting;
    EXPECT_EQ(discs(s.paint()), 0);
}

TEST(SheetGridPainter, ScrollingALongSheetEndToEndStoresNothing) {
    Scene s;
    for (int row = 0; row < 100000; row += 97) s.sheet.cell({row % 7, row}).value = double(row);
    size_t before = 0;
    s.sheet.forEachCell([&](const sheet::SmlCell&) { ++before; });
    const size_t rowsBefore = s.sheet.rows().size();
    int frames = 0;
    for (double y = 0; y < s.sheet.rowTop(100000); y += 560 * 4, ++frames) {
        s.pan = {0, y};
        s.paint();
    }
    size_t after = 0;
    s.sheet.forEachCell([&](const sheet::SmlCell&) { ++after; });
    EXPECT_GT(frames, 100);
    EXPECT_EQ(after, before);
    EXPECT_EQ(s.sheet.rows().size(), rowsBefore);
}
