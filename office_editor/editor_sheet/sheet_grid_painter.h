#pragma once

#include "office_editor/core/office_surface_config.h"
#include "office_editor/editor_sheet/sheet_cell_painter.h"
#include "office_editor/editor_sheet/sheet_grid_geometry.h"
#include "office_engine/sheet/formula/formula_function_guide.h"

#include <QPointF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace kivo {

class PaintRunText;
class VisualImageCache;

// One frame of the sheet grid: the background, the formula bar, the four cell panes, the
// drawings in the pane of their anchor, the headers, the frozen-pane dividers, the insert
// handles, the scroll bars and the focus outline, each clipped where it belongs.
class SheetGridPainter {
public:
    static constexpr QRgb kBackground = 0xFFFFFFFF;
    static constexpr QRgb kCornerBox = 0xFFF3F3F3;
    static constexpr QRgb kAccent = 0xFF2E75B6;
    static constexpr QRgb kTrack = 0xFFD8D8D8;
    static constexpr QRgb kThumb = 0xFF7A7A7A;

    struct Input {
        SheetCellPaintState cells;
        std::shared_ptr<const OfficeSurfaceConfig> config;
        QString formulaText;
        QString nameBoxText;
        std::optional<int> selectedDrawing;
        std::optional<QPointF> hover;
        // Content size the scroll thumbs are measured against.
        QSizeF contentSize;
        // The function suggestions of the formula being typed and the highlighted one; the
        // description is Arabic and right to left with the built-in Arabic texts.
        std::vector<const sheet::FormulaFnDoc*> suggestions;
        int highlightedSuggestion = 0;
        bool arabicTexts = false;
    };

    // What a frame painted, for the budget checks of tests and benchmarks, and where the
    // suggestion list went (pointer hits follow the last painted frame).
    struct Stats {
        int cells = 0;
        int drawings = 0;
        std::optional<QRectF> assistRect;
    };

    static constexpr double kAssistRowHeight = 22;
    static constexpr int kAssistMaxRows = 8;
    static constexpr double kAssistListWidth = 188;
    static constexpr double kAssistBoxWidth = 248;
    static constexpr double kAssistBoxMinHeight = 88;
    static constexpr QRgb kAssistBorder = 0xFFB0B0B0;

    // The row of the suggestion list under the position, as last painted.
    static std::optional<int> hitFunctionAssist(const std::optional<QRectF>& assistRect, int suggestionCount,
                                                QPointF position);

    SheetGridPainter(const SheetGridGeometry& geometry, const Input& input, const PaintRunText& runs,
                     VisualImageCache& images, std::function<void()> repaint)
        : g_(geometry), in_(input), runs_(runs), images_(images), repaint_(std::move(repaint)) {}

    Stats paint(QPainter& painter) const;

    // The selected columns and rows for header highlighting, widened by the merges they touch:
    // min column, max column, min row, max row.
    struct Bounds {
        int32_t minCol, maxCol, minRow, maxRow;
        friend bool operator==(const Bounds&, const Bounds&) = default;
    };
    static Bounds selectionBounds(const sheet::SmlWorksheet& sheet, const SelectionMatrix& selection);

private:
    int paintDrawings(QPainter& painter) const;
    void paintInsertHandles(QPainter& painter) const;
    void paintScrollBars(QPainter& painter) const;
    std::optional<QRectF> paintFunctionAssist(QPainter& painter, const OfficeTheme& theme) const;
    bool tintsSelection() const;

    const SheetGridGeometry& g_;
    const Input& in_;
    const PaintRunText& runs_;
    VisualImageCache& images_;
    std::function<void()> repaint_;
};

} // namespace kivo
