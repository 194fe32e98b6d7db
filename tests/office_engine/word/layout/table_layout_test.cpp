#include "tests/office_engine/word/layout/layout_test_util.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

using namespace kivo::testing;

// The default page: 595.28 × 841.89 with 72 pt margins, so the page-bottom limit is 769.89.
constexpr double kLimit = 841.89 - 72;
constexpr double kTop = 72;

std::shared_ptr<WmlTable> oneRow(std::vector<WmlBlockList> cells, bool cantSplit = false) {
    std::vector<std::shared_ptr<WmlTableCell>> row;
    for (auto& blocks : cells) row.push_back(cellOf(std::move(blocks)));
    auto table = tableOf({row});
    table->rows[0]->cantSplit = cantSplit;
    return table;
}

// The table's cell boxes on each page.
std::vector<std::vector<const LaidOutBox*>> cellBoxes(const LaidOutDocument& laidOut) {
    std::vector<std::vector<const LaidOutBox*>> result;
    for (const auto& page : laidOut.pages) result.push_back(boxesOf(*page, LaidOutBoxKind::tableCell));
    return result;
}

// A filler paragraph that leaves the table's first row (after its 6 pt space) starting at `rowTop`.
std::shared_ptr<WmlParagraph> fillerTo(double rowTop) {
    return tall(u"filler", rowTop - 6 - kTop);
}

TEST(TableLayout, ColumnWidths) {
    auto threeCells = [] { return std::vector<std::shared_ptr<WmlTableCell>>{cellOf({}), cellOf({}), cellOf({})}; };
    const struct {
        const char* name;
        std::vector<double> grid;
        int cells;
        double width;
        std::vector<double> expected;
    } cases[] = {
        {"empty grid, three columns", {}, 3, 468, {156, 156, 156}},
        {"grid wider than the column is scaled", {300, 300}, 2, 450, {225, 225}},
        {"grid narrower than the column stays", {100, 100}, 2, 450, {100, 100}},
        {"missing columns share the rest", {100}, 3, 468, {100, 184, 184}},
        {"missing columns are at least 36", {100}, 3, 120, {100, 36, 36}},
        {"a column narrower than 36: the floor wins", {100}, 3, 20, {100, 36, 36}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table =
            tableOf({c.cells == 3 ? threeCells() : std::vector<std::shared_ptr<WmlTableCell>>{cellOf({}), cellOf({})}});
        table->grid = c.grid;
        auto widths = WordLayoutEngine::columnWidths(*table, c.width);
        ASSERT_EQ(widths.size(), c.expected.size());
        for (size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], c.expected[i], 1e-9);
    }
}

TEST(TableLayout, RowNeedsRoomToStartOnAPage) {
    // A row needs 5.4 + 12 pt: at limit − 15 it moves, at limit − 18 it stays.
    const struct {
        double rowTop;
        size_t page;
        double boxY;
    } cases[] = {{kLimit - 15, 1, kTop}, {kLimit - 18, 0, kLimit - 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowTop);
        auto document = documentWith({sectionWith({fillerTo(c.rowTop), oneRow({{para(u"cell")}})})});
        auto laidOut = layOutWith(document);
        auto boxes = cellBoxes(*laidOut);
        ASSERT_GT(boxes.size(), c.page);
        ASSERT_EQ(boxes[c.page].size(), 1u);
        EXPECT_NEAR(boxes[c.page][0]->y, c.boxY, 1e-6);
    }
}

