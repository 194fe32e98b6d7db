// The table part on its own: the walk from cell to cell, structure steps and band deletions that
// undo to the very rows and cells, removal, and border drags with their limits.
#include "office_editor/editor_word/word_table_edits.h"

#include "office_engine/word/word_table.h"
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// A 3 × 3 table of one-letter cells that follows a paragraph, so it is block 1 of its section. The
// order of the members matters: `tables` is built last, from the document and the pipeline above
// it. Its callback captures `this`, so the fixture has to stay where it was created.
struct TablesFixture {
    std::shared_ptr<WmlTable> table = tableOf({{u"a", u"b", u"c"}, {u"d", u"e", u"f"}, {u"g", u"h", u"i"}});
    std::shared_ptr<WmlDocument> document = documentOf({paragraphOf(u"before"), table});
    CommandPipeline pipeline;
    int structureChanges = 0;
    WordTableEdits tables{WordEditContext{document, pipeline, [this] { ++structureChanges; }}};

    // Reads row by row, so deleting the first column leaves b c e f h i. Each cell needs a
    // paragraph as its first block.
    std::vector<std::u16string> texts() const {
        std::vector<std::u16string> out;
        for (const auto& row : table->rows)
            for (const auto& cell : row->cells) out.push_back(wmlAs<WmlParagraph>(cell->blocks[0])->text());
        return out;
    }
};

} // namespace

TEST(WordTableEditsTest, TheCellWalkSkipsMergedContinuationsAndEmptyRows) {
    auto table = tableOf({{u"a", u"b"}, {u"c", u"d"}, {u"e", u"f"}});
    table->rows[1]->cells[0]->vMerge = WmlVMerge::cont;
    auto empty = std::make_shared<WmlTableRow>();
    // The row without cells goes in as row 2, which moves (e f) to row 3.
    table->rows.insert(2, empty);
    // Rows: (a b) (c* d) () (e f), c continuing a vertical merge.
    struct Case {
        int row, cell, delta;
        std::optional<std::pair<int, int>> expected; // (cell, row)
    };
    // The start is written as row, then cell, but the expected pair as (cell, row). From b at row
    // 0, cell 1, a step forward passes the merged c and gives {1, 1}, which is d; from d it passes
    // the empty row and gives {0, 3}, which is e. At both ends of the table the walk stops with
    // nullopt instead of wrapping round.
    const Case cases[] = {
        {0, 0, 1, std::pair{1, 0}},  {0, 1, 1, std::pair{1, 1}},  {1, 1, 1, std::pair{0, 3}},
        {3, 0, -1, std::pair{1, 1}}, {1, 1, -1, std::pair{1, 0}}, {3, 1, 1, std::nullopt},
        {0, 0, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.row << "," << c.cell << " by " << c.delta);
        EXPECT_EQ(WordTableEdits::stepCell(*table, c.row, c.cell, c.delta), c.expected);
    }
}

TEST(WordTableEditsTest, AStructureStepUndoesToTheVeryRowsAndCells) {
    TablesFixture f;
    // Kept for comparing pointers: undo must bring back these same objects, not equal copies.
    const auto firstRow = f.table->rows[0];
    const auto firstCell = firstRow->cells[0];
    int after = 0;
    f.tables.mutate(
        f.table, [&] { WordTable::deleteRow(*f.table, 0); }, [&](WmlTable&) { ++after; });
    EXPECT_EQ(f.table->rows.size(), 2u);
    EXPECT_EQ(after, 1);
    EXPECT_GT(f.structureChanges, 0);
    // Each undo and redo together add one call of the after step: 1 from mutate, 2 after the first
    // round, 3 after the second. The second round shows that a redone step can be undone again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        f.pipeline.undo();
        ASSERT_EQ(f.table->rows.size(), 3u);
        EXPECT_EQ(f.table->rows[0], firstRow);
        EXPECT_EQ(f.table->rows[0]->cells[0], firstCell);
        f.pipeline.redo();
        EXPECT_EQ(f.table->rows.size(), 2u);
        EXPECT_EQ(after, round + 2);
    }
    // Without a table nothing is pushed, so the stack still holds just the row deletion.
    f.tables.mutate(
        nullptr, [] {}, [](WmlTable&) {});
    EXPECT_EQ(f.pipeline.undoStack().size(), 1u);
}

