/*
 * Drives the active worksheet: it recalculates formulas and charts, produces the texts shown for
 * cells and selection, and moves and scrolls the selection. sheet() guarantees a workbook, at
 * least one sheet and a valid index, so it has to run before code that indexes the sheets
 * directly. Arrow moves and jumps end in moveSelectionTo, which clamps, respects merges, scrolls
 * and notifies. The used extent and the dependency graph are cached; the recalculation methods
 * drop the first and rebuild the second when the workbook object has been replaced.
 */
#include "office_editor/editor_sheet/sheet_editor_controller.h"

#include "office_editor/editor_sheet/sheet_scroll_extent.h"
#include "office_engine/base/number_text.h"
#include "office_engine/sheet/chart/sheet_chart_data.h"
#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/styles/sml_style_sheet.h"

#include <algorithm>
#include <cmath>

namespace kivo {

using sheet::kMaxCol;
using sheet::kMaxRow;
using sheet::SmlCell;
using sheet::SmlCellRef;
using sheet::SmlRange;
using sheet::FormulaEvaluator;
using sheet::FormulaValue;

namespace {

constexpr double kRowHeaderWidth = 28;
constexpr double kColumnHeaderHeight = 20;
constexpr double kFormulaBarHeight = 28;

// Widens byte by byte, which is right only for ASCII. Here it carries cell addresses, formatted
// numbers and kind names; text from the workbook is already UTF-16.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

SmlCellRef clampRef(SmlCellRef ref) {
    return {std::clamp(ref.col, 0, kMaxCol), std::clamp(ref.row, 0, kMaxRow)};
}

// A formula result as a stored value, for number formats; lists and blocks read as their text.
sheet::SmlValue storedValue(const FormulaValue& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return *i;
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* s = std::get_if<std::u16string>(&v)) return *s;
    if (std::holds_alternative<std::monostate>(v)) return std::monostate{};
    return formulaString(v);
}

std::u16string plainText(const sheet::SmlValue& v) {
    if (std::holds_alternative<std::monostate>(v)) return {};
    // Booleans are kept out of the number branch and get their text from valueText.
    if (auto n = sheet::valueNumber(v); n && !std::holds_alternative<bool>(v)) {
        // Whole numbers lose their decimals, so 5.0 reads "5", while 2.5 goes to doubleToText.
        // Infinity equals its own truncation, hence the separate finiteness test.
        if (std::isfinite(*n) && std::trunc(*n) == *n) return ascii(toFixed(*n, 0));
        return ascii(doubleToText(*n));
    }
    return sheet::valueText(v);
}

} // namespace

SheetEditorController::SheetEditorController(EngineEnvironment& environment, OfficeTextInput& textInput,
                                             OfficeClipboard* clipboard, QObject* parent)
    : OfficeController(parent),
      workbook(std::make_shared<sheet::SmlWorkbook>()),
      cellEditor(
          textInput, [this](const QString& text) { commitFormula(text); }, [this] { onCellEditorChanged(); }, true),
      environment_(environment),
      clipboard_(clipboard) {
    // Without a clipboard from the caller the controller owns one. The platform is created first
    // because the clipboard is built on it, and clipboard_ then serves both cases.
    if (!clipboard_) {
        ownPlatform_ = std::make_unique<QtOfficeClipboardPlatform>();
        ownClipboard_ = std::make_unique<OfficeClipboard>(*ownPlatform_);
        clipboard_ = ownClipboard_.get();
    }
    recalculateWorkbook();
}

SheetEditorController::~SheetEditorController() = default;

// Repairs the state as well as reading it: a missing workbook or sheet is created, and an index of
// 7 with three sheets becomes 2. A call can therefore change the workbook and activeSheetIndex.
sheet::SmlWorksheet& SheetEditorController::sheet() {
    if (!workbook) workbook = std::make_shared<sheet::SmlWorkbook>();
    if (workbook->sheets.empty()) workbook->sheets.push_back(std::make_shared<sheet::SmlWorksheet>(u"Sheet1", 1));
    activeSheetIndex = std::clamp(activeSheetIndex, 0, int(workbook->sheets.size()) - 1);
    return *workbook->sheets[size_t(activeSheetIndex)];
}

