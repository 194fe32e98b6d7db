/*
 * Finds or creates rows and cells, converts between lines and pixel offsets, and reads cells for
 * the filter and the sparklines. An offset is the line number times the default size plus the size
 * map's correction. The way back from an offset to a line is a division when there are no
 * overrides, and otherwise a binary search over those same offsets.
 */
#include "office_engine/sheet/model/sml_worksheet.h"

#include <algorithm>
#include <cmath>

namespace kivo::sheet {

SmlCell& SmlRow::cell(int32_t col) {
    auto& slot = cells_.findOrAppend(col, [&] {
        auto c = std::make_unique<SmlCell>();
        // The cell records its own position as well as being keyed by it, so any code that re-keys
        // cells must update `ref` too.
        c->ref = SmlCellRef(col, index_);
        return c;
    });
    return *slot;
}

const SmlCell* SmlRow::find(int32_t col) const {
    auto* slot = cells_.find(col);
    return slot ? slot->get() : nullptr;
}

SmlCell* SmlRow::find(int32_t col) {
    auto* slot = cells_.find(col);
    return slot ? slot->get() : nullptr;
}

SmlRow& SmlWorksheet::row(int32_t index) {
    return *rows_.findOrAppend(index, [&] { return std::make_shared<SmlRow>(index); });
}

const SmlRow* SmlWorksheet::findRow(int32_t index) const {
    auto* slot = rows_.find(index);
    return slot ? slot->get() : nullptr;
}

const SmlCell* SmlWorksheet::findCell(SmlCellRef ref) const {
    const SmlRow* r = findRow(ref.row);
    return r ? r->find(ref.col) : nullptr;
}

SmlCell* SmlWorksheet::findCell(SmlCellRef ref) {
    auto* slot = rows_.find(ref.row);
    return slot ? (*slot)->find(ref.col) : nullptr;
}

// --- Geometry

double SmlWorksheet::rowTop(int64_t row) const {
    // One past the last row is allowed, since rowTop(kMaxRow + 1) is the bottom edge of the last
    // row.
    row = std::clamp<int64_t>(row, 0, int64_t(kMaxRow) + 1);
    // With only row 1 overridden, to 50 px, the top of row 3 is 3 × 20 + 30 = 90.
    return double(row) * kDefaultRowHeight + rowHeights.differenceBefore(row);
}

double SmlWorksheet::columnLeft(int64_t col) const {
    col = std::clamp<int64_t>(col, 0, int64_t(kMaxCol) + 1);
    return double(col) * kDefaultColumnWidth + columnWidths.differenceBefore(col);
}

double SmlWorksheet::rowHeightAt(int32_t row) const {
    // The filter is asked first, so a hidden row has height 0 even when it has an override.
    if (autoFilter && autoFilter->isRowHidden(*this, row)) return 0;
    return rowHeights.get(row).value_or(kDefaultRowHeight);
}

double SmlWorksheet::columnWidth(int32_t col) const {
    return columnWidths.get(col).value_or(kDefaultColumnWidth);
}

namespace {

int32_t uniformLine(double offset, double size, int32_t last) {
    double estimate = std::floor(offset / size);
    return estimate >= last ? last : int32_t(estimate);
}

// The first line whose far edge lies beyond `offset`, given non-decreasing edges.
template <typename Edge>
int32_t searchLine(double offset, int32_t last, Edge&& edgeAfter) {
    int32_t lo = 0, hi = last;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (edgeAfter(mid) > offset)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

} // namespace

int32_t SmlWorksheet::rowAt(double y) const {
    // Written as a negation so that NaN also gives row 0.
    if (!(y > 0)) return 0;
    if (rowHeights.empty()) return uniformLine(y, kDefaultRowHeight, kMaxRow);
    // Overrides are never negative, so row tops never decrease and a binary search finds the row
    // the uniform estimate would be walked to.
    int32_t row = searchLine(y, kMaxRow, [&](int32_t r) { return rowTop(int64_t(r) + 1); });
    if (autoFilter && autoFilter->hidesAnything()) return walkRowAt(y, row);
    return row;
}

// Rows the filter hides take no height while walking, though row tops count them in full; the
// walk settles the row from a start near the answer.
int32_t SmlWorksheet::walkRowAt(double y, int32_t n) const {
    double top = rowTop(n);
    double h = rowHeightAt(n);
    // Both loops share this counter, which bounds the whole walk. Throughout, `h` is the height of
    // row n and `top` its upper edge as the walk counts it.
    int64_t steps = 0;
    const int64_t kMaxSteps = int64_t(kMaxRow) + 1;
    while (y < top && n > 0 && steps++ < kMaxSteps) {
        --n;
        h = rowHeightAt(n);
        top -= h;
    }
    // With rows of 20 px and row 2 hidden, y = 45 starts at row 2 with top 40 and height 0, steps
    // to row 3, which spans 40 to 60, and stops there.
    while (y >= top + h && n < kMaxRow && steps++ < kMaxSteps) {
        top += h;
        ++n;
        h = rowHeightAt(n);
    }
    return n;
}

int32_t SmlWorksheet::columnAt(double x) const {
    if (!(x > 0)) return 0;
    if (columnWidths.empty()) return uniformLine(x, kDefaultColumnWidth, kMaxCol);
    return searchLine(x, kMaxCol, [&](int32_t c) { return columnLeft(int64_t(c) + 1); });
}

// --- Auto-filter and sparklines

bool SmlAutoFilter::hidesAnything() const {
    // A column may be listed with an empty set, which hides nothing, so the map being non-empty is
    // not enough.
    for (const auto& [offset, texts] : hiddenValues)
        if (!texts.empty()) return true;
    return false;
}

bool SmlAutoFilter::isRowHidden(const SmlWorksheet& sheet, int32_t row) const {
    // `<=` leaves out the header row, which is never hidden.
    if (row <= range.minRow() || row > range.maxRow()) return false;
    // One matching column is enough to hide the row; the columns are not combined any further.
    for (const auto& [offset, texts] : hiddenValues) {
        if (texts.empty()) continue;
        const SmlCell* c = sheet.findCell({int32_t(int64_t(range.minCol()) + offset), row});
        if (texts.count(c ? c->asString() : std::u16string())) return true;
    }
    return false;
}

std::vector<std::u16string> SmlAutoFilter::uniqueValues(const SmlWorksheet& sheet, int32_t offset) const {
    std::set<std::u16string> found;
    // With only a header row, the corners built below would be in reverse order.
    if (range.minRow() < range.maxRow()) {
        int32_t col = int32_t(int64_t(range.minCol()) + offset);
        sheet.forEachCellIn(SmlRange({col, range.minRow() + 1}, {col, range.maxRow()}), [&](const SmlCell& c) {
            auto text = c.asString();
            if (!text.empty()) found.insert(std::move(text));
        });
    }
    return {found.begin(), found.end()};
}

// Skipped cells leave no gap or placeholder, so the result can be shorter than the range and a
// sample's position does not tell its cell.
std::vector<double> SmlSparkline::samples(const SmlWorksheet& sheet) const {
    std::vector<double> out;
    sheet.forEachCellIn(source, [&](const SmlCell& c) {
        if (auto n = c.asNumber()) out.push_back(*n);
    });
    return out;
}

} // namespace kivo::sheet
