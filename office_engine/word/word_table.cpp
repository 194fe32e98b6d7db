/*
 * Works out where table cells lie on a grid of numbered columns and edits tables on that basis. A
 * cell does not store its column: gridStart and cellIndexAtGrid derive it by adding up the spans
 * to its left, so cell indexes and grid columns are different numbers, and an index taken before
 * an edit may be stale after it. Merging is gated by canMerge, unmerging by canUnmerge, which also
 * makes the indexes valid for mergeOrigin. Width fitting sets cell widths from the widths of the
 * grid columns. Nothing is kept between calls; the table passed in is the only state.
 */
#include "office_engine/word/word_table.h"

#include "office_engine/base/checked.h"
#include "office_engine/base/text_trim.h"
#include "office_engine/word/wml_block_cursor.h"
#include "office_engine/word/wml_clone.h"
#include "office_engine/word/wml_document.h"

#include <algorithm>
#include <cmath>

namespace kivo {

std::string toString(WordTableAutoFit value) {
    // The enum value is the array index, so the names must stay in the order of the enumerators.
    static constexpr const char* names[] = {"contents", "window", "fixed"};
    return std::string("WordTableAutoFit.") + names[static_cast<int>(value)];
}

namespace {

std::shared_ptr<WmlParagraph> defaultParagraph() {
    return std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>()});
}

// Counts the grid columns the row covers, which can be fewer than the table has: spans 2 and 1
// give 3, and a row without cells gives 0.
int rowSpanSum(const WmlTableRow& row) {
    int sum = 0;
    for (const auto& cell : row.cells) sum += WordTable::spanOf(*cell);
    return sum;
}

// A paragraph with no visible text and nothing embedded.
bool isBlank(const WmlParagraph& paragraph) {
    // Objects are checked before the text, so a paragraph holding one counts as content whatever
    // its text is.
    for (const auto& item : paragraph.inlines)
        if (item->inlineKind == WmlInlineKind::object) return false;
    return trimView16(paragraph.text()).empty();
}

} // namespace

int WordTable::spanOf(const WmlTableCell& cell) {
    // The position sums go through this clamp, so each cell moves the column on by at least one
    // and a stored span of 0 cannot make two cells start at the same column.
    return std::clamp(cell.gridSpan, 1, kMaxSpan);
}

int WordTable::columnCount(const WmlTable& table) {
    // Grid and rows may disagree, and the larger count wins: a grid of 2 widths with a row of
    // spans 2 and 1 gives 3. Code that indexes the grid up to this count has to extend the grid
    // first.
    int count = int(std::min<size_t>(table.grid.size(), INT32_MAX));
    for (const auto& row : table.rows) count = std::max(count, rowSpanSum(*row));
    return count;
}

int WordTable::gridStart(const WmlTableRow& row, int cell) {
    int start = 0;
    // A negative index gives column 0, and one past the last cell gives the number of columns the
    // whole row covers.
    int limit = std::clamp(cell, 0, int(row.cells.size()));
    for (int i = 0; i < limit; ++i) start += spanOf(*row.cells[size_t(i)]);
    return start;
}

// Finds the cell whose span contains the column. With spans 2 and 1, columns 0 and 1 give cell 0,
// column 2 gives cell 1, and column 3 gives nothing because the row ends before it.
std::optional<int> WordTable::cellIndexAtGrid(const WmlTableRow& row, int column) {
    int start = 0;
    for (size_t i = 0; i < row.cells.size(); ++i) {
        int span = spanOf(*row.cells[i]);
        if (column >= start && column <= start + span - 1) return int(i);
        start += span;
    }
    return std::nullopt;
}

double WordTable::gridWidth(const WmlTable& table) {
    double sum = 0;
    for (double w : table.grid) sum += w;
    return sum;
}

