// Tables in the Word editor controller: selecting a table, a band of rows or columns or a
// rectangle of cells; structure edits (rows, columns, merging, fitting, deletion) as one undo step
// each; border drags; and Tab from cell to cell.
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"
#include "office_editor/editor_word/word_table_shape.h"

#include "office_engine/word/wml_block_cursor.h"

#include <algorithm>

namespace kivo {

using word_editor::indexIn;

namespace {

// The first and last paragraphs held by some cells of a table, nested tables walked through.
struct TextEnds {
    // Both stay null when the walked cells hold no paragraph, so callers test them before use.
    std::shared_ptr<WmlParagraph> first;
    std::shared_ptr<WmlParagraph> last;

    // Cells must be passed in document order: the first paragraph met is kept, and the last is
    // overwritten by each later one. Callers start at depth 0, and the limit stops the recursion
    // into nested tables.
    void walkCell(const WmlTableCell& cell, int depth) {
        for (const auto& block : cell.blocks) {
            if (auto paragraph = wmlAs<WmlParagraph>(block)) {
                if (!first) first = paragraph;
                last = paragraph;
            } else if (auto nested = wmlAs<WmlTable>(block); nested && depth < WmlBlockCursor::kMaxDepth) {
                for (const auto& row : nested->rows)
                    for (const auto& inner : row->cells) walkCell(*inner, depth + 1);
            }
        }
    }
};

} // namespace

// ---- Selection --------------------------------------------------------------------------------

void WordEditorController::selectTable(std::shared_ptr<WmlTable> table) {
    // A null table clears the table selection and leaves the caret, pictures and equation as they
    // are.
    tables_.select(table);
    if (table) {
        pictures_.dropVisual();
        equation_.drop();
        TextEnds ends;
        for (const auto& row : table->rows)
            for (const auto& cell : row->cells) ends.walkCell(*cell, 0);
        WordOperationScope scope(walk_);
        const auto& body = bodyParagraphs();
        const auto first = ends.first ? indexIn(body, ends.first) : std::nullopt;
        const auto last = ends.last ? indexIn(body, ends.last) : std::nullopt;
        // Both ends must be in the body's paragraph list. Otherwise the table is still selected,
        // but the caret keeps its place.
        if (first && last) {
            bodyCaret_.anchorParagraph = int(*first);
            bodyCaret_.anchorOffset = 0;
            bodyCaret_.paragraph = int(*last);
            // The range runs from the start of the first paragraph to the end of the last, so text
            // commands see the table's whole content.
            bodyCaret_.offset = int(ends.last->text().size());
        }
    }
    notifyListeners();
}

// Selects rows or columns from one index to another, both included and in either order, so a drag
// upwards or to the left works too. The caret range follows text order, so for several rows of a
// column band it also passes over cells beside the column; the band itself records the exact
// columns.
void WordEditorController::selectTableBand(const std::shared_ptr<WmlTable>& table, bool column, int from, int to) {
    if (!table || !config()->allowsSelection()) return;
    const int lo = std::min(from, to);
    const int hi = std::max(from, to);
    TextEnds ends;
    for (int r = 0; r < int(table->rows.size()); ++r) {
        const WmlTableRow& row = *table->rows[size_t(r)];
        if (!column) {
            if (r < lo || r > hi) continue;
            for (const auto& cell : row.cells) ends.walkCell(*cell, 0);
            continue;
        }
        // Columns are counted on the grid, not by cell index, since a cell may span several. A
        // cell starting at 1 with span 2 covers columns 1 and 2, so a band of column 2 alone takes
        // it in: 1 <= 2 and 1 + 2 - 1 >= 2.
        int start = 0;
        for (const auto& cell : row.cells) {
            const int span = WordTable::spanOf(*cell);
            if (start <= hi && start + span - 1 >= lo) ends.walkCell(*cell, 0);
            start += span;
        }
    }
    if (!ends.first || !ends.last) return;
    WordOperationScope scope(walk_);
    const auto& body = bodyParagraphs();
    const auto first = indexIn(body, ends.first);
    const auto last = indexIn(body, ends.last);
    // Nothing has been changed up to here, so a band whose text cannot be found leaves the earlier
    // selection whole.
    if (!first || !last) return;
    tables_.selectBand(WordTableBand{column, lo, table, hi});
    pictures_.dropVisual();
    equation_.drop();
    bodyCaret_.anchorParagraph = int(*first);
    bodyCaret_.anchorOffset = 0;
    bodyCaret_.paragraph = int(*last);
    bodyCaret_.offset = int(ends.last->text().size());
    notifyListeners();
}

// Answers for the body caret only; while a comment, header or footer is being edited there is no
// table at the caret. The index is checked against the current list because the caret may point
// outside it.
std::optional<WmlTableLocation> WordEditorController::tableAtCaret() {
    if (comments_.editing() || headerFooter_.editing()) return std::nullopt;
    WordOperationScope scope(walk_);
    const auto& body = bodyParagraphs();
    if (body.empty() || bodyCaret_.paragraph < 0 || bodyCaret_.paragraph >= int(body.size())) return std::nullopt;
    return WordTable::locationOfParagraph(*document_, body[size_t(bodyCaret_.paragraph)].get());
}

// Gives the selected cells as a grid rectangle together with the location of the cell where the
// range starts. A bare caret gives the rectangle of its own cell.
std::optional<WordEditorController::TableCellRange> WordEditorController::tableCellRange() {
    if (comments_.editing() || headerFooter_.editing()) return std::nullopt;
    if (bodyCaret_.collapsed()) {
        auto at = tableAtCaret();
        if (!at) return std::nullopt;
        auto rect = WordTable::gridRect(*at->table, at->row, at->cell, at->row, at->cell);
        if (!rect) return std::nullopt;
        return TableCellRange{*at, *rect};
    }
    WordOperationScope scope(walk_);
    const auto& body = bodyParagraphs();
    const CaretRange range = bodyCaret_.normalizedRange();
    auto locate = [&](int index) -> std::optional<WmlTableLocation> {
        if (index < 0 || index >= int(body.size())) return std::nullopt;
        return WordTable::locationOfParagraph(*document_, body[size_t(index)].get());
    };
    const auto start = locate(range.startParagraph);
    const auto end = locate(range.endParagraph);
    // Both ends must lie in the same table object; a range that leaves the table, or joins two of
    // them, has no cell rectangle.
    if (!start || !end || start->table != end->table) return std::nullopt;
    auto rect = WordTable::gridRect(*start->table, start->row, start->cell, end->row, end->cell);
    if (!rect) return std::nullopt;
    return TableCellRange{*start, *rect};
}

bool WordEditorController::canMergeTableCells() {
    const auto range = tableCellRange();
    return range && WordTable::canMerge(*range->location.table, range->rect.firstRow, range->rect.firstCol,
                                        range->rect.lastRow, range->rect.lastCol);
}

// Looks at the caret's cell alone, where canMergeTableCells looks at the whole selected rectangle.
bool WordEditorController::canUnmergeTableCells() {
    const auto at = tableAtCaret();
    return at && WordTable::canUnmerge(*at->table, at->row, at->cell);
}

// ---- Structure edits --------------------------------------------------------------------------

void WordEditorController::mutateWordTable(const std::shared_ptr<WmlTable>& table, std::function<void()> mutation,
                                           std::function<void(WmlTable&)> after) {
    // Row and column inserts, single deletions, merging, splitting and fitting all pass through
    // here, so this test is what keeps them out of other modes. The second function receives the
    // edited table, and callers use it to place the caret.
    if (config()->mode != OfficeInteractionMode::editing || !table) return;
    tables_.mutate(table, std::move(mutation), std::move(after));
    // The edit may have added or removed paragraphs, so the list is dropped before the metrics and
    // the input method's selection are brought up to date.
    invalidateParagraphs();
    fitPaintMetrics();
    syncImeSelection();
    notifyListeners();
}

// Puts a collapsed caret at the start of a cell's first paragraph. Row and cell are clamped, so
// indexes from before an edit may be passed: row 5 of a three-row table becomes row 2. An empty
// table or row leaves the caret alone.
void WordEditorController::placeCaretInTable(const WmlTable& table, int row, int cell) {
    if (table.rows.empty()) return;
    const WmlTableRow& r = *table.rows[size_t(std::clamp(row, 0, int(table.rows.size()) - 1))];
    if (r.cells.empty()) return;
    const WmlTableCell& c = *r.cells[size_t(std::clamp(cell, 0, int(r.cells.size()) - 1))];
    std::shared_ptr<WmlParagraph> paragraph;
    // Only paragraphs directly in the cell count; text inside a nested table is not considered.
    for (const auto& block : c.blocks)
        if ((paragraph = wmlAs<WmlParagraph>(block))) break;
    if (!paragraph) return;
    // Needed here as well as in mutateWordTable, which drops the list only after the mutation call
    // returns. Without it, the lookup below could miss a paragraph the edit has just created.
    invalidateParagraphs();
    WordOperationScope scope(walk_);
    const auto index = indexIn(bodyParagraphs(), paragraph);
    if (!index) return;
    bodyCaret_.paragraph = int(*index);
    bodyCaret_.offset = 0;
    bodyCaret_.collapseSelection();
}

// An explicit position needs both the row and the table; with either missing, the caret's cell
// decides. Inserting below row 2 asks for index 3, above it for index 2.
void WordEditorController::insertTableRow(bool below, std::optional<int> row, std::shared_ptr<WmlTable> table) {
    std::optional<WmlTableLocation> at;
    if (row && table)
        at = WmlTableLocation{table, *row, 0};
    else
        at = tableAtCaret();
    if (!at) return;
    insertTableRowAt(at->table, below ? at->row + 1 : at->row);
}

void WordEditorController::insertTableColumn(bool right, std::optional<int> column, std::shared_ptr<WmlTable> table) {
    std::optional<WmlTableLocation> at;
    if (column && table)
        at = WmlTableLocation{table, 0, *column};
    else
        at = tableAtCaret();
    if (!at) return;
    insertTableColumnAt(at->table, right ? at->cell + 1 : at->cell);
}

// The index may equal the row count, which appends a row; moveTableCell relies on this.
void WordEditorController::insertTableRowAt(const std::shared_ptr<WmlTable>& table, int index) {
    mutateWordTable(
        table, [table, index] { WordTable::insertRow(*table, index); },
        [this, index](WmlTable& t) {
            placeCaretInTable(t, std::clamp(index, 0, std::max(int(t.rows.size()) - 1, 0)), 0);
        });
}

void WordEditorController::insertTableColumnAt(const std::shared_ptr<WmlTable>& table, int index) {
    // Measured once before the edit and captured by value. The table is held to this width after
    // the insert, when the new column already counts.
    const double width = WordTableEdits::contentWidth(document_.get());
    mutateWordTable(
        table,
        [table, index, width] {
            WordTable::insertColumn(*table, index);
            WordTable::constrainToWidth(*table, width);
        },
        [this, index](WmlTable& t) {
            const auto at = tableAtCaret();
            const int columns = WordTable::columnCount(t);
            // The caret stays in its row and goes to the new column, or to row 0 when it is in no
            // table.
            placeCaretInTable(t, at ? at->row : 0, std::clamp(index, 0, std::max(columns - 1, 0)));
        });
}

void WordEditorController::deleteTableRow(std::optional<int> row, std::shared_ptr<WmlTable> table) {
    // Without explicit arguments a selected row band takes precedence over the caret's row. A
    // column band does not count here; deleteTableColumn handles it.
    if (!row && !table && tables_.band() && !tables_.band()->column) {
        deleteSelectedTableBand();
        return;
    }
    std::optional<WmlTableLocation> at;
    if (row && table)
        at = WmlTableLocation{table, *row, 0};
    else
        at = tableAtCaret();
    // A table's only row is not deleted this way; removing the whole table is left to deleteTable.
    if (!at || at->table->rows.size() < 2) return;
    const int r = at->row;
    const int cell = at->cell;
    auto t = at->table;
    mutateWordTable(
        t, [t, r] { WordTable::deleteRow(*t, r); },
        [this, r, cell](WmlTable& done) {
            // The caret goes to the row that moved up into the gap. After deleting row 3 of four,
            // three rows remain and the index is clamped to 2.
            placeCaretInTable(done, std::clamp(r, 0, std::max(int(done.rows.size()) - 1, 0)), cell);
        });
}

void WordEditorController::deleteTableColumn(std::optional<int> column, std::shared_ptr<WmlTable> table) {
    if (!column && !table && tables_.band() && tables_.band()->column) {
        deleteSelectedTableBand();
        return;
    }
    std::optional<WmlTableLocation> at;
    if (column && table)
        at = WmlTableLocation{table, 0, *column};
    else
        at = tableAtCaret();
    // As with rows, the last remaining column is kept.
    if (!at || WordTable::columnCount(*at->table) < 2) return;
    const int row = at->row;
    const int cell = at->cell;
    auto t = at->table;
    mutateWordTable(
        t, [t, cell] { WordTable::deleteColumn(*t, cell); },
        [this, row, cell](WmlTable& done) {
            placeCaretInTable(done, row, std::clamp(cell, 0, std::max(WordTable::columnCount(done) - 1, 0)));
        });
}

void WordEditorController::deleteSelectedTableBand() {
    const auto& band = tables_.band();
    if (!band || !band->table || config()->mode != OfficeInteractionMode::editing) return;
    // Direction and table are copied out first, because the deletion may reset the band they are
    // read from while both are still needed.
    const bool column = band->column;
    auto table = band->table;
    const bool done = tables_.deleteBand([this, column](WmlTable& rest, int first) {
        if (column)
            placeCaretInTable(rest, 0, std::clamp(first, 0, std::max(WordTable::columnCount(rest) - 1, 0)));
        else
            placeCaretInTable(rest, std::clamp(first, 0, std::max(int(rest.rows.size()) - 1, 0)), 0);
    });
    // When the band part does not carry out the deletion, the whole table goes instead.
    // deleteTable does its own caret, metrics and notification work, hence the early return.
    if (!done) {
        deleteTable(table);
        return;
    }
    invalidateParagraphs();
    fitPaintMetrics();
    syncImeSelection();
    notifyListeners();
}

// The target is the given table, then the selected one, then the one around the caret.
void WordEditorController::deleteTable(std::shared_ptr<WmlTable> table) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    if (!table) table = tables_.selected();
    if (!table)
        if (auto at = tableAtCaret()) table = at->table;
    if (!table) return;
    const std::shared_ptr<WmlBlock> block = table;
    // This is the list that directly holds the table, and removal works by index in it.
    WmlBlockList* list = parentBlocksOfBlock(block);
    if (!list) return;
    const auto index = indexIn(*list, block);
    if (!index) return;
    // The callback restores a paragraph when the table was the body's last content, since the
    // caret needs one to stand in.
    tables_.remove(table, *list, *index, [this] { ensureBodyHasParagraph(); });
    // The index now names whatever followed the table: with the table at 2 of five blocks, index 2
    // is the former block 3.
    placeCaretAfterBlockRemoval(*list, int(*index));
    fitPaintMetrics();
    syncImeSelection();
    notifyListeners();
}

