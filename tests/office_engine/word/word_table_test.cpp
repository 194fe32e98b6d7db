/*
 * Checks the editing operations on a table in the document model: finding cells by grid column or
 * by paragraph, adding and removing rows and columns, merging, fitting widths and restoring a
 * snapshot. A cell's index in its row differs from its grid column once a cell to its left spans
 * several columns, and many of the cases turn on that difference. Tests build a table from cells
 * and widths, edit it in place, then compare a one-line text picture of it, or its grid, with the
 * expected one.
 */
#include "office_engine/word/word_table.h"

#include "office_engine/word/wml_clone.h"
#include "tests/office_engine/word/wml_test_util.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using testing::para;

// The span is stored as given, even 0 or a negative number, so a test can check how such values
// are counted.
std::shared_ptr<WmlTableCell> cell(std::u16string text, int span = 1, WmlVMerge vMerge = WmlVMerge::none) {
    auto c = std::make_shared<WmlTableCell>(WmlBlockList{para(std::move(text))});
    c->gridSpan = span;
    c->vMerge = vMerge;
    return c;
}

// Widths are not matched to the cells: giving none or too few is how a test gets a grid shorter
// than its rows.
std::shared_ptr<WmlTable> grid(std::vector<std::vector<std::shared_ptr<WmlTableCell>>> rows,
                               std::vector<double> widths = {}) {
    auto table = testing::tableOf(std::move(rows));
    table->grid = std::move(widths);
    return table;
}

// Each row as "text:span" cells; "+" marks restart, "^" cont.
std::string shape(const WmlTable& table) {
    std::string out;
    for (const auto& row : table.rows) {
        if (!out.empty()) out += " | ";
        std::string line;
        for (const auto& c : row->cells) {
            if (!line.empty()) line += " ";
            // Prints the stored gridSpan, not the corrected value from spanOf. Paragraphs of one
            // cell are separated by a line break.
            line += utf16ToUtf8(WmlClone::plainTextOf(c->blocks.items())) + ":" + std::to_string(c->gridSpan);
            if (c->vMerge == WmlVMerge::restart) line += "+";
            if (c->vMerge == WmlVMerge::cont) line += "^";
        }
        out += line;
    }
    return out;
}

// Holds a table to the rule that column edits and unmerging keep: the spans of each row add up to
// the number of grid widths. If they drift apart, a grid column no longer means the same place in
// each row.
void expectRowsMatchGrid(const WmlTable& table) {
    for (const auto& row : table.rows) {
        int sum = 0;
        for (const auto& c : row->cells) sum += WordTable::spanOf(*c);
        EXPECT_EQ(sum, int(table.grid.size())) << shape(table);
    }
}

TEST(WordTable, ReadingTheGrid) {
    auto spans = grid({{cell(u"a", 2), cell(u"b")}}, {100, 100});
    // The grid lists two widths but the row covers 2 + 1 = 3 columns, and the larger count wins.
    EXPECT_EQ(WordTable::columnCount(*spans), 3);
    // Spans below 1 count as 1, giving 1 + 1 = 2.
    EXPECT_EQ(WordTable::columnCount(*grid({{cell(u"a", 0), cell(u"b", -3)}})), 2);
    EXPECT_EQ(WordTable::columnCount(*grid({}, {1, 2, 3})), 3);
    EXPECT_EQ(WordTable::columnCount(*grid({{cell(u"a", 1000000)}})), WordTable::kMaxSpan);
    const auto& row = *spans->rows[0];
    EXPECT_EQ(WordTable::gridStart(row, 1), 2);
    // An index past the last cell gives the column after the end of the row, here 2 + 1 = 3.
    EXPECT_EQ(WordTable::gridStart(row, 9), 3);
    // Column 1 lies inside cell a, which covers columns 0 and 1.
    EXPECT_EQ(WordTable::cellIndexAtGrid(row, 1), 0);
    EXPECT_EQ(WordTable::cellIndexAtGrid(row, 2), 1);
    EXPECT_EQ(WordTable::cellIndexAtGrid(row, 3), std::nullopt);
    // Sums the listed widths, 100 + 100; the third column has none and adds nothing.
    EXPECT_EQ(WordTable::gridWidth(*spans), 200);
    // The arguments are cell indexes but the result is in grid columns with both ends included:
    // cells 0 and 1 cover columns 0 to 2.
    EXPECT_EQ(WordTable::gridRect(*spans, 0, 0, 0, 1), (WmlGridRect{0, 2, 0, 0}));
    // The row has only cells 0 and 1, so index 2 names no cell, even though grid column 2 exists.
    EXPECT_EQ(WordTable::gridRect(*spans, 0, 2, 0, 0), std::nullopt);
}