// Searches depth first and compares paragraphs by address, not by content. Frames are passed
// through but are no location themselves; a match needs the paragraph to be among a cell's own
// blocks.
std::optional<WmlTableLocation> WordTable::locateAt(const WmlBlockList& blocks, const WmlParagraph* paragraph,
                                                    int depth) {
    // The same nesting limit as the paragraph walk: what it does not reach is in no table.
    if (depth >= WmlBlockCursor::kMaxDepth) return std::nullopt;
    for (const auto& block : blocks) {
        if (auto frame = wmlAs<WmlFrame>(block)) {
            if (auto found = locateAt(frame->blocks, paragraph, depth + 1)) return found;
        } else if (auto table = wmlAs<WmlTable>(block)) {
            for (size_t r = 0; r < table->rows.size(); ++r) {
                const auto& row = table->rows[r];
                for (size_t c = 0; c < row->cells.size(); ++c) {
                    const auto& cell = row->cells[c];
                    // The cell's content is searched for deeper tables before its own paragraphs
                    // are compared, which is what makes the innermost cell the answer.
                    if (auto found = locateAt(cell->blocks, paragraph, depth + 1)) return found;
                    for (const auto& inner : cell->blocks)
                        if (inner.get() == paragraph) return WmlTableLocation{table, int(r), int(c)};
                }
            }
        }
    }
    return std::nullopt;
}

std::optional<WmlTableLocation> WordTable::locateInBlocks(const WmlBlockList& blocks, const WmlParagraph* paragraph) {
    return locateAt(blocks, paragraph, 0);
}

std::optional<WmlTableLocation> WordTable::locationOfParagraph(const WmlDocument& document,
                                                               const WmlParagraph* paragraph) {
    for (const auto& section : document.sections)
        if (auto found = locateInBlocks(section->blocks, paragraph)) return found;
    return std::nullopt;
}

std::optional<WmlTableLocation> WordTable::locationOfIndex(const WmlDocument& document, int index) {
    if (index < 0) return std::nullopt;
    int i = 0;
    // The index counts in the order of the document's own paragraph list, so it must come from
    // that same walk. An index past the end falls out of the loop and gives nothing.
    for (const auto& paragraph : document.paragraphs())
        if (i++ == index) return locationOfParagraph(document, paragraph.get());
    return std::nullopt;
}

std::shared_ptr<WmlTableCell> WordTable::emptyCell() {
    return std::make_shared<WmlTableCell>(WmlBlockList{defaultParagraph()});
}

// Builds a new cell with one paragraph for each paragraph of the source and one empty run for each
// of its runs. Nested tables, frames and inlines other than runs are left out. The result has span
// 1 and no vertical merge whatever the source had, so the caller accounts for one column per cell.
std::shared_ptr<WmlTableCell> WordTable::emptyCellLike(const WmlTableCell* cell) {
    if (!cell) return emptyCell();
    std::vector<std::shared_ptr<WmlBlock>> blocks;
    for (const auto& block : cell->blocks) {
        auto paragraph = wmlAs<WmlParagraph>(block);
        if (!paragraph) continue;
        std::vector<std::shared_ptr<WmlInline>> runs;
        for (const auto& item : paragraph->inlines)
            if (auto run = wmlAs<WmlRun>(item))
                runs.push_back(std::make_shared<WmlRun>(std::u16string(), run->properties->copy()));
        blocks.push_back(std::make_shared<WmlParagraph>(std::move(runs), paragraph->properties->copy()));
    }
    // A source with no paragraph of its own, such as one holding just a table, still yields a cell
    // with a paragraph to type in.
    if (blocks.empty()) blocks.push_back(defaultParagraph());
    return std::make_shared<WmlTableCell>(WmlBlockList(std::move(blocks)), cell->fillColor, 1, WmlVMerge::none,
                                          cell->width);
}

