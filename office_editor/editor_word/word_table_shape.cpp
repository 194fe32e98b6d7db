/*
 * Snapshots a table as pointers to its rows and cells plus copies of their values.
 */
#include "office_editor/editor_word/word_table_shape.h"

namespace kivo {

WordTableShape::WordTableShape(const WmlTable& table)
    : grid_(table.grid), properties_(table.properties), rows_(table.rows) {
    rowValues_.reserve(table.rows.size());
    for (const auto& row : table.rows) {
        rowValues_.emplace_back(row, *row);
        for (const auto& cell : row->cells) cellValues_.emplace_back(cell, *cell);
    }
}

void WordTableShape::restore(WmlTable& table) const {
    table.grid = grid_;
    table.properties = properties_;
    table.rows = rows_;
    // Writes each copy into its original object; the kept pointers hold even removed rows alive
    // until then.
    for (const auto& [row, value] : rowValues_) *row = value;
    for (const auto& [cell, value] : cellValues_) *cell = value;
}

} // namespace kivo
