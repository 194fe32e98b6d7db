#pragma once

#include "office_engine/base/engine_environment.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "office_engine/visual/office_visual.h"

#include <vector>

namespace kivo::sheet {

// Rebuilds chart points from the cells that a chart's first series names. Reads cells without
// creating them; a source beyond the range budget leaves the chart's points as they are. Formula
// cells are evaluated with `environment` (the clock and random source of volatile formulas).
class SheetChartData {
public:
    static void refreshWorkbook(SmlWorkbook& workbook, EngineEnvironment& environment);
    static void refreshDrawing(SmlWorkbook& workbook, SmlWorksheet& sheet, SmlDrawing& drawing,
                               EngineEnvironment& environment);
    // Points of a value range alone: one per column of a row, one per row of a column, and for a
    // block one per row valued by its rightmost number.
    static std::vector<ChartPoint> fromRange(SmlWorkbook& workbook, SmlCellRef from, SmlWorksheet& sheet, SmlCellRef to,
                                             EngineEnvironment& environment);
    // Points of a value range labelled by a category range, position by position.
    static std::vector<ChartPoint> fromSeries(SmlWorkbook& workbook, const SmlRange& categories, SmlWorksheet& sheet,
                                              const SmlRange& values, EngineEnvironment& environment);
};

} // namespace kivo::sheet
