// Grid edits of the sheet controller: merges, inserting and deleting rows and columns, clearing
// contents, live row and column resizing, and the filter and list arrows.
#include "office_editor/editor_sheet/sheet_editor_controller.h"

#include <algorithm>
#include <cmath>

namespace kivo {

using sheet::kMaxCol;
using sheet::kMaxRow;
using sheet::SmlCell;
using sheet::SmlCellRef;
using sheet::SmlRange;

namespace {

// Limits for sizes set by dragging. Stored sizes put back by undo bypass them, see writeStored.
constexpr double kMinRowHeight = 8, kMaxRowHeight = 409;
constexpr double kMinColumnWidth = 8, kMaxColumnWidth = 800;

// A worksheet's grid as an undo step keeps it: every stored cell with its formatting, the size
// overrides and the merges. Drawings, validations, tables and the rest are not part of it.
struct SheetGridSnap {
    // Full copies of the cell records, so later edits to the worksheet do not reach the snapshot.
    std::vector<SmlCell> cells;
    sheet::SmlSizeMap columnWidths{sheet::kDefaultColumnWidth};
    sheet::SmlSizeMap rowHeights{sheet::kDefaultRowHeight};
    std::vector<sheet::SmlMerge> merges;
    std::map<std::pair<int32_t, int32_t>, SmlRange> spillAreas;

    // Copies the whole grid, so its cost grows with the number of stored cells. Changes that touch
    // only cell contents go through commitCellChange, which records just the cells involved.
    static SheetGridSnap capture(const sheet::SmlWorksheet& ws) {
        SheetGridSnap snap;
        ws.forEachCell([&](const SmlCell& c) { snap.cells.push_back(c); });
        snap.columnWidths = ws.columnWidths;
        snap.rowHeights = ws.rowHeights;
        for (const sheet::SmlMerge& m : ws.merges) snap.merges.push_back(m.copy());
        snap.spillAreas = ws.spillAreas;
        return snap;
    }