TEST(TableLayout, CantSplitRowMovesWholeOrRunsPastAFreshPage) {
    WmlBlockList fifty;
    for (int i = 0; i < 5; ++i) fifty.push_back(tall(u"line", 20)); // 100 + 10.8 tall
    WmlBlockList huge;
    for (int i = 0; i < 40; ++i) huge.push_back(tall(u"line", 20)); // taller than a page
    const struct {
        const char* name;
        WmlBlockList blocks;
        double minHeight;
    } cases[] = {{"moves whole", fifty, 110.8}, {"taller than a page", huge, 810.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto document = documentWith({sectionWith({fillerTo(kLimit - 60), oneRow({c.blocks}, true)})});
        auto laidOut = layOutWith(document);
        auto boxes = cellBoxes(*laidOut);
        ASSERT_EQ(laidOut->pages.size(), 2u);
        EXPECT_TRUE(boxes[0].empty());
        ASSERT_EQ(boxes[1].size(), 1u);
        EXPECT_NEAR(boxes[1][0]->y, kTop, 1e-6);
        EXPECT_NEAR(boxes[1][0]->height, c.minHeight, 1e-6);
        // Every line of the row is on the second page.
        EXPECT_EQ(laidOut->pages[1]->lines.size(), c.blocks.size());
    }
}

TEST(TableLayout, SplitRowGoesOnInASecondPiece) {
    // The first cell holds three 100 pt paragraphs of which two fit; the second cell one line.
    auto table = oneRow({{tall(u"one", 100), tall(u"two", 100), tall(u"three", 100)}, {tall(u"side", 20)}});
    auto document = documentWith({sectionWith({fillerTo(500), table})});
    auto laidOut = layOutWith(document);
    auto boxes = cellBoxes(*laidOut);
    ASSERT_EQ(laidOut->pages.size(), 2u);
    ASSERT_EQ(boxes[0].size(), 2u);
    ASSERT_EQ(boxes[1].size(), 2u);
    // First piece: both cells, as tall as the two paragraphs and the insets; the page break draws
    // the bottom stroke of the cell that goes on.
    for (const auto* box : boxes[0]) {
        EXPECT_NEAR(box->y, 500, 1e-6);
        EXPECT_NEAR(box->height, 210.8, 1e-6);
        EXPECT_TRUE(box->strokeBottom);
    }
    // Second piece: the third paragraph, and an empty box for the finished cell, of one height.
    for (const auto* box : boxes[1]) {
        EXPECT_NEAR(box->y, kTop, 1e-6);
        EXPECT_NEAR(box->height, 110.8, 1e-6);
    }
    EXPECT_EQ(boxes[1][0]->paragraphIndex, 3); // filler 0, one 1, two 2, three 3, side 4
    EXPECT_EQ(boxes[1][0]->paragraphEnd, 3);
    EXPECT_EQ(boxes[1][1]->paragraphIndex, 4);
    EXPECT_EQ(boxes[1][1]->paragraphEnd, 4); // nothing laid out in it on this piece
    ASSERT_EQ(laidOut->pages[1]->lines.size(), 1u);
    EXPECT_EQ(glyphText(laidOut->pages[1]->lines[0]), "three");
    EXPECT_EQ(laidOut->pages[1]->lines[0].paragraphIndex, 3);
    EXPECT_NEAR(laidOut->pages[1]->lines[0].y, kTop + 5.4, 1e-6);
}

TEST(TableLayout, ItemsOfOneListMoveTogether) {
    auto item = [](std::u16string text, int numId) {
        auto p = tall(std::move(text), 50);
        p->properties->numId = numId;
        p->properties->listLabel = u"1.";
        return p;
    };
    // After 200 pt of the cell, the first item fits (ends at 755.4) but not the two together.
    const struct {
        const char* name;
        int secondList;
        size_t firstItemPage;
    } cases[] = {{"same list and level", 1, 1}, {"another list", 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = oneRow({{tall(u"lead", 200), item(u"first", 1), item(u"second", c.secondList)}});
        auto laidOut = layOutWith(documentWith({sectionWith({fillerTo(500), table})}));
        ASSERT_EQ(laidOut->pages.size(), 2u);
        const auto& page = *laidOut->pages[c.firstItemPage];
        ASSERT_EQ(linesOf(page, 2).size(), 1u);
        EXPECT_EQ(linesOf(*laidOut->pages[1], 3).size(), 1u);
    }
}

TEST(TableLayout, RightToLeftTableStartsAtTheRight) {
    auto table = oneRow({{para(u"first")}, {para(u"second")}});
    table->grid = {100, 200};
    table->properties.bidiVisual = true;
    auto laidOut = layOutWith(documentWith({sectionWith({table})}));
    auto boxes = boxesOf(*laidOut->pages[0], LaidOutBoxKind::tableCell);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0]->tableCol, 0);
    EXPECT_NEAR(boxes[0]->x, 72 + 200, 1e-9);
    EXPECT_NEAR(boxes[0]->width, 100, 1e-9);
    EXPECT_NEAR(boxes[1]->x, 72, 1e-9);
    ASSERT_EQ(laidOut->pages[0]->lines.size(), 2u);
    EXPECT_NEAR(laidOut->pages[0]->lines[0].x, 72 + 200 + 5.4, 1e-9);
}