// The rectangle is in grid coordinates and is copied before the edit, because merging changes the
// cell indexes.
void WordEditorController::mergeTableCells() {
    const auto range = tableCellRange();
    if (!range) return;
    const WmlGridRect rect = range->rect;
    auto table = range->location.table;
    mutateWordTable(
        table, [table, rect] { WordTable::merge(*table, rect.firstRow, rect.firstCol, rect.lastRow, rect.lastCol); },
        [this, rect](WmlTable& done) {
            int cell = 0;
            if (rect.firstRow >= 0 && rect.firstRow < int(done.rows.size()))
                cell = WordTable::cellIndexAtGrid(*done.rows[size_t(rect.firstRow)], rect.firstCol).value_or(0);
            placeCaretInTable(done, rect.firstRow, cell);
            tables_.select(nullptr);
        });
}

void WordEditorController::unmergeTableCells() {
    const auto at = tableAtCaret();
    if (!at) return;
    auto table = at->table;
    const int row = at->row;
    const int cell = at->cell;
    // Row and cell are those from before the split, so the caret returns to the cell it started
    // in.
    mutateWordTable(
        table, [table, row, cell] { WordTable::unmerge(*table, row, cell); },
        [this, row, cell](WmlTable& done) {
            placeCaretInTable(done, row, cell);
            tables_.select(nullptr);
        });
}