bool SheetEditorController::navigates() const {
    return config()->mode == OfficeInteractionMode::editing || config()->mode == OfficeInteractionMode::selecting;
}

double SheetEditorController::barHeight() const {
    return config()->showFormulaBar ? kFormulaBarHeight : 0;
}

// A scale that is zero, negative or NaN counts as 1, so scaled positions do not collapse to
// nothing.
double SheetEditorController::safeScale() {
    return viewport().scale > 0 ? viewport().scale : 1;
}

std::shared_ptr<sheet::SmlWorksheet> SheetEditorController::activeSheetPtr() {
    // Called for its repairs, which make the indexing below valid.
    sheet();
    return workbook->sheets[size_t(activeSheetIndex)];
}

bool SheetEditorController::editingMode() const {
    return config()->mode == OfficeInteractionMode::editing;
}

void SheetEditorController::setActiveSheet(int index) {
    // The edit belongs to the sheet it was begun on: committed there before the switch.
    if (cellEditor.active()) commitCellEdit();
    const int count = workbook ? int(workbook->sheets.size()) : 0;
    activeSheetIndex = count == 0 ? 0 : std::clamp(index, 0, count - 1);
    // The drawing index, the selection and the scroll offset all refer to the sheet being left, so
    // they start over.
    selectedDrawingIndex.reset();
    selection.selectCell({0, 0});
    viewport().offset = QPointF(0, 0);
    notifyListeners();
}

void SheetEditorController::setSheetRightToLeft(bool value) {
    if (sheet().rightToLeft == value) return;
    sheet().rightToLeft = value;
    notifyListeners();
}

SheetScrollExtent::SheetUsedExtent SheetEditorController::usedExtent() {
    sheet();
    const std::shared_ptr<sheet::SmlWorksheet>& active = workbook->sheets[size_t(activeSheetIndex)];
    // The cache is keyed by the sheet object, so switching sheets refreshes it by itself. Changes
    // inside the same sheet do not, and must go through invalidateUsedExtent.
    if (usedFor_ != active) {
        used_ = SheetScrollExtent::usedExtent(*active);
        usedFor_ = active;
    }
    return used_;
}

void SheetEditorController::recalculateWorkbook() {
    invalidateUsedExtent();
    if (!workbook) return;
    graph_ = std::make_unique<sheet::FormulaDepGraph>(*workbook, environment_);
    // Remembers which workbook the graph was built on, so that recalculateCells notices when
    // another has been put in its place.
    graphFor_ = workbook;
    graph_->recalculate();
    // Charts are refreshed after the formulas so that they pick up the new results.
    sheet::SheetChartData::refreshWorkbook(*workbook, environment_);
}

std::vector<sheet::FormulaDepGraph::PriorValue> SheetEditorController::recalculateCells(
    const std::vector<sheet::FormulaDepGraph::CellChange>& changed) {
    invalidateUsedExtent();
    if (!workbook) return {};
    // A graph for another workbook cannot be updated step by step, so everything is recalculated.
    // That path has no prior values to report, and callers get an empty list.
    if (!graph_ || graphFor_ != workbook) {
        recalculateWorkbook();
        return {};
    }
    std::vector<PriorValue> prior = graph_->recalculateChanged(changed);
    sheet::SheetChartData::refreshWorkbook(*workbook, environment_);
    return prior;
}

// Does not run the dependency graph: only the used extent and the chart data are brought up to
// date.
void SheetEditorController::afterHistoryStep() {
    invalidateUsedExtent();
    if (workbook) sheet::SheetChartData::refreshWorkbook(*workbook, environment_);
}

// Outside a merge this is the top-left cell of the selection, not the focus: dragging from D5 to
// B2 or from B2 to D5 gives B2 both times. When the focus is in a merge, the merge's origin wins.
SmlCellRef SheetEditorController::activeCell() {
    if (const sheet::SmlMerge* m = sheet().mergeAtRef(selection.focus)) return m->origin();
    const SmlRange r = selection.range();
    return {r.minCol(), r.minRow()};
}