void WordTable::insertRow(WmlTable& table, int index) {
    int n = columnCount(table);
    // A table without any column gets one of width 120, matching the single cell that the loop
    // below then creates.
    if (n < 1) table.grid.push_back(120);
    int position = std::clamp(index, 0, int(table.rows.size()));
    std::shared_ptr<WmlTableRow> templateRow;
    // At position 0 there is no row above, so the row that is about to move down serves as the
    // model.
    if (!table.rows.empty()) templateRow = table.rows[size_t(position == 0 ? 0 : position - 1)];
    std::vector<std::shared_ptr<WmlTableCell>> cells;
    // The new row gets one single-span cell per grid column. If the model row has spans 2 and 1, n
    // is 3: the first two new cells take their look from its two cells and the third is a plain
    // empty cell.
    for (int i = 0; i < std::max(n, 1); ++i) {
        const WmlTableCell* source =
            templateRow && size_t(i) < templateRow->cells.size() ? templateRow->cells[size_t(i)].get() : nullptr;
        cells.push_back(source ? emptyCellLike(source) : emptyCell());
    }
    table.rows.insert(size_t(position), std::make_shared<WmlTableRow>(WalkedList(std::move(cells)),
                                                                      templateRow && templateRow->cantSplit));
}

void WordTable::deleteRow(WmlTable& table, int row) {
    // An index out of range is ignored, and a table with a single row keeps it, so this never
    // leaves a table without rows.
    if (table.rows.size() <= 1 || row < 0 || size_t(row) >= table.rows.size()) return;
    table.rows.erase(size_t(row));
}

void WordTable::insertColumn(WmlTable& table, int column) {
    int n = columnCount(table);
    // b is the grid boundary where the column goes, and c is the column to its left, whose width
    // the new one copies. With grid 100, 50 and column 1, b is 1, c is 0 and the grid becomes 100,
    // 100, 50.
    int b = std::clamp(column, 0, n);
    int c = std::max(b - 1, 0);
    double width = table.grid.empty() ? 120 : table.grid[std::min(size_t(c), table.grid.size() - 1)];
    while (table.grid.size() < size_t(n)) table.grid.push_back(width);
    table.grid.insert(table.grid.begin() + std::ptrdiff_t(std::min(size_t(b), table.grid.size())), width);

    for (const auto& row : table.rows) {
        // A short row is filled up to the grid first, so that every row covers the same columns.
        for (int covered = rowSpanSum(*row); covered < n; ++covered) row->cells.push_back(emptyCell());
        // At the left edge there is no column before the new one, so the cell is modelled on the
        // first cell of the row, and no span can reach across the boundary.
        if (b == 0) {
            row->cells.insert(0, emptyCellLike(row->cells.empty() ? nullptr : row->cells[0].get()));
            continue;
        }
        std::optional<int> before = cellIndexAtGrid(*row, b - 1);
        if (!before) {
            row->cells.push_back(emptyCell());
            continue;
        }
        const auto& cell = row->cells[size_t(*before)];
        int start = gridStart(*row, *before);
        // The test asks whether the cell covering column b - 1 also covers b. A cell of span 2 at
        // column 0 ends at 1: for b = 1 it grows to span 3, for b = 2 a new cell follows it. A
        // cell already at kMaxSpan is not widened and gets a neighbour instead.
        if (start + spanOf(*cell) - 1 >= b && cell->gridSpan < kMaxSpan) {
            // The cell spans across the new column's place: it takes the column in.
            cell->gridSpan = spanOf(*cell) + 1;
        } else {
            row->cells.insert(size_t(*before) + 1, emptyCellLike(cell.get()));
        }
    }
}

void WordTable::deleteColumn(WmlTable& table, int column) {
    int n = columnCount(table);
    // The last remaining column is kept. n is taken before the grid shrinks, so the range check
    // covers columns that exist just in the rows as well.
    if (n < 2 || column < 0 || column >= n) return;
    if (size_t(column) < table.grid.size()) table.grid.erase(table.grid.begin() + column);
    for (const auto& row : table.rows) {
        std::optional<int> index = cellIndexAtGrid(*row, column);
        // A short row that ends before the column has nothing to give up.
        if (!index) continue;
        const auto& cell = row->cells[size_t(*index)];
        if (spanOf(*cell) > 1)
            cell->gridSpan = spanOf(*cell) - 1;
        else
            row->cells.erase(size_t(*index));
    }
}

