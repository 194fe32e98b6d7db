#pragma once

#include "office_engine/sheet/model/sml_worksheet.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace kivo::sheet {

// The number readings of one column's cells in row order, kept contiguous so that aggregates
// over a stretch of the column read an array instead of the cells. Formula cells are kept as
// cells, to be read when visited: their values belong to the moment they are computed.
class FormulaColumnNumbers {
public:
    FormulaColumnNumbers(SmlWorksheet& sheet, int32_t col);

    size_t size() const { return rows_.size(); }
    // Visits the cells from row `first` to row `last`: visitNumber(row, number) for a value cell
    // with a number reading, visitFormula(row, cell) for a formula cell.
    template <typename N, typename F>
    void visit(int32_t first, int32_t last, N&& visitNumber, F&& visitFormula) const {
        auto begin = std::lower_bound(rows_.begin(), rows_.end(), first);
        for (size_t i = size_t(begin - rows_.begin()); i < rows_.size() && rows_[i] <= last; ++i) {
            if (formulas_[i])
                visitFormula(rows_[i], *formulas_[i]);
            else if (hasNumber_[i])
                visitNumber(rows_[i], numbers_[i]);
        }
    }

private:
    std::vector<int32_t> rows_;
    std::vector<double> numbers_;
    std::vector<uint8_t> hasNumber_;
    std::vector<SmlCell*> formulas_;
};

} // namespace kivo::sheet