std::u16string SheetEditorController::cellDisplayText(const SmlCell& cell) {
    // The active cell follows the editor's text while it is being typed, before anything is
    // committed.
    if (cellEditor.active() && cell.ref == activeCell()) return cellEditor.text().toStdU16String();
    sheet::SmlValue value = cell.value;
    // A formula is evaluated on each call instead of being read from the stored value, so painting
    // many formula cells costs as many evaluations.
    if (cell.formula && !cell.formula->empty())
        value = storedValue(FormulaEvaluator::evaluateCell(*workbook, sheet(), cell, environment_));
    if (workbook->styles) return workbook->styles->format(value, cell.styleIndex);
    return plainText(value);
}

std::u16string SheetEditorController::selectionAddress() {
    const SmlRange r = selection.range();
    const SmlCellRef active = activeCell();
    if (const sheet::SmlMerge* m = sheet().mergeAtRef(active)) {
        // A selection that stays inside one merge reads as a single cell: with B2:C3 merged and
        // selected the address is "B2". Once it reaches beyond, both corners are given, as in
        // "B2:D5".
        if (r.minCol() >= m->firstCol && r.maxCol() <= m->lastCol && r.minRow() >= m->firstRow &&
            r.maxRow() <= m->lastRow)
            return ascii(m->origin().a1());
    }
    const SmlCellRef tl(r.minCol(), r.minRow()), br(r.maxCol(), r.maxRow());
    if (tl == br) return ascii(tl.a1());
    return ascii(tl.a1() + ":" + br.a1());
}

std::u16string SheetEditorController::nameBoxText() {
    const SmlRange r = selection.range();
    const std::u16string& sheetName = sheet().name;
    for (const sheet::SmlNamedRange& n : workbook->namedRanges) {
        // Names tied to another sheet are skipped, and those without a sheet name can match on any
        // sheet. The first name with exactly the selected bounds wins; otherwise the address is
        // shown.
        if (!n.sheetName.empty() && n.sheetName != sheetName) continue;
        if (n.range.minCol() == r.minCol() && n.range.minRow() == r.minRow() && n.range.maxCol() == r.maxCol() &&
            n.range.maxRow() == r.maxRow())
            return n.name;
    }
    return selectionAddress();
}

std::u16string SheetEditorController::formulaBarText() {
    if (cellEditor.active()) return cellEditor.text().toStdU16String();
    const SmlCell* cell = sheet().findCell(activeCell());
    if (!cell) return {};
    if (cell->formula && !cell->formula->empty()) {
        const std::u16string& f = *cell->formula;
        // Formulas may be stored with or without the equals sign, so SUM(A1:A3) is shown as
        // =SUM(A1:A3). The emptiness test above is what makes front() valid.
        return f.front() == u'=' ? f : u"=" + f;
    }
    return cell->asString();
}

std::u16string SheetEditorController::semanticsLabel() {
    const auto& drawings = sheet().drawings;
    // The index is checked against the current list, since the drawings may have changed after one
    // was selected.
    if (selectedDrawingIndex && *selectedDrawingIndex >= 0 && size_t(*selectedDrawingIndex) < drawings.size()) {
        const auto& visual = drawings[size_t(*selectedDrawingIndex)].visual;
        const std::u16string title = visual ? visual->title : std::u16string();
        return u"Spreadsheet, " + (title.empty() ? std::u16string(u"Picture") : title);
    }
    return u"Spreadsheet";
}

std::u16string SheetEditorController::semanticsValue() {
    const auto& drawings = sheet().drawings;
    if (selectedDrawingIndex && *selectedDrawingIndex >= 0 && size_t(*selectedDrawingIndex) < drawings.size()) {
        const auto& visual = drawings[size_t(*selectedDrawingIndex)].visual;
        if (visual) {
            // The kind's member name, without the enumeration's prefix.
            std::string kind = toString(visual->kind);
            // Without a dot, find returns npos and adding 1 wraps to 0, so the whole name is kept.
            kind = kind.substr(kind.find('.') + 1);
            return ascii(kind + " " + toFixed(visual->width, 0)) + u"\u00D7" + ascii(toFixed(visual->height, 0)) +
                   u". Drag handles to resize. Drag the picture to move. Press C to crop. Shift plus arrows resize.";
        }
    }
    return u"Cell " + selectionAddress() + u" " + formulaBarText();
}

