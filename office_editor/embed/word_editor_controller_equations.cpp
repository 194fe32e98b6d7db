// Equation editing in the Word editor controller: the equation caret (active cell and offset),
// typing and deletion through the equation model's editing, moves by characters, cells and
// laid-out neighbours, platform text input and linear text, each change one undo step that swaps
// a deep copy of the whole equation.
#include "office_editor/embed/word_editor_controller.h"
#include "office_editor/embed/word_editor_text_offsets.h"

#include "office_engine/word/omml_edit.h"
#include "office_engine/word/omml_linear.h"
#include "office_engine/word/wml_run_edit.h"

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The size check must come first: the subtraction is unsigned and would wrap for a suffix longer
// than the text.
bool endsWith(std::u16string_view text, std::u16string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

// Counts UTF-16 units of the active cell, the same unit equationCaret uses.
int WordEditorController::equationCellLength() const {
    return int(equationEditingText().size());
}

// Needed after a change of cell or of its text, since the caret may lie past the end of the new
// content.
void WordEditorController::clampEquationCaret() {
    equationCaret = std::clamp(equationCaret, 0, equationCellLength());
}

// Selects an equation and gives it the input; a null equation, or one without a model, clears the
// selection and resets cell and caret. A missing slot keeps the current one and a missing caretAt
// keeps the current offset, both fitted to the equation.
void WordEditorController::selectEquation(std::shared_ptr<WmlEquation> equation, std::optional<int> caretAt,
                                          std::optional<int> slot) {
    if (!config()->allowsSelection()) {
        selectedEquation = nullptr;
        notifyListeners();
        return;
    }
    selectedEquation = equation && equation->equation ? equation : nullptr;
    if (!selectedEquation) {
        equationSlot = 0;
        equationCaret = 0;
    } else {
        selectedVisual = nullptr;
        pictureCropMode = false;
        // The cell is settled before the caret is clamped, because the clamp measures the text of
        // the active cell.
        equationSlot = OmmlEdit::snapToCell(selectedEquation->equation->root, slot.value_or(equationSlot));
        if (caretAt) equationCaret = *caretAt;
        clampEquationCaret();
        markLocalEdit(equationEditingText());
        attachInput();
        if (focusRequest) focusRequest();
    }
    notifyListeners();
}

// Common path of the edits to an equation's content. The mutation runs inside the command and is
// repeated on redo; then runs once after the commit and moves the caret. The mode is not checked
// here, so callers must do that first.
void WordEditorController::mutateEquation(std::function<void(OmmlEquation&, int, int)> mutation,
                                          std::function<void()> then) {
    if (!selectedEquation || !selectedEquation->equation) return;
    auto block = selectedEquation;
    // This copy stays untouched. Both callbacks copy it again, so later changes to the live
    // equation cannot reach the state that undo returns to.
    auto before = std::make_shared<const OmmlEquation>(block->equation->copy());
    // The edit keeps the cell and offset it was made at: a redo after the caret moved repeats it
    // in the same place.
    const int slot = equationSlot;
    const int at = equationCaret;
    pipeline().commit(std::make_shared<CallbackCommand>(
        [block, before, mutation, slot, at] {
            // The equation object is replaced, not changed in place. References to the old root or
            // its cells may dangle after a commit, which is why mutations get a slot index and
            // look the cell up again.
            block->equation = std::make_shared<OmmlEquation>(before->copy());
            mutation(*block->equation, slot, at);
        },
        [block, before] { block->equation = std::make_shared<OmmlEquation>(before->copy()); }));
    // The mutation may have changed the structure, so the old slot may no longer be a cell.
    if (selectedEquation && selectedEquation->equation)
        equationSlot = OmmlEdit::snapToCell(selectedEquation->equation->root, equationSlot);
    // The caret is moved before it is clamped, so a callback may overshoot and still end inside
    // the cell.
    if (then) then();
    clampEquationCaret();
    relayout();
    attachInput();
    notifyListeners();
    if (focusRequest) focusRequest();
}

// Inserts at the caret of the active cell. Empty text returns early, so it makes no undo step.
void WordEditorController::insertEquationText(std::u16string_view text) {
    if (!selectedEquation || config()->mode != OfficeInteractionMode::editing || text.empty()) return;
    // The command may run again long after the caller's text is gone, so it keeps its own string
    // instead of the view.
    const std::u16string typed(text);
    mutateEquation(
        [typed](OmmlEquation& equation, int slot, int at) {
            if (OmmlSeq* cell = OmmlEdit::slotAt(equation.root, slot))
                OmmlEdit::insertAt(equation.root, *cell, at, typed);
        },
        [this, n = int(typed.size())] { equationCaret += n; });
}

// Deletes one character at the caret. At a cell's edge it first steps to the neighbour in reading
// order and deletes there: with cells "ab" and "c" and the caret before "c", backspace moves to
// the end of "ab" and leaves "a".
void WordEditorController::deleteEquationContent(bool backward) {
    if (!selectedEquation || !selectedEquation->equation || config()->mode != OfficeInteractionMode::editing) return;
    // At most one step to a neighbouring cell and one deletion there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const OmmlSeq& root = selectedEquation->equation->root;
        equationSlot = OmmlEdit::snapToCell(root, equationSlot);
        clampEquationCaret();
        const int length = equationCellLength();
        if (backward && equationCaret == 0) {
            if (OmmlEdit::isFirstReadingCell(root, equationSlot)) {
                // Backspace at the very start removes the whole equation, but only when it has no
                // user text; otherwise it does nothing.
                if (!OmmlEdit::hasUserText(root)) deleteSelectedEquation();
                return;
            }
            const int previous = OmmlEdit::stepReading(root, equationSlot, -1);
            // An unchanged slot means there is no cell further back; a second attempt must not
            // step on to yet another cell.
            if (previous == equationSlot || attempt > 0) return;
            equationSlot = previous;
            equationCaret = equationCellLength();
            // An empty neighbour has nothing to delete, so the key press only moves the caret into
            // it.
            if (equationCaret == 0) {
                notifyListeners();
                return;
            }
            continue;
        }
        // Forward deletion mirrors the branch above, except that at the end of the last cell it
        // does nothing and never removes the equation.
        if (!backward && equationCaret >= length) {
            const int next = OmmlEdit::stepReading(root, equationSlot, 1);
            if (next == equationSlot || attempt > 0) return;
            equationSlot = next;
            equationCaret = 0;
            if (equationCellLength() == 0) {
                notifyListeners();
                return;
            }
            continue;
        }
        // The commit replaces the equation, so root must not be used after this call; the method
        // returns right away.
        mutateEquation(
            [backward](OmmlEquation& equation, int slot, int at) {
                if (OmmlSeq* cell = OmmlEdit::slotAt(equation.root, slot))
                    OmmlEdit::deleteAt(equation.root, *cell, at, backward);
            },
            [this, backward, length] {
                // A surrogate pair goes as a whole: the caret steps back by what was removed.
                if (backward) equationCaret -= std::max(length - equationCellLength(), 0);
            });
        return;
    }
}

