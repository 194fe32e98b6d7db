#pragma once

#include "office_editor/editor_sheet/selection_matrix.h"

#include <QSizeF>

#include <cstdint>

namespace kivo::sheet {
class SmlWorksheet;
}

namespace kivo {

// How far a worksheet scrolls: a few rows and columns past the last used cell, the selection,
// every drawing and the frozen panes, and never less than rows 0..21 and columns 0..9.
//
// Finding the used area scans every stored cell and drawing, which a large sheet cannot afford
// on each frame. `SheetUsedExtent` is that scan's result; the holder keeps it until the sheet
// changes and combines it with the current selection through the cheap overloads.
class SheetScrollExtent {
public:
    // The last row and column that hold content, a drawing or a frozen line (0 when none).
    struct SheetUsedExtent {
        int32_t row = 0;
        int32_t col = 0;
        friend bool operator==(const SheetUsedExtent&, const SheetUsedExtent&) = default;
    };

    static SheetUsedExtent usedExtent(const sheet::SmlWorksheet& sheet);

    static int32_t lastRow(const sheet::SmlWorksheet& sheet, const SelectionMatrix& selection);
    static int32_t lastCol(const sheet::SmlWorksheet& sheet, const SelectionMatrix& selection);
    static QSizeF contentSize(const SelectionMatrix& selection, const sheet::SmlWorksheet& sheet, double barHeight,
                              double scale);

    static int32_t lastRow(SheetUsedExtent used, const SelectionMatrix& selection);
    static int32_t lastCol(SheetUsedExtent used, const SelectionMatrix& selection);
    static QSizeF contentSize(SheetUsedExtent used, const SelectionMatrix& selection, const sheet::SmlWorksheet& sheet,
                              double barHeight, double scale);
};

} // namespace kivo
