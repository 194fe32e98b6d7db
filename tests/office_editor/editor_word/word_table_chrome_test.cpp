/*
 * Checks where table chrome sits and what it answers to, first as pure geometry and then as
 * painted output. The geometry tests put hand-placed cell boxes on a page, let tablesOn rebuild
 * the table's boundaries from them, and ask WordTableChrome about single points; expected values
 * follow from a table reaching from (100, 100) to (300, 160). The painting tests show one table on
 * two pages, choose a mode, lay out, move the pointer and then look through the recorded
 * operations, where colour, alpha and line width tell the parts apart.
 */
#include "office_editor/editor_word/word_table_geom.h"

#include "tests/office_editor/editor_word/word_canvas_fixture.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// A 2 × 2 table at (100, 100): columns 100 wide, rows 30 tall.
std::shared_ptr<WmlTable> twoByTwo() {
    // Only the column widths are stored in the model. The 30 pt row height exists just in the
    // boxes that cellsOf makes.
    auto table = std::make_shared<WmlTable>(std::vector<double>{100, 100});
    for (int r = 0; r < 2; ++r) {
        auto row = std::make_shared<WmlTableRow>();
        row->cells.push_back(std::make_shared<WmlTableCell>());
        row->cells.push_back(std::make_shared<WmlTableCell>());
        table->rows.push_back(row);
    }
    return table;
}

// Gives each cell its page rectangle by hand, so no layout pass is needed: row 1, column 1 lands
// at (200, 130) with the default top. The loops cover exactly 2 × 2, to match twoByTwo.
std::vector<LaidOutBox> cellsOf(const std::shared_ptr<WmlTable>& table, double top = 100) {
    std::vector<LaidOutBox> boxes;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) boxes.push_back(cellOf(table, r, c, QRectF(100 + 100 * c, top + 30 * r, 100, 30)));
    return boxes;
}

WordTableGeom geomOf(const std::shared_ptr<WmlTable>& table) {
    LaidOutPage page;
    page.boxes = cellsOf(table);
    // at(0) throws when no table is found on the page, so the test fails there instead of reading
    // past the end.
    return WordTableGeom::tablesOn(page).at(0);
}

} // namespace

TEST(WordTableGeom, BoundariesIndexesAndBandsComeFromTheCells) {
    const auto table = twoByTwo();
    const WordTableGeom g = geomOf(table);
    EXPECT_EQ(g.bounds, QRectF(100, 100, 200, 60));
    EXPECT_EQ(g.colCount(), 2);
    EXPECT_EQ(g.rowCount(), 2);
    // Two rows have three boundaries, hence the loop up to and including 2: 100, 100 + 30 and 100
    // + 60.
    const double rows[] = {100, 130, 160};
    const double cols[] = {100, 200, 300};
    for (int i = 0; i <= 2; ++i) {
        EXPECT_EQ(g.rowBoundary(i), rows[i]);
        EXPECT_EQ(g.colBoundary(i), cols[i]);
    }
    // Boundary indexes outside 0 to 2 are held to the outer edges: -1 gives the top edge, 9 the
    // right one.
    EXPECT_EQ(g.rowBoundary(-1), 100);
    EXPECT_EQ(g.colBoundary(9), 300);
    // A column owns its left boundary, so 200 is already column 1, but the table's right edge at
    // 300 still counts as column 1. Outside the table the answer is -1, unless clamping is asked
    // for, which gives the nearest column.
    const struct {
        double x;
        bool clamp;
        int expected;
    } cases[] = {{99, false, -1}, {99, true, 0}, {100, false, 0}, {199.9, false, 0}, {200, false, 1},
                 {300, false, 1}, {300.1, false, -1}, {300.1, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.clamp);
        EXPECT_EQ(g.colIndexAt(c.x, c.clamp), c.expected);
    }
    // The ends of a band may come in either order: (1, 0) covers columns 0 to 1 over the full
    // table height.
    EXPECT_EQ(g.colBand(1, 0), QRectF(100, 100, 200, 60));
    EXPECT_EQ(g.rowBand(1, 1), QRectF(100, 130, 200, 30));
    // The handle ends 3 pt before the table's corner on both axes: 85 + 12 = 97 against 100.
    EXPECT_EQ(g.handleRect(), QRectF(85, 85, 12, 12));
    // No cells: no columns.
    const WordTableGeom empty(nullptr);
    EXPECT_EQ(empty.colIndexAt(0), -1);
}