// Removes the whole equation block and puts the text caret where it stood. The callbacks clear the
// selection on removal and bring it back on undo.
void WordEditorController::deleteSelectedEquation() {
    if (!selectedEquation || config()->mode != OfficeInteractionMode::editing) return;
    // A pointer of its own keeps the equation at hand after the callback clears selectedEquation.
    const std::shared_ptr<WmlEquation> equation = selectedEquation;
    const auto removal = commitBlockRemoval(
        equation, [this] { selectedEquation = nullptr; }, [this, equation] { selectedEquation = equation; });
    if (!removal) return;
    placeCaretAfterBlockRemoval(*removal->first, int(removal->second));
    relayout();
    syncImeSelection();
    notifyListeners();
}

// Moves by one character; only the sign of dx counts. At a cell's edge it enters the neighbour in
// reading order at the near end, and at the first or last cell it stays put.
void WordEditorController::moveEquationChar(int dx) {
    if (!selectedEquation || !selectedEquation->equation || dx == 0) return;
    const OmmlSeq& root = selectedEquation->equation->root;
    equationSlot = OmmlEdit::snapToCell(root, equationSlot);
    clampEquationCaret();
    const std::u16string text = equationEditingText();
    if (dx < 0) {
        if (equationCaret > 0) {
            // Snapping keeps the caret out of a surrogate pair: with a pair at units 2 and 3, a
            // step back from 4 lands on 2, not 3.
            equationCaret = int(WmlRunEdit::snapDown(text, size_t(equationCaret - 1)));
        } else {
            const int previous = OmmlEdit::stepReading(root, equationSlot, -1);
            if (previous != equationSlot) {
                equationSlot = previous;
                equationCaret = equationCellLength();
            }
        }
    } else {
        if (equationCaret < int(text.size())) {
            equationCaret = int(WmlRunEdit::snapUp(text, size_t(equationCaret + 1)));
        } else {
            const int next = OmmlEdit::stepReading(root, equationSlot, 1);
            if (next != equationSlot) {
                equationSlot = next;
                equationCaret = 0;
            }
        }
    }
    clampEquationCaret();
    caret().resetBlink();
    notifyListeners();
    syncImeSelection();
}