TEST(TableLayout, VerticalMergeMakesOneTallBox) {
    auto table = std::make_shared<WmlTable>();
    for (int r = 0; r < 3; ++r) {
        auto merged = cellOf({tall(u"m", 20)});
        merged->vMerge = r == 0 ? WmlVMerge::restart : WmlVMerge::cont;
        table->rows.push_back(std::make_shared<WmlTableRow>(
            WalkedList<std::shared_ptr<WmlTableCell>>({merged, cellOf({tall(u"x", 20 + 10.0 * r)})})));
    }
    auto laidOut = layOutWith(documentWith({sectionWith({table})}));
    std::vector<const LaidOutBox*> first;
    for (const auto* box : boxesOf(*laidOut->pages[0], LaidOutBoxKind::tableCell))
        if (box->tableCol == 0) first.push_back(box);
    ASSERT_EQ(first.size(), 3u);
    // Rows of 30.8, 40.8 and 50.8.
    EXPECT_NEAR(first[0]->height, 30.8 + 40.8 + 50.8, 1e-6);
    for (int r = 1; r < 3; ++r) {
        EXPECT_EQ(first[size_t(r)]->height, 0);
        EXPECT_EQ(first[size_t(r)]->borderColor, u"00000000");
        EXPECT_FALSE(first[size_t(r)]->fillColor.has_value());
    }
}

TEST(TableLayout, CellContentAndEmptyRows) {
    auto table = std::make_shared<WmlTable>();
    table->rows.push_back(std::make_shared<WmlTableRow>(
        WalkedList<std::shared_ptr<WmlTableCell>>({cellOf({}), cellOf({})}))); // no block: no box, no height
    auto fill = cellOf({para(u"a")});
    fill->fillColor = u"FFEEDD";
    auto equationCell = cellOf({std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>())});
    table->rows.push_back(
        std::make_shared<WmlTableRow>(WalkedList<std::shared_ptr<WmlTableCell>>({fill, equationCell})));
    table->properties.borderColor = u"123456";
    auto laidOut = layOutWith(documentWith({sectionWith({table})}));
    const auto& page = *laidOut->pages[0];
    auto cells = boxesOf(page, LaidOutBoxKind::tableCell);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_NEAR(cells[0]->y, kTop + 6, 1e-9); // the empty row took no height
    EXPECT_EQ(cells[0]->fillColor, u"FFEEDD");
    EXPECT_EQ(cells[0]->borderColor, u"123456");
    EXPECT_EQ(cells[0]->tableRow, 1);
    auto equations = boxesOf(page, LaidOutBoxKind::equation);
    ASSERT_EQ(equations.size(), 1u);
    EXPECT_NEAR(equations[0]->x, cells[1]->x + 5.4, 1e-9);
    EXPECT_EQ(equations[0]->fillColor, u"F7FBFF");
    EXPECT_LE(equations[0]->width, cells[1]->width - 10.8);
}

} // namespace
} // namespace kivo