TEST(WordTableGeom, TwoRowsGiveThreeRowButtonsAndTheMiddleOneInsertsAtOne) {
    const WordTableGeom g = geomOf(twoByTwo());
    const auto hits = WordTableChrome::insertHitsFor(g);
    // Row buttons come first, then column buttons, three of each, so hits[i + 3] belongs to column
    // boundary i.
    ASSERT_EQ(hits.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(hits[size_t(i)].column);
        EXPECT_EQ(hits[size_t(i)].index, i);
        // A button is centred on its boundary and 12 pt outside the table: 81 + 7 = 88. A row's
        // guide ends at the table's far edge, x = 300.
        EXPECT_EQ(hits[size_t(i)].rect, QRectF(81, g.rowBoundary(i) - 7, 14, 14));
        EXPECT_EQ(hits[size_t(i)].guideEnd, QPointF(300, g.rowBoundary(i)));
        EXPECT_TRUE(hits[size_t(i + 3)].column);
        EXPECT_EQ(hits[size_t(i + 3)].guideStart, QPointF(g.colBoundary(i), 88));
    }
    // (76, 134) is 4 pt below the guide at y = 130 and 24 pt before the table, so it still hits;
    // (60, 130) is 40 pt before it and does not. (150, 84) is 50 pt from both neighbouring column
    // guides. At (99.5, 99.5) row boundary 0 and column boundary 0 are equally near, and the row
    // is expected to win.
    const struct {
        QPointF point;
        std::optional<std::pair<bool, int>> expected;
    } cases[] = {
        {{88, 130}, std::pair{false, 1}},   // on the middle button
        {{76, 134}, std::pair{false, 1}},   // beside the guide line, within 6 pt
        {{200, 80}, std::pair{true, 1}},
        {{150, 84}, std::nullopt},          // between column guides, too far from both
        {{97.5, 97.5}, std::nullopt},       // within 2 pt of the move handle
        {{99.5, 99.5}, std::pair{false, 0}}, // just beyond it
        {{60, 130}, std::nullopt},          // beyond the 28 pt reach
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y());
        const auto hit = WordTableChrome::nearestInsertHit(g, c.point);
        // Asserted before the values are compared, so that the expected optional is read only when
        // it holds something.
        ASSERT_EQ(hit.has_value(), c.expected.has_value());
        if (hit) {
            EXPECT_EQ(hit->column, c.expected->first);
            EXPECT_EQ(hit->index, c.expected->second);
        }
    }
}

TEST(WordTableGeom, BandZonesKeepClearOfBoundariesHandlesAndButtons) {
    const WordTableGeom g = geomOf(twoByTwo());
    // Row bands are picked left of the table and column bands above it. (98.5, 106) is 6 pt below
    // the boundary at 100, which is enough for row 0. Some points are refused on two counts: (88,
    // 130) is on a button and on a row boundary, and (98.5, 100.5) is 1.5 pt past the handle and
    // 0.5 pt from the top boundary.
    const struct {
        QPointF point;
        std::optional<std::pair<bool, int>> expected;
    } cases[] = {
        {{98.5, 105}, std::nullopt},        // 5 pt from a row boundary
        {{98.5, 106}, std::pair{false, 0}}, // 6 pt away
        {{98.5, 145}, std::pair{false, 1}},
        {{99, 145}, std::nullopt},          // the zone ends 1 pt before the table
        {{78, 145}, std::pair{false, 1}},   // and begins 22 pt before it
        {{77.9, 145}, std::nullopt},
        {{150, 98.5}, std::pair{true, 0}},
        {{250, 98.5}, std::pair{true, 1}},
        {{204, 98.5}, std::nullopt},        // 4 pt from a column boundary
        {{88, 130}, std::nullopt},          // on a "+" button
        {{98.5, 100.5}, std::nullopt},      // at the move handle
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y());
        const auto hit = WordTableChrome::bandAt({g}, c.point);
        ASSERT_EQ(hit.has_value(), c.expected.has_value());
        if (hit) {
            EXPECT_EQ(hit->column, c.expected->first);
            EXPECT_EQ(hit->index, c.expected->second);
        }
    }
}

TEST(WordTableGeom, MergedCellsBelongToEveryColumnBandTheySpan) {
    auto table = std::make_shared<WmlTable>(std::vector<double>{50, 50, 50, 50});
    auto row = std::make_shared<WmlTableRow>();
    row->cells.push_back(std::make_shared<WmlTableCell>());
    // The last argument is the grid span: this cell covers grid columns 1 to 3, so two cells fill
    // the four-column row.
    row->cells.push_back(std::make_shared<WmlTableCell>(WmlBlockList{}, std::nullopt, 3));
    table->rows.push_back(row);
    const LaidOutBox first = cellOf(table, 0, 0, QRectF(0, 0, 50, 20));
    const LaidOutBox merged = cellOf(table, 0, 1, QRectF(50, 0, 150, 20));
    EXPECT_EQ(WordTableGeom::cellGridSpan(merged), 3);
    EXPECT_EQ(WordTableGeom::cellGridSpan(first), 1);
    // A band holds the column flag, one end, the table and the other end, so {true, 3, table, 1}
    // means columns 1 to 3 given backwards. Column 2 must find the merged cell by its span, since
    // its index within the row is 1. Row 1 does not exist here, so neither cell is in that band.
    const struct {
        WordTableBand band;
        bool first;
        bool merged;
    } cases[] = {
        {{true, 2, table, 2}, false, true},
        {{true, 0, table, 0}, true, false},
        {{true, 3, table, 1}, false, true},
        {{false, 0, table, 0}, true, true},
        {{false, 1, table, 1}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.band.column << " " << c.band.first << "-" << c.band.last);
        EXPECT_EQ(WordTableChrome::boxInBand(first, c.band), c.first);
        EXPECT_EQ(WordTableChrome::boxInBand(merged, c.band), c.merged);
    }
}

