#pragma once

#include "office_editor/editor_sheet/sheet_grid.h"
#include "office_editor/editor_sheet/sheet_editor_controller.h"

namespace kivo {

// The grid's props as the sheet editor's view gives them on each rebuild: the controller's state,
// its selection and viewport themselves, and its display texts as the grid's text callback.
SheetGridProps sheetGridProps(SheetEditorController& controller, bool hasFocus);

} // namespace kivo
