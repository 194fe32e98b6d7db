#pragma once

#include "office_editor/editor_sheet/inline_cell_editor.h"
#include "office_editor/editor_sheet/selection_matrix.h"
#include "office_editor/editor_sheet/sheet_scroll_extent.h"
#include "office_editor/embed/office_controller.h"
#include "office_engine/base/engine_environment.h"
#include "office_engine/sheet/formula/formula_function_guide.h"
#include "office_engine/sheet/model/sml_workbook.h"
#include "office_engine/sheet/model/sml_worksheet.h"

#include <memory>
#include <optional>
#include <string>

namespace kivo {

// The controller of the spreadsheet editor: the workbook shown, the active sheet, its selection
// and the selected drawing, the texts the name box, formula bar and accessibility read, and
// navigation and scrolling. The grid and the sheet view call its operations; it notifies after
// each change it makes. UI thread only.
class SheetEditorController : public OfficeController {
    Q_OBJECT
public:
    // `environment` is the clock and random source of the workbook's volatile formulas (NOW, TODAY,
    // RAND), `textInput` the platform text input of the cell editor; the editor's owner makes both
    // and they outlive the controller.
    SheetEditorController(EngineEnvironment& environment, OfficeTextInput& textInput, QObject* parent = nullptr);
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
    void setActiveSheet(int index);
    void setSheetRightToLeft(bool value);
    void recalculateWorkbook();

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

    // Abandons an open cell edit: the cell keeps its content and no undo step is made.
    void cancelCellEdit();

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
    void afterHistoryStep() override { recalculateWorkbook(); }
    void disposeKind() override { cancelCellEdit(); }

private:
    // The cell editor's callbacks. Storing the committed text belongs to cell editing, which
    // builds on this controller; here a commit and every change only refresh the views.
    void commitFormula(const QString& text);
    void onCellEditorChanged();

    bool navigates() const;
    double barHeight() const;
    double safeScale();

    EngineEnvironment& environment_;
    // Held, so the sheet cannot go and another take its address while the result is kept.
    std::shared_ptr<const sheet::SmlWorksheet> usedFor_;
    SheetScrollExtent::SheetUsedExtent used_;
};

} // namespace kivo