// ---- Painting ---------------------------------------------------------------------------------------

class WordTableChromePaintTest : public WordCanvasTest {
protected:
    std::shared_ptr<WmlTable> table = twoByTwo();

    void SetUp() override {
        WordCanvasTest::SetUp();
        viewport.scale = 0.75; // one pixel per point
        // Both pages carry boxes of the same table object, so chrome drawn once per page can be
        // told from chrome drawn once per table. On the second page the table runs from y = 50 to
        // 110.
        addPage(600, 400).boxes = cellsOf(table);
        addPage(600, 400).boxes = cellsOf(table, 50);
    }

    void hover(int page, QPointF point) { canvas->pointer = canvasPoint(page, point); }
    // Asks for the stroke as well as the opaque blue fill, so a plain filled dot is not counted as
    // a button.
    static int plusButtons(const std::vector<RecordedOp>& ops) {
        return int(std::count_if(ops.begin(), ops.end(), [](const RecordedOp& op) {
            return op.kind == RecordedOp::Kind::ellipse && op.fillColor() == 0xFF2E75B6 && op.stroked();
        }));
    }
};

TEST_F(WordTableChromePaintTest, BandsAndButtonsFollowTheMode) {
    const struct {
        OfficeInteractionMode mode;
        bool band;
        bool button;
    } cases[] = {
        {OfficeInteractionMode::viewing, false, false},
        {OfficeInteractionMode::selecting, true, false},
        {OfficeInteractionMode::editing, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.mode));
        setMode(c.mode);
        lay(1000, 1200);
        // This point lies in row 1's band zone, clear of the buttons; the next one is on the
        // middle row button, where no band is offered. Each hover therefore tests one kind of
        // chrome.
        hover(0, {98.5, 145});
        EXPECT_EQ(hasFill(paintOps(), 0x332E75B6), c.band);
        hover(0, {88, 130});
        const auto ops = paintOps();
        EXPECT_EQ(plusButtons(ops), c.button ? 1 : 0);
        EXPECT_EQ(hasStroke(ops, 0x662E75B6, 4), c.button); // the guide's halo
    }
}

TEST_F(WordTableChromePaintTest, ADraggedBandFillsEveryPageShowingTheTable) {
    setMode(OfficeInteractionMode::editing);
    lay(1000, 1200);
    // On its own this pointer position would show a hover band for row 1; the open column drag has
    // to suppress it.
    hover(0, {98.5, 145});
    canvas->bandDrag = WordTableBand{true, 0, table, 1};
    const auto ops = paintOps();
    EXPECT_EQ(countFills(ops, 0x552E75B6), 2);
    EXPECT_FALSE(hasFill(ops, 0x332E75B6)); // no hover band meanwhile
}

TEST_F(WordTableChromePaintTest, TheSelectedTableShowsItsOutlineAndFilledHandle) {
    setMode(OfficeInteractionMode::editing);
    props.selectedTable = table;
    lay(1000, 1200);
    const auto ops = paintOps();
    EXPECT_TRUE(hasStroke(ops, 0xFF2E75B6, 1.6));
    // Two pages show the table: two filled handles, each with four white dots.
    int handles = 0;
    // The handle is recognised by its size: about 12 pixels wide at one pixel per point, with some
    // tolerance for the bounds of the path.
    for (const auto& op : ops)
        if (op.kind == RecordedOp::Kind::path && op.filled() && op.fillColor() == 0xFF2E75B6 &&
            std::abs(op.deviceBounds().width() - 12) < 1.1)
            ++handles;
    EXPECT_EQ(handles, 2);
    // A hovered table that is not selected gets a white handle.
    props.selectedTable = nullptr;
    push();
    // (150, 60) is inside the table as the second page shows it, but above it on the first, so
    // just the hovered page may draw a handle.
    hover(1, {150, 60});
    int whiteHandles = 0;
    for (const auto& op : paintOps())
        if (op.kind == RecordedOp::Kind::path && op.filled() && op.fillColor() == 0xFFFFFFFF && op.stroked() &&
            op.strokeColor() == 0xFF2E75B6)
            ++whiteHandles;
    EXPECT_EQ(whiteHandles, 1);
}