TEST(WordTable, LocationsFindTheInnermostCell) {
    auto target = para(u"inner");
    auto inner = grid({{cell(u"x"), std::make_shared<WmlTableCell>(WmlBlockList{target})}});
    auto outer = grid({{cell(u"a")}, {std::make_shared<WmlTableCell>(WmlBlockList{para(u"b"), inner})}});
    // The search has to enter frames too: the paragraph lies in a table within a table within this
    // one.
    auto frame = std::make_shared<WmlFrame>(0, 0, 10, 10, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                            std::nullopt, WmlBlockList{outer});
    auto document = testing::documentOf({para(u"body"), frame});
    auto location = WordTable::locationOfParagraph(*document, target.get());
    ASSERT_TRUE(location);
    EXPECT_EQ(location->table, inner);
    EXPECT_EQ(location->row, 0);
    EXPECT_EQ(location->cell, 1);
    // Paragraph indexes: body, a, b, x, inner.
    auto byIndex = WordTable::locationOfIndex(*document, 2);
    ASSERT_TRUE(byIndex);
    EXPECT_EQ(byIndex->table, outer);
    EXPECT_EQ(byIndex->row, 1);
    // Body text lies in no table, and with five paragraphs index 5 is one past the end.
    EXPECT_FALSE(WordTable::locationOfIndex(*document, 0));
    EXPECT_FALSE(WordTable::locationOfIndex(*document, 5));
    EXPECT_FALSE(WordTable::locationOfIndex(*document, -1));
}

TEST(WordTable, Rows) {
    auto empty = std::make_shared<WmlTable>();
    // A table without rows offers nothing to copy: the index is clamped and the new row gets one
    // cell in a single column of 120 pt.
    WordTable::insertRow(*empty, 5);
    EXPECT_EQ(empty->grid, std::vector<double>{120});
    EXPECT_EQ(shape(*empty), ":1");
    EXPECT_FALSE(empty->rows[0]->cantSplit);

    auto shaded = grid({{cell(u"a"), cell(u"b")}, {cell(u"c"), cell(u"d")}}, {50, 50});
    shaded->rows[0]->cantSplit = true;
    shaded->rows[0]->cells[0]->fillColor = u"FFEE00";
    wmlAs<WmlRun>(wmlAs<WmlParagraph>(shaded->rows[0]->cells[0]->blocks[0])->inlines[0])->properties->bold = true;
    // The new row takes its looks from the row at that place: cantSplit, fill and run format come
    // over, the text does not.
    WordTable::insertRow(*shaded, 0);
    EXPECT_EQ(shape(*shaded), ":1 :1 | a:1 b:1 | c:1 d:1");
    EXPECT_TRUE(shaded->rows[0]->cantSplit);
    EXPECT_EQ(shaded->rows[0]->cells[0]->fillColor, u"FFEE00");
    auto newRun = wmlAs<WmlRun>(wmlAs<WmlParagraph>(shaded->rows[0]->cells[0]->blocks[0])->inlines[0]);
    EXPECT_TRUE(newRun->properties->bold);
    // The run is there although empty, since the copied bold needs a run to sit on.
    EXPECT_EQ(newRun->text, u"");

    // Row 9 does not exist, so this call changes nothing.
    WordTable::deleteRow(*shaded, 9);
    WordTable::deleteRow(*shaded, 0);
    EXPECT_EQ(shape(*shaded), "a:1 b:1 | c:1 d:1");
    auto single = grid({{cell(u"only")}});
    // The only row of a table is not removed.
    WordTable::deleteRow(*single, 0);
    EXPECT_EQ(shape(*single), "only:1");
}

