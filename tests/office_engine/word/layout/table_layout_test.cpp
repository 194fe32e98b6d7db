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

TEST(TableLayout, ATableInACellShowsItsTextInsideTheCell) {
    auto inner = tableOf({{cellOf({para(u"a")}), cellOf({para(u"b")})}, {cellOf({para(u"c")}), cellOf({para(u"d")})}});
    auto outer = oneRow({{para(u"before"), inner, para(u"after")}});
    auto document = documentWith({sectionWith({outer, para(u"below")})});
    auto laidOut = layOutWith(document);
    ASSERT_EQ(laidOut->pages.size(), 1u);
    const auto& page = *laidOut->pages[0];

    // Every paragraph shows, under the index the document's walk gives it.
    const auto paragraphs = document->paragraphs().toVector();
    ASSERT_EQ(paragraphs.size(), 7u);
    std::vector<std::string> shown(paragraphs.size());
    std::vector<double> tops(paragraphs.size(), -1);
    for (const auto& line : page.lines) {
        ASSERT_GE(line.paragraphIndex, 0);
        ASSERT_LT(size_t(line.paragraphIndex), paragraphs.size());
        shown[size_t(line.paragraphIndex)] += glyphText(line);
        if (tops[size_t(line.paragraphIndex)] < 0) tops[size_t(line.paragraphIndex)] = line.y;
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"before", "a", "b", "c", "d", "after", "below"}));

    // The inner table's four cells stand inside the outer cell, in two rows, between the
    // paragraphs around it, and the outer cell grows to hold them.
    auto cells = boxesOf(page, LaidOutBoxKind::tableCell);
    const LaidOutBox* outerCell = nullptr;
    std::vector<const LaidOutBox*> innerCells;
    for (const auto* box : cells) {
        if (box->table == outer)
            outerCell = box;
        else
            innerCells.push_back(box);
    }
    ASSERT_NE(outerCell, nullptr);
    ASSERT_EQ(innerCells.size(), 4u);
    for (const auto* box : innerCells) {
        EXPECT_EQ(box->table, inner);
        EXPECT_GE(box->x, outerCell->x + 5.4 - 1e-9);
        EXPECT_LE(box->x + box->width, outerCell->x + outerCell->width - 5.4 + 1e-9);
        EXPECT_GT(box->y, tops[0]);
        EXPECT_LT(box->y + box->height, tops[5] + 1e-9);
    }
    EXPECT_NEAR(innerCells[0]->y, innerCells[1]->y, 1e-9);
    EXPECT_GT(innerCells[2]->y, innerCells[0]->y);
    EXPECT_LT(innerCells[0]->x, innerCells[1]->x);
    EXPECT_NEAR(tops[1], tops[2], 1e-9); // a and b side by side
    EXPECT_GT(tops[3], tops[1]);         // c below them
    EXPECT_GE(outerCell->y + outerCell->height, tops[5]);
    EXPECT_GT(tops[6], outerCell->y + outerCell->height - 1e-9);
}

TEST(TableLayout, TablesNestedTooDeepShowTheirTextAsParagraphs) {
    // Forty tables, each in the single cell of the one around it; the innermost holds the text.
    std::shared_ptr<WmlBlock> block = para(u"deep");
    for (int i = 0; i < 40; ++i) block = oneRow({{block}});
    auto document = documentWith({sectionWith({block})});
    auto laidOut = layOutWith(document);
    ASSERT_EQ(laidOut->pages.size(), 1u);
    const auto& page = *laidOut->pages[0];
    ASSERT_EQ(page.lines.size(), 1u);
    EXPECT_EQ(glyphText(page.lines[0]), "deep");
    EXPECT_EQ(page.lines[0].paragraphIndex, 0);
    const size_t boxes = boxesOf(page, LaidOutBoxKind::tableCell).size();
    EXPECT_GT(boxes, 1u);
    EXPECT_LT(boxes, 40u); // the nesting drawn as tables stops at a depth
}

} // namespace
} // namespace kivo
