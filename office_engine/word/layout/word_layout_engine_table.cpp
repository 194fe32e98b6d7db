// Table layout of the Word layout: column widths, rows laid out cell by cell, rows moved or split
// across pages, and vertically merged cells stretched over their rows.

#include "office_engine/base/checked.h"
#include "office_engine/word/layout/word_layout_engine.h"
#include "office_engine/word/omml_layout.h"
#include "office_engine/word/word_table.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

namespace kivo {

namespace {

// Turns a table into positioned lines and cell boxes. layoutTable fixes the column widths, then
// goes row by row and piece by piece: each block of a cell is laid out at y 0, tested against the
// page limit and moved into place, and a cell remembers the first block it has not placed. A table
// in a cell comes back in through layoutCellTable without a flow, so it cannot start a page.
// Vertical merges are applied last, because they need the final row heights. After an edit,
// replaceTable can shift an earlier result instead of repeating this work.
constexpr double kSpaceAbove = 6;
constexpr double kSpaceBelow = 4;
constexpr double kCellInset = 5.4;
// Serves twice: as the least width a cell's content is laid out at, and as the least content
// height that must fit under the top inset before a row piece starts at the bottom of a page.
constexpr double kMinContentWidth = 12;
// A cell counts as started once its content is more than this far below the top inset, so blocks
// of no height do not count as progress.
constexpr double kContentTolerance = 0.5;
constexpr double kCellEquationSize = 14;
constexpr double kCellEquationGap = 4;
constexpr double kOtherBlockEstimate = 18;
constexpr int kMaxColumns = 64;
constexpr double kMinMissingColumn = 36;
// Tables nest in cells as tables this many levels deep; deeper ones (only hostile files go so far)
// show their paragraphs one below the other, which keeps the work bounded.
constexpr int kMaxTableNesting = 6;
// Paragraph indexes of estimates, which lay tables out on throw-away lists: far below any real one,
// so that nothing recorded for a real paragraph is touched.
constexpr int kEstimateIndex = INT_MIN / 2;

const char16_t* const kCellEquationFill = u"F7FBFF";
const char16_t* const kEquationBorder = u"8FAADC";
const char16_t* const kNoBorder = u"00000000";

// The width of a cell spanning `span` grid columns from `start`; columns past the last take its width.
double spannedWidth(const std::vector<double>& widths, int start, int span) {
    // Guards the back() below. With widths 100 and 50, a cell at column 1 spanning 3 has one
    // column inside the grid and two past it, which gives 50 + 2 * 50 = 150.
    if (widths.empty()) return 0;
    const int n = int(widths.size());
    double sum = 0;
    int inside = std::clamp(n - start, 0, span);
    for (int k = 0; k < inside; ++k) sum += widths[size_t(start + k)];
    return sum + double(span - inside) * widths.back();
}

// A paragraph needs both a label and a numbering id to count. sameList relies on this: after the
// test it casts to WmlParagraph and reads numId without checking again.
bool isListItem(const std::shared_ptr<WmlBlock>& block) {
    auto paragraph = wmlAs<WmlParagraph>(block);
    return paragraph && paragraph->properties->listLabel && paragraph->properties->numId;
}

bool sameList(const std::shared_ptr<WmlBlock>& a, const std::shared_ptr<WmlBlock>& b) {
    if (!isListItem(a) || !isListItem(b)) return false;
    const auto& p = *static_cast<const WmlParagraph&>(*a).properties;
    const auto& q = *static_cast<const WmlParagraph&>(*b).properties;
    return *p.numId == *q.numId && p.ilvl == q.ilvl;
}

} // namespace

// Gives one width per column, at most 64 of them. The grid's own widths are used as far as they
// go; a grid that is too wide is scaled down, one that is narrower than the space is not
// stretched.
std::vector<double> WordLayoutEngine::columnWidths(const WmlTable& table, double width) {
    // At least one column is assumed even for a table without cells, which keeps the division by n
    // below defined.
    const int n = std::clamp(WordTable::columnCount(table), 1, kMaxColumns);
    const auto& grid = table.grid;
    if (grid.empty()) return std::vector<double>(size_t(n), width / n);
    if (grid.size() >= size_t(n)) {
        std::vector<double> widths(grid.begin(), grid.begin() + n);
        double sum = 0;
        for (double w : widths) sum += w;
        // For example, columns adding up to 600 in a width of 450 are each multiplied by 0.75, so
        // their proportions stay.
        if (sum > width && sum > 0)
            for (double& w : widths) w *= width / sum;
        return widths;
    }
    std::vector<double> widths(grid.begin(), grid.end());
    double sum = 0;
    for (double w : widths) sum += w;
    // The grid is shorter than the rows need, so missing is at least 1. With a width of 450, grid
    // columns of 200 and 100 and four columns in all, the two missing ones get (450 - 300) / 2 =
    // 75 each. If only 10 were left for one column, it would get 36 and the table would become
    // wider than the given width.
    const int missing = n - int(grid.size());
    // In a column narrower than 36 pt the 36 pt floor wins.
    const double each = clampSafe((width - sum) / missing, kMinMissingColumn, width);
    widths.insert(widths.end(), size_t(missing), each);
    return widths;
}

// Lays the block out for real at y 0 on lists that are dropped afterwards, so the y where the
// layout ends is the block's height. A null block takes no height, and an equation block without
// an equation still takes the gap.
double WordLayoutEngine::estimateCellBlockHeight(const std::shared_ptr<WmlBlock>& block, const WmlSection& section,
                                                 double width, int depth) {
    if (!block) return 0;
    if (block->blockKind == WmlBlockKind::table) {
        LaidOutPageList pages;
        std::vector<LaidOutLine> lines;
        std::vector<LaidOutBox> boxes;
        return layoutCellTable(std::static_pointer_cast<WmlTable>(block), section, pages, lines, boxes, 0, width, 0, 0,
                               kEstimateIndex, depth);
    }
    if (block->blockKind == WmlBlockKind::paragraph) {
        LaidOutPageList pages;
        std::vector<LaidOutLine> lines;
        std::vector<LaidOutBox> boxes;
        ParagraphPlacement placement;
        // The height is wanted in one piece, so the paragraph may not break across pages.
        placement.allowBreak = false;
        placement.originX = 0;
        placement.maxWidthOverride = width;
        return layoutParagraph(static_cast<const WmlParagraph&>(*block), section, pages, lines, boxes, 0, 0, -1,
                               placement)
            .y;
    }
    if (block->blockKind == WmlBlockKind::equation) {
        const auto& equation = static_cast<const WmlEquation&>(*block).equation;
        if (!equation) return kCellEquationGap;
        return OmmlLayout::layout(*equation, kCellEquationSize).height + kCellEquationGap;
    }
    return kOtherBlockEstimate;
}

// Returns the height of what is still unplaced in the row: each cell counts from its entry in
// next, or from its first block if next has no entry for it. The tallest cell decides, and the
// row's own height is the lower bound. Every remaining block is laid out for this, so the caller
// asks for it only for rows that may not be split.
double WordLayoutEngine::measureTableRowHeightFrom(const WmlTableRow& row, const std::vector<double>& widths,
                                                   const WmlSection& section, const std::vector<size_t>& next,
                                                   int depth) {
    double height = row.height.value_or(0);
    int start = 0;
    for (size_t c = 0; c < row.cells.size(); ++c) {
        const auto& cell = row.cells[c];
        if (!cell) continue;
        const int span = WordTable::spanOf(*cell);
        // Has to match the content width used in layoutTable, or the lines would wrap differently
        // and the estimate would not fit the row that is then laid out.
        const double content = std::max(kMinContentWidth, spannedWidth(widths, start, span) - 2 * kCellInset);
        start += span;
        double h = 2 * kCellInset;
        for (size_t b = c < next.size() ? next[c] : 0; b < cell->blocks.size(); ++b)
            h += estimateCellBlockHeight(cell->blocks[b], section, content, depth + 1);
        height = std::max(height, h);
    }
    return height;
}

// Returns the page and the y below the table. With a flow in the placement, rows can go on to new
// pages and pageIndex changes on the way; without one everything stays on the given lists and runs
// downwards.
WordLayoutEngine::Position WordLayoutEngine::layoutTable(const std::shared_ptr<WmlTable>& tablePtr,
                                                         const WmlSection& section, LaidOutPageList& pages,
                                                         std::vector<LaidOutLine>& lines,
                                                         std::vector<LaidOutBox>& boxes, double y, double width,
                                                         double x, int pageIndex, int paragraphIndex,
                                                         const BlockPlacement& placement) {
    (void)pages; // new pages are made through the flow, which holds the page list
    const WmlTable& table = *tablePtr;
    const std::vector<double> widths = columnWidths(table, width);
    double total = 0;
    for (double w : widths) total += w;
    y += kSpaceAbove;
    const double limit = section.pageSize.height - section.margins.bottom;
    const bool rtl = table.properties.bidiVisual;
    const std::u16string borderColor = table.properties.borderColor.value_or(u"000000");
    // The document's walk gives the cells' blocks one level deeper than the table, and enters a
    // table only above its depth limit: deeper, the cells are neither shown nor counted.
    const int inner = placement.depth + 1;
    if (placement.depth >= WmlBlockCursor::kMaxDepth) return {pageIndex, y + kSpaceBelow};
    LayoutFlow* flow = placement.flow;

    auto hasContent = [&] { return !lines.empty() || !boxes.empty(); };
    // The rows end above the footnotes of the page being filled, those of a block's own lines
    // included; inside a frame or a cell nothing starts a page, so there the notes are not asked.
    std::vector<int> blockNotes;
    // Asks for the limit anew at each test, because the notes on the page grow as lines are taken.
    // With a limit of 720 and 40 of note room, content has to end by 680. Passing null counts no
    // further block's notes.
    auto limitWith = [&](const std::vector<LaidOutLine>* blockLines) {
        if (!flow || footnotes_.empty()) return limit;
        blockNotes.clear();
        if (blockLines)
            for (const auto& line : *blockLines) notesOfLine(line, blockNotes);
        return limit - noteRoom(section, blockNotes);
    };
    // Returns whether a page was really started. Callers that get false must move y down
    // themselves, since it is left as it was.
    auto newPage = [&] {
        if (!flow) return false; // inside a frame: the rows run on past the bottom
        flow->flushPage();
        pageIndex = flow->pageIndex;
        y = bodyTopClearingLogo(section);
        return true;
    };

    // A paragraph laid out once at y 0 on lists of its own: the estimate is its height, and the
    // lines are moved into place when the paragraph is taken.
    struct Prepared {
        double height = 0;
        std::vector<LaidOutLine> lines;
        std::vector<LaidOutBox> boxes;
        std::shared_ptr<LaidOutOmml> omml;
    };
    // Lays a block out without touching the shared lists, so it can still be turned away and
    // prepared again on the next page. The x positions are final here and only y is shifted later.
    // It reads the current pageIndex, so a result must be used in the piece it was prepared for.
    auto prepare = [&](const std::shared_ptr<WmlBlock>& block, double contentX, double contentWidth,
                       int index) -> Prepared {
        Prepared prepared;
        if (!block) return prepared;
        if (block->blockKind == WmlBlockKind::paragraph) {
            LaidOutPageList none;
            ParagraphPlacement p;
            p.allowBreak = false;
            p.maxWidthOverride = contentWidth;
            p.originX = contentX;
            prepared.height = layoutParagraph(static_cast<const WmlParagraph&>(*block), section, none, prepared.lines,
                                              prepared.boxes, 0, pageIndex, index, p)
                                  .y;
        } else if (block->blockKind == WmlBlockKind::equation) {
            const auto& equation = static_cast<const WmlEquation&>(*block).equation;
            if (equation) {
                prepared.omml = std::make_shared<LaidOutOmml>(OmmlLayout::layout(*equation, kCellEquationSize));
                prepared.height = prepared.omml->height + kCellEquationGap;
            } else {
                prepared.height = kCellEquationGap;
            }
        } else if (block->blockKind == WmlBlockKind::table) {
            LaidOutPageList none;
            // Passes the cell's own index on, so the nested table's paragraphs are numbered in
            // line with the count that is added to index once the table is placed.
            prepared.height = layoutCellTable(std::static_pointer_cast<WmlTable>(block), section, none, prepared.lines,
                                              prepared.boxes, 0, contentWidth, contentX, pageIndex, index, inner);
        } else {
            prepared.height = kOtherBlockEstimate;
        }
        return prepared;
    };

    for (size_t r = 0; r < table.rows.size(); ++r) {
        const auto& rowPtr = table.rows[r];
        if (!rowPtr) continue;
        const WmlTableRow& row = *rowPtr;
        const size_t cellCount = row.cells.size();
        // The first unplaced block of each cell. It outlives the pieces, so every piece picks up
        // where the cell stopped, and cells of one row may stop at different blocks.
        std::vector<size_t> next(cellCount, 0);
        // Each cell's paragraphs are numbered from where they stand in the document, cell after
        // cell, so that a row split across pages still names every line's own paragraph.
        std::vector<int> cellIndex(cellCount, paragraphIndex);
        std::vector<int> cellFirst(cellCount, paragraphIndex);
        {
            int running = paragraphIndex;
            for (size_t c = 0; c < cellCount; ++c) {
                // The ranges of all cells are fixed before anything is laid out. If the row starts
                // at 10 and its cells hold 2 and 3 paragraphs, they start at 10 and 12, and the
                // next row starts at 15.
                cellIndex[c] = cellFirst[c] = running;
                if (row.cells[c])
                    for (const auto& block : row.cells[c]->blocks) running += paragraphCountAt(block, inner);
            }
            paragraphIndex = running;
        }
        auto blocksLeft = [&](size_t c) { return row.cells[c] && next[c] < row.cells[c]->blocks.size(); };
        auto anyLeft = [&] {
            for (size_t c = 0; c < cellCount; ++c)
                if (blocksLeft(c)) return true;
            return false;
        };
        bool firstPiece = true;
        // Each pass lays out one piece of the row. It ends because the page tests below apply only
        // to a cell that has started: every cell with blocks left gets past at least one of them
        // per piece, even if that block is taller than a page.
        while (anyLeft()) {
            // A piece needs 5.4 + 12 = 17.4 above the limit to start here. The content test keeps
            // a page that is still empty from being left blank.
            if (hasContent() && y + kCellInset + kMinContentWidth > limitWith(nullptr)) newPage();
            // A row that may not be split moves to the next page as a whole if it does not fit. On
            // an empty page it stays, since another page would give it no more room, and then runs
            // past the bottom.
            if (firstPiece && row.cantSplit && hasContent() &&
                y + measureTableRowHeightFrom(row, widths, section, next, placement.depth) > limitWith(nullptr))
                newPage();

            const double top = y;
            const double contentTop = top + kCellInset;
            double lowest = top;
            bool overflowed = false;
            // The cell boxes wait here because their common height is known only after the last
            // cell of the piece.
            std::vector<LaidOutBox> piece;
            // In a right-to-left table the cells are set from the right edge leftwards. With x at
            // 0 and columns of 100 and 200, the first cell gets x 200 and the second x 0.
            double runningX = rtl ? x + total : x;
            int gridColumn = 0;
            for (size_t c = 0; c < cellCount; ++c) {
                const auto& cellPtr = row.cells[c];
                if (!cellPtr) continue;
                const WmlTableCell& cell = *cellPtr;
                const int span = WordTable::spanOf(cell);
                const double cellWidth = spannedWidth(widths, gridColumn, span);
                const int firstGrid = gridColumn;
                gridColumn += span;
                double boxX;
                if (rtl) {
                    boxX = runningX - cellWidth;
                    runningX = boxX;
                } else {
                    boxX = runningX;
                    runningX += cellWidth;
                }
                const double contentX = boxX + kCellInset;
                const double contentWidth = std::max(kMinContentWidth, cellWidth - 2 * kCellInset);
                const bool hadBlock = next[c] < cell.blocks.size();
                // A reference, so the number reached in this piece is kept for the next one.
                int& index = cellIndex[c];
                const int startIndex = index;
                std::optional<int> lastParagraph;
                double h = contentTop;
                size_t b = next[c];
                std::optional<Prepared> ahead; // the next block, when the list rule prepared it
                for (; b < cell.blocks.size(); ++b) {
                    const auto& block = cell.blocks[b];
                    // A block that was looked at ahead is taken over as it is rather than laid out
                    // a second time.
                    Prepared prepared = ahead ? std::move(*ahead) : prepare(block, contentX, contentWidth, index);
                    ahead.reset();
                    const double e = prepared.height;
                    const bool started = h > contentTop + kContentTolerance;
                    // Must be asked before the lines are moved out of prepared, because their
                    // footnotes are read from them.
                    const double blockLimit = limitWith(&prepared.lines);
                    if (!row.cantSplit && started && h + e > blockLimit) {
                        // The block is not counted as placed: b still points at it, so the next
                        // piece starts with it.
                        overflowed = true;
                        break;
                    }
                    // Two items of one list and level stay together across a page break.
                    if (!row.cantSplit && started && h + e <= blockLimit && b + 1 < cell.blocks.size() &&
                        sameList(block, cell.blocks[b + 1])) {
                        // Both are paragraphs here, so the next one's index is exactly one higher.
                        // With h at 700, this item 20 high, the next 30 and a limit of 740, the
                        // item would end at 720 but the next at 750, so both go to the next page.
                        // If the break comes, the prepared item is dropped and made again there.
                        ahead = prepare(cell.blocks[b + 1], contentX, contentWidth, index + 1);
                        if (h + e + ahead->height > limitWith(&ahead->lines)) {
                            overflowed = true;
                            break;
                        }
                    }
                    // A null block is passed over and counts as done; it takes neither height nor
                    // an index.
                    if (!block) continue;
                    // A paragraph's or a nested table's lines and boxes, moved down to where it starts.
                    const auto place = [&] {
                        for (auto& line : prepared.lines) {
                            line.y += h;
                            // Done when the line is taken and not in prepare, since a prepared
                            // block may still end up on another page with its footnotes. Without a
                            // flow, the lines are left out here.
                            if (flow) notePending(line);
                            lines.push_back(std::move(line));
                        }
                        for (auto& box : prepared.boxes) {
                            box.y += h;
                            boxes.push_back(std::move(box));
                        }
                        h += e;
                    };
                    switch (block->blockKind) {
                    case WmlBlockKind::paragraph:
                        place();
                        lastParagraph = index;
                        ++index;
                        break;
                    case WmlBlockKind::table: {
                        place();
                        const int count = paragraphCountAt(block, inner);
                        // A nested table covers a range of indexes: starting at 12 with 3
                        // paragraphs, its last is 14 and the next block gets 15. One without
                        // paragraphs leaves lastParagraph as it was.
                        if (count > 0) lastParagraph = index + count - 1;
                        index += count;
                        break;
                    }
                    case WmlBlockKind::equation:
                        if (prepared.omml) {
                            LaidOutBox box;
                            box.x = contentX;
                            box.y = h;
                            box.width = std::min(cellWidth - 2 * kCellInset, prepared.omml->width);
                            box.height = prepared.omml->height;
                            box.fillColor = kCellEquationFill;
                            box.borderColor = kEquationBorder;
                            box.kind = LaidOutBoxKind::equation;
                            box.equation = std::static_pointer_cast<WmlEquation>(block);
                            box.omml = prepared.omml;
                            boxes.push_back(std::move(box));
                        }
                        // Stands outside the test, so a block without an equation still takes up
                        // its gap though it gets no box.
                        h += e;
                        break;
                    default:
                        // Pictures, frames and contents are not shown in a cell;
                        // their paragraphs keep their indexes.
                        index += paragraphCountAt(block, inner);
                        break;
                    }
                }
                // After a break this is the block that did not fit, otherwise the number of
                // blocks, which marks the cell as finished.
                next[c] = b;
                h += kCellInset;
                lowest = std::max(lowest, h);
                // On the first piece a cell without blocks gets no box. On later pieces a cell
                // that has run out still gets one, so the row keeps its full set of cells beside
                // those that go on.
                if (firstPiece && !hadBlock) continue;

                LaidOutBox box;
                box.x = boxX;
                box.y = top;
                box.width = cellWidth;
                box.kind = LaidOutBoxKind::tableCell;
                box.table = tablePtr;
                box.tableRow = int(r);
                box.tableCol = int(c);
                box.tableGridCol = firstGrid;
                // A cell showing nothing on this piece names the last paragraph it showed before.
                const int shown = lastParagraph || startIndex <= cellFirst[c] ? startIndex : startIndex - 1;
                box.paragraphIndex = shown;
                box.paragraphEnd = lastParagraph.value_or(shown);
                if (cell.vMerge == WmlVMerge::cont) {
                    // A continued cell is drawn without fill or border of its own. This also holds
                    // for one whose merge began on an earlier page and which no box here will be
                    // stretched over.
                    box.fillColor = std::nullopt;
                    box.borderColor = kNoBorder;
                } else {
                    box.fillColor = cell.fillColor;
                    box.borderColor = borderColor;
                }
                const bool finished = next[c] >= cell.blocks.size();
                // A border set on the cell itself wins either way. Otherwise the stroke follows
                // the table's setting and waits for the piece in which the cell's content ends.
                box.strokeBottom = cell.borderBottom ? *cell.borderBottom : table.properties.showBorders && finished;
                piece.push_back(std::move(box));
            }

            // The row's set height applies to its first piece; the following pieces are as high as
            // their content. Content of 60 in a row set to 100 gives 100, and lowest already
            // includes both insets.
            const double height = std::max(firstPiece ? row.height.value_or(0) : 0.0, lowest - top);
            if (flow) flowBottom_ = std::max(flowBottom_, top + height);
            for (auto& box : piece) {
                box.height = height;
                // The page break draws the bottom stroke of the cells that go on.
                if (overflowed && !box.strokeBottom && !(row.cells[size_t(*box.tableCol)]->borderBottom == false))
                    box.strokeBottom = table.properties.showBorders;
                boxes.push_back(std::move(box));
            }
            firstPiece = false;
            if (overflowed) {
                // Inside a frame nothing starts a page: the rest of the row follows below.
                if (!newPage()) y += height;
            } else {
                y += height;
            }
        }
    }
    // Works on the boxes now in the list and has to come after the last row, as it stretches boxes
    // by the heights of the rows below them.
    applyVerticalMerges(table, boxes);
    return {pageIndex, y + kSpaceBelow};
}

// Lays a nested table out in its cell and returns the y below it. Both ways must use up paragraph
// indexes in document order, because the caller goes on counting behind the table.
double WordLayoutEngine::layoutCellTable(const std::shared_ptr<WmlTable>& table, const WmlSection& section,
                                         LaidOutPageList& pages, std::vector<LaidOutLine>& lines,
                                         std::vector<LaidOutBox>& boxes, double y, double width, double x,
                                         int pageIndex, int paragraphIndex, int depth) {
    if (depth < kMaxTableNesting)
        return layoutTable(table, section, pages, lines, boxes, y, width, x, pageIndex, paragraphIndex,
                           BlockPlacement{nullptr, depth})
            .y;
    // Too deep to nest further: the paragraphs the document's walk gives for the table, in its
    // order and within its depth limit, one below the other at the cell's width.
    struct Pending {
        const WmlBlock* block;
        int depth;
    };
    // An explicit stack takes the place of recursion, so the nesting depth of the content does not
    // use up the call stack.
    std::vector<Pending> stack{{table.get(), depth}};
    auto pushAll = [&](const auto& blocks, int at) {
        // Pushed last to first, so that blocks come off the stack in reading order. Rows and cells
        // below are walked backwards for the same reason.
        for (size_t i = blocks.size(); i-- > 0;)
            if (blocks[i]) stack.push_back({blocks[i].get(), at});
    };
    ParagraphPlacement placement;
    placement.allowBreak = false;
    placement.originX = x;
    placement.maxWidthOverride = width;
    auto place = [&](const WmlParagraph& paragraph) {
        y = layoutParagraph(paragraph, section, pages, lines, boxes, y, pageIndex, paragraphIndex, placement).y;
        ++paragraphIndex;
    };
    while (!stack.empty()) {
        const Pending item = stack.back();
        stack.pop_back();
        switch (item.block->blockKind) {
        case WmlBlockKind::paragraph: place(static_cast<const WmlParagraph&>(*item.block)); break;
        case WmlBlockKind::table:
            if (item.depth < WmlBlockCursor::kMaxDepth) {
                const auto& rows = static_cast<const WmlTable&>(*item.block).rows;
                for (size_t r = rows.size(); r-- > 0;) {
                    if (!rows[r]) continue;
                    const auto& cells = rows[r]->cells;
                    for (size_t c = cells.size(); c-- > 0;)
                        if (cells[c]) pushAll(cells[c]->blocks, item.depth + 1);
                }
            }
            break;
        case WmlBlockKind::frame:
            if (item.depth < WmlBlockCursor::kMaxDepth)
                pushAll(static_cast<const WmlFrame&>(*item.block).blocks, item.depth + 1);
            break;
        case WmlBlockKind::toc: {
            const auto& toc = static_cast<const WmlToc&>(*item.block);
            // These paragraphs are placed at once rather than pushed, title first, so they come
            // before whatever is still on the stack.
            if (toc.titleParagraph) place(*toc.titleParagraph);
            for (const auto& entry : toc.itemParagraphs)
                if (entry) place(*entry);
            break;
        }
        case WmlBlockKind::equation:
        case WmlBlockKind::visual: break;
        }
    }
    return y;
}

// Takes over the lines and boxes of an unchanged table from the previous layout, moved to its new
// place. It returns true if that was done. All checks come before the first change, so after false
// the flow and paragraphIndex are untouched and the table can be laid out in the usual way.
// resume_ must be set when it is called.
bool WordLayoutEngine::replaceTable(const WmlTable& table, LayoutFlow& flow, int block, int& paragraphIndex) {
    const Resume& resume = *resume_;
    const BlockEdit& edit = *resume.edit;
    if (block < edit.changedEnd || flow.sectionIndex != edit.sectionIndex || flow.columnCount() != 1) return false;
    // Whether such a row moves to another page depends on its full height at its position, which
    // the check on the table's end below does not cover.
    for (const auto& row : table.rows)
        if (!row || row->cantSplit) return false;
    const auto& starts = resume.previous->blockStarts;
    const LaidOutBlockStart* start = findStart(starts, edit.sectionIndex, block - edit.blockShift);
    // The start of the following block marks where this table's lines, boxes and paragraphs end.
    // Lying on the same page, it also shows that the table did not run on to another one.
    const LaidOutBlockStart* next = findStart(starts, edit.sectionIndex, block - edit.blockShift + 1);
    if (!start || !next || start->pageIndex < 0 || next->pageIndex != start->pageIndex) return false;
    const auto& pages = resume.previous->pages;
    const size_t p = size_t(start->pageIndex);
    if (p >= pages.size()) return false;
    LaidOutPage& page = *pages[p];
    // The counts are used as index ranges into the page, so they must be in order and within its
    // lists. Boxes beyond bodyBoxCount are not part of the body and may not be taken.
    if (page.index != start->pageIndex || start->lineCount > next->lineCount || next->lineCount > page.lines.size() ||
        start->boxCount > next->boxCount || next->boxCount > std::min(page.bodyBoxCount, page.boxes.size()))
        return false;
    // Every row of the moved table, its last one included, passes the row-start page test: the
    // content ends at least that far above the bottom. Cell contents end above their row's bottom.
    const double height = next->y - start->y;
    // With flow.y at 300 and a height of 200, the content ends at 496, and 496 + 17.4 has to be
    // within the bottom limit.
    const double contentBottom = flow.y + height - kSpaceBelow;
    if (height < kSpaceAbove + kSpaceBelow || contentBottom + kCellInset + kMinContentWidth > flow.bottomLimit())
        return false;

    const double dy = flow.y - start->y;
    const int shift = paragraphIndex - start->paragraphIndex;
    // Lines and boxes are moved out only if the previous result may be used up and nobody else
    // holds the page; otherwise they are copied, so that other holders keep an intact page.
    const bool take = resume.ownsPrevious && pages[p].use_count() == 1;
    for (size_t i = start->lineCount; i < next->lineCount; ++i) {
        LaidOutLine& line = flow.lines.emplace_back(take ? std::move(page.lines[i]) : page.lines[i]);
        line.y += dy;
        line.pageIndex = flow.pageIndex;
        line.paragraphIndex += shift;
    }
    for (size_t i = start->boxCount; i < next->boxCount; ++i) {
        LaidOutBox& box = flow.boxes.emplace_back(take ? std::move(page.boxes[i]) : page.boxes[i]);
        box.y += dy;
        if (box.paragraphIndex) *box.paragraphIndex += shift;
        if (box.paragraphEnd) *box.paragraphEnd += shift;
    }
    flow.y += height;
    // Advances by the number of paragraphs the table had before, as if its cells had been walked
    // again.
    paragraphIndex += next->paragraphIndex - start->paragraphIndex;
    return true;
}

// Stretches the box where a merge starts down to the bottom of the last continued cell below it
// and empties the boxes it covers. The covered boxes stay in the list, so indexes into it remain
// valid.
void WordLayoutEngine::applyVerticalMerges(const WmlTable& table, std::vector<LaidOutBox>& boxes) {
    // The table's cell boxes on the page being filled, by row and cell: the first box of each.
    std::unordered_map<int64_t, size_t> byCell;
    std::vector<size_t> collected;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const LaidOutBox& box = boxes[i];
        // The list also holds boxes of other tables, nested ones among them, so the table itself
        // is compared and not just the kind of box.
        if (box.kind != LaidOutBoxKind::tableCell || box.table.get() != &table || !box.tableRow || !box.tableCol)
            continue;
        collected.push_back(i);
        // Row and cell share one key, the row in the upper 32 bits. emplace leaves an existing
        // entry alone, which keeps the first box if a cell has several.
        byCell.emplace((int64_t(*box.tableRow) << 32) | uint32_t(*box.tableCol), i);
    }
    for (size_t i : collected) {
        LaidOutBox& restart = boxes[i];
        const size_t r = size_t(*restart.tableRow);
        const size_t c = size_t(*restart.tableCol);
        if (r >= table.rows.size() || !table.rows[r] || c >= table.rows[r]->cells.size()) continue;
        const auto& cell = table.rows[r]->cells[c];
        if (!cell || cell->vMerge != WmlVMerge::restart) continue;
        // Rows are matched by grid column, since spans shift the cell numbers. If the first cell
        // above spans two columns, its second cell starts at grid column 2, where a row of single
        // cells has its third.
        const int grid = WordTable::gridStart(*table.rows[r], int(c));
        const double top = restart.y;
        double bottom = restart.y + restart.height;
        // The merge runs on without gaps: the first row that is missing, has no continued cell at
        // this column or has no box in the list ends it.
        for (size_t later = r + 1; later < table.rows.size(); ++later) {
            if (!table.rows[later]) break;
            auto index = WordTable::cellIndexAtGrid(*table.rows[later], grid);
            if (!index) break;
            const auto& below = table.rows[later]->cells[size_t(*index)];
            if (!below || below->vMerge != WmlVMerge::cont) break;
            auto it = byCell.find((int64_t(later) << 32) | uint32_t(*index));
            if (it == byCell.end()) break;
            LaidOutBox& blank = boxes[it->second];
            // Read before the height is set to 0 below, or the covered row would add nothing to
            // the merged cell.
            bottom = std::max(bottom, blank.y + blank.height);
            blank.height = 0;
            blank.fillColor = std::nullopt;
            blank.borderColor = kNoBorder;
        }
        boxes[i].height = bottom - top;
    }
}

} // namespace kivo