TEST(WordTable, ColumnsFollowTheGridThroughSpanningCells) {
    // Row 0: a spans columns 0-1, b column 2. Row 1: three single cells.
    auto make = [] {
        // Built anew for each case, since the edits change the table in place.
        return grid({{cell(u"a", 2), cell(u"b")}, {cell(u"c"), cell(u"d"), cell(u"e")}}, {100, 100, 100});
    };
    // The column is a grid column, not a cell index. Deleting column 1 narrows a from 2 to 1 in
    // the first row and removes d in the second. Inserting at 1 falls between the two columns a
    // covers and widens it to 3, but inserting at 2 falls on its right edge and adds a separate
    // cell. A delete out of range is ignored, while an insert out of range is moved to the end.
    const struct {
        const char* name;
        bool insert;
        int column;
        std::string expected;
    } cases[] = {
        {"delete a column under a spanning cell shrinks it", false, 1, "a:1 b:1 | c:1 e:1"},
        {"delete the first column", false, 0, "a:1 b:1 | d:1 e:1"},
        {"delete the last column", false, 2, "a:2 | c:1 d:1"},
        {"delete out of range", false, 3, "a:2 b:1 | c:1 d:1 e:1"},
        {"insert inside a spanning cell grows it", true, 1, "a:3 b:1 | c:1 :1 d:1 e:1"},
        {"insert at the front", true, 0, ":1 a:2 b:1 | :1 c:1 d:1 e:1"},
        {"insert after the spanning cell", true, 2, "a:2 :1 b:1 | c:1 d:1 :1 e:1"},
        {"insert at the end", true, 3, "a:2 b:1 :1 | c:1 d:1 e:1 :1"},
        {"insert clamped", true, 99, "a:2 b:1 :1 | c:1 d:1 e:1 :1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = make();
        if (c.insert)
            WordTable::insertColumn(*table, c.column);
        else
            WordTable::deleteColumn(*table, c.column);
        EXPECT_EQ(shape(*table), c.expected);
        expectRowsMatchGrid(*table);
    }

    // A short grid is lengthened with the copied width first, short rows with empty cells.
    auto shortGrid = grid({{cell(u"a"), cell(u"b"), cell(u"c")}, {cell(u"d")}}, {70});
    WordTable::insertColumn(*shortGrid, 1);
    // Three columns have one width between them: 70 is repeated for the other two, and the
    // inserted column brings the fourth.
    EXPECT_EQ(shortGrid->grid, (std::vector<double>{70, 70, 70, 70}));
    EXPECT_EQ(shape(*shortGrid), "a:1 :1 b:1 c:1 | d:1 :1 :1 :1");
    expectRowsMatchGrid(*shortGrid);

    auto oneColumn = grid({{cell(u"a")}}, {100});
    // The only column of a table is not removed.
    WordTable::deleteColumn(*oneColumn, 0);
    EXPECT_EQ(shape(*oneColumn), "a:1");
}

TEST(WordTable, MergeAndUnmerge) {
    auto picture = std::make_shared<WmlVisual>(std::make_shared<OfficeVisual>(OfficeVisualKind::picture));
    auto withPicture = std::make_shared<WmlTableCell>(WmlBlockList{para(u" "), picture});
    auto table = grid({{cell(u"a"), cell(u"b"), cell(u"x")}, {cell(u"c"), withPicture, cell(u"y")}}, {50, 50, 50});
    EXPECT_FALSE(WordTable::canMerge(*table, 0, 0, 0, 0)); // a single cell
    EXPECT_FALSE(WordTable::canMerge(*table, 1, 0, 0, 1)); // rows out of order
    ASSERT_TRUE(WordTable::canMerge(*table, 0, 0, 1, 1));
    WordTable::merge(*table, 0, 0, 1, 1);
    // Text is gathered row by row into the top left cell, which becomes the restart cell with span
    // 2. The row below keeps one empty cont cell of the same span, so both rows still cover 2 + 1
    // = 3 columns.
    EXPECT_EQ(shape(*table), "a\nb\nc:2+ x:1 | :2^ y:1");
    // The picture of the merged cell came along as a copy; the blank paragraph did not.
    const auto& top = table->rows[0]->cells[0];
    ASSERT_EQ(top->blocks.size(), 4u);
    auto copied = wmlAs<WmlVisual>(top->blocks[3]);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, picture);
    // The visual behind the block is a separate object as well, not just the block around it.
    EXPECT_NE(copied->visual, picture->visual);
    const auto& bottom = table->rows[1]->cells[0];
    // The emptied cell still holds one paragraph with a run, at 22 half-points or 11 pt.
    ASSERT_EQ(bottom->blocks.size(), 1u);
    EXPECT_EQ(wmlAs<WmlRun>(wmlAs<WmlParagraph>(bottom->blocks[0])->inlines.at(0))->properties->halfPoints, 22);

    // A rectangle whose edge cuts a spanning cell cannot merge.
    EXPECT_FALSE(WordTable::canMerge(*table, 0, 1, 1, 2));

    // Unmerging from the lower (cont) cell splits the block from its top.
    ASSERT_TRUE(WordTable::canUnmerge(*table, 1, 0));
    // Each grid place of the block becomes a cell of its own. The text stays in the top left one
    // and is not spread back over the others.
    WordTable::unmerge(*table, 1, 0);
    EXPECT_EQ(shape(*table), "a\nb\nc:1 :1 x:1 | :1 :1 y:1");
    expectRowsMatchGrid(*table);
    EXPECT_FALSE(WordTable::canUnmerge(*table, 0, 0));
    EXPECT_FALSE(WordTable::canUnmerge(*table, 5, 0));

    auto wide = grid({{cell(u"w", 3)}, {cell(u"p"), cell(u"q"), cell(u"r")}}, {10, 10, 10});
    // A cell that spans only sideways is split too: span 3 becomes three cells of span 1, the text
    // staying in the first.
    WordTable::unmerge(*wide, 0, 0);
    EXPECT_EQ(shape(*wide), "w:1 :1 :1 | p:1 q:1 r:1");
}

