// Text in slide shapes and table cells: the edit buffer mirrored live into the model, one undo
// step per finished edit, table cell selection and Tab movement, rows and text direction.
#include "office_editor/editor_slide/slide_editor_controller.h"

#include <algorithm>

namespace kivo {

using slide::PmlShape;
using slide::PmlTable;
using slide::PmlTableCell;

namespace {

QString qs(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

// Guards the clamps to `size - 1` below: without rows or columns the upper bound would be -1,
// under the lower bound 0, which `std::clamp` does not allow.
bool hasCells(const PmlTable& table) {
    return !table.rows.empty() && table.colCount() > 0;
}

} // namespace

std::u16string SlideEditorController::TextTarget::text() const {
    if (!table) return shape->text;
    // Reading never adds cells: a cell a short row lacks reads as empty.
    if (row < table->rows.size() && column < table->rows[row].size()) return table->rows[row][column].text;
    return {};
}

void SlideEditorController::TextTarget::setText(const std::u16string& text) const {
    if (!table) {
        shape->text = text;
        return;
    }
    table->cellAt(row, column).text = text;
}

SlideEditorController::TextTarget SlideEditorController::currentTarget() {
    TextTarget target;
    target.shape = selected_;
    if (selected_ && selected_->table) {
        target.table = selected_->table;
        // Raised to 0 before the conversion: a row of -1 turned into `size_t` would be a huge
        // index.
        target.row = size_t(std::max(0, selectedRow));
        target.column = size_t(std::max(0, selectedColumn));
    }
    return target;
}

// `initial` wins over `replace`, and with neither the buffer opens on the present text. On a cell
// holding "abc", `replace` starts from an empty text while `savedText` keeps "abc" for cancel and
// undo, which is why it is read before the model is overwritten. Nothing happens without a
// selection, on a visual or outside editing mode.
void SlideEditorController::beginTextEdit(std::optional<int> caret, std::optional<std::u16string> initial,
                                          bool replace) {
    if (!selected_ || selected_->visual || config()->mode != OfficeInteractionMode::editing) return;
    const TextTarget target = currentTarget();
    // Only the edited cell is made; hit tests and painting leave the table as it is.
    if (target.table) target.table->cellAt(target.row, target.column);
    // Fixed for the whole edit, so that later changes to `selectedRow` or `selectedColumn` do not
    // redirect the text to another cell.
    editTarget_ = target;
    savedText = target.text();
    const std::u16string start = initial ? *initial : (replace ? std::u16string() : *savedText);
    target.setText(start);
    textEditor.begin(qs(start), caret, true);
    notifyListeners();
}

void SlideEditorController::onShapeTextChanged() {
    if (selected_ && textEditor.active() && editTarget_) editTarget_->setText(textEditor.text().toStdU16String());
    notifyListeners();
}

void SlideEditorController::commitTextEdit() {
    if (textEditor.active()) textEditor.end();
}

// Takes `savedText` and `editTarget_` out before writing, so a second call finds no target and
// adds no second undo step. Turning "abc" into "abd" gives one step; typing and deleting back to
// "abc" gives none, since only the first and last texts are compared.
void SlideEditorController::commitShapeText(const QString& qtext) {
    const std::u16string text = qtext.toStdU16String();
    const std::u16string old = savedText.value_or(text);
    savedText.reset();
    const std::optional<TextTarget> target = std::exchange(editTarget_, std::nullopt);
    if (!selected_ || !target) return;
    target->setText(text);
    if (old != text) {
        // Each callback holds its own copy of the target, so undo and redo reach the same shape or
        // cell whatever is selected by then.
        pipeline().commit(std::make_shared<CallbackCommand>([t = *target, text] { t.setText(text); },
                                                            [t = *target, old] { t.setText(old); }));
    }
    notifyListeners();
}

void SlideEditorController::cancelTextEdit() {
    if (!textEditor.active()) return;
    // The old text goes back first, because `cancelTextEditSilent` forgets both the saved text and
    // the target.
    if (selected_ && savedText && editTarget_) editTarget_->setText(*savedText);
    cancelTextEditSilent();
    notifyListeners();
}

// Drops the edit without restoring the model or notifying; `cancelTextEdit` adds both.
void SlideEditorController::cancelTextEditSilent() {
    textEditor.cancel();
    savedText.reset();
    editTarget_.reset();
}

void SlideEditorController::replaceEditorSelection(const std::u16string& text) {
    if (!textEditor.active()) return;
    // The anchor may lie after the caret: anchor 7 and caret 3 still replace 3 to 7. When they are
    // equal the text is inserted there.
    const int start = std::min(textEditor.anchor(), textEditor.caret());
    const int end = std::max(textEditor.anchor(), textEditor.caret());
    // The buffer mirrors itself into the model and notifies; the edit still ends with one step.
    textEditor.replaceRange(start, end, qs(text));
}

void SlideEditorController::selectTextWordAt(int index) {
    if (!textEditor.active()) return;
    textEditor.selectWord(index);
}

void SlideEditorController::selectTextParagraphAt(int index) {
    if (!textEditor.active()) return;
    textEditor.selectParagraph(index);
}

void SlideEditorController::placeTextCaret(int index, bool extend) {
    if (!textEditor.active()) return;
    textEditor.setCaret(index, extend);
}

void SlideEditorController::moveTextCaret(int delta) {
    if (!textEditor.active()) return;
    textEditor.moveCaret(delta, false);
}

void SlideEditorController::selectTableCell(std::shared_ptr<PmlShape> shape, int row, int column) {
    if (!config()->allowsSelection()) return;
    // Done while the old shape is still selected: `commitShapeText` adds no undo step once
    // `selected_` is empty.
    if (editingText() && shape != selected_) commitTextEdit();
    selectShape(shape);
    if (shape && shape->table && hasCells(*shape->table)) {
        selectedRow = std::clamp(row, 0, int(shape->table->rows.size()) - 1);
        selectedColumn = std::clamp(column, 0, int(shape->table->colCount()) - 1);
    }
    notifyListeners();
}

// Forward walks along the row, then to the start of the next, and past the last cell adds a row in
// editing mode. With 3 rows and 4 columns, from row 2, column 3: `c` becomes 4 and wraps to 0, `r`
// becomes 3, a row is inserted and `r` ends at 3. Backward stops at the first cell.
void SlideEditorController::moveSelectedTableCell(bool forward) {
    if (!selected_ || !selected_->table || !hasCells(*selected_->table)) return;
    commitTextEdit();
    const auto table = selected_->table;
    int r = selectedRow, c = selectedColumn;
    const int columns = int(table->colCount());
    if (forward) {
        if (++c >= columns) {
            c = 0;
            if (++r >= int(table->rows.size())) {
                // Inserts below `selectedRow`, which still holds the old row here because only the
                // local `r` has moved.
                insertSelectedTableRow();
                r = int(table->rows.size()) - 1;
            }
        }
    } else if (--c < 0) {
        if (r - 1 < 0) {
            r = c = 0;
        } else {
            --r;
            c = columns - 1;
        }
    }
    selectedRow = std::clamp(r, 0, int(table->rows.size()) - 1);
    selectedColumn = std::clamp(c, 0, int(table->colCount()) - 1);
    beginTextEdit();
}

void SlideEditorController::insertSelectedTableRow() {
    if (!selected_ || !selected_->table || config()->mode != OfficeInteractionMode::editing) return;
    const auto table = selected_->table;
    const int index = std::clamp(selectedRow + 1, 0, int(table->rows.size()));
    const std::vector<PmlTableCell> row(std::max<size_t>(table->colCount(), 1),
                                        PmlTableCell{u"", u"FFFFFF", u"1A1A1A"});
    const int before = selectedRow;
    // With no rows left the upper bound is raised to 0, which keeps the range valid and gives row
    // 0.
    const auto clampRow = [table](int r) { return std::clamp(r, 0, std::max(0, int(table->rows.size()) - 1)); };
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, table, index, row, clampRow] {
            table->rows.insert(table->rows.begin() + std::min<size_t>(size_t(index), table->rows.size()), row);
            selectedRow = clampRow(index);
        },
        [this, table, index, before, clampRow] {
            if (size_t(index) < table->rows.size()) table->rows.erase(table->rows.begin() + index);
            selectedRow = clampRow(before);
        }));
    notifyListeners();
}

void SlideEditorController::setSelectedTextDirection(bool rightToLeft) {
    if (!selected_ || selected_->visual || config()->mode != OfficeInteractionMode::editing) return;
    const auto shape = selected_;
    // Kept as an optional, so undo can return to an unset direction. The alignment is saved too,
    // since the command replaces whatever was set with right or left.
    const std::optional<bool> oldRtl = shape->rightToLeft;
    const slide::PmlTextAlign oldAlign = shape->textAlign;
    pipeline().commit(std::make_shared<CallbackCommand>(
        [shape, rightToLeft] {
            shape->rightToLeft = rightToLeft;
            shape->textAlign = rightToLeft ? slide::PmlTextAlign::right : slide::PmlTextAlign::left;
        },
        [shape, oldRtl, oldAlign] {
            shape->rightToLeft = oldRtl;
            shape->textAlign = oldAlign;
        }));
    notifyListeners();
}

} // namespace kivo
