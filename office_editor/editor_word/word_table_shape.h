#pragma once

#include "office_engine/word/wml_block.h"

#include <memory>
#include <utility>
#include <vector>

namespace kivo {

// What a structure edit or a border drag can change in a table, kept with the table's own rows,
// cells and paragraphs: the grid, the properties, the list of rows, each row's cells and
// attributes, and each cell's blocks and attributes. Restoring it puts those very objects back, so
// that earlier undo steps holding a cell's paragraph still find it in the table. The edits change
// no paragraph itself (merged content is copied), so nothing below the cells needs keeping.
class WordTableShape {
public:
    explicit WordTableShape(const WmlTable& table);

    void restore(WmlTable& table) const;

private:
    std::vector<double> grid_;
    WmlTableProps properties_;
    WalkedList<std::shared_ptr<WmlTableRow>> rows_;
    std::vector<std::pair<std::shared_ptr<WmlTableRow>, WmlTableRow>> rowValues_;
    std::vector<std::pair<std::shared_ptr<WmlTableCell>, WmlTableCell>> cellValues_;
};

} // namespace kivo
