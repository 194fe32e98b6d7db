// Whole grid frames on the recording device: panes, headers, dividers, drawings, bars.
#include "office_editor/editor_sheet/sheet_grid_painter.h"

#include "office_editor/editor_sheet/sheet_scroll_extent.h"
#include "office_editor/core/paint_run_text.h"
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

// The alpha of 0x33 makes this a tint. The same value marks the highlighted row of the function
// list, so a search by colour has to look at position or size as well.
constexpr QRgb kHeaderSelected = 0x332E75B6;

// Built at the first call and then shared by the scenes of all tests here, so a test must not rely
// on it being fresh.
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

// What a painted scene leaves behind: the recorded operations in paint order and the painter's own
// counts. It is not SheetGridGeometry::Frame, the input that Scene::paint fills in.
struct Frame {
    std::vector<RecordedOp> ops;
    SheetGridPainter::Stats stats;
};

// A test sets the fields, paints, changes some and paints again. paint is const and builds its
// input anew, so two frames differ by the changed fields. Unchanged, the scene is an empty 800 x
// 600 grid in editing mode with the default selection and no bar.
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
    std::optional<std::u16string> editText;
    std::vector<const sheet::FormulaFnDoc*> suggestions;
    int highlighted = 0;
    bool arabic = false;

    Frame paint() const {
        SheetGridGeometry::Frame f;
        f.size = size;
        f.scale = scale;
        f.pan = pan;
        // The geometry's bar height and the config's showFormulaBar are both derived from bar;
        // they have to agree, or the grid would not start where the bar ends.
        f.barHeight = bar ? SheetGridGeometry::kFormulaBarHeight : 0;
        const SheetGridGeometry g(sheet, f);
        SheetGridPainter::Input in;
        in.cells.selection = &selection;
        in.cells.mode = mode;
        // Cells show their stored value as plain text, with no number format applied, so no
        // controller is needed.
        in.cells.cellText = [](const sheet::SmlCell& c) { return c.asString(); };
        in.config = config(mode, bar);
        in.formulaText = QStringLiteral("=1");
        in.nameBoxText = QStringLiteral("A1");
        in.selectedDrawing = selectedDrawing;
        in.hover = hover;
        in.contentSize = SheetScrollExtent::contentSize(selection, sheet, f.barHeight, scale);
        // Editing is on exactly when there is an edit text, even an empty one. The same text goes
        // to the cell and to the formula bar, replacing the fixed \"=1\".
        if (editText) {
            in.cells.editing = true;
            in.cells.editText = *editText;
            in.formulaText = QString::fromStdU16String(*editText);
        }
        in.suggestions = suggestions;
        in.highlightedSuggestion = highlighted;
        in.arabicTexts = arabic;
        VisualImageCache images;
        RecordingPaintDevice device(QSize(int(size.width()), int(size.height())));
        Frame out;
        {
            // The inner block ends the painter before the device's operations are read and before
            // the device goes out of scope.
            QPainter painter(&device);
            out.stats = SheetGridPainter(g, in, runs(), images, [] {}).paint(painter);
        }
        out.ops = device.ops();
        return out;
    }
};

// Dividers are told from other lines by their 2.5 px pen alone, so the number has to follow the
// painter's. Mapping through the transform gives view coordinates.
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
        // A fill counts as a row header if it starts left of 28, and as a column header if it lies
        // wholly in the 20 px under the bar. With a bar the caller must pass its height, or the
        // column headers are missed. A tint on cells starts at 28 or further and below the strip,
        // so it is left out.
        if (r.left() < 28 || (r.top() >= bar && r.bottom() <= bar + 20)) out.push_back(r);
    }
    return out;
}

// Whole strings are compared, so looking for row header \"3\" is not satisfied by \"23\".
bool hasText(const Frame& f, const QString& text) {
    return std::any_of(f.ops.begin(), f.ops.end(),
                       [&](const RecordedOp& op) { return op.kind == Kind::text && op.text == text; });
}

} // namespace