// Moves a whole cell; only the sign of delta counts, and 0 goes forward. Going back lands at the
// end of the cell and going forward at its start.
void WordEditorController::moveEquationSlot(int delta) {
    if (!selectedEquation || !selectedEquation->equation) return;
    const OmmlSeq& root = selectedEquation->equation->root;
    if (delta < 0) {
        equationSlot = OmmlEdit::prevSlot(root, equationSlot);
        equationCaret = equationCellLength();
    } else {
        equationSlot = OmmlEdit::nextSlot(root, equationSlot);
        equationCaret = 0;
    }
    clampEquationCaret();
    notifyListeners();
    syncImeSelection();
}

// Horizontal arrows move by characters. Vertical ones look for a cell above or below in the
// laid-out equation and fall back to the cell order when there is no layout or no such cell.
void WordEditorController::moveEquationArrow(int dx, int dy) {
    if (!selectedEquation || !selectedEquation->equation) return;
    if (dx != 0 && dy == 0) {
        moveEquationChar(dx);
        return;
    }
    const OmmlSeq& root = selectedEquation->equation->root;
    if (auto layout = laidOmmlOf(*selectedEquation))
        if (auto neighbour = neighborEquationCell(*layout, root, equationSlot, dx, dy)) {
            equationSlot = *neighbour;
            equationCaret = dy < 0 ? equationCellLength() : 0;
            clampEquationCaret();
            notifyListeners();
            syncImeSelection();
            return;
        }
    moveEquationSlot(dy);
}

// Picks the best cell in the direction of travel by comparing the centres of laid-out slots. A
// vertical direction takes precedence when both are given. Returns nothing if no direction, no
// starting slot or no candidate is found.
std::optional<int> WordEditorController::neighborEquationCell(const LaidOutOmml& layout, const OmmlSeq& root, int slot,
                                                              int dx, int dy) {
    if (dx == 0 && dy == 0) return std::nullopt;
    const std::set<int> cells = OmmlEdit::cellIndexes(root);
    const int slotCount = int(OmmlEdit::slots(root).size());
    const LaidOutOmmlSlot* current = nullptr;
    for (const auto& s : layout.slots)
        if (s.slotIndex == slot) {
            current = &s;
            break;
        }
    // If the active slot is not in the layout, the first laid-out slot that is a cell serves as
    // the starting point.
    if (!current)
        for (const auto& s : layout.slots)
            if (cells.count(s.slotIndex)) {
                current = &s;
                break;
            }
    if (!current) return std::nullopt;
    const double cx = current->x + current->width / 2;
    const double cy = current->y + current->height / 2;
    std::optional<int> best;
    double bestScore = 0;
    for (const auto& s : layout.slots) {
        // Slots beyond the model's current count are skipped, so the result is an index the
        // equation really has.
        if (&s == current || !cells.count(s.slotIndex) || s.slotIndex >= slotCount) continue;
        const double ddx = s.x + s.width / 2 - cx;
        const double ddy = s.y + s.height / 2 - cy;
        double score = 0;
        if (dy != 0) {
            if (std::abs(ddy) < 2 || (ddy > 0) != (dy > 0)) continue;
            // Distance sideways weighs 2.4 times as much, which favours cells straight ahead: one
            // 10 down and 10 aside scores 34 and loses to one 30 straight down, which scores 30.
            // Centres less than 2 apart along the direction count as level and are skipped above.
            score = std::abs(ddy) + 2.4 * std::abs(ddx);
        } else {
            if (std::abs(ddx) < 2 || (ddx > 0) != (dx > 0)) continue;
            score = std::abs(ddx) + 2.4 * std::abs(ddy);
        }
        // The strict comparison keeps the earlier slot when two scores are equal.
        if (!best || score < bestScore) {
            best = s.slotIndex;
            bestScore = score;
        }
    }
    return best;
}