void SheetEditorController::moveSelection(int dCol, int dRow, bool extend) {
    if (!navigates()) return;
    // An arrow moves a selected drawing by whole cells (the nudge needs the editing mode).
    if (selectedDrawingIndex && !extend) return nudgeSelectedDrawing(dCol, dRow);
    selectedDrawingIndex.reset();
    const SmlCellRef focus = selection.focus;
    // Computed in 64 bits so that a large step cannot overflow before it is clamped.
    int64_t col = int64_t(focus.col) + dCol, row = int64_t(focus.row) + dRow;
    if (!extend) {
        // The step starts from the merge's far edge. With columns 1 to 3 merged, a step right from
        // 1 goes to 4; going to 2 would land in the same merge and snap back to its origin. Any
        // step size leaves to the adjacent cell.
        if (const sheet::SmlMerge* m = sheet().mergeAtRef(focus)) {
            if (dCol > 0)
                col = int64_t(m->lastCol) + 1;
            else if (dCol < 0)
                col = int64_t(m->firstCol) - 1;
            if (dRow > 0)
                row = int64_t(m->lastRow) + 1;
            else if (dRow < 0)
                row = int64_t(m->firstRow) - 1;
        }
    }
    // One cell beyond each edge is let through, just enough to fit 32 bits; moveSelectionTo does
    // the final clamping.
    moveSelectionTo({int32_t(std::clamp<int64_t>(col, -1, int64_t(kMaxCol) + 1)),
                     int32_t(std::clamp<int64_t>(row, -1, int64_t(kMaxRow) + 1))},
                    extend);
}

void SheetEditorController::moveSelectionTo(SmlCellRef ref, bool extend) {
    if (!navigates()) return;
    selectedDrawingIndex.reset();
    ref = clampRef(ref);
    const sheet::SmlMerge* m = sheet().mergeAtRef(ref);
    if (extend) {
        if (m) {
            // Extending down or right goes to the merge's last cell so that all of it is covered:
            // from A1 into a merge B2:C3 the focus becomes C3. If the target is left of or above
            // the anchor, the origin is used.
            const bool forward = ref.col >= selection.anchor.col && ref.row >= selection.anchor.row;
            selection.extendTo(forward ? SmlCellRef(m->lastCol, m->lastRow) : m->origin());
        } else {
            selection.extendTo(ref);
        }
    } else {
        selection.selectCell(m ? m->origin() : ref);
    }
    // Scrolling reads the selection, so it has to follow the change; listeners then see the new
    // offset too.
    ensureCellVisible();
    notifyListeners();
}

void SheetEditorController::jumpSelectionByOccupancy(int dCol, int dRow, bool extend) {
    if (!navigates()) return;
    selectedDrawingIndex.reset();
    // The sheet finds the target from the focus, and moveSelectionTo handles its bounds, merges
    // and scrolling.
    moveSelectionTo(sheet().sameOccupancy(selection.focus, dCol, dRow), extend);
}

void SheetEditorController::selectAll() {
    if (!navigates()) return;
    // During an edit the command applies to the text being typed and leaves the cell selection
    // alone.
    if (cellEditor.active()) return cellEditor.selectAll();
    selectedDrawingIndex.reset();
    bool any = false;
    int32_t maxCol = 0, maxRow = 0;
    const sheet::SmlWorksheet& ws = sheet();
    ws.forEachCell([&](const SmlCell& c) {
        if (!c.hasContent()) return;
        any = true;
        maxCol = std::max(maxCol, c.ref.col);
        maxRow = std::max(maxRow, c.ref.row);
    });
    for (const sheet::SmlDrawing& d : ws.drawings) {
        any = true;
        maxCol = std::max(maxCol, d.anchorCol);
        maxRow = std::max(maxRow, d.anchorRow);
    }
    if (any) {
        // The corners are set directly, so the kind of selection stays. The focus is the corner of
        // the used area: content reaching column 5 in one cell and row 9 in another gives F10,
        // even if F10 is empty.
        selection.anchor = {0, 0};
        selection.focus = clampRef({maxCol, maxRow});
        // Whole rows keep column 0 in their corners, whole columns row 0.
        if (selection.kind == SheetSelectionKind::rows) selection.focus.col = 0;
        if (selection.kind == SheetSelectionKind::columns) selection.focus.row = 0;
    } else {
        selection.selectCell({0, 0});
    }
    notifyListeners();
}