// Two frozen rows end at 20 + 40 = 60, where the divider runs. With a pan of 400 the content at
// that height is 60 - 20 + 400 = 440, row index 22, so the first scrolling header reads 23 and row
// 3 is out of sight.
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
    // The column divider follows the row divider in paint order. Mirrored, one frozen column ends
    // at 800 - 28 - 64 = 708, left of the headers.
    EXPECT_EQ(dividers(f)[1], QLineF(800 - 28 - 64, 0, 800 - 28 - 64, 600));
}

// Selected rows 2 and 3 have their tops at 20 + 40 = 60 and 80. Column headers are painted before
// row headers, so column A's fill comes first in the list.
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
        // The active border is recognised by its pen width together with its colour, as other
        // strokes could share one of them.
        return op.stroked() && op.pen.widthF() == 1.8 && op.strokeColor() == SheetCellPainter::kActiveBorder;
    }));

    // A merge the selection touches widens the highlighted columns.
    s.mode = OfficeInteractionMode::selecting;
    s.sheet.merges.push_back({1, 0, 3, 0});
    s.selection.selectCell({2, 0});
    // The selection holds just C1; selectionBounds looks up the merge B1:D1 and returns first and
    // last column, then first and last row. Headers B, C and D plus row 1 make the four highlights
    // below.
    EXPECT_EQ(SheetGridPainter::selectionBounds(s.sheet, s.selection), (SheetGridPainter::Bounds{1, 3, 0, 0}));
    EXPECT_EQ(highlightedHeaders(s.paint()).size(), 4u);
}

// The default selection is A1, so one column and one row header are tinted. Both sit 28 px lower
// than without the bar: the column header at 28 and row 1 at 28 + 20 = 48.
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

// The chart is anchored in the two frozen columns and must neither move with the pan nor spill
// into the scrolling pane.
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
    // Operations are picked by their clip, the frozen columns' pane: 2 * 64 = 128 wide and 600 -
    // 20 = 580 high. Anything else painted under that clip is compared too, so nothing in the pane
    // may shift between the two frames.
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

    // A knob is a shape outlined in the accent colour and narrower than 10 px. The size test keeps
    // out a larger outline in the same colour, and the kind test keeps out lines.
    const auto knobs = [](const Frame& f) {
        return std::count_if(f.ops.begin(), f.ops.end(), [](const RecordedOp& op) {
            return op.stroked() && op.strokeColor() == SheetGridPainter::kAccent && op.kind != Kind::line &&
                   op.deviceBounds().width() < 10;
        });
    };
    // The selected index stays set when the mode changes to viewing, so it is the mode that
    // removes the knobs.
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
    // The lower bound of 50560 cells catches a range cut short at low zoom. The upper one of 52160
    // allows a few lines beyond the edge and catches a range that runs on.
    EXPECT_GE(f.stats.cells, 160 * 316);
    EXPECT_LE(f.stats.cells, 163 * 320);
}

// The frozen lines need 28 + 192 px across and 20 + 60 px down, more than each of these boxes has
// in at least one direction. Empty panes must not stop the frame from being painted.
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
    // Beside the headers there is room for about 12 columns and 29 rows. The limit of 434 cells
    // leaves a line or two of margin; walking all frozen lines would exceed it by far and take too
    // long to paint.
    EXPECT_LE(f.stats.cells, 14 * 31);
}

TEST(SheetGridPainter, InsertHandlesNearTheHoveredHeader) {
    Scene s;
    // Column A's handle is centred on (92, 2) and 12 px high, so y = 8 is on its lower edge and
    // still inside the header strip.
    s.hover = QPointF(28 + 64, 8); // on a column header, near A's trailing handle
    auto discs = [](const Frame& f) {
        return std::count_if(f.ops.begin(), f.ops.end(), [](const RecordedOp& op) { return op.kind == Kind::ellipse; });
    };
    const Frame f = s.paint();
    EXPECT_GT(discs(f), 5);
    // Of the discs drawn, exactly one is filled with the accent colour, for the handle under the
    // pointer.
    EXPECT_EQ(std::count_if(f.ops.begin(), f.ops.end(),
                            [](const RecordedOp& op) {
                                return op.kind == Kind::ellipse && op.fillColor() == SheetGridPainter::kAccent;
                            }),
              1);
    s.mode = OfficeInteractionMode::selecting;
    EXPECT_EQ(discs(s.paint()), 0);
}

