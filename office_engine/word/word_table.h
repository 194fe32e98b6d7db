#pragma once

#include "office_engine/word/wml_block.h"

#include <memory>
#include <optional>

namespace kivo {

class WmlDocument;

enum class WordTableAutoFit { contents, window, fixed };
std::string toString(WordTableAutoFit value);

// The table cell that holds a paragraph directly.
struct WmlTableLocation {
    std::shared_ptr<WmlTable> table;
    int row = 0;
    int cell = 0; // index within the row
};

// Grid columns and rows, all inclusive.
struct WmlGridRect {
    int firstCol = 0;
    int lastCol = 0;
    int firstRow = 0;
    int lastRow = 0;
    friend bool operator==(const WmlGridRect&, const WmlGridRect&) = default;
};

// Reads and edits a table's grid: where cells lie, rows and columns, merging and splitting,
// fitting widths. Operations work in place and do nothing for indexes out of range.
//
// Rows and grid stay in agreement: inserting or deleting a column finds each row's cell by its
// grid position and grows or shrinks a cell that spans the column instead of shifting the row.
class WordTable {
public:
    // Spans are taken as 1..64: a span of 0 or less counts 1, and a larger one from a damaged
    // file cannot make the grid operations allocate without bound.
    static constexpr int kMaxSpan = 64;

    static int spanOf(const WmlTableCell& cell);
    // The largest sum of spans over the rows, at least the grid's length.
    static int columnCount(const WmlTable& table);
    static int gridStart(const WmlTableRow& row, int cell);
    static std::optional<int> cellIndexAtGrid(const WmlTableRow& row, int column);
    static double gridWidth(const WmlTable& table);

    // The innermost table cell holding the paragraph, through frames and nested tables.
    static std::optional<WmlTableLocation> locationOfIndex(const WmlDocument& document, int index);
    static std::optional<WmlTableLocation> locationOfParagraph(const WmlDocument& document,
                                                               const WmlParagraph* paragraph);
    static std::optional<WmlTableLocation> locateInBlocks(const WmlBlockList& blocks, const WmlParagraph* paragraph);

    // A row of max(columns, 1) cells shaped like the row above the position (the first row at 0).
    static void insertRow(WmlTable& table, int index);
    // Removes the row unless it is the last one.
    static void deleteRow(WmlTable& table, int row);
    // A column before grid column `column` (clamped), shaped like the column before it; a cell
    // spanning across that boundary grows instead of being split.
    static void insertColumn(WmlTable& table, int column);
    // Removes the grid column; a cell spanning it shrinks, a cell covering only it goes.
    static void deleteColumn(WmlTable& table, int column);

    static std::shared_ptr<WmlTableCell> emptyCell();
    // Paragraph and run formatting, width and fill of the cell, with no text.
    static std::shared_ptr<WmlTableCell> emptyCellLike(const WmlTableCell* cell);

    static std::optional<WmlGridRect> gridRect(const WmlTable& table, int row, int cell, int row2, int cell2);
    // At least two cells lie wholly inside, and every row covers the columns exactly.
    static bool canMerge(const WmlTable& table, int r0, int c0, int r1, int c1);
    // Merges the rectangle into one cell per row, stacked vertically under the top one. Merged
    // cells hand over copies of all their content (tables, pictures, equations and frames
    // included); only blank paragraphs are dropped.
    static void merge(WmlTable& table, int r0, int c0, int r1, int c1);
    static bool canUnmerge(const WmlTable& table, int row, int cell);
    // Splits the merge holding the cell, from its top cell down, into single cells.
    static void unmerge(WmlTable& table, int row, int cell);

    static void autoFit(WmlTable& table, WordTableAutoFit mode, double width);
    static void autoFitContents(WmlTable& table);
    static void autoFitWindow(WmlTable& table, double width);
    static void autoFitFixed(WmlTable& table);
    // Fits to the width when the grid is more than half a point wider.
    static void constrainToWidth(WmlTable& table, double width);

    // Puts a snapshot's grid, rows (the snapshot's row objects) and direction back into the table,
    // which keeps its identity.
    static void restore(WmlTable& table, const WmlTable& snapshot);

private:
    static int cellsInRect(const WmlTable& table, int r0, int c0, int r1, int c1);
    static bool coversExactly(const WmlTableRow& row, int c0, int c1);
    static void appendCellContent(WmlTableCell& target, const WmlTableCell& source);
    static std::pair<int, int> mergeOrigin(const WmlTable& table, int row, int cell);
    static std::optional<WmlTableLocation> locateAt(const WmlBlockList& blocks, const WmlParagraph* paragraph,
                                                    int depth);
};

} // namespace kivo