// The largest column and the largest row are found separately, so the result may be an empty cell:
// content in C1 and A9 gives C9. A sheet without content gives A1.
SmlCellRef SheetEditorController::lastUsedCell() {
    int32_t col = 0, row = 0;
    sheet().forEachCell([&](const SmlCell& c) {
        if (!c.hasContent()) return;
        col = std::max(col, c.ref.col);
        row = std::max(row, c.ref.row);
    });
    return {col, row};
}

int SheetEditorController::lastUsedColOnRow(int row) {
    return sheet().lastContentColOnRow(row).value_or(0);
}

// Whole rows keep column 0 in their corners and whole columns row 0, which says nothing about
// where to scroll. The last used column or row stands in for it.
SmlCellRef SheetEditorController::scrollTarget() {
    switch (selection.kind) {
    case SheetSelectionKind::rows: return {lastUsedCell().col, selection.focus.row};
    case SheetSelectionKind::columns: return {selection.focus.col, lastUsedCell().row};
    case SheetSelectionKind::cells: break;
    }
    return selection.focus;
}

void SheetEditorController::ensureCellVisible() {
    sheet::SmlWorksheet& ws = sheet();
    const double s = safeScale();
    // The scaled size of the frozen part, which hides whatever scrolls beneath it.
    const double fx = ws.columnLeft(ws.frozenCols) * s, fy = ws.rowTop(ws.frozenRows) * s;
    const QSizeF view = viewport().size;
    const double w = view.width() - kRowHeaderWidth > 1 ? view.width() - kRowHeaderWidth : 1;
    const double h =
        view.height() - barHeight() - kColumnHeaderHeight > 1 ? view.height() - barHeight() - kColumnHeaderHeight : 1;
    const SmlCellRef t = scrollTarget();
    QPointF pan = viewport().offset;
    // Frozen columns do not scroll, so a target among them leaves the horizontal offset alone;
    // rows are treated alike below.
    if (t.col >= ws.frozenCols) {
        const double x = ws.columnLeft(t.col) * s, cw = ws.columnWidth(t.col) * s;
        // Scrolls by the least that helps. With fx = 100, a cell at 250 and an offset of 200, the
        // cell appears at 50, so the offset becomes 150. With w = 500, a cell from 600 to 680 and
        // no offset, it becomes 180.
        if (x - pan.x() < fx)
            pan.setX(x - fx);
        else if (x + cw > pan.x() + w)
            pan.setX(x + cw - w);
    }
    if (t.row >= ws.frozenRows) {
        const double y = ws.rowTop(t.row) * s, rh = ws.rowHeightAt(t.row) * s;
        if (y - pan.y() < fy)
            pan.setY(y - fy);
        else if (y + rh > pan.y() + h)
            pan.setY(y + rh - h);
    }
    viewport().offset = pan;
    clampSheetViewport();
}

void SheetEditorController::clampSheetViewport() {
    // The content size depends on the selection as well as on the used cells, so clamping belongs
    // after a selection change.
    const QSizeF content = SheetScrollExtent::contentSize(usedExtent(), selection, sheet(), barHeight(), safeScale());
    QSizeF view = viewport().size;
    // A view without a size is treated as 800 by 600, so that clamping still has an area to work
    // with.
    if (!(view.width() > 0) || !(view.height() > 0)) view = QSizeF(800, 600);
    viewport().clampTo(content, view);
}

int SheetEditorController::visibleRowPage() {
    const double h0 = viewport().size.height();
    const double r = sheet().rowHeightAt(selection.focus.row) * viewport().scale;
    // Uses the focused row's height for the whole page: a view 648 high with rows of 20 at scale 1
    // gives 30. The result stays between 1 and 200, and is 10 when the height leaves no room.
    if (h0 - 48 > 0 && r > 0) return std::clamp(int(std::floor((h0 - 48) / r)), 1, 200);
    return 10;
}

} // namespace kivo