void WordEditorController::autoFitTable(WordTableAutoFit mode, std::shared_ptr<WmlTable> table) {
    if (!table) table = tables_.selected();
    if (!table)
        if (auto at = tableAtCaret()) table = at->table;
    if (!table) return;
    const double width = WordTableEdits::contentWidth(document_.get());
    // The empty second function leaves the caret where it is.
    mutateWordTable(
        table, [table, mode, width] { WordTable::autoFit(*table, mode, width); }, [](WmlTable&) {});
}

// ---- Border drags -----------------------------------------------------------------------------

void WordEditorController::beginTableResize(const std::shared_ptr<WmlTable>& table) {
    tables_.beginResize(table);
}

// Previews lay out just the table's block when they can; commitTableResize follows with a full
// layout at the end of the drag.
void WordEditorController::previewTableColumnWidth(const std::shared_ptr<WmlTable>& table, int column, double width) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    if (!tables_.previewColumnWidth(table, column, width)) return;
    relayoutChangedBlock(table);
    notifyListeners();
}

void WordEditorController::previewTableRowHeight(const std::shared_ptr<WmlTable>& table, int row, double height) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    if (!tables_.previewRowHeight(table, row, height)) return;
    relayoutChangedBlock(table);
    notifyListeners();
}

void WordEditorController::commitTableResize(const std::shared_ptr<WmlTable>& table) {
    if (config()->mode != OfficeInteractionMode::editing) {
        // Starting a resize on no table stands in for a commit outside editing mode, so no sizes
        // are recorded.
        tables_.beginResize(nullptr);
        return;
    }
    if (!tables_.commitResize(table)) return;
    invalidateParagraphs();
    relayout();
    notifyListeners();
}

// ---- Tab ----------------------------------------------------------------------------------------

bool WordEditorController::moveTableCell(bool forward) {
    const auto at = tableAtCaret();
    // False tells the caller that the caret is in no table and the key was not used here.
    if (!at) return false;
    if (const auto step = WordTableEdits::stepCell(*at->table, at->row, at->cell, forward ? 1 : -1)) {
        // The step is a pair of cell and row, in that order, so its parts are swapped for the
        // call.
        placeCaretInTable(*at->table, step->second, step->first);
        tables_.clear();
        caret().resetBlink();
        syncImeSelection();
        notifyListeners();
    } else if (forward && config()->mode == OfficeInteractionMode::editing) {
        // Tab beyond the last cell appends a row: with three rows the index is 3, and
        // insertTableRowAt puts the caret in its first cell.
        insertTableRowAt(at->table, int(at->table->rows.size()));
    }
    // The key counts as used even when nothing moved, as when stepping back from the first cell.
    return true;
}

} // namespace kivo
