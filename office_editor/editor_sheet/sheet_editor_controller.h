#pragma once

#include "office_editor/core/inline_cell_editor.h"
#include "office_editor/editor_sheet/selection_matrix.h"
#include "office_editor/editor_sheet/sheet_scroll_extent.h"
#include "office_editor/core/office_clipboard.h"
#include "office_editor/core/office_controller.h"
#include "office_engine/base/engine_environment.h"
#include "office_engine/sheet/formula/formula_dep_graph.h"
#include "office_engine/sheet/formula/formula_function_guide.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "office_engine/sheet/model/sml_worksheet.h"

#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// The controller of the spreadsheet editor: the workbook shown, the active sheet, its selection
// and the selected drawing, the texts the name box, formula bar and accessibility read, and
// navigation and scrolling. The grid and the sheet view call its operations; it notifies after
// each change it makes. UI thread only.
class SheetEditorController : public OfficeController {
    Q_OBJECT
public:
    // `environment` is the clock and random source of the workbook's volatile formulas (NOW, TODAY,
    // RAND), `textInput` the platform text input of the cell editor, `clipboard` the editors'
    // shared clipboard (without one the controller keeps its own over the desktop's); the
    // editor's owner makes them and they outlive the controller.
    SheetEditorController(EngineEnvironment& environment, OfficeTextInput& textInput,
                          OfficeClipboard* clipboard = nullptr, QObject* parent = nullptr);
    ~SheetEditorController() override;

    // The workbook being shown; a host may replace it after construction (nothing is notified,
    // the sheet index is clamped on the next read).
    std::shared_ptr<sheet::SmlWorkbook> workbook;
    int activeSheetIndex = 0;
    SelectionMatrix selection;
    // The in-cell editor of the active cell (single line; a newline ends the edit).
    InlineCellEditor cellEditor;
    std::optional<int> selectedDrawingIndex;
    // The documented functions matching the name typed at the caret (empty when the list is
    // closed) and the highlighted one.
    std::vector<const sheet::FormulaFnDoc*> functionSuggestions;
    int highlightedSuggestion = 0;
    // Why the last input was refused ("The sheet is protected." or a validation message).
    std::optional<std::u16string> statusMessage;

    // The active worksheet; a workbook without sheets first gains "Sheet1".
    sheet::SmlWorksheet& sheet();
    // An open cell edit is committed first, so that it lands in the sheet it was begun on.
    void setActiveSheet(int index);
    void setSheetRightToLeft(bool value);
    // Recalculates every formula and builds the dependency graph that later edits recalculate
    // through; after it charts follow their cells.
    void recalculateWorkbook();
    // Recalculates only the formulas that read the changed cells, directly or through others
    // (fully when the graph is missing or belongs to another workbook); gives what the written
    // formula cells held before, for an exact undo.
    std::vector<sheet::FormulaDepGraph::PriorValue> recalculateCells(
        const std::vector<sheet::FormulaDepGraph::CellChange>& changed);

    // The active sheet's used area, for the scroll extent. Scanning it visits every stored cell,
    // so it is kept until the workbook is recalculated (which every change made through the
    // controller ends with), another sheet becomes active or the host calls `invalidateUsedExtent`
    // after changing the model itself.
    SheetScrollExtent::SheetUsedExtent usedExtent();
    void invalidateUsedExtent() { usedFor_.reset(); }

    sheet::SmlCellRef activeCell();
    std::u16string cellDisplayText(const sheet::SmlCell& cell);
    std::u16string selectionAddress();
    std::u16string nameBoxText();
    std::u16string formulaBarText();
    std::u16string semanticsLabel();
    std::u16string semanticsValue();

    // --- Cell editing and formula pointing.
    // Starts editing the active cell (editing mode; refused on a protected sheet): with `initial`,
    // else empty when `replace`, else the cell's formula or value. With a drawing selected and no
    // initial text it cycles the drawing's kind instead.
    void beginCellEdit(std::optional<int> caret = std::nullopt, std::optional<QString> initial = std::nullopt,
                       bool replace = false);
    // Stores the edit text into the active cell as one undo step (also when unchanged).
    void commitCellEdit();
    // Abandons an open cell edit: the cell keeps its content and no undo step is made.
    void cancelCellEdit();
    void placeEditCaret(int index, bool extend = false);
    void moveEditCaret(int delta, bool extend);
    void deleteEditForward();
    void deleteEditBackward();
    // An edit is open and its text, less leading blanks, is empty or starts with "=".
    bool canPointEditRefs() const;
    // Writes the cell's reference into the formula, replacing the one pointed at last; with
    // `extend`, a range from the last pointed cell.
    void pointEditRef(sheet::SmlCellRef ref, bool extend = false);
    void highlightFunctionSuggestion(int index);
    void moveFunctionSuggestion(int delta);
    // Replaces the name at the caret by the suggestion's name and "("; false without one.
    bool applyFunctionSuggestion(std::optional<int> index = std::nullopt);
    void dismissFunctionSuggestions();
    // The text range the last point wrote, when there is one.
    std::optional<std::pair<int, int>> pointRange() const {
        if (!pointStart_ || !pointEnd_) return std::nullopt;
        return std::pair(*pointStart_, *pointEnd_);
    }