// Turns two cells, given as row and cell index, into the grid rectangle around both. The corners
// may come in any order: a cell at column 3 in row 2 and a cell of span 2 at column 1 in row 0
// give columns 1..3 and rows 0..2. Cells that stick out of the rectangle do not widen it; canMerge
// refuses those.
std::optional<WmlGridRect> WordTable::gridRect(const WmlTable& table, int row, int cell, int row2, int cell2) {
    int rows = int(table.rows.size());
    if (row < 0 || row >= rows || row2 < 0 || row2 >= rows || cell < 0 || cell2 < 0) return std::nullopt;
    const auto& first = *table.rows[size_t(row)];
    const auto& second = *table.rows[size_t(row2)];
    if (size_t(cell) >= first.cells.size() || size_t(cell2) >= second.cells.size()) return std::nullopt;
    int s1 = gridStart(first, cell), e1 = s1 + spanOf(*first.cells[size_t(cell)]) - 1;
    int s2 = gridStart(second, cell2), e2 = s2 + spanOf(*second.cells[size_t(cell2)]) - 1;
    return WmlGridRect{std::min(s1, s2), std::max(e1, e2), std::min(row, row2), std::max(row, row2)};
}

// Counts cells lying wholly inside the rectangle. Rows are indexed unchecked, so canMerge tests
// the row range before calling this.
int WordTable::cellsInRect(const WmlTable& table, int r0, int c0, int r1, int c1) {
    int count = 0;
    for (int r = r0; r <= r1; ++r) {
        int start = 0;
        for (const auto& cell : table.rows[size_t(r)]->cells) {
            int span = spanOf(*cell);
            if (start >= c0 && start + span - 1 <= c1) ++count;
            start += span;
        }
    }
    return count;
}

// Fails when a cell crosses either edge or when the row ends too early. For columns 1..3, spans 1,
// 2, 1 cover 3 columns and pass; spans 2, 2 fail because the first cell starts at 0 but reaches
// column 1; spans 1, 2 fail because they cover just 2 of the 3 columns.
bool WordTable::coversExactly(const WmlTableRow& row, int c0, int c1) {
    int start = 0, covered = 0;
    for (const auto& cell : row.cells) {
        int span = spanOf(*cell);
        int end = start + span - 1;
        if (end >= c0 && start <= c1) {
            if (start < c0 || end > c1) return false;
            covered += span;
        }
        start += span;
    }
    return covered == c1 - c0 + 1;
}

bool WordTable::canMerge(const WmlTable& table, int r0, int c0, int r1, int c1) {
    if (r1 < r0 || c1 < c0 || r0 < 0 || r1 >= int(table.rows.size())) return false;
    // A rectangle that is already one cell has nothing to merge, even if that cell spans several
    // columns.
    if (cellsInRect(table, r0, c0, r1, c1) < 2) return false;
    for (int r = r0; r <= r1; ++r)
        if (!coversExactly(*table.rows[size_t(r)], c0, c1)) return false;
    return true;
}

void WordTable::appendCellContent(WmlTableCell& target, const WmlTableCell& source) {
    // The copies are gathered first and inserted in one go at the end of the target, in source
    // order. The source keeps its own blocks; the caller decides what becomes of them.
    std::vector<std::shared_ptr<WmlBlock>> copies;
    for (const auto& block : source.blocks) {
        if (auto paragraph = wmlAs<WmlParagraph>(block); paragraph && isBlank(*paragraph)) continue;
        if (auto copy = WmlClone::block(block)) copies.push_back(std::move(copy));
    }
    target.blocks.insert(target.blocks.size(), copies.begin(), copies.end());
}