    // New cell records each time, so the snapshot can be restored again after a redo.
    void restore(sheet::SmlWorksheet& ws) const {
        // Cells are cleared first, otherwise those that the undone change had added or moved would
        // remain beside the restored ones.
        ws.clearRows();
        for (const SmlCell& c : cells) ws.cell(c.ref) = c;
        ws.columnWidths = columnWidths;
        ws.rowHeights = rowHeights;
        ws.merges.clear();
        for (const sheet::SmlMerge& m : merges) ws.merges.push_back(m.copy());
        ws.spillAreas = spillAreas;
    }
};

// Writes a row height or column width by the resize rule: clamped, and no override within half
// a pixel of the default.
void writeSize(sheet::SmlSizeMap& sizes, int index, double size, double lo, double hi) {
    // Clamping comes before the comparison with the default. A row height of 500 is stored as 409.
    // With a default of 20, a size of 20.3 removes the override and 20.6 is stored.
    const double v = std::clamp(size, lo, hi);
    if (std::abs(v - sizes.defaultSize()) < 0.5)
        sizes.erase(index);
    else
        sizes.set(index, v);
}

// Puts a recorded override back exactly (none: the default).
void writeStored(sheet::SmlSizeMap& sizes, int index, const std::optional<double>& stored) {
    // No clamping here, unlike writeSize, so a stored size outside the drag limits, such as a
    // hidden row's zero, comes back unchanged.
    if (stored)
        sizes.set(index, *stored);
    else
        sizes.erase(index);
}

} // namespace

// Makes any structural change undoable by keeping the grid from before it. Redo runs the change
// again on the restored grid, so the change must capture its arguments by value and give the same
// result each time. Both directions recalculate the whole workbook, since moved cells can affect
// formulas anywhere.
void SheetEditorController::mutateSheetGrid(std::function<void(sheet::SmlWorksheet&)> change) {
    std::shared_ptr<sheet::SmlWorksheet> ws = activeSheetPtr();
    // Taken once, before the command exists, and constant from then on, so each undo returns to
    // the same state.
    auto snap = std::make_shared<const SheetGridSnap>(SheetGridSnap::capture(*ws));
    QPointer<SheetEditorController> self(this);
    pipeline().commit(std::make_shared<CallbackCommand>(
        [self, ws, change] {
            if (!self) return;
            change(*ws);
            self->recalculateWorkbook();
        },
        [self, ws, snap] {
            if (!self) return;
            snap->restore(*ws);
            self->recalculateWorkbook();
        }));
}

bool SheetEditorController::hasMergedSelection() {
    const SmlRange r = selection.range();
    // Two rectangles overlap when each starts no later than the other ends, on both axes. A merge
    // over columns 2 to 4 meets a selection over 4 to 6, because 2 <= 6 and 4 >= 4.
    for (const sheet::SmlMerge& m : sheet().merges)
        if (m.firstCol <= r.maxCol() && m.lastCol >= r.minCol() && m.firstRow <= r.maxRow() && m.lastRow >= r.minRow())
            return true;
    return false;
}

bool SheetEditorController::canUnmergeCells() {
    return editingMode() && hasMergedSelection();
}

// A single cell qualifies only if it lies in a merge, in which case the action can take that merge
// apart. Whole row and column selections do not qualify.
bool SheetEditorController::canMergeAndCenter() {
    if (!editingMode() || selection.kind != SheetSelectionKind::cells) return false;
    const SmlRange r = selection.range();
    return r.cellCount() > 1 || sheet().mergeAt(r.minCol(), r.minRow()) != nullptr;
}

void SheetEditorController::mergeAndCenter() {
    if (!canMergeAndCenter()) return;
    const SmlRange range = selection.range();
    // Decided now and captured, so a redo takes the same branch whatever is selected then.
    const bool single = range.cellCount() == 1;
    mutateSheetGrid([range, single](sheet::SmlWorksheet& ws) {
        if (single)
            ws.toggleMergeAndCenter(range);
        else
            ws.mergeAndCenter(range);
    });
    // After a merge the selection collapses to the merge's origin cell. If the toggle removed the
    // merge, none is found and the selection stays.
    if (const sheet::SmlMerge* m = sheet().mergeAt(range.minCol(), range.minRow())) selection.selectCell(m->origin());
    notifyListeners();
}

void SheetEditorController::toggleMergeAndCenter() {
    if (!canMergeAndCenter()) return;
    const SmlRange r = selection.range();
    const auto& merges = sheet().merges;
    // A single merged cell is unmerged, and so is a selection equal to the sheet's one and only
    // merge. Other selections go on to be merged.
    if (hasMergedSelection() && (r.cellCount() == 1 || (merges.size() == 1 && merges.front().equalsRange(r))))
        return unmergeCells();
    mergeAndCenter();
}

void SheetEditorController::unmergeCells() {
    if (!canUnmergeCells()) return;
    const SmlRange range = selection.range();
    mutateSheetGrid([range](sheet::SmlWorksheet& ws) { ws.unmerge(range); });
    notifyListeners();
}

// Without an index the insertion point is the top row of the selection: with rows 4 to 6 selected
// it is 4. The clamp keeps a given index on the sheet. Afterwards the cursor stands at that row,
// in the column it had.
void SheetEditorController::insertSheetRows(std::optional<int> index) {
    if (!editingMode()) return;
    const int row = std::clamp(index.value_or(selection.range().minRow()), 0, kMaxRow);
    mutateSheetGrid([row](sheet::SmlWorksheet& ws) { ws.insertRows(row); });
    selection.selectCell({selection.focus.col, row});
    notifyListeners();
}

void SheetEditorController::insertSheetCols(std::optional<int> index) {
    if (!editingMode()) return;
    const int col = std::clamp(index.value_or(selection.range().minCol()), 0, kMaxCol);
    mutateSheetGrid([col](sheet::SmlWorksheet& ws) { ws.insertCols(col); });
    selection.selectCell({col, selection.focus.row});
    notifyListeners();
}

void SheetEditorController::deleteSheetRows() {
    if (!editingMode()) return;
    // Read before the change, so the cursor can return to the same row position after the
    // deletion.
    const int row = selection.range().minRow();
    mutateSheetGrid([row](sheet::SmlWorksheet& ws) { ws.deleteRows(row); });
    selection.selectCell({selection.focus.col, row});
    notifyListeners();
}

void SheetEditorController::deleteSheetCols() {
    if (!editingMode()) return;
    const int col = selection.range().minCol();
    mutateSheetGrid([col](sheet::SmlWorksheet& ws) { ws.deleteCols(col); });
    selection.selectCell({col, selection.focus.row});
    notifyListeners();
}

// Empties contents as one undo step. During a cell edit it does nothing, and with a drawing
// selected it deletes the drawing instead.
void SheetEditorController::clearSelectedCells() {
    if (!editingMode() || cellEditor.active()) return;
    if (selectedDrawingIndex) return deleteSelectedDrawing();
    std::vector<SmlCellRef> refs;
    const SelectionMatrix sel = selection;
    // Only stored cells are visited, so clearing whole rows or columns does not walk the empty
    // part of the sheet. Cells that hold only formatting are passed over.
    sheet().forEachCell([&](const SmlCell& c) {
        if (sel.contains(c.ref) && (sheet::hasValue(c.value) || (c.formula && !c.formula->empty())))
            refs.push_back(c.ref);
    });
    // Clearing cells that are already empty adds no undo step.
    if (refs.empty()) return;
    commitCellChange(refs, [refs](sheet::SmlWorksheet& ws) {
        for (SmlCellRef r : refs) {
            SmlCell& c = ws.cell(r);
            c.value = {};
            c.formula.reset();
            c.type = sheet::SmlCellType::string;
        }
    });
    notifyListeners();
}

// Called repeatedly during a drag, it writes heights straight into the sheet without an undo step.
// The first call keeps the original heights, and commitResize must end the drag to turn the result
// into one command.
void SheetEditorController::previewRowHeight(int row, double height) {
    if (!editingMode()) return;
    sheet::SmlWorksheet& ws = sheet();
    std::vector<int> rows;
    // Dragging the edge of a selected row resizes every selected row to the same height. A row
    // outside the selection is resized alone.
    if (selection.kind == SheetSelectionKind::rows && selection.contains({0, row})) {
        const SmlRange r = selection.range();
        for (int i = r.minRow(); i <= r.maxRow(); ++i) rows.push_back(i);
    } else {
        rows.push_back(row);
    }
    // Filled on the first call only. Later calls would read heights that the preview itself has
    // written, and undo would return to those.
    if (!rowResizeOrigin_) {
        // The stored heights, hidden rows' included: a drag over filtered rows must give them
        // back their own height on undo, not a clamped zero.
        rowResizeOrigin_.emplace();
        for (int r : rows) (*rowResizeOrigin_)[r] = ws.rowHeights.get(r);
    }
    for (int r : rows)
        if (r >= 0 && r <= kMaxRow) writeSize(ws.rowHeights, r, height, kMinRowHeight, kMaxRowHeight);
    notifyListeners();
}

// The column counterpart of previewRowHeight, with its own origin map. Whichever map is set tells
// commitResize which axis was dragged.
void SheetEditorController::previewColumnWidth(int col, double width) {
    if (!editingMode()) return;
    sheet::SmlWorksheet& ws = sheet();
    std::vector<int> cols;
    if (selection.kind == SheetSelectionKind::columns && selection.contains({col, 0})) {
        const SmlRange r = selection.range();
        for (int i = r.minCol(); i <= r.maxCol(); ++i) cols.push_back(i);
    } else {
        cols.push_back(col);
    }
    if (!columnResizeOrigin_) {
        columnResizeOrigin_.emplace();
        for (int c : cols) (*columnResizeOrigin_)[c] = ws.columnWidths.get(c);
    }
    for (int c : cols)
        if (c >= 0 && c <= kMaxCol) writeSize(ws.columnWidths, c, width, kMinColumnWidth, kMaxColumnWidth);
    notifyListeners();
}

// Turns a finished drag into one undo step: it reads the previewed sizes, puts the original ones
// back, and lets the command write the new ones. Without a preview beforehand it does nothing.
void SheetEditorController::commitResize() {
    const bool columns = columnResizeOrigin_.has_value();
    std::optional<std::map<int, std::optional<double>>> origin =
        columns ? std::move(columnResizeOrigin_) : std::move(rowResizeOrigin_);
    // Moving out of an optional leaves it engaged, so the reset is needed. Otherwise the next drag
    // would find an origin already set and record nothing.
    columnResizeOrigin_.reset();
    rowResizeOrigin_.reset();
    if (!origin) return;
    std::shared_ptr<sheet::SmlWorksheet> ws = activeSheetPtr();
    sheet::SmlSizeMap& sizes = columns ? ws->columnWidths : ws->rowHeights;
    const double fallback = sizes.defaultSize();
    std::map<int, std::optional<double>> now;
    bool changed = false;
    for (const auto& [index, stored] : *origin) {
        now[index] = sizes.get(index);
        // A missing override counts as the default size, so the sizes shown are compared. With a
        // default of 20, going from no override to 30 is a change of 10.
        if (std::abs(now[index].value_or(fallback) - stored.value_or(fallback)) >= 0.5) changed = true;
    }
    if (!changed) return;
    // The command now starts from the sizes before the drag, the same state an undo returns to and
    // a redo starts from.
    for (const auto& [index, stored] : *origin) writeStored(sizes, index, stored);
    const std::map<int, std::optional<double>> before = *origin;
    // Holds the worksheet itself and looks up the size map at each run, so undo still works on
    // this sheet after another becomes active.
    auto write = [ws, columns](const std::map<int, std::optional<double>>& values) {
        sheet::SmlSizeMap& target = columns ? ws->columnWidths : ws->rowHeights;
        for (const auto& [index, stored] : values) writeStored(target, index, stored);
    };
    pipeline().commit(
        std::make_shared<CallbackCommand>([write, now] { write(now); }, [write, before] { write(before); }));
    invalidateUsedExtent();
    notifyListeners();
}

void SheetEditorController::toggleFilterColumn(SmlCellRef header) {
    if (!editingMode()) return;
    sheet::SmlWorksheet& ws = sheet();
    if (!ws.autoFilter || ws.protection) return;
    // Filter columns are counted from the left edge of the filter range: a header in column 4 of a
    // filter starting at column 2 has key 2.
    const int32_t k = header.col - ws.autoFilter->range.minCol();
    const std::vector<std::u16string> values = ws.autoFilter->uniqueValues(ws, k);
    if (values.empty()) return;
    const auto found = ws.autoFilter->hiddenValues.find(k);
    const std::set<std::u16string> before =
        found == ws.autoFilter->hiddenValues.end() ? std::set<std::u16string>() : found->second;
    std::set<std::u16string> after;
    // If nothing is hidden, every value but the first gets hidden: A, B, C leaves only A showing.
    // If anything is hidden, the set stays empty and all values show again.
    if (before.empty()) after.insert(values.begin() + 1, values.end());
    std::shared_ptr<sheet::SmlWorksheet> target = activeSheetPtr();
    QPointer<SheetEditorController> self(this);
    auto write = [self, target, k](const std::set<std::u16string>& hidden) {
        // The filter may be gone by the time an undo or redo runs, so it is checked at each write.
        if (!target->autoFilter) return;
        target->autoFilter->hiddenValues[k] = hidden;
        if (self) self->invalidateUsedExtent();
    };
    pipeline().commit(
        std::make_shared<CallbackCommand>([write, after] { write(after); }, [write, before] { write(before); }));
    notifyListeners();
}

void SheetEditorController::cycleListValue(SmlCellRef ref) {
    if (!editingMode()) return;
    sheet::SmlWorksheet& ws = sheet();
    const sheet::SmlDataValidation* rule = nullptr;
    // The loop does not stop at a match, so where several list rules cover the cell, the last one
    // applies.
    for (const sheet::SmlDataValidation& v : ws.validations)
        if (v.kind == sheet::SmlValidationKind::list && v.range.contains(ref.col, ref.row)) rule = &v;
    if (!rule) return;
    const std::vector<std::u16string> items = rule->listItems();
    if (items.empty()) return;
    const SmlCell* current = ws.findCell(ref);
    const std::u16string text = current ? current->asString() : std::u16string();
    const auto at = std::find(items.begin(), items.end(), text);
    // Steps to the next item and wraps round: with three items, index 2 gives (2 + 1) % 3 = 0.
    // Text that is not in the list, including an empty cell, starts at the first item.
    const std::u16string next =
        at == items.end() ? items.front() : items[size_t(at - items.begin() + 1) % items.size()];
    // Through the input rules, so protection is honoured and dependents follow.
    commitCellChange({ref}, [this, ref, next](sheet::SmlWorksheet& target) {
        if (target.protection) {
            statusMessage = u"The sheet is protected.";
            return;
        }
        SmlCell& c = target.cell(ref);
        c.formula.reset();
        c.value = next;
        c.type = sheet::SmlCellType::string;
    });
    notifyListeners();
}

} // namespace kivo