// Finds the layout by the identity of the equation block, not by equal content; null makes
// moveEquationArrow use the cell order instead.
std::shared_ptr<LaidOutOmml> WordEditorController::laidOmmlOf(const WmlEquation& equation) const {
    for (const auto& page : laidOut().pages)
        for (const auto& box : page->boxes)
            if (box.equation.get() == &equation && box.omml) return box.omml;
    return nullptr;
}

// Takes the full text of the platform's input field and works out what changed against the active
// cell. Changes at the caret become an insertion or a backspace, which keep the cell's structure
// out of the parser; a change that fits no pattern replaces the cell's content.
void WordEditorController::onEquationIme(std::u16string_view value) {
    if (!selectedEquation || config()->mode != OfficeInteractionMode::editing) return;
    const std::u16string cell = equationEditingText();
    const std::u16string_view t = cell;
    const int c = std::clamp(equationCaret, 0, int(t.size()));
    const size_t length = t.size();
    const size_t n = value.size();
    // Equal text is only an echo, so it makes no undo step.
    if (value == t) return;
    WordOperationScope scope(*this);
    const std::u16string paragraph = activeParagraph()->text();
    if (value == paragraph || (!paragraph.empty() && startsWith(value, paragraph) && !startsWith(t, paragraph))) {
        // A leftover of the paragraph's text from before the equation took the input.
        syncImeSelection();
        return;
    }
    // What stands before and after the caret must be unchanged, and the rest was typed: cell "ab"
    // with the caret at 1 and value "aXYb" inserts "XY".
    if (n > length && startsWith(value, t.substr(0, size_t(c))) && endsWith(value, t.substr(size_t(c)))) {
        insertEquationText(value.substr(size_t(c), n - length));
        return;
    }
    // One unit missing just before the caret is a backspace: "abc" with the caret at 2 and value
    // "ac". Going through the normal deletion keeps its rules.
    if (length == n + 1 && c >= 1) {
        std::u16string without(t);
        without.erase(size_t(c - 1), 1);
        if (without == value) {
            deleteEquationContent(true);
            return;
        }
    }
    if (startsWith(value, t)) {
        insertEquationText(value.substr(length));
        return;
    }
    if (startsWith(t, value) && length == n + 1) {
        deleteEquationContent(true);
        return;
    }
    setEquationSlotText(value);
}

// Replaces the content of the active cell with what the linear text parses to. Other cells of the
// equation are kept, unless they are nested in the replaced content.
void WordEditorController::setEquationSlotText(std::u16string_view text) {
    if (!selectedEquation || config()->mode != OfficeInteractionMode::editing) return;
    const std::u16string linear(text);
    mutateEquation(
        [linear](OmmlEquation& equation, int slot, int) {
            if (OmmlSeq* cell = OmmlEdit::slotAt(equation.root, slot)) {
                // Parsing inside the mutation gives each redo new children, so none are shared
                // with an earlier state.
                OmmlSeq parsed = OmmlLinear::parse(linear);
                cell->children = std::move(parsed.children);
            }
        },
        [this, n = int(linear.size())] { equationCaret = n; });
}

// ---- Blocks met by deletion ---------------------------------------------------------------------

void WordEditorController::deleteDocumentBlock(const std::shared_ptr<WmlBlock>& block) {
    // Sends each kind of block to the deletion that also looks after its selection and caret;
    // other blocks are removed and laid out here.
    if (auto table = wmlAs<WmlTable>(block)) {
        deleteTable(table);
    } else if (auto visual = wmlAs<WmlVisual>(block)) {
        // deleteSelectedVisual works on the selection and takes no argument, so the block is
        // selected first. The equation branch does the same.
        selectedVisual = visual;
        deleteSelectedVisual();
    } else if (auto equation = wmlAs<WmlEquation>(block)) {
        selectedEquation = equation;
        deleteSelectedEquation();
    } else {
        commitBlockRemoval(block);
        relayout();
    }
}

} // namespace kivo