// Works in two stages for each row: the cells inside the rectangle are joined into the leftmost
// one, then, below the top row, that cell's content moves on to the top cell. This order keeps the
// text reading left to right and then downwards.
void WordTable::merge(WmlTable& table, int r0, int c0, int r1, int c1) {
    if (!canMerge(table, r0, c0, r1, c1)) return;
    std::shared_ptr<WmlTableCell> top;
    for (int r = r0; r <= r1; ++r) {
        WmlTableRow& row = *table.rows[size_t(r)];
        std::shared_ptr<WmlTableCell> keeper;
        std::vector<size_t> removed;
        int start = 0;
        for (size_t i = 0; i < row.cells.size(); ++i) {
            const auto& cell = row.cells[i];
            int span = spanOf(*cell);
            if (start >= c0 && start + span - 1 <= c1) {
                if (!keeper) {
                    keeper = cell;
                } else {
                    appendCellContent(*keeper, *cell);
                    removed.push_back(i);
                }
            }
            start += span;
        }
        if (!keeper) continue;
        // The span is set after the scan, because the scan still needs the old span to find where
        // the following cells start. Columns 1..3 give a span of 3.
        keeper->gridSpan = c1 - c0 + 1;
        // A merge within one row leaves the vertical state of the kept cell alone.
        if (r0 < r1) keeper->vMerge = r == r0 ? WmlVMerge::restart : WmlVMerge::cont;
        if (r == r0) {
            top = keeper;
        } else if (top) {
            appendCellContent(*top, *keeper);
            // A continuation cell stays in its row to hold the grid columns, with one blank
            // paragraph in place of the content it handed over.
            keeper->blocks.assign({defaultParagraph()});
        }
        // Erasing from the back keeps the remaining recorded indexes valid.
        for (auto it = removed.rbegin(); it != removed.rend(); ++it) row.cells.erase(*it);
    }
}

bool WordTable::canUnmerge(const WmlTable& table, int row, int cell) {
    if (row < 0 || size_t(row) >= table.rows.size()) return false;
    const auto& cells = table.rows[size_t(row)]->cells;
    if (cell < 0 || size_t(cell) >= cells.size()) return false;
    return cells[size_t(cell)]->gridSpan > 1 || cells[size_t(cell)]->vMerge != WmlVMerge::none;
}

// Climbs from a continuation cell to the first cell above that is not one. Rows are matched by
// grid column, since differing spans give the same column different cell indexes. The result is
// cell first, then row, the reverse of the parameters, and the indexes passed in must be valid.
std::pair<int, int> WordTable::mergeOrigin(const WmlTable& table, int row, int cell) {
    const WmlTableRow& own = *table.rows[size_t(row)];
    if (own.cells[size_t(cell)]->vMerge != WmlVMerge::cont) return {cell, row};
    int column = gridStart(own, cell);
    std::pair<int, int> last{cell, row};
    for (int r = row - 1; r >= 0; --r) {
        const WmlTableRow& above = *table.rows[size_t(r)];
        std::optional<int> index = cellIndexAtGrid(above, column);
        if (!index) return last;
        last = {*index, r};
        if (above.cells[size_t(*index)]->vMerge != WmlVMerge::cont) return last;
    }
    return last;
}

void WordTable::unmerge(WmlTable& table, int row, int cell) {
    if (!canUnmerge(table, row, cell)) return;
    auto [originCell, originRow] = mergeOrigin(table, row, cell);
    const WmlTableRow& originRowRef = *table.rows[size_t(originRow)];
    const auto& origin = originRowRef.cells[size_t(originCell)];
    // Column and span are read before the loop below, which resets the origin's own span to 1.
    int column = gridStart(originRowRef, originCell);
    int span = spanOf(*origin);
    int lastRow = originRow;
    // The merge reaches down as long as the cell at the same column is a continuation. Another
    // restart, an unmerged cell or a row too short for the column ends it.
    if (origin->vMerge == WmlVMerge::restart) {
        for (size_t r = size_t(originRow) + 1; r < table.rows.size(); ++r) {
            std::optional<int> index = cellIndexAtGrid(*table.rows[r], column);
            if (!index || table.rows[r]->cells[size_t(*index)]->vMerge != WmlVMerge::cont) break;
            lastRow = int(r);
        }
    }
    for (int r = originRow; r <= lastRow; ++r) {
        WmlTableRow& current = *table.rows[size_t(r)];
        std::optional<int> index = cellIndexAtGrid(current, column);
        if (!index) continue;
        auto target = current.cells[size_t(*index)];
        target->vMerge = WmlVMerge::none;
        target->gridSpan = 1;
        std::vector<std::shared_ptr<WmlTableCell>> added;
        // The row must go on covering the same columns: a span of 3 becomes the cell itself plus 2
        // empty ones. The content stays in the first cell.
        for (int k = 1; k < span; ++k) added.push_back(emptyCellLike(target.get()));
        current.cells.insert(size_t(*index) + 1, added.begin(), added.end());
    }
}

