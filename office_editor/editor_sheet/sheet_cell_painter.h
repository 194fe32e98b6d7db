#pragma once

#include "office_editor/core/office_surface_config.h"
#include "office_editor/editor_sheet/formula_ref_style.h"
#include "office_editor/editor_sheet/sheet_cell_text_cache.h"
#include "office_editor/editor_sheet/selection_matrix.h"
#include "office_editor/editor_sheet/sheet_grid_geometry.h"
#include "office_engine/sheet/model/sml_worksheet.h"

#include <QRectF>
#include <QRgb>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPainter;

namespace kivo {

class PaintRunText;
class RunTextPainter;

// What the cells show besides the model: the selection, the in-cell edit and the find hits.
struct SheetCellPaintState {
    const SelectionMatrix* selection = nullptr;
    OfficeInteractionMode mode = OfficeInteractionMode::viewing;
    bool hasFocus = false;
    bool editing = false;
    std::u16string editText;
    int editCaret = 0;
    int editAnchor = 0;
    // The cells of the find session's hits, in hit order, and the current one (−1 for none).
    std::vector<sheet::SmlCellRef> findHits;
    int findIndex = -1;
    // The text a stored cell shows (the controller formats and evaluates it).
    std::function<std::u16string(const sheet::SmlCell&)> cellText;
    uint32_t textColor = 0xFF222222;
    // The references of the formula being edited, in their colours (empty when not editing).
    std::vector<ColoredFormulaRef> refs;
    // Laid-out texts kept across frames by the grid; none lays every text out afresh.
    SheetCellTextCache* textCache = nullptr;
};

// Paints the cells of one pane, which the caller has clipped to: fills, table bands, selection
// and find tints, grid lines, the active-cell border, texts with the edit's selection and caret,
// and the marks inside cells (comments, filter and list arrows, sparklines). A merged area is
// painted once, as its full rectangle, wherever it starts relative to the pane.
//
// Painting only reads the sheet: a visible cell that has never been stored paints as empty and
// stays unstored, so scrolling never grows the workbook.
class SheetCellPainter {
public:
    static constexpr QRgb kHeaderBand = 0xFFD6DCE4;
    static constexpr QRgb kStripeBand = 0xFFF2F2F2;
    static constexpr QRgb kEditFill = 0xFFFFFFFF;
    static constexpr QRgb kSelectionTint = 0x332E75B6;
    static constexpr QRgb kCurrentFindTint = 0x99F4B183;
    static constexpr QRgb kFindTint = 0x66FFE699;
    static constexpr QRgb kGridLine = 0xFFD0D0D0;
    static constexpr QRgb kActiveBorder = 0xFF2E75B6;
    static constexpr QRgb kCaret = 0xC8000000;
    static constexpr QRgb kCommentMarker = 0xFFE67E22;
    static constexpr QRgb kAccentGreen = 0xFF217346;
    static constexpr QRgb kListBoxFill = 0xFFE8E8E8;
    static constexpr QRgb kListBoxBorder = 0xFF666666;
    static constexpr QRgb kListArrow = 0xFF333333;

    SheetCellPainter(const SheetGridGeometry& geometry, const SheetCellPaintState& state, const PaintRunText& runs)
        : g_(geometry), state_(state), runs_(runs) {}

    // Columns colStart..colEnd − 1 and rows rowStart..rowEnd − 1; answers how many cells or
    // merged areas were painted.
    int paintRange(QPainter& painter, int32_t colStart, int32_t colEnd, int32_t rowStart, int32_t rowEnd) const;

    // The band of the first table holding the cell that answers: its header row, then every
    // second row below it.
    static std::optional<QRgb> tableBand(const sheet::SmlWorksheet& sheet, int32_t col, int32_t row);
    // U+2588, U+2589, U+258A and U+25A0: characters that draw a bar instead of text.
    static bool isFillMark(char16_t ch);

    // The laid-out painter of a cell's text, as painted and as the edit's hit test measures it.
    // The edited cell shows the references of a formula in their colours.
    std::unique_ptr<RunTextPainter> textPainter(const std::u16string& text, bool editCell, bool bold = false,
                                                std::optional<QRgb> color = std::nullopt, double fontSize = 11,
                                                sheet::SmlHAlign horizontal = sheet::SmlHAlign::general) const;

    // The text index under a local position in the edited cell at `ref` (or its merge), measured
    // with the default text style whatever the cell's own.
    int hitEditIndex(QPointF position, sheet::SmlCellRef ref) const;

    // The range boxes of the coloured references on the active sheet: tints before the contents,
    // outlines after them.
    void paintFormulaRefs(QPainter& painter, bool outline) const;

    static QRectF filterArrowRect(const QRectF& cell) { return {cell.right() - 14, cell.top() + 2, 12, 12}; }
    static QRectF validationArrowRect(const QRectF& cell) { return {cell.right() - 14, cell.bottom() - 14, 12, 12}; }

private:
    void paintText(QPainter& painter, const QRectF& rect, const std::u16string& text, sheet::SmlHAlign horizontal,
                   bool bold, double fontSize, std::optional<QRgb> color, bool editCell) const;
    void paintChrome(QPainter& painter, const QRectF& rect, int32_t col, int32_t row) const;
    void paintSparkline(QPainter& painter, const QRectF& rect, const sheet::SmlSparkline& sparkline) const;
    int findHitIndex(int32_t col, int32_t row) const;
    bool rtlFor(std::u16string_view text) const;

    const SheetGridGeometry& g_;
    const SheetCellPaintState& state_;
    const PaintRunText& runs_;
};

} // namespace kivo