TEST(SheetGridPainter, ScrollingALongSheetEndToEndStoresNothing) {
    Scene s;
    // cell() creates what it does not find, so the sheet starts with 1031 cells spread over
    // columns A to G, with long gaps between the rows. Painting such a gap is where a creating
    // lookup would show.
    for (int row = 0; row < 100000; row += 97) s.sheet.cell({row % 7, row}).value = double(row);
    size_t before = 0;
    s.sheet.forEachCell([&](const sheet::SmlCell&) { ++before; });
    const size_t rowsBefore = s.sheet.rows().size();
    int frames = 0;
    // Rows of 20 px make 2,000,000 px in all; steps of 2240 give 893 frames, which skip content
    // between them but reach the end.
    for (double y = 0; y < s.sheet.rowTop(100000); y += 560 * 4, ++frames) {
        s.pan = {0, y};
        s.paint();
    }
    size_t after = 0;
    s.sheet.forEachCell([&](const sheet::SmlCell&) { ++after; });
    EXPECT_GT(frames, 100);
    EXPECT_EQ(after, before);
    // The rows are counted besides the cells, since a row could be stored without any cell in it.
    EXPECT_EQ(s.sheet.rows().size(), rowsBefore);
}

// The list goes 2 px below the cell, or 2 px above it when it does not fit, and is then held
// inside the view. C20 has its top at 400, and 420 + 2 + 176 exceeds 500, so it ends up at 400 - 2
// - 176 = 222. C8 under a bar would start at 188 - 2 - 176 = 10 and is held at 28 + 2 = 30.
TEST(SheetGridPainter, FunctionAssistPlacesItsListBesideTheEditedCell) {
    const auto& docs = sheet::FormulaFunctionGuide::docs();
    ASSERT_GE(docs.size(), 10u);
    std::vector<const sheet::FormulaFnDoc*> ten;
    for (size_t i = 0; i < 10; ++i) ten.push_back(&docs[i]);
    struct Case {
        const char* name;
        const char* focus;
        QSizeF size;
        bool bar;
        QRectF list;
    };
    // Column C's left is 28 + 128, row 3's bottom 20 + 60; 8 rows of 22 make 176.
    const std::vector<Case> cases = {
        {"below the cell", "C3", {900, 600}, false, {156, 82, 188, 176}},
        {"above it near the bottom", "C20", {900, 500}, false, {156, 20 + 380 - 2 - 176, 188, 176}},
        {"never above the bar", "C8", {900, 200}, true, {156, 30, 188, 176}},
        {"moved in from the right", "K3", {800, 600}, false, {800 - 188 - 248 - 12, 82, 188, 176}},
        {"never left of 4", "A3", {300, 600}, false, {4, 82, 188, 176}},
    };
    // Sideways, 188 + 248 + 12 = 448 px are kept free from the list's left edge. K starts at 668,
    // so the list moves back to 800 - 448 = 352; a view 300 px wide would make that negative, and
    // the limit of 4 applies, even left of the cell.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Scene scene;
        scene.size = k.size;
        scene.bar = k.bar;
        scene.selection.selectCell(sheet::SmlCellRef::parse(std::string_view(k.focus)));
        scene.editText = u"=S";
        scene.suggestions = ten;
        const Frame f = scene.paint();
        // An assertion and not an expectation, as the next line reads the rectangle.
        ASSERT_TRUE(f.stats.assistRect);
        EXPECT_EQ(*f.stats.assistRect, k.list);
    }

    // Ten suggestions show eight names; the box describes the highlighted one.
    Scene scene;
    scene.selection.selectCell({2, 2});
    scene.editText = u"=S";
    scene.suggestions = ten;
    scene.highlighted = 1;
    Frame f = scene.paint();
    // Each text is closed with a bar character, so a function name is found only where it ends an
    // operation and not as the beginning of a longer name.
    const QString all = [&] {
        QString joined;
        for (const RecordedOp& op : f.ops)
            if (op.kind == Kind::text) joined += op.text + u'|';
        return joined;
    }();
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(all.contains(QString::fromStdU16String(docs[i].name) + u'|'), i < 8) << i;
    // Comparing the first 12 characters is enough to tell which entry is described and leaves the
    // rest free to wrap.
    EXPECT_TRUE(all.contains(QString::fromStdU16String(docs[1].english).left(12)));
    EXPECT_FALSE(all.contains(QString::fromStdU16String(docs[0].english).left(12)));

    // A highlight past the list describes the last suggestion and highlights no row.
    scene.highlighted = 12;
    scene.arabic = true;
    f = scene.paint();
    const auto rowTints = std::count_if(f.ops.begin(), f.ops.end(), [&](const RecordedOp& op) {
        return op.kind == Kind::rect && op.filled() && op.fillColor() == 0x332E75B6 &&
               op.deviceBounds().width() == SheetGridPainter::kAssistListWidth;
    });
    EXPECT_EQ(rowTints, 0);
    bool arabicShown = false;
    // Looks for the beginning of the Arabic description and requires it to be drawn right to left.
    // An empty text would match as a prefix of anything, so it is excluded.
    for (const RecordedOp& op : f.ops)
        if (op.kind == Kind::text && QString::fromStdU16String(docs[9].arabic).startsWith(op.text.left(4)) &&
            !op.text.isEmpty())
            arabicShown = arabicShown || op.rightToLeft;
    EXPECT_TRUE(arabicShown);

    // Not editing, or no suggestions: no list.
    scene.editText.reset();
    // The suggestions are still set here, and in the second check the edit text is. Both are
    // needed for a list, and its rectangle is otherwise left empty.
    EXPECT_FALSE(scene.paint().stats.assistRect);
    scene.editText = u"=S";
    scene.suggestions.clear();
    EXPECT_FALSE(scene.paint().stats.assistRect);
}

