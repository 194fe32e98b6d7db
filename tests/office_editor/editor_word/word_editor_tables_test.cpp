// Tables in the Word editor controller: selection of tables, bands and cell ranges; structure
// edits as one undo step each that undo, redo and undo again to the very state before; border
// drags; and Tab from cell to cell.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <functional>
#include <string>

using namespace kivo;
using namespace kivo::test;

namespace {

// Everything a structure edit may change, as text: grid, rows with heights, cells with spans,
// merges, widths and their blocks' texts (nested tables included).
std::string dumpTable(const WmlTable& table, int depth = 0) {
    // Nested tables are written by a recursive call, with their rows indented two more spaces per
    // level. There is no depth limit, which suits the small tables built in these tests.
    std::string out = "grid";
    for (double w : table.grid) out += " " + std::to_string(w);
    for (const auto& row : table.rows) {
        // A dash stands for a missing height, and below for a missing width, so that an unset
        // value differs from 0.
        out +=
            "\n" + std::string(size_t(depth) * 2, ' ') + "row h=" + (row->height ? std::to_string(*row->height) : "-");
        for (const auto& cell : row->cells) {
            out += " [span=" + std::to_string(cell->gridSpan) + " v=" + toString(cell->vMerge) +
                   " w=" + (cell->width ? std::to_string(*cell->width) : "-");
            for (const auto& block : cell->blocks) {
                if (auto p = wmlAs<WmlParagraph>(block))
                    out += " '" + QString::fromStdU16String(p->text()).toStdString() + "'";
                else if (auto t = wmlAs<WmlTable>(block))
                    out += " {" + dumpTable(*t, depth + 1) + "}";
            }
            out += "]";
        }
    }
    return out;
}

// Looks among the top-level blocks of the first section. The result is null when the block there
// is not a table; the index itself is not checked.
std::shared_ptr<WmlTable> tableAt(const WmlDocument& document, size_t index) {
    return wmlAs<WmlTable>(document.sections[0]->blocks[index]);
}

} // namespace

// The helpers are public because the edit functions in the case lists reach them through a
// WordTablesTest reference, which protected members would not allow from a derived test class.
class WordTablesTest : public WordEditorControllerTest {
public:
    void SetUp() override { setMode(OfficeInteractionMode::editing); }
    // "before", a 3 × 3 table a..i (body paragraphs 1..9), "after" (10).
    std::shared_ptr<WmlTable> installGrid() {
        // Since "before" is paragraph 0, the cells count row by row from 1: "e", the middle cell,
        // is 5, and "h", in the last row, is 8. The tests use these numbers throughout.
        install(
            documentOf({paragraphOf(u"before"), tableOf({{u"a", u"b", u"c"}, {u"d", u"e", u"f"}, {u"g", u"h", u"i"}}),
                        paragraphOf(u"after")}));
        // Returns the document's own table object, so tests can watch edits through it and compare
        // its identity after an undo.
        return tableAt(*controller->document(), 1);
    }
    void caretAt(int paragraph, int offset = 0) {
        controller->bodyCaret().paragraph = paragraph;
        controller->bodyCaret().offset = offset;
        controller->bodyCaret().collapseSelection();
    }
    // caretAt puts both ends at the first paragraph, and then only the moving end goes on. The
    // selection thus runs from the start of one paragraph to the start of the other.
    void select(int from, int to) {
        caretAt(from);
        controller->bodyCaret().paragraph = to;
    }
    // The length of the undo stack, so a difference between two calls tells how many steps an edit
    // made.
    size_t steps() { return controller->pipeline().undoStack().size(); }
    std::u16string caretText() { return controller->activeParagraph()->text(); }
};