TEST(WordTableEditsTest, ABandIsDeletedOnlyWhenPartOfTheTableStays) {
    struct Case {
        const char* name;
        bool column;
        int first, last;
        bool deleted;
        std::vector<std::u16string> texts;
    };
    // Both ends of a band are included: rows 1 to 2 take six cells and leave a b c, while 0 to 2
    // would take all nine and is refused.
    const Case cases[] = {
        {"middle row", false, 1, 1, true, {u"a", u"b", u"c", u"g", u"h", u"i"}},
        {"last two rows", false, 1, 2, true, {u"a", u"b", u"c"}},
        {"first column", true, 0, 0, true, {u"b", u"c", u"e", u"f", u"h", u"i"}},
        {"every row", false, 0, 2, false, {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i"}},
        {"every column", true, 0, 2, false, {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each case, because the stack size is expected to be exactly 1 or 0.
        TablesFixture f;
        const auto before = f.texts();
        f.tables.selectBand(WordTableBand{c.column, c.first, f.table, c.last});
        int placedAt = -1;
        // The callback receives the first deleted index; placedAt stays -1 when the deletion is
        // refused and the callback does not run.
        EXPECT_EQ(f.tables.deleteBand([&](WmlTable&, int first) { placedAt = first; }), c.deleted);
        EXPECT_EQ(f.texts(), c.texts);
        EXPECT_EQ(f.pipeline.undoStack().size(), c.deleted ? 1u : 0u);
        // A refused deletion leaves the band selected. A completed one clears it, as its indexes
        // no longer describe the table.
        EXPECT_EQ(f.tables.band().has_value(), !c.deleted);
        EXPECT_EQ(placedAt, c.deleted ? c.first : -1);
        if (!c.deleted) continue;
        f.pipeline.undo();
        EXPECT_EQ(f.texts(), before);
    }
    TablesFixture f;
    // With no band selected there is nothing to delete.
    EXPECT_FALSE(f.tables.deleteBand([](WmlTable&, int) {}));
}

TEST(WordTableEditsTest, SelectionRulesAndRemovalPutTheVeryTableBack) {
    TablesFixture f;
    // A selected table and a selected band exclude each other, so choosing one must clear the
    // other; both directions are tried.
    f.tables.selectBand(WordTableBand{false, 0, f.table, 0});
    f.tables.select(f.table);
    EXPECT_EQ(f.tables.selected(), f.table);
    EXPECT_FALSE(f.tables.band());
    f.tables.selectBand(WordTableBand{true, 1, f.table, 1});
    EXPECT_FALSE(f.tables.selected());
    // Dropping the table keeps a band; dropping another table keeps the selected one.
    f.tables.dropTable();
    EXPECT_TRUE(f.tables.band());
    f.tables.select(f.table);
    f.tables.dropTable(tableOf({{u"other"}}));
    EXPECT_EQ(f.tables.selected(), f.table);
    f.tables.dropTable(f.table);
    EXPECT_FALSE(f.tables.selected());

    f.tables.select(f.table);
    // A reference to the section's own list, so removal, undo and redo show in it directly.
    auto& blocks = f.document->sections[0]->blocks;
    int removed = 0;
    // 1 is the table's index in `blocks`, behind the paragraph. Removal, undo and redo give two
    // calls of the callback in all.
    f.tables.remove(f.table, blocks, 1, [&] { ++removed; });
    EXPECT_EQ(blocks.size(), 1u);
    EXPECT_FALSE(f.tables.selected());
    EXPECT_EQ(removed, 1);
    f.pipeline.undo();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1], std::shared_ptr<WmlBlock>(f.table));
    f.pipeline.redo();
    EXPECT_EQ(blocks.size(), 1u);
    EXPECT_EQ(removed, 2);
}

TEST(WordTableEditsTest, BorderDragsKeepTheirLimitsAndCommitOneStep) {
    TablesFixture f;
    // No drag open: nothing to commit.
    EXPECT_FALSE(f.tables.commitResize(f.table));

    // Opens the drag. The previews that follow write straight into the table, and commitResize
    // turns all of them into one undo step.
    f.tables.beginResize(f.table);
    struct Case {
        double asked, got;
    };
    // Widths are held between 24 and 900, so 3 becomes 24 and 5000 becomes 900. The grid entry and
    // the cell's own width must change together.
    for (const Case c : {Case{200, 200}, Case{3, 24}, Case{5000, 900}}) {
        SCOPED_TRACE(c.asked);
        EXPECT_TRUE(f.tables.previewColumnWidth(f.table, 1, c.asked));
        EXPECT_EQ(f.table->grid[1], c.got);
        EXPECT_EQ(f.table->rows[0]->cells[1]->width, c.got);
    }
    // Heights are held between 16 and 480. Row 2 has no height of its own before the drag.
    for (const Case c : {Case{40, 40}, Case{1, 16}, Case{10000, 480}}) {
        SCOPED_TRACE(c.asked);
        EXPECT_TRUE(f.tables.previewRowHeight(f.table, 2, c.asked));
        EXPECT_EQ(f.table->rows[2]->height, c.got);
    }
    // A column just past the grid grows it; one far past it, a row out of range or no table changes nothing.
    EXPECT_TRUE(f.tables.previewColumnWidth(f.table, 4, 50));
    // The grid had columns 0 to 2, so asking for index 4 adds two entries, 3 and 4.
    EXPECT_EQ(f.table->grid.size(), 5u);
    EXPECT_FALSE(f.tables.previewColumnWidth(f.table, WordTable::kMaxSpan * 16, 50));
    EXPECT_FALSE(f.tables.previewColumnWidth(f.table, -1, 50));
    EXPECT_FALSE(f.tables.previewRowHeight(f.table, 3, 50));
    EXPECT_FALSE(f.tables.previewRowHeight(nullptr, 0, 50));
    EXPECT_EQ(f.table->grid.size(), 5u);

    // The first commit closes the drag, so the second finds none open and adds no step.
    EXPECT_TRUE(f.tables.commitResize(f.table));
    EXPECT_FALSE(f.tables.commitResize(f.table));
    ASSERT_EQ(f.pipeline.undoStack().size(), 1u);
    f.pipeline.undo();
    // Undo returns to the state at beginResize, not to an earlier preview: the added grid entries
    // are gone and the row height is unset again, not zero.
    EXPECT_EQ(f.table->grid, (std::vector<double>{120, 120, 120}));
    EXPECT_FALSE(f.table->rows[2]->height);
    f.pipeline.redo();
    // Redo restores the last previews, already limited: 900 for the 5000 asked, 480 for the 10000.
    EXPECT_EQ(f.table->grid[1], 900);
    EXPECT_EQ(f.table->rows[2]->height, 480);

    // Without a document a fixed width is given; with one, the first section's page width less 72
    // on each side.
    EXPECT_EQ(WordTableEdits::contentWidth(nullptr), 451);
    EXPECT_EQ(WordTableEdits::contentWidth(f.document.get()), f.document->sections[0]->pageSize.width - 2 * 72);
}
