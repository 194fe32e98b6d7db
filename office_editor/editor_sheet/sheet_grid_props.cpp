/*
 * Copies the state that one grid frame needs out of the controller into a value: texts are
 * converted to QString, while the selection and viewport go out as addresses. The controller must
 * therefore outlive the use of those two pointers, and later changes to both are visible through
 * the same props. The other copied fields stay as they were until the function runs again.
 */
#include "office_editor/editor_sheet/sheet_grid_props.h"

namespace kivo {

SheetGridProps sheetGridProps(SheetEditorController& controller, bool hasFocus) {
    SheetGridProps props;
    sheet::SmlWorksheet& ws = controller.sheet();
    props.sheet = controller.workbook->sheets[size_t(controller.activeSheetIndex)];
    props.selection = &controller.selection;
    props.viewport = &controller.viewport();
    props.frozenRows = ws.frozenRows;
    props.frozenColumns = ws.frozenCols;
    props.formulaText = QString::fromStdU16String(controller.formulaBarText());
    props.nameBoxText = QString::fromStdU16String(controller.nameBoxText());
    props.config = controller.config();
    props.hasFocus = hasFocus;
    props.semanticsLabel = QString::fromStdU16String(controller.semanticsLabel());
    props.semanticsValue = QString::fromStdU16String(controller.semanticsValue());
    props.selectedDrawing = controller.selectedDrawingIndex;
    props.editing = controller.cellEditor.active();
    props.editText = controller.cellEditor.text().toStdU16String();
    props.editCaret = controller.cellEditor.caret();
    props.editAnchor = controller.cellEditor.anchor();
    // Cleared by Qt when the controller is destroyed, so a callback kept longer gives an empty
    // text instead of reaching a dead object.
    QPointer<SheetEditorController> owner(&controller);
    props.cellText = [owner](const sheet::SmlCell& cell) {
        return owner ? owner->cellDisplayText(cell) : std::u16string();
    };
    props.suggestions = controller.functionSuggestions;
    props.highlightedSuggestion = controller.highlightedSuggestion;
    props.arabicTexts = controller.config()->strings == OfficeStrings::arabic();
    // Find hits carry no cell yet, so none is tinted.
    props.findIndex = controller.findSession().current;
    props.usedExtent = controller.usedExtent();
    return props;
}

} // namespace kivo