TEST_F(WordTablesTest, EveryStructureEditIsOneStepThatUndoesRedoesAndUndoesToTheStateBefore) {
    using Table = std::shared_ptr<WmlTable>;
    struct Case {
        const char* name;
        std::function<void(WordEditorController&, WordTablesTest&, const Table&)> edit;
    };
    const std::vector<Case> cases{
        {"row above",
         [](auto& c, auto& t, const Table&) {
             // "e" has neighbours on all four sides, so a row or column put in or taken out here
             // affects the middle of the table, not its edge.
             t.caretAt(5);
             c.insertTableRow(false);
         }},
        {"row below the last",
         [](auto& c, auto& t, const Table&) {
             t.caretAt(8);
             c.insertTableRow(true);
         }},
        {"column left",
         [](auto& c, auto& t, const Table&) {
             t.caretAt(5);
             c.insertTableColumn(false);
         }},
        {"column right of a given one",
         [](auto& c, auto&, const Table& table) { c.insertTableColumn(true, 2, table); }},
        {"delete row",
         [](auto& c, auto& t, const Table&) {
             t.caretAt(5);
             c.deleteTableRow();
         }},
        {"delete column",
         [](auto& c, auto& t, const Table&) {
             t.caretAt(5);
             c.deleteTableColumn();
         }},
        {"merge",
         [](auto& c, auto& t, const Table&) {
             // The selection runs from "a" to "e", which stand diagonally, so it spans two rows
             // and two columns.
             t.select(1, 5);
             c.mergeTableCells();
         }},
        {"merge then unmerge",
         [](auto& c, auto& t, const Table&) {
             t.select(2, 6);
             c.mergeTableCells();
             // After the merge of "b" to "f" the caret goes into paragraph 2, where the merged
             // cell begins, since unmerging works on the cell that holds the caret.
             t.caretAt(2);
             c.unmergeTableCells();
         }},
        {"fit contents", [](auto& c, auto&, const Table& table) { c.autoFitTable(WordTableAutoFit::contents, table); }},
        {"fit window", [](auto& c, auto&, const Table& table) { c.autoFitTable(WordTableAutoFit::window, table); }},
        {"row band",
         [](auto& c, auto&, const Table& table) {
             // The band is given backwards, from row 2 to row 1, and is put in order when
             // selected. Row 0 remains, so the table itself is not deleted.
             c.selectTableBand(table, false, 2, 1);
             c.deleteSelectedTableBand();
         }},
        {"column band",
         [](auto& c, auto&, const Table& table) {
             c.selectTableBand(table, true, 0, 1);
             // With a band selected, the ordinary delete takes the band's columns away instead of
             // clearing text.
             c.deleteSelectionOr(true);
         }},
        {"border drag",
         [](auto& c, auto&, const Table& table) {
             c.beginTableResize(table);
             // A column width and a row height are changed between one begin and one commit, so
             // both belong to the same step.
             c.previewTableColumnWidth(table, 1, 60);
             c.previewTableRowHeight(table, 0, 40);
             c.commitTableResize(table);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case starts with an empty undo stack, so the steps counted below are the case's
        // own.
        controller = make();
        setMode(OfficeInteractionMode::editing);
        auto table = installGrid();
        const std::string before = dumpTable(*table);
        // Steps made here (the merge-then-unmerge case makes two) all undo back to the start.
        test.edit(*controller, *this, table);
        const size_t made = steps();
        ASSERT_GE(made, 1u);
        const std::string after = dumpTable(*table);
        // Without this check, an edit that did nothing to the table would pass the comparisons
        // that follow.
        EXPECT_NE(after, before);
        for (size_t i = 0; i < made; ++i) controller->undo();
        EXPECT_EQ(dumpTable(*table), before);
        for (size_t i = 0; i < made; ++i) controller->redo();
        EXPECT_EQ(dumpTable(*table), after);
        // The second round of undo shows that redo leaves steps that can be taken back again, not
        // only a table that looks right.
        for (size_t i = 0; i < made; ++i) controller->undo();
        EXPECT_EQ(dumpTable(*table), before);
        // Undo and redo must work on the same table object. Others, such as these tests, keep
        // pointers to it.
        EXPECT_EQ(tableAt(*controller->document(), 1), table);
    }
}

TEST_F(WordTablesTest, TextTypedInACellBeforeATableEditComesBackWithUndoAndRedo) {
    // Steps made before a table edit hold the cells' paragraphs: undoing the edit must give back
    // those very paragraphs, or undoing the typing changes a paragraph the table no longer holds.
    using Table = std::shared_ptr<WmlTable>;
    struct Case {
        const char* name;
        std::function<void(WordEditorController&, WordTablesTest&, const Table&)> edit;
    };
    const std::vector<Case> cases{
        {"Delete before the table",
         [](auto& c, auto& t, const Table&) {
             // Offset 6 is the end of "before", so the forward delete works at the boundary
             // between that paragraph and the table.
             t.caretAt(0, 6);
             c.deleteSelectionOr(false);
         }},
        {"row above",
         [](auto& c, auto& t, const Table&) {
             t.caretAt(5);
             c.insertTableRow(false);
         }},
        {"delete its row",
         [](auto& c, auto& t, const Table&) {
             t.caretAt(5);
             c.deleteTableRow();
         }},
        {"merge over it",
         [](auto& c, auto& t, const Table&) {
             // The merge takes in "d" and "e", the cell typed into, so its paragraphs are moved or
             // replaced by the edit.
             t.select(4, 5);
             c.mergeTableCells();
         }},
        {"border drag",
         [](auto& c, auto&, const Table& table) {
             c.beginTableResize(table);
             c.previewTableColumnWidth(table, 1, 60);
             c.commitTableResize(table);
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        controller = make();
        setMode(OfficeInteractionMode::editing);
        auto table = installGrid();
        const std::string before = dumpTable(*table);
        caretAt(5);
        // The cell's text becomes "xe". This step refers to the paragraph that the table edit will
        // then disturb.
        controller->insertText(u"x");
        const std::string typed = dumpTable(*table);
        ASSERT_NE(typed, before);
        // The number of typing steps is kept so that, further down, exactly these are redone and
        // the table edit is not.
        const size_t typing = steps();
        test.edit(*controller, *this, table);
        const size_t made = steps();
        ASSERT_GT(made, typing);
        for (size_t i = 0; i < made; ++i) controller->undo();
        EXPECT_EQ(tableAt(*controller->document(), 1), table);
        EXPECT_EQ(dumpTable(*table), before);
        for (size_t i = 0; i < typing; ++i) controller->redo();
        // The redone "x" shows in the table only if undoing the table edit put back the paragraph
        // that the typing step refers to.
        EXPECT_EQ(dumpTable(*table), typed);
    }
}

TEST_F(WordTablesTest, ABandOverTheWholeTableDeletesItAndUndoPutsItBackAtItsIndex) {
    for (bool column : {false, true}) {
        SCOPED_TRACE(column ? "columns" : "rows");
        controller = make();
        setMode(OfficeInteractionMode::editing);
        auto table = installGrid();
        const std::string before = dumpTable(*table);
        controller->selectTableBand(table, column, 0, 2);
        ASSERT_TRUE(controller->tables().band());
        controller->deleteSelectionOr(false);
        EXPECT_EQ(steps(), 1u);
        // Of the three blocks, "before" and "after" are left. Covering all rows or all columns
        // removes the table rather than leaving it empty.
        EXPECT_EQ(controller->document()->sections[0]->blocks.size(), 2u);
        EXPECT_FALSE(controller->tables().band());
        // The caret cannot stay in a deleted table, so it goes to the paragraph after it.
        EXPECT_EQ(caretText(), u"after");
        controller->undo();
        ASSERT_EQ(tableAt(*controller->document(), 1), table);
        EXPECT_EQ(dumpTable(*table), before);
    }
}

TEST_F(WordTablesTest, DeletionsThatWouldLeaveNoRowOrColumnAddNoStep) {
    // The first table has a single row, with paragraphs 0 and 1. The second has a single column,
    // with paragraphs 2 and 3.
    install(documentOf({tableOf({{u"a", u"b"}}), tableOf({{u"x"}, {u"y"}})}));
    caretAt(0);
    controller->deleteTableRow();
    caretAt(2);
    controller->deleteTableColumn();
    EXPECT_EQ(steps(), 0u);
    setMode(OfficeInteractionMode::viewing);
    // This table has two columns, so one could go. Here it is the viewing mode that stops the
    // deletion, even with the column and table given.
    controller->deleteTableColumn(0, tableAt(*controller->document(), 0));
    EXPECT_EQ(steps(), 0u);
}

TEST_F(WordTablesTest, ARowBelowTheLastTakesTheCaretAgainOnRedo) {
    auto table = installGrid();
    caretAt(8);
    controller->insertTableRow(true);
    ASSERT_EQ(table->rows.size(), 4u);
    // The old cells end at paragraph 9, so the new row takes 10 to 12 and its first cell is 10.
    // The paragraph "after" moves from 10 to 13.
    EXPECT_EQ(controller->bodyCaret().paragraph, 10);
    controller->undo();
    EXPECT_EQ(table->rows.size(), 3u);
    // The caret is moved far away first, so that finding it at 10 again proves that redo placed
    // it.
    caretAt(0);
    controller->redo();
    EXPECT_EQ(controller->bodyCaret().paragraph, 10);
    EXPECT_EQ(WordTable::locationOfIndex(*controller->document(), 10)->row, 3);
}

TEST_F(WordTablesTest, SelectingNeedsASelectingModeAndSelectsTheText) {
    auto table = installGrid();
    setMode(OfficeInteractionMode::viewing);
    controller->selectTableBand(table, false, 1, 1);
    EXPECT_FALSE(controller->tables().band());
    EXPECT_TRUE(controller->bodyCaret().collapsed());
    setMode(OfficeInteractionMode::selecting);
    // The columns are given as 2 and 1. The band stores them in order, with first as 1 and last as
    // 2.
    controller->selectTableBand(table, true, 2, 1);
    ASSERT_TRUE(controller->tables().band());
    EXPECT_EQ(controller->tables().band()->first, 1);
    EXPECT_EQ(controller->tables().band()->last, 2);
    // The text selection spans the band's corners: from "b", the top of column 1, to "i", the
    // bottom of column 2.
    EXPECT_EQ(controller->bodyCaret().anchorParagraph, 2);
    EXPECT_EQ(controller->bodyCaret().paragraph, 9);
    // Selecting the whole table replaces the band. The selection now starts in "a" and ends after
    // the one letter of "i", at offset 1.
    controller->selectTable(table);
    EXPECT_FALSE(controller->tables().band());
    EXPECT_EQ(controller->bodyCaret().anchorParagraph, 1);
    EXPECT_EQ(controller->bodyCaret().paragraph, 9);
    EXPECT_EQ(controller->bodyCaret().offset, 1);
}

TEST_F(WordTablesTest, CellRangesFollowMergedSpansAndNeverJoinTwoTables) {
    auto table = installGrid();
    select(1, 5);
    ASSERT_TRUE(controller->canMergeTableCells());
    controller->mergeTableCells();
    // The caret stands in the merged cell: its range is the full span, and one cell cannot merge.
    auto range = controller->tableCellRange();
    ASSERT_TRUE(range);
    EXPECT_EQ(range->rect, (WmlGridRect{0, 1, 0, 0}));
    EXPECT_FALSE(controller->canMergeTableCells());
    EXPECT_TRUE(controller->canUnmergeTableCells());

    auto nested = tableOf({{u"n"}});
    auto outer = tableOf({{u"o"}});
    // The nested table follows "o" in the same cell. In the document installed next, "x" is
    // paragraph 0, "between" 1, "o" 2 and "n" 3.
    outer->rows[0]->cells[0]->blocks.push_back(nested);
    install(documentOf({tableOf({{u"x"}}), paragraphOf(u"between"), outer}));
    select(0, 2); // the first table to the outer table
    EXPECT_FALSE(controller->tableCellRange());
    select(2, 3); // the outer table to the table nested in it
    EXPECT_FALSE(controller->tableCellRange());
}

TEST_F(WordTablesTest, DeletingTheOnlyBlockLeavesOneEmptyParagraphWithTheCaret) {
    install(documentOf({tableOf({{u"only"}})}));
    // Offset 2 is chosen so that the offset of 0 expected afterwards can only come from the
    // deletion resetting the caret.
    caretAt(0, 2);
    controller->deleteTable();
    const auto& blocks = controller->document()->sections[0]->blocks;
    // A body without blocks would give the caret nowhere to stand, so an empty paragraph takes the
    // table's place.
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(textAt(0), u"");
    EXPECT_EQ(controller->bodyCaret().paragraph, 0);
    EXPECT_EQ(controller->bodyCaret().offset, 0);
    controller->undo();
    // One undo brings the table back to index 0, where the empty paragraph stood.
    EXPECT_TRUE(wmlAs<WmlTable>(controller->document()->sections[0]->blocks[0]));
}

TEST_F(WordTablesTest, BorderPreviewsClampGrowTheGridAndCommitAsOneStep) {
    auto table = installGrid();
    // The first row's first two cells become one spanning cell of its own width.
    auto spanning = table->rows[0]->cells[0];
    spanning->gridSpan = 2;
    spanning->width = 240;
    // The second cell is removed because the first now covers its column: spans of 2 and 1 still
    // add up to the three grid columns.
    table->rows[0]->cells.erase(1);
    // The state is taken after the changes by hand, which are not on the undo stack, so undo is
    // expected to lead back to this shape.
    const std::string before = dumpTable(*table);
    controller->beginTableResize(table);
    struct Preview {
        double width;
        double expected;
    };
    // Widths are held between 24 and 900: 5 becomes 24, 2000 becomes 900, and 75 is kept as given.
    // The last value stays in force for the checks that follow.
    for (const Preview& p : {Preview{5, 24}, Preview{2000, 900}, Preview{75, 75}}) {
        controller->previewTableColumnWidth(table, 0, p.width);
        EXPECT_EQ(table->grid[0], p.expected);
    }
    // A cell spanning two columns keeps its own width when one of them is dragged, while the
    // single-column cell below takes the new 75.
    EXPECT_EQ(spanning->width, 240);
    EXPECT_EQ(table->rows[1]->cells[0]->width, 75);
    // Heights are held between 16 and 480. The struct's width field carries the height here.
    for (const Preview& p : {Preview{3, 16}, Preview{999, 480}}) {
        controller->previewTableRowHeight(table, 2, p.width);
        EXPECT_EQ(table->rows[2]->height, p.expected);
    }
    // Column 5 lies past the three-column grid, which grows to six entries. The new entries 3 and
    // 4 are filled with 120, and only entry 5 gets the previewed 50.
    controller->previewTableColumnWidth(table, 5, 50);
    EXPECT_EQ(table->grid, (std::vector<double>{75, 120, 120, 120, 120, 50}));
    // Previews change the table at once but add no step; only the commit records them, all
    // together.
    EXPECT_EQ(steps(), 0u);
    controller->commitTableResize(table);
    EXPECT_EQ(steps(), 1u);
    const std::string after = dumpTable(*table);
    controller->undo();
    EXPECT_EQ(dumpTable(*table), before);
    controller->redo();
    EXPECT_EQ(dumpTable(*table), after);
    // Outside editing, previews change nothing.
    setMode(OfficeInteractionMode::selecting);
    controller->previewTableColumnWidth(table, 0, 300);
    EXPECT_EQ(table->grid[0], 75);
}

TEST_F(WordTablesTest, TabStepsOverContinuedCellsAndRowsWithoutCellsAndAppendsARowWhenEditing) {
    auto table = installGrid();
    // "e" now continues the cell above it and is no stop of its own, so Tab from "d" goes straight
    // to "f", and back again.
    table->rows[1]->cells[1]->vMerge = WmlVMerge::cont; // "e"
    caretAt(4);                                         // "d"
    EXPECT_TRUE(controller->moveTableCell(true));
    EXPECT_EQ(caretText(), u"f");
    EXPECT_TRUE(controller->moveTableCell(false));
    EXPECT_EQ(caretText(), u"d");

    // A row without cells is passed over both ways.
    auto empty = std::make_shared<WmlTableRow>();
    // The row has no cells and so no paragraphs, which leaves the numbering as it was: "f" is
    // still 6.
    table->rows.insert(2, empty);
    caretAt(6); // "f"
    EXPECT_TRUE(controller->moveTableCell(true));
    EXPECT_EQ(caretText(), u"g");
    EXPECT_TRUE(controller->moveTableCell(false));
    EXPECT_EQ(caretText(), u"f");
    // The row is taken out again because the row counts below start from three.
    table->rows.erase(2);

    caretAt(1);
    // There is no cell before the first one. The caret stays in "a", yet the call returns true, as
    // the key still belongs to the table.
    EXPECT_TRUE(controller->moveTableCell(false));
    EXPECT_EQ(caretText(), u"a");
    EXPECT_EQ(steps(), 0u);

    caretAt(9);
    for (auto mode : {OfficeInteractionMode::viewing, OfficeInteractionMode::selecting}) {
        setMode(mode);
        // At the last cell, modes other than editing report the key as handled but must not append
        // a row.
        EXPECT_TRUE(controller->moveTableCell(true));
        EXPECT_EQ(table->rows.size(), 3u);
    }
    setMode(OfficeInteractionMode::editing);
    EXPECT_TRUE(controller->moveTableCell(true));
    EXPECT_EQ(table->rows.size(), 4u);
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(WordTable::locationOfIndex(*controller->document(), controller->bodyCaret().paragraph)->row, 3);
    caretAt(0);
    // Paragraph 0 is outside the table, so the call returns false and leaves the key to others.
    EXPECT_FALSE(controller->moveTableCell(true));
}
