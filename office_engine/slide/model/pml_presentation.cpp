/*
 * Supplies the computed parts of the presentation model: enumerator names, table geometry and
 * shape copies. Cell sizes are never stored; they come from dividing the frame evenly by the row
 * and column counts, so a cell added by `cellAt` can resize the whole grid. `cellBounds` maps a
 * cell to its rectangle and `hitCell` maps a point back to a cell, so both must mirror
 * right-to-left columns the same way.
 */
#include "office_engine/slide/model/pml_presentation.h"

#include "office_engine/base/checked.h"

#include <algorithm>
#include <cmath>

namespace kivo::slide {

std::string toString(PmlShapePreset preset) {
    // Indexed by the enumerator's value without a bounds check, so the list must follow the
    // declaration order.
    static constexpr const char* names[] = {"rect", "roundRect", "ellipse", "triangle", "connector"};
    return std::string("PmlShapePreset.") + names[static_cast<int>(preset)];
}

std::string toString(PmlTextAlign align) {
    static constexpr const char* names[] = {"left", "center", "right", "justify"};
    return std::string("PmlTextAlign.") + names[static_cast<int>(align)];
}

size_t PmlTable::colCount() const {
    size_t count = 0;
    for (const auto& row : rows) count = std::max(count, row.size());
    return count;
}

PmlTableCell& PmlTable::cellAt(size_t row, size_t column) {
    if (rows.size() <= row) rows.resize(row + 1);
    auto& cells = rows[row];
    if (cells.size() <= column) cells.resize(column + 1);
    return cells[column];
}

PmlRect PmlTable::cellBounds(size_t column, size_t row, const PmlRect& frame) const {
    const size_t rowCount = std::max<size_t>(rows.size(), 1);
    const size_t columns = std::max<size_t>(colCount(), 1);
    const double h = frame.h / double(rowCount);
    const double w = frame.w / double(columns);
    // A column past the last mirrors to a negative place; the arithmetic stays in doubles.
    const double c = rightToLeft ? double(columns) - 1 - double(column) : double(column);
    // Three columns in a frame 300 wide, right to left: column 0 gives c = 2 and starts 200 from
    // the frame's left.
    return {frame.x + w * c, frame.y + h * double(row), w, h};
}

std::optional<PmlCellPosition> PmlTable::hitCell(const PmlRect& frame, double pointX, double pointY) const {
    const size_t columns = colCount();
    if (rows.empty() || columns == 0) return std::nullopt;
    // A frame without width or height has cells without size: dividing by them would give
    // infinities or NaN, whose conversion to an index is undefined.
    if (!(frame.w > 0) || !(frame.h > 0)) return std::nullopt;
    // Written as a negated test so that a NaN coordinate, which fails every comparison, also
    // counts as outside.
    if (!(pointX >= frame.x && pointX <= frame.x + frame.w && pointY >= frame.y && pointY <= frame.y + frame.h))
        return std::nullopt;
    auto index = [](double offset, double cellSize, size_t count) {
        const double at = std::floor(offset / cellSize);
        // The far edge belongs to the last cell: offset 300 with cells of 100 gives 3, clamped to
        // 2 for three columns.
        return size_t(clampSafe(at, 0.0, double(count - 1)));
    };
    const size_t row = index(pointY - frame.y, frame.h / double(rows.size()), rows.size());
    size_t column = index(pointX - frame.x, frame.w / double(columns), columns);
    if (rightToLeft) column = columns - 1 - column;
    return PmlCellPosition{column, row};
}

std::shared_ptr<PmlShape> PmlShape::copy() const {
    // The copy constructor duplicates only the pointers to visual and table, so both shapes would
    // share them without the two replacements below.
    auto result = std::make_shared<PmlShape>(*this);
    if (visual) result->visual = visual->copy();
    if (table) result->table = table->copy();
    return result;
}

} // namespace kivo::slide
