#pragma once

#include "office_editor/core/office_surface_config.h"

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

namespace kivo {

// A coloured reference in the formula text: UTF-16 offsets start..end and its colour.
struct OfficeChromeRange {
    int start = 0;
    int end = 0;
    uint32_t color = 0;
};

// The spreadsheet chrome the sheet grid draws: the formula bar above the grid and the row and
// column header cells. Stateless; the grid decides where and when.
class OfficeChrome {
public:
    static constexpr double kFormulaBarHeight = 28;

    // The 28-px bar across the top of the canvas: the name box with the cell name, then the
    // formula text from x 104, the ranges (ascending, not overlapping) in their colours and the
    // rest in the theme's text colour; right-aligned right-to-left text when `rightToLeft`.
    static void paintFormulaBar(QPainter& painter, QSizeF size, const QString& text,
                                const std::vector<OfficeChromeRange>& ranges, const QString& cellName, bool rightToLeft,
                                const OfficeTheme& theme);

    // One row or column header cell.
    static void paintSheetHeader(QPainter& painter, const QString& label, const QRectF& rect, bool selected);
};

} // namespace kivo
