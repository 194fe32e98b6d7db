// Cell editing and formula pointing of the sheet controller: beginning, committing and
// cancelling an edit of the active cell, pointing references into a formula being typed, the
// function suggestions, and the undoable change of cell contents that commits and pastes share.
#include "office_editor/editor_sheet/sheet_editor_controller.h"

#include "office_engine/sheet/formula/formula_evaluator.h"
#include "office_engine/sheet/formula/formula_ref_scanner.h"
#include "office_engine/sheet/model/sml_analysis.h"

#include <algorithm>
#include <set>

namespace kivo {

using sheet::SmlCell;
using sheet::SmlCellRef;
using sheet::SmlRange;

namespace {

// Shared by the paths that refuse a change on a protected sheet, so both leave the same text in
// statusMessage.
constexpr char16_t kProtected[] = u"The sheet is protected.";

// Widens each byte to one UTF-16 unit without decoding, which holds for 7-bit text only. It is
// used here on cell references such as B7.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

// A cell's content as an edit command records and restores it.
struct CellContent {
    SmlCellRef ref;
    sheet::SmlValue value;
    std::optional<std::u16string> formula;
    sheet::SmlCellType type = sheet::SmlCellType::number;
};

// Reads without creating the cell. A cell that is not stored comes back as empty content, so
// restore can tell that there was nothing there.
CellContent contentOf(const sheet::SmlWorksheet& ws, SmlCellRef ref) {
    if (const SmlCell* c = ws.findCell(ref)) return {ref, c->value, c->formula, c->type};
    return {ref, {}, std::nullopt, sheet::SmlCellType::number};
}

void restore(sheet::SmlWorksheet& ws, const CellContent& content) {
    SmlCell* c = ws.findCell(content.ref);
    if (!c) {
        // Never stored and still empty: nothing to put back.
        if (!sheet::hasValue(content.value) && !content.formula) return;
        c = &ws.cell(content.ref);
    }
    // Only content is put back. Whatever else the cell record holds, such as formatting, stays as
    // it is at the time of the undo.
    c->value = content.value;
    c->formula = content.formula;
    c->type = content.type;
}

} // namespace

// Runs a content change as one undoable command. The old content of the named cells and of every
// current spill area is recorded first. The command then applies the change and recalculates, and
// its undo writes the recorded content back. Callers must list in refs each cell the change
// writes, and the change must capture its inputs by value because a redo runs it again.
void SheetEditorController::commitCellChange(std::vector<SmlCellRef> refs,
                                             std::function<void(sheet::SmlWorksheet&)> change) {
    // The worksheet active now; a redo after another sheet became active still edits this one.
    std::shared_ptr<sheet::SmlWorksheet> ws = activeSheetPtr();
    // Held by shared pointer because execute and undo both use it: execute fills in the new spill
    // cells and the dependents' prior values that undo reads later.
    struct State {
        std::vector<CellContent> before;
        std::map<std::pair<int32_t, int32_t>, SmlRange> spillsBefore;
        std::vector<SmlCellRef> touched; // refs, spill areas before and after
        std::vector<PriorValue> dependents;
    };
    auto state = std::make_shared<State>();
    state->spillsBefore = ws->spillAreas;
    std::set<std::pair<int32_t, int32_t>> seen;
    auto touch = [&](SmlCellRef r) {
        // The set lets each cell in once, at its first mention, so a cell that is both named and
        // part of a spill is recorded a single time.
        if (seen.insert({r.row, r.col}).second) state->touched.push_back(r);
    };
    for (SmlCellRef r : refs) touch(r);
    for (const auto& [origin, area] : ws->spillAreas)
        for (SmlCellRef r : area.cells()) touch(r);
    // Has to run before the command is committed, while the cells still hold their old content.
    for (SmlCellRef r : state->touched) state->before.push_back(contentOf(*ws, r));
    // The command can outlive the controller in the undo history. The guarded pointer turns null
    // then, and both callbacks do nothing.
    QPointer<SheetEditorController> self(this);
    // Builds the list at each call instead of once, so it includes spill cells that execute has
    // appended to touched in the meantime.
    auto changes = [ws, state] {
        std::vector<CellChange> out;
        out.reserve(state->touched.size());
        for (SmlCellRef r : state->touched) out.push_back({ws.get(), r});
        return out;
    };
    auto execute = [self, ws, state, change, changes, refs] {
        if (!self) return;
        change(*ws);
        // Spills the change wrote count as changed cells too.
        std::set<std::pair<int32_t, int32_t>> known;
        // On a redo the spill cells found the first time are already in touched, so they are not
        // recorded twice.
        for (SmlCellRef r : state->touched) known.insert({r.row, r.col});
        for (const auto& [origin, area] : ws->spillAreas)
            for (SmlCellRef r : area.cells())
                if (known.insert({r.row, r.col}).second) {
                    state->touched.push_back(r);
                    // The change has already run, so the earlier content can no longer be read
                    // here. The cell is recorded as empty, and undo blanks it.
                    state->before.push_back({r, {}, std::nullopt, sheet::SmlCellType::string});
                }
        state->dependents = self->recalculateCells(changes());
    };
    auto undo = [self, ws, state, changes] {
        if (!self) return;
        // Contents go back before the spill map and the dependents, and all of them before the
        // graph is refreshed, since the graph reads the restored formulas.
        for (const CellContent& c : state->before) restore(*ws, c);
        ws->spillAreas = state->spillsBefore;
        // Dependents take back exactly what they showed, newest first; the graph then follows
        // the restored formulas without evaluating anything.
        for (auto it = state->dependents.rbegin(); it != state->dependents.rend(); ++it) {
            SmlCell& c = it->sheet->cell(it->ref);
            c.value = it->value;
            c.type = it->type;
        }
        // The graph can be refreshed cell by cell only if it was built for the workbook now open.
        // Otherwise everything is recalculated.
        if (self->graph_ && self->graphFor_ == self->workbook)
            self->graph_->refreshCells(changes());
        else
            self->recalculateWorkbook();
        self->invalidateUsedExtent();
    };
    pipeline().commit(std::make_shared<CallbackCommand>(execute, undo));
}

// Returns false and leaves the reason in statusMessage when the sheet is protected or validation
// rejects the text. The cell is untouched in both cases.
bool SheetEditorController::applyCellText(sheet::SmlWorksheet& ws, SmlCell& cell, std::u16string_view text) {
    if (ws.protection) {
        statusMessage = std::u16string(kProtected);
        return false;
    }
    // Assigned whether or not the text passes, so accepted input also clears a message left by an
    // earlier attempt.
    statusMessage = sheet::SmlAnalysis::validateInput(ws, cell.ref, text);
    if (statusMessage) return false;
    sheet::FormulaEvaluator::applyInput(*workbook, ws, cell, text, environment_);
    return true;
}

// The starting text has three sources: initial if given, nothing if replace is set, otherwise the
// cell's present content. An initial text that is empty still counts as given.
void SheetEditorController::beginCellEdit(std::optional<int> caret, std::optional<QString> initial, bool replace) {
    if (!editingMode()) return;
    if (sheet().protection) {
        statusMessage = std::u16string(kProtected);
        notifyListeners();
        return;
    }
    // With a drawing selected, a begin without typed text acts on the drawing. Typed text drops
    // the drawing selection and edits the cell.
    if (selectedDrawingIndex && !initial) return cycleSelectedDrawingKind();
    selectedDrawingIndex.reset();
    clearPoint();
    QString text;
    if (initial) {
        text = *initial;
    } else if (!replace) {
        if (const SmlCell* c = sheet().findCell(activeCell())) {
            if (c->formula && !c->formula->empty()) {
                const std::u16string& f = *c->formula;
                // Formulas may be stored with or without the equals sign, but the editor needs it:
                // SUM(A1:A3) opens as =SUM(A1:A3), and =A1 opens unchanged. The emptiness check
                // above makes front() valid.
                text = QString::fromStdU16String(f.front() == u'=' ? f : u"=" + f);
            } else {
                text = QString::fromStdU16String(c->asString());
            }
        }
    }
    cellEditor.begin(text, caret);
    refreshFunctionSuggestions();
    notifyListeners();
}

// Pointing and suggestion state is dropped before the editor ends, so none of it is left for
// anything that end() sets off.
void SheetEditorController::commitCellEdit() {
    clearPoint();
    functionSuggestions.clear();
    highlightedSuggestion = 0;
    cellEditor.end();
}

void SheetEditorController::cancelCellEdit() {
    // Without an open edit there is nothing to discard, and listeners are not notified.
    if (!cellEditor.active()) return;
    clearPoint();
    functionSuggestions.clear();
    highlightedSuggestion = 0;
    cellEditor.cancel();
    notifyListeners();
}

// The target cell and the text are fixed now and captured by value, so a redo writes the same cell
// even if the active cell has moved since.
void SheetEditorController::commitFormula(const QString& text) {
    const SmlCellRef target = activeCell();
    const std::u16string typed = text.toStdU16String();
    commitCellChange({target},
                     [this, target, typed](sheet::SmlWorksheet& ws) { applyCellText(ws, ws.cell(target), typed); });
    notifyListeners();
}

void SheetEditorController::onCellEditorChanged() {
    // When pointEditRef makes the change, pointing_ is set and its range stays valid. After any
    // other change the stored offsets may no longer match the text, so they are dropped, and a
    // dismissed suggestion list may show again.
    if (!pointing_) {
        clearPoint();
        suggestionsDismissed_ = false;
    }
    refreshFunctionSuggestions();
    notifyListeners();
}

void SheetEditorController::placeEditCaret(int index, bool extend) {
    if (cellEditor.active()) cellEditor.setCaret(index, extend);
}

void SheetEditorController::moveEditCaret(int delta, bool extend) {
    if (cellEditor.active()) cellEditor.moveCaret(delta, extend);
}

void SheetEditorController::deleteEditForward() {
    if (cellEditor.active()) cellEditor.deleteForward();
}

void SheetEditorController::deleteEditBackward() {
    if (cellEditor.active()) cellEditor.deleteBackward();
}

// References can be pointed into an empty edit or a formula. Surrounding blanks are ignored, so "
// =A1+" qualifies while "12" does not.
bool SheetEditorController::canPointEditRefs() const {
    if (!cellEditor.active()) return false;
    const QString t = cellEditor.text().trimmed();
    return t.isEmpty() || t.startsWith(u'=');
}

void SheetEditorController::clearPoint() {
    pointStart_.reset();
    pointEnd_.reset();
    pointAnchor_.reset();
}

// Picks what a pointed reference overwrites, in this order: the selected text, the reference
// pointed last, a reference touching the caret, or nothing, which inserts at the caret. In =A1+B2
// with the caret at 6, the span 4 to 6 is returned and B2 is replaced.
std::pair<int, int> SheetEditorController::pointReplaceRange() const {
    if (cellEditor.hasSelection())
        return {std::min(cellEditor.anchor(), cellEditor.caret()), std::max(cellEditor.anchor(), cellEditor.caret())};
    if (pointStart_ && pointEnd_) return {*pointStart_, *pointEnd_};
    const int caret = cellEditor.caret();
    for (const sheet::FormulaRefSpan& span : sheet::FormulaRefScanner::scan(cellEditor.text().toStdU16String()))
        if (span.start <= caret && caret <= span.end) return {span.start, span.end};
    return {caret, caret};
}

// Writes a clicked or dragged reference into the formula. With the text "=", pointing at B2 gives
// =B2 and the range 1 to 3. Extending to D5 replaces that range with B2:D5, so the range becomes 1
// to 6. The anchor stays at B2 throughout the drag.
void SheetEditorController::pointEditRef(SmlCellRef ref, bool extend) {
    if (!canPointEditRefs()) return;
    std::u16string lexeme;
    if (extend && pointAnchor_)
        lexeme = *pointAnchor_ == ref ? ascii(pointAnchor_->a1()) : ascii(pointAnchor_->a1() + ":" + ref.a1());
    else
        lexeme = ascii(ref.a1());
    if (!extend) pointAnchor_ = ref;
    const bool empty = cellEditor.text().isEmpty();
    // Read before the text changes, because the offsets refer to the current text.
    const auto [start, end] = pointReplaceRange();
    const QString insertion = (empty ? QStringLiteral("=") : QString()) + QString::fromStdU16String(lexeme);
    // Marked, so the change callback keeps the point range and the dismissal.
    const std::optional<SmlCellRef> anchor = pointAnchor_;
    pointing_ = true;
    cellEditor.replaceRange(start, end, insertion);
    pointing_ = false;
    pointAnchor_ = anchor;
    // In an empty edit the inserted equals sign takes position 0, so the reference starts at 1.
    // The sign is left out of the range, and a later extend keeps it.
    pointStart_ = empty ? 1 : start;
    pointEnd_ = *pointStart_ + int(lexeme.size());
    notifyListeners();
}

void SheetEditorController::refreshFunctionSuggestions() {
    if (!cellEditor.active()) {
        functionSuggestions.clear();
        highlightedSuggestion = 0;
        return;
    }
    const auto q = sheet::FormulaFunctionGuide::queryAt(cellEditor.text().toStdU16String(), cellEditor.caret());
    if (!q) {
        functionSuggestions.clear();
        highlightedSuggestion = 0;
        suggestionsDismissed_ = false;
        return;
    }
    // The list stays closed while the name at the caret is still the one that was dismissed. A
    // different name opens it again.
    if (suggestionsDismissed_ && dismissedName_ == q->text) {
        functionSuggestions.clear();
        return;
    }
    if (!suggestionsDismissed_ && dismissedName_ != q->text) highlightedSuggestion = 0;
    suggestionsDismissed_ = false;
    functionSuggestions = sheet::FormulaFunctionGuide::search(q->text);
    // The new list may be shorter than the last: a highlight of 5 over three entries becomes 2.
    highlightedSuggestion =
        functionSuggestions.empty() ? 0 : std::clamp(highlightedSuggestion, 0, int(functionSuggestions.size()) - 1);
}

void SheetEditorController::highlightFunctionSuggestion(int index) {
    if (functionSuggestions.empty()) return;
    // Clamped, not wrapped, so moving past either end stays on the first or last entry.
    highlightedSuggestion = std::clamp(index, 0, int(functionSuggestions.size()) - 1);
    notifyListeners();
}

void SheetEditorController::moveFunctionSuggestion(int delta) {
    if (functionSuggestions.empty()) return;
    highlightFunctionSuggestion(highlightedSuggestion + delta);
}

// Replaces the partly typed name with the chosen one and an opening bracket, so =SU with SUM
// chosen becomes =SUM(. Without an index the highlighted entry is taken. False means nothing was
// inserted.
bool SheetEditorController::applyFunctionSuggestion(std::optional<int> index) {
    if (functionSuggestions.empty()) return false;
    // The query is made afresh because its start and end must match the text and caret as they are
    // now.
    const auto q = sheet::FormulaFunctionGuide::queryAt(cellEditor.text().toStdU16String(), cellEditor.caret());
    if (!q) return false;
    const int at = std::clamp(index.value_or(highlightedSuggestion), 0, int(functionSuggestions.size()) - 1);
    cellEditor.replaceRange(q->start, q->end, QString::fromStdU16String(functionSuggestions[size_t(at)]->name) + u'(');
    return true;
}

void SheetEditorController::dismissFunctionSuggestions() {
    const auto q = sheet::FormulaFunctionGuide::queryAt(cellEditor.text().toStdU16String(), cellEditor.caret());
    // The name is remembered along with the flag, so that refreshFunctionSuggestions can tell the
    // dismissed name from a new one.
    dismissedName_ = q ? std::optional(q->text) : std::nullopt;
    suggestionsDismissed_ = true;
    functionSuggestions.clear();
    highlightedSuggestion = 0;
    notifyListeners();
}

} // namespace kivo