    // --- Grid edits: merges, rows and columns, clearing, resizing.
    bool hasMergedSelection();
    bool canMergeAndCenter();
    bool canUnmergeCells();
    void mergeAndCenter();
    void toggleMergeAndCenter();
    void unmergeCells();
    // One row or column at the index, or at the selection's first row or column.
    void insertSheetRows(std::optional<int> index = std::nullopt);
    void insertSheetCols(std::optional<int> index = std::nullopt);
    void deleteSheetRows();
    void deleteSheetCols();
    // Empties the selected cells' values and formulas in one undo step (a selected drawing is
    // deleted instead); styles stay.
    void clearSelectedCells();
    // Live sizes while a header border is dragged, in sheet px; the commit makes one undo step.
    void previewRowHeight(int row, double height);
    void previewColumnWidth(int col, double width);
    void commitResize();
    // The grid's filter arrow: the first press hides every value of the column but the first, the
    // next shows all again. One undo step.
    void toggleFilterColumn(sheet::SmlCellRef header);
    // The grid's list arrow: the cell takes the next item of its list validation. One undo step.
    void cycleListValue(sheet::SmlCellRef ref);

    // --- Drawings.
    const sheet::SmlDrawing* selectedDrawing();
    void selectDrawing(std::optional<int> index);
    void cycleSelectedDrawingKind();
    void updateSelectedDrawing(OfficeVisualKind kind);
    void beginDrawingTransform();
    // Moves the selected drawing by this step (sheet px) from where it is.
    void previewDrawingMove(double dx, double dy);
    // Absolute place and size in sheet px, the size kept within 40..1200 × 40..800.
    void previewDrawingResize(double left, double top, double width, double height);
    void commitDrawingTransform();
    void nudgeSelectedDrawing(int dCol, int dRow);
    void deleteSelectedDrawing();

    // --- Clipboard.
    void copyToClipboard();
    void cutToClipboard();
    void pasteFromClipboard(OfficePasteMode mode = OfficePasteMode::keepSource);
    // What a copy puts on the clipboard now.
    OfficeClipboardPayload captureSheetClipboard();

    void moveSelection(int dCol, int dRow, bool extend = false);
    void moveSelectionTo(sheet::SmlCellRef ref, bool extend);
    void jumpSelectionByOccupancy(int dCol, int dRow, bool extend);
    void selectAll();
    void ensureCellVisible();
    void clampSheetViewport();
    sheet::SmlCellRef scrollTarget();
    sheet::SmlCellRef lastUsedCell();
    int lastUsedColOnRow(int row);
    int visibleRowPage();

protected:
    // Every command recalculates what it changed itself, so that an undo can put back exactly
    // what was shown; after a step only the charts and the used area follow.
    void afterHistoryStep() override;
    void disposeKind() override { cancelCellEdit(); }

private:
    using CellChange = sheet::FormulaDepGraph::CellChange;
    using PriorValue = sheet::FormulaDepGraph::PriorValue;

    // The cell editor's callbacks.
    void commitFormula(const QString& text);
    void onCellEditorChanged();
    // Protection, data validation and the model's input rules; gives whether the text was taken.
    bool applyCellText(sheet::SmlWorksheet& ws, sheet::SmlCell& cell, std::u16string_view text);
    void clearPoint();
    std::pair<int, int> pointReplaceRange() const;
    void refreshFunctionSuggestions();
    // One undoable change of the contents of the given cells of the active sheet. Each run finds
    // the cells by sheet and reference (a restored grid snapshot replaces cell records), and
    // recalculates only their dependents, whose previous values the undo puts back as they were.
    void commitCellChange(std::vector<sheet::SmlCellRef> refs, std::function<void(sheet::SmlWorksheet&)> change);
    // One undoable change that may move or merge cells: the grid is snapshotted before and
    // restored on undo, with a full recalculation each way.
    void mutateSheetGrid(std::function<void(sheet::SmlWorksheet&)> change);
    void pasteSheetCells(const std::vector<std::vector<OfficeClipboardCell>>& rows, bool keepSource);
    void replaceCellEditorSelection(const QString& text);
    void placeDrawing(sheet::SmlDrawing& drawing, double x, double y);
    std::shared_ptr<sheet::SmlWorksheet> activeSheetPtr();
    bool editingMode() const;

    bool navigates() const;
    double barHeight() const;
    double safeScale();

    EngineEnvironment& environment_;
    std::unique_ptr<OfficeClipboard> ownClipboard_;
    std::unique_ptr<OfficeClipboardPlatform> ownPlatform_;
    OfficeClipboard* clipboard_;
    // The dependency graph of the last full recalculation, kept for the workbook it was built for.
    std::unique_ptr<sheet::FormulaDepGraph> graph_;
    std::shared_ptr<sheet::SmlWorkbook> graphFor_;

    // Point mode: the text range the last point wrote and the fixed end of a pointed range.
    bool pointing_ = false;
    std::optional<int> pointStart_, pointEnd_;
    std::optional<sheet::SmlCellRef> pointAnchor_;
    bool suggestionsDismissed_ = false;
    std::optional<std::u16string> dismissedName_;
    struct DrawingPlace {
        int32_t col, row;
        double colOffset, rowOffset, width, height;
        bool operator==(const DrawingPlace&) const = default;
    };
    std::optional<DrawingPlace> drawingTransformStart_;
    // Stored sizes (override or none) before the current border drag, by index.
    std::optional<std::map<int, std::optional<double>>> columnResizeOrigin_, rowResizeOrigin_;

    // Held, so the sheet cannot go and another take its address while the result is kept.
    std::shared_ptr<const sheet::SmlWorksheet> usedFor_;
    SheetScrollExtent::SheetUsedExtent used_;
};

} // namespace kivo
