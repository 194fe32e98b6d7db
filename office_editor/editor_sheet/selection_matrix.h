#pragma once

#include "office_engine/sheet/model/sml_cell_ref.h"

#include <string_view>

namespace kivo {

// Whether the selection is a block of cells or whole rows or whole columns.
enum class SheetSelectionKind { cells, rows, columns };

// "SheetSelectionKind.cells" …
std::string_view sheetSelectionKindText(SheetSelectionKind kind);

// The selection of one worksheet: a fixed corner, a moving corner and what they select. With
// whole rows both corners sit in column 0, with whole columns in row 0, so the corners alone
// say which rows or columns are selected. Shared by the sheet controller, the grid and the
// sheet view; the grid writes to it directly for header presses and drags, so nothing here
// notifies anyone.
class SelectionMatrix {
public:
    sheet::SmlCellRef anchor;
    sheet::SmlCellRef focus;
    SheetSelectionKind kind = SheetSelectionKind::cells;

    // Cells: the corners as they stand. Rows: every column of the rows between the corners.
    // Columns: every row of the columns between them.
    sheet::SmlRange range() const;
    // Rows test only the row and columns only the column; bounds inclusive in either order.
    bool contains(sheet::SmlCellRef ref) const;

    void selectCell(sheet::SmlCellRef ref);
    // Keeps a whole-row or whole-column selection of that kind.
    void extendTo(sheet::SmlCellRef ref);
    void selectColumn(int col);
    void extendColumnsTo(int col);
    void selectRow(int row);
    void extendRowsTo(int row);

    friend bool operator==(const SelectionMatrix&, const SelectionMatrix&) = default;
};

} // namespace kivo
