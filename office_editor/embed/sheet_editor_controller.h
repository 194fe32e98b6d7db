#pragma once

#include "office_editor/editor_sheet/selection_matrix.h"
#include "office_editor/embed/office_controller.h"
#include "office_engine/base/engine_environment.h"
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
    // RAND); the editor's owner makes it and it outlives the controller.
    explicit SheetEditorController(EngineEnvironment& environment, QObject* parent = nullptr);

    // The workbook being shown; a host may replace it after construction (nothing is notified,
    // the sheet index is clamped on the next read).
    std::shared_ptr<sheet::SmlWorkbook> workbook;
    int activeSheetIndex = 0;
    SelectionMatrix selection;
    std::optional<int> selectedDrawingIndex;

    // The active worksheet; a workbook without sheets first gains "Sheet1".
    sheet::SmlWorksheet& sheet();
    void setActiveSheet(int index);
    void setSheetRightToLeft(bool value);
    void recalculateWorkbook();

    sheet::SmlCellRef activeCell();
    std::u16string cellDisplayText(const sheet::SmlCell& cell);
    std::u16string selectionAddress();
    std::u16string nameBoxText();
    std::u16string formulaBarText();
    std::u16string semanticsLabel();
    std::u16string semanticsValue();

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

private:
    bool navigates() const;
    double barHeight() const;
    double safeScale();

    EngineEnvironment& environment_;
};

} // namespace kivo
