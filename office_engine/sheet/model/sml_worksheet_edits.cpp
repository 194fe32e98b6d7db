/*
 * Merges and unmerges blocks of cells, and inserts or deletes single rows and columns. A line edit
 * re-keys the cells, shifts the size overrides and then moves the merges, all with the same index;
 * leaving out one of these would put the grid, the sizes and the merges out of step. Merging first
 * removes the merges it touches, so it adds no overlapping ones.
 */
#include "office_engine/sheet/model/sml_worksheet.h"

#include <algorithm>
#include <climits>

namespace kivo::sheet {

namespace {

bool intersects(const SmlMerge& m, const SmlRange& r) {
    // Both ends are inclusive: sharing one cell is enough, while merely adjacent blocks do not
    // intersect.
    return m.firstCol <= r.maxCol() && m.lastCol >= r.minCol() && m.firstRow <= r.maxRow() && m.lastRow >= r.minRow();
}

// One line inserted (or deleted) at `index` moves the span [a, b] of a merge on that axis; gives
// false when the merge disappears.
bool shiftSpan(int32_t& a, int32_t& b, int32_t index, bool insert) {
    // For the span [2, 4], inserting at 2 gives [3, 5], at 3 gives [2, 5], and at 5 changes
    // nothing; deleting at 1 gives [1, 3], and at 2 or 4 gives [2, 3].
    if (insert) {
        if (a >= index) {
            ++a;
            ++b;
        } else if (b >= index) {
            ++b;
        }
        return true;
    }
    if (a == index && b == index) return false;
    if (a > index) {
        --a;
        --b;
    } else if (b >= index) {
        --b; // it loses its first line (a = index) or one line at its end (a < index)
    }
    return true;
}

// The key of a line after an edit at `index`; nothing for the deleted line and for a line that
// would leave the key range.
std::optional<int32_t> movedKey(int32_t key, int32_t index, bool insert) {
    if (insert) {
        if (key < index) return key;
        if (key == INT32_MAX) return std::nullopt;
        return key + 1;
    }
    if (key == index) return std::nullopt;
    return key > index ? key - 1 : key;
}

} // namespace

const SmlMerge* SmlWorksheet::mergeAt(int32_t col, int32_t row) const {
    for (const auto& m : merges)
        if (m.firstCol <= col && col <= m.lastCol && m.firstRow <= row && row <= m.lastRow) return &m;
    return nullptr;
}

// Uses the same test as unmerge, so true means that unmerge would remove at least one merge, even
// one only partly inside the range.
bool SmlWorksheet::canUnmerge(const SmlRange& range) const {
    return std::any_of(merges.begin(), merges.end(), [&](const SmlMerge& m) { return intersects(m, range); });
}

void SmlWorksheet::unmerge(const SmlRange& range) {
    std::erase_if(merges, [&](const SmlMerge& m) { return intersects(m, range); });
}

// Only cells that exist can hold content or need emptying, so the block is walked through the
// existing cells: merging a whole-column selection creates no cells beyond the origin.
void SmlWorksheet::mergeAndCenter(const SmlRange& range) {
    if (range.start == range.end) return;
    // mergeAt returns the first merge that covers a cell, so an older overlapping merge left in
    // the list would hide the new one.
    unmerge(range);
    SmlMerge merge = SmlMerge::fromRange(range);
    const SmlCellRef originRef = merge.origin();
    // The origin is created before the walk below, during which no cell may be added. Cells keep
    // their addresses, so this reference and the collected pointers stay valid.
    SmlCell& origin = cell(originRef);
    std::vector<SmlCell*> others;
    forEachCellIn(range, [&](SmlCell& c) {
        if (c.ref != originRef) others.push_back(&c);
    });
    // An empty origin takes over the first content in row-major order. Merging A1:B2 with A1
    // empty, "x" in B1 and "y" in A2 leaves "x" in A1, and "y" is dropped. The formatting of the
    // cell it came from is not taken along.
    if (!origin.hasContent()) {
        for (SmlCell* other : others) {
            if (!other->hasContent()) continue;
            origin.type = other->type;
            origin.value = other->value;
            origin.formula = other->formula;
            break;
        }
    }
    // The other cells are emptied, not removed: their style index, colors and font settings
    // remain.
    for (SmlCell* other : others) {
        other->value = std::monostate();
        other->formula.reset();
        other->type = SmlCellType::string;
        other->hAlign = SmlHAlign::general;
    }
    origin.hAlign = SmlHAlign::center;
    merges.push_back(merge);
}

void SmlWorksheet::toggleMergeAndCenter(const SmlRange& range) {
    if (range.start == range.end) {
        if (const SmlMerge* m = mergeAtRef(range.start)) {
            // The corners are copied out because `m` points into `merges`, which unmerge changes.
            // A single selected cell thus stands for the whole merge around it.
            SmlRange area({m->firstCol, m->firstRow}, {m->lastCol, m->lastRow});
            unmerge(area);
        }
        return;
    }
    if (merges.size() == 1 && merges.front().equalsRange(range)) {
        unmerge(range);
        return;
    }
    mergeAndCenter(range);
}

void SmlWorksheet::shiftMerges(int32_t index, bool insert, bool rowAxis) {
    std::vector<SmlMerge> kept;
    kept.reserve(merges.size());
    for (SmlMerge m : merges) {
        // The references point into the loop's own copy, so the list is untouched until it is
        // replaced at the end.
        int32_t& a = rowAxis ? m.firstRow : m.firstCol;
        int32_t& b = rowAxis ? m.lastRow : m.lastCol;
        if (a == INT32_MAX || b == INT32_MAX) {
            if (insert) continue; // cannot move past the key range
        }
        if (shiftSpan(a, b, index, insert)) kept.push_back(m.copy());
    }
    merges = std::move(kept);
}

void SmlWorksheet::rebuildRows(int32_t index, bool insert) {
    SparseIndexMap<std::shared_ptr<SmlRow>> rebuilt;
    for (auto& [key, r] : rows_) {
        auto to = movedKey(key, index, insert);
        if (!to) continue;
        if (*to == key) {
            rebuilt.append(key, std::move(r));
            continue;
        }
        // A shifted row becomes a new SmlRow, so a reference to the old row no longer leads to the
        // cells. The cells themselves are handed over by pointer and keep their addresses. A row
        // whose key is unchanged stays the same object.
        auto moved = std::make_shared<SmlRow>(*to);
        for (auto& [col, c] : r->cells_) {
            c->ref = SmlCellRef(c->ref.col, *to);
            moved->cells_.append(col, std::move(c));
        }
        rebuilt.append(*to, std::move(moved));
    }
    rows_ = std::move(rebuilt);
}

void SmlWorksheet::rebuildCols(int32_t index, bool insert) {
    // Row objects stay in place here and only their cell maps are replaced. Appending in the old
    // order keeps each row's creation order.
    for (auto& [key, r] : rows_) {
        SparseIndexMap<std::unique_ptr<SmlCell>> rebuilt;
        for (auto& [col, c] : r->cells_) {
            auto to = movedKey(col, index, insert);
            if (!to) continue;
            // The stored position must follow the new key, since the navigation code reads the
            // column from `ref`.
            if (*to != col) c->ref = SmlCellRef(*to, r->index_);
            rebuilt.append(*to, std::move(c));
        }
        r->cells_ = std::move(rebuilt);
    }
}

void SmlWorksheet::insertRows(int32_t index) {
    // The line that was at `index` moves to index + 1, and the new line has no cells and no size
    // override.
    if (index < 0) return;
    rebuildRows(index, true);
    rowHeights.shiftForInsert(index);
    shiftMerges(index, true, true);
}

void SmlWorksheet::deleteRows(int32_t index) {
    if (index < 0) return;
    rebuildRows(index, false);
    rowHeights.shiftForDelete(index);
    shiftMerges(index, false, true);
}

void SmlWorksheet::insertCols(int32_t index) {
    if (index < 0) return;
    rebuildCols(index, true);
    columnWidths.shiftForInsert(index);
    shiftMerges(index, true, false);
}

void SmlWorksheet::deleteCols(int32_t index) {
    if (index < 0) return;
    rebuildCols(index, false);
    columnWidths.shiftForDelete(index);
    // A merge lying wholly in the deleted column disappears, one that spans it and others loses a
    // column, and those to its right move left.
    shiftMerges(index, false, false);
}

} // namespace kivo::sheet
