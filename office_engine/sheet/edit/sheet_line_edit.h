#pragma once

#include "office_engine/sheet/model/sml_line_shift.h"
#include "office_engine/sheet/model/sml_workbook.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kivo::sheet {

// What one row or column edit changed beyond moving cells, so that undo puts the workbook back
// exactly: the former texts of the formulas it rewrote, the deleted line's cells and size, and
// the former references of names, validations, drawings, tables and the like.
struct SheetLineEditRecord {
    size_t sheetIndex = 0;
    SmlLineShift shift;

    struct FormulaText {
        size_t sheetIndex;
        SmlCellRef ref; // where the cell stands after the edit
        std::u16string text;
    };
    std::vector<FormulaText> formulas;

    std::vector<SmlCell> deletedCells;
    std::optional<double> deletedSize;

    std::vector<SmlNamedRange> namedRanges;
    struct SheetParts {
        std::vector<SmlDataValidation> validations;
        std::vector<SmlDrawing> drawings;
    };
    std::vector<SheetParts> sheets; // by sheet index
    // The edited sheet's own positions.
    std::vector<SmlMerge> merges;
    std::vector<SmlTable> tables;
    std::optional<SmlAutoFilter> autoFilter;
    std::vector<SmlSparkline> sparklines;
    std::vector<SmlComment> comments;
    std::map<std::pair<int32_t, int32_t>, SmlRange> spillAreas;
};

// Inserting or deleting one row or column of a sheet as a user means it: the sheet's cells,
// sizes and merges move (the sheet's own line edits), and every reference that points at or past
// the edit follows — in every sheet's formulas, in defined names, data validations, chart series,
// drawing anchors, tables, filters, sparklines, comments and spill areas. References to deleted
// cells become "#REF!" and ranges spanning the edit grow or shrink. A negative index or a sheet
// that is not in the workbook changes nothing and gives no record.
class SheetLineEdit {
public:
    static std::optional<SheetLineEditRecord> insertRows(SmlWorkbook& workbook, SmlWorksheet& sheet, int32_t index);
    static std::optional<SheetLineEditRecord> deleteRows(SmlWorkbook& workbook, SmlWorksheet& sheet, int32_t index);
    static std::optional<SheetLineEditRecord> insertCols(SmlWorkbook& workbook, SmlWorksheet& sheet, int32_t index);
    static std::optional<SheetLineEditRecord> deleteCols(SmlWorkbook& workbook, SmlWorksheet& sheet, int32_t index);

    // Reverses the edit that gave `record`; the workbook must be as that edit left it.
    static void undo(SmlWorkbook& workbook, const SheetLineEditRecord& record);

    static std::optional<SheetLineEditRecord> apply(SmlWorkbook& workbook, SmlWorksheet& sheet,
                                                    const SmlLineShift& shift);
};

} // namespace kivo::sheet