TEST(WordTable, Fitting) {
    auto contents = grid({{cell(u"0123456789"), cell(u""), cell(std::u16string(100, u'x'))}});
    // Widths follow the length of the text within limits: ten characters give 76, the empty cell
    // gets 36 and a hundred characters stop at 360. The table starts without a grid, which is
    // created here.
    WordTable::autoFit(*contents, WordTableAutoFit::contents, 0);
    ASSERT_EQ(contents->grid.size(), 3u);
    EXPECT_NEAR(contents->grid[0], 76, 1e-9);
    EXPECT_EQ(contents->grid[1], 36);
    EXPECT_EQ(contents->grid[2], 360);
    // The width is written to the cell as well as to the grid.
    EXPECT_NEAR(*contents->rows[0]->cells[0]->width, 76, 1e-9);

    auto window = grid({{cell(u"a"), cell(u"b"), cell(u"c")}}, {100, 100, 100});
    WordTable::autoFit(*window, WordTableAutoFit::window, 400);
    for (double w : window->grid) EXPECT_NEAR(w, 400.0 / 3, 1e-9);
    EXPECT_NEAR(*window->rows[0]->cells[2]->width, 400.0 / 3, 1e-9);

    auto floor = grid({{cell(u"a"), cell(u"b")}}, {1000, 10});
    WordTable::autoFitWindow(*floor, 300);
    // 1000 * 300 / 1010 is about 297. The second column would be about 3 and is raised to 24, so
    // the sum is about 321.
    EXPECT_NEAR(floor->grid[0], 1000 * 300.0 / 1010, 1e-9);
    EXPECT_EQ(floor->grid[1], 24); // scaled to under 24 pt: the floor holds, the grid overshoots

    auto padded = grid({{cell(u"a"), cell(u"b"), cell(u"c"), cell(u"d")}}, {100, 100});
    WordTable::autoFitWindow(*padded, 400);
    // Two widths for four columns: the grid comes back with four, which share 400 equally.
    EXPECT_EQ(padded->grid, (std::vector<double>{100, 100, 100, 100}));

    auto tiny = grid({{cell(u"a")}}, {100});
    WordTable::autoFitWindow(*tiny, 10); // bounds cross below 24 pt: the floor wins
    EXPECT_EQ(tiny->grid[0], 24);
    // A target of zero still leaves the column at the floor.
    WordTable::autoFitWindow(*tiny, 0);
    EXPECT_EQ(tiny->grid[0], 24);

    auto slightly = grid({{cell(u"a")}}, {400.5});
    // Half a point too wide is tolerated and the table is left alone; against 300 the column is
    // shrunk.
    WordTable::constrainToWidth(*slightly, 400);
    EXPECT_EQ(slightly->grid[0], 400.5);
    WordTable::constrainToWidth(*slightly, 300);
    EXPECT_EQ(slightly->grid[0], 300);

    auto fixed = grid({{cell(u"a"), cell(u"b", 2)}}, {50});
    WordTable::autoFit(*fixed, WordTableAutoFit::fixed, 0);
    // The fixed mode keeps the listed 50 and gives each column without a width 120.
    EXPECT_EQ(fixed->grid, (std::vector<double>{50, 120, 120}));
    EXPECT_EQ(fixed->rows[0]->cells[1]->width, 120);
}

TEST(WordTable, RestoreKeepsTheTableObject) {
    auto table = grid({{cell(u"a"), cell(u"b")}}, {50, 50});
    table->properties.bidiVisual = true;
    table->properties.styleId = u"Grid";
    // The snapshot has to be a clone, or the edits below would change it along with the table.
    auto snapshot = WmlClone::table(*table);
    WordTable::insertColumn(*table, 1);
    table->properties.bidiVisual = false;
    table->properties.styleId = u"Other";
    WordTable::restore(*table, *snapshot);
    EXPECT_EQ(shape(*table), "a:1 b:1");
    EXPECT_EQ(table->grid, (std::vector<double>{50, 50}));
    // The row objects themselves are put back, not cloned again, so from here on table and
    // snapshot share them and an edit to a row shows in both.
    EXPECT_EQ(table->rows[0], snapshot->rows[0]);
    EXPECT_TRUE(table->properties.bidiVisual);
    // Not all properties go back: bidiVisual is restored, but the style id keeps its later value.
    EXPECT_EQ(table->properties.styleId, u"Other");
}

} // namespace
} // namespace kivo