// Rows are 22 px high, so 44 px down is row 2. With two suggestions that row does not exist,
// although the point is inside the rectangle. The right edge at 288 and the bottom at 116 are
// already outside.
TEST(SheetGridPainter, FunctionAssistHitsFollowThePaintedList) {
    const std::optional<QRectF> list = QRectF(100, 50, 188, 66);
    struct Case {
        QPointF at;
        int count;
        std::optional<int> row;
    };
    for (const Case& k :
         {Case{{101, 51}, 3, 0}, Case{{200, 50 + 44}, 3, 2}, Case{{200, 50 + 44}, 2, std::nullopt},
          Case{{99, 60}, 3, std::nullopt}, Case{{288, 60}, 3, std::nullopt}, Case{{150, 116}, 3, std::nullopt}}) {
        EXPECT_EQ(SheetGridPainter::hitFunctionAssist(list, k.count, k.at), k.row) << k.at.x() << "," << k.at.y();
    }
    EXPECT_EQ(SheetGridPainter::hitFunctionAssist(std::nullopt, 3, {101, 51}), std::nullopt);
}

// Colours go to distinct references in order of first appearance: A1 takes the first, B2 the
// second, and the repeated A1 gets the first again instead of a third.
TEST(SheetGridPainter, FormulaBarColoursTheReferencesOfTheEdit) {
    Scene scene;
    scene.bar = true;
    scene.editText = u"=A1+B2+A1";
    const Frame f = scene.paint();
    std::vector<std::pair<QString, QRgb>> coloured;
    // Text above y = 28 is the bar's, which keeps the grid below out of the list. A reference in
    // an unexpected colour is not collected, so it shows up as a missing entry in the comparison.
    for (const RecordedOp& op : f.ops)
        if (op.kind == Kind::text && op.position.y() < 28 &&
            (op.pen.color().rgba() == 0xFF0070C0 || op.pen.color().rgba() == 0xFFE03636))
            coloured.push_back({op.text, op.pen.color().rgba()});
    const std::vector<std::pair<QString, QRgb>> expected = {
        {u"A1"_qs, 0xFF0070C0}, {u"B2"_qs, 0xFFE03636}, {u"A1"_qs, 0xFF0070C0}};
    EXPECT_EQ(coloured, expected);
}