void WordTable::autoFit(WmlTable& table, WordTableAutoFit mode, double width) {
    switch (mode) {
    case WordTableAutoFit::contents: autoFitContents(table); break;
    case WordTableAutoFit::window: autoFitWindow(table, width); break;
    case WordTableAutoFit::fixed: autoFitFixed(table); break;
    }
}

// Estimates each width from the longest single paragraph in the i-th cell of each row, at 6.2 per
// UTF-16 unit plus 14, kept within 36..360. Twenty units give 138, an empty cell stays at 36, and
// 56 units already reach the upper limit.
void WordTable::autoFitContents(WmlTable& table) {
    int n = columnCount(table);
    if (n <= 0) return;
    while (table.grid.size() < size_t(n)) table.grid.push_back(120);
    for (int i = 0; i < n; ++i) {
        double width = 36;
        for (const auto& row : table.rows) {
            if (size_t(i) >= row->cells.size()) continue;
            for (const auto& block : row->cells[size_t(i)]->blocks)
                if (auto paragraph = wmlAs<WmlParagraph>(block))
                    width = std::max(width, double(paragraph->text().size()) * 6.2 + 14);
        }
        width = std::clamp(width, 36.0, 360.0);
        table.grid[size_t(i)] = width;
        for (const auto& row : table.rows)
            if (size_t(i) < row->cells.size()) row->cells[size_t(i)]->width = width;
    }
}

void WordTable::autoFitWindow(WmlTable& table, double width) {
    int n = columnCount(table);
    // Written as a negation so that a NaN width is refused too.
    if (n <= 0 || !(width > 0)) return;
    while (table.grid.size() < size_t(n)) table.grid.push_back(width / n);
    // Scales the columns in proportion, after missing ones were given an equal share. Grid 100,
    // 300 fitted to 200 has factor 0.5 and becomes 50, 150. When the floor applies the sum can
    // exceed the width: 10, 390 fitted to 100 gives 24 and 97.5.
    double total = gridWidth(table);
    double factor = total > 0 ? width / total : 1;
    // Below 24 pt of width the floor wins: a column never gets narrower than 24 pt.
    for (double& w : table.grid) w = clampSafe(w * factor, 24.0, width);
    autoFitFixed(table);
}

// Keeps the grid widths as they are and copies them to the cells by index. It is also the last
// step of autoFitWindow, which relies on it to bring the cells in line with the scaled grid.
void WordTable::autoFitFixed(WmlTable& table) {
    int n = columnCount(table);
    while (table.grid.size() < size_t(std::max(n, 0))) table.grid.push_back(120);
    for (const auto& row : table.rows)
        for (size_t j = 0; j < row->cells.size() && j < table.grid.size(); ++j) row->cells[j]->width = table.grid[j];
}

void WordTable::constrainToWidth(WmlTable& table, double width) {
    // The test uses the grid alone, so a table whose grid is empty is left as it is.
    if (gridWidth(table) > width + 0.5) autoFitWindow(table, width);
}

void WordTable::restore(WmlTable& table, const WmlTable& snapshot) {
    table.grid = snapshot.grid;
    // The row objects are shared with the snapshot from here on, so a later edit of the table's
    // cells also changes the snapshot. Of the properties, just justification and direction are put
    // back; style and borders keep their current values.
    table.rows.assign(snapshot.rows.items());
    table.properties.justification = snapshot.properties.justification;
    table.properties.bidiVisual = snapshot.properties.bidiVisual;
}

} // namespace kivo
