#include "office_engine/sheet/model/sml_worksheet.h"

#include <algorithm>

namespace kivo::sheet {

bool SmlWorksheet::hasContentAt(SmlCellRef ref) const {
    const SmlCell* c = findCell(ref);
    return c && c->hasContent();
}

namespace {

template <typename Pick>
std::optional<int32_t> contentColOnRow(const SmlRow* row, Pick&& better) {
    std::optional<int32_t> found;
    if (!row) return found;
    for (const auto& [col, c] : row->cells())
        if (c->hasContent() && (!found || better(c->ref.col, *found))) found = c->ref.col;
    return found;
}

} // namespace

std::optional<int32_t> SmlWorksheet::firstContentColOnRow(int32_t row) const {
    return contentColOnRow(findRow(row), std::less<int32_t>());
}

std::optional<int32_t> SmlWorksheet::lastContentColOnRow(int32_t row) const {
    return contentColOnRow(findRow(row), std::greater<int32_t>());
}

std::optional<int32_t> SmlWorksheet::firstContentRowOnCol(int32_t col) const {
    std::optional<int32_t> found;
    for (const auto& [index, r] : rows_) {
        const SmlCell* c = r->find(col);
        if (c && c->hasContent() && (!found || index < *found)) found = index;
    }
    return found;
}

std::optional<int32_t> SmlWorksheet::lastContentRowOnCol(int32_t col) const {
    std::optional<int32_t> found;
    for (const auto& [index, r] : rows_) {
        const SmlCell* c = r->find(col);
        if (c && c->hasContent() && (!found || index > *found)) found = index;
    }
    return found;
}

// Runs of like occupancy along one line: from inside a filled block the jump lands on the block's
// far end; from its end it crosses the gap to the far end of the next block; from an empty cell it
// stops on the last empty cell before the next filled one. It never passes the line's last filled
// cell, and passes the first only when it starts from an empty cell.
SmlCellRef SmlWorksheet::sameOccupancy(SmlCellRef ref, int dCol, int dRow) const {
    if (dCol == 0 && dRow == 0) return ref;
    const bool alongRow = dCol != 0;
    const int64_t step = (alongRow ? dCol : dRow) > 0 ? 1 : -1;
    const int64_t start = alongRow ? ref.col : ref.row;
    const int64_t limit = alongRow ? kMaxCol : kMaxRow;
    const auto first = alongRow ? firstContentColOnRow(ref.row) : firstContentRowOnCol(ref.col);
    const auto last = alongRow ? lastContentColOnRow(ref.row) : lastContentRowOnCol(ref.col);
    auto at = [&](int64_t p) { return alongRow ? SmlCellRef(int32_t(p), ref.row) : SmlCellRef(ref.col, int32_t(p)); };
    if (!first || !last) return ref;

    const bool filled = hasContentAt(ref);
    auto inRange = [&](int64_t i) { return i >= 0 && i <= limit && i <= *last && (!filled || i >= *first); };
    auto same = [&](int64_t i) { return hasContentAt(at(i)) == filled; };
    auto runEnd = [&](int64_t i) {
        while (inRange(i + step) && same(i + step)) i += step;
        return i;
    };

    const int64_t next = start + step;
    if (!inRange(next)) return ref;
    if (same(next)) return at(runEnd(next));
    int64_t i = next;
    while (inRange(i + step) && !same(i)) i += step;
    if (!same(i)) return ref;
    return at(runEnd(i));
}

} // namespace kivo::sheet
