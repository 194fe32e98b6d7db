// Equation editing in the Word editor controller: the equation caret (active cell and offset),
// typing and deletion through the equation model's editing, moves by characters, cells and
// laid-out neighbours, platform text input and linear text, each change one undo step that swaps
// a deep copy of the whole equation.
#include "office_editor/editor_word/word_editor_controller.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"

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

// The size is compared first because the subtraction is unsigned and would wrap for a suffix
// longer than the text.
bool endsWith(std::u16string_view text, std::u16string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

void WordEditorController::selectEquation(std::shared_ptr<WmlEquation> equation, std::optional<int> caretAt,
                                          std::optional<int> slot) {
    // In a mode without selection the request clears the selected equation instead of leaving an
    // older one in place.
    if (!config()->allowsSelection()) {
        equation_.drop();
        notifyListeners();
        return;
    }
    if (equation_.select(std::move(equation), caretAt, slot)) {
        pictures_.dropVisual();
        markLocalEdit(equation_.cellText());
        attachInput();
        if (focusRequest_) focusRequest_();
    }
    notifyListeners();
}

// Common end of each edit that changed the equation's content: the layout is renewed first, then
// the input is given the new cell text and the listeners hear of it.
void WordEditorController::afterEquationStep() {
    relayout();
    attachInput();
    notifyListeners();
    if (focusRequest_) focusRequest_();
}

void WordEditorController::insertEquationText(std::u16string_view text) {
    if (config()->mode != OfficeInteractionMode::editing || !equation_.insertText(text)) return;
    afterEquationStep();
}

void WordEditorController::deleteEquationContent(bool backward) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    // Deletion may only move the equation caret, which needs no new layout, or may ask for the
    // whole equation to go, which becomes a block removal with its own undo step.
    switch (equation_.deleteContent(backward)) {
    case WordEquationEdit::Deletion::none: return;
    case WordEquationEdit::Deletion::moved: notifyListeners(); return;
    case WordEquationEdit::Deletion::changed: afterEquationStep(); return;
    case WordEquationEdit::Deletion::removeEquation: deleteSelectedEquation(); return;
    }
}

void WordEditorController::deleteSelectedEquation() {
    if (!equation_.equation() || config()->mode != OfficeInteractionMode::editing) return;
    // This copy of the pointer, also captured by the second callback, keeps the equation reachable
    // after the first callback has dropped it from the selection, so that it can be selected
    // again.
    const std::shared_ptr<WmlEquation> equation = equation_.equation();
    const auto removal = commitBlockRemoval(
        equation, [this] { equation_.drop(); }, [this, equation] { equation_.select(equation); });
    if (!removal) return;
    placeCaretAfterBlockRemoval(*removal->first, int(removal->second));
    relayout();
    syncImeSelection();
    notifyListeners();
}

void WordEditorController::moveEquationArrow(int dx, int dy) {
    const auto& selected = equation_.equation();
    if (!selected || !selected->equation) return;
    bool moved = false;
    if (dx != 0 && dy == 0) {
        moved = equation_.moveChar(dx);
        if (moved) caret().resetBlink();
    } else {
        // Up and down look for the nearest cell in the laid-out equation. Without a layout or a
        // neighbour the move falls back to the slot order: dy of -1 then means moveSlot(-1). When
        // a neighbour is found, the short circuit below keeps moveSlot() from moving a second
        // time.
        std::optional<int> neighbour;
        if (auto layout = laidOmmlOf(*selected))
            neighbour = WordEquationEdit::neighborCell(*layout, selected->equation->root, equation_.slot(), dx, dy);
        if (neighbour) equation_.enterCell(*neighbour, dy < 0);
        moved = neighbour || equation_.moveSlot(dy);
    }
    if (!moved) return;
    notifyListeners();
    syncImeSelection();
}

void WordEditorController::moveEquationSlot(int delta) {
    if (!equation_.moveSlot(delta)) return;
    notifyListeners();
    syncImeSelection();
}

// The box is matched by the address of the equation, not by its content, so two equal equations
// are not confused. The result is null when no page shows the equation.
std::shared_ptr<LaidOutOmml> WordEditorController::laidOmmlOf(const WmlEquation& equation) const {
    for (const auto& page : laidOut().pages)
        for (const auto& box : page->boxes)
            if (box.equation.get() == &equation && box.omml) return box.omml;
    return nullptr;
}

// The platform sends the whole cell text, not the edit that led to it. The cases below work back
// to an insertion or a deletion at the equation caret, and the order matters: the most exact match
// is tried first and replacing the whole cell comes last.
void WordEditorController::onEquationIme(std::u16string_view value) {
    if (!equation_.equation() || config()->mode != OfficeInteractionMode::editing) return;
    const std::u16string cell = equation_.cellText();
    const std::u16string_view t = cell;
    const int c = std::clamp(equation_.caret(), 0, int(t.size()));
    const size_t length = t.size();
    const size_t n = value.size();
    if (value == t) return;
    WordOperationScope scope(walk_);
    const std::u16string paragraph = activeParagraph()->text();
    if (value == paragraph || (!paragraph.empty() && startsWith(value, paragraph) && !startsWith(t, paragraph))) {
        // A leftover of the paragraph's text from before the equation took the input.
        syncImeSelection();
        return;
    }
    // Text inserted at the caret: with cell "ab", caret 1 and value "axyb", the parts "a" and "b"
    // match around the caret and the two units "xy" are inserted.
    if (n > length && startsWith(value, t.substr(0, size_t(c))) && endsWith(value, t.substr(size_t(c)))) {
        insertEquationText(value.substr(size_t(c), n - length));
        return;
    }
    // One unit gone before the caret: cell "abc" with caret 2 and value "ac" becomes a backward
    // deletion, so it passes through the same outcomes as the delete key.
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

void WordEditorController::setEquationSlotText(std::u16string_view text) {
    if (config()->mode != OfficeInteractionMode::editing || !equation_.setCellText(text)) return;
    afterEquationStep();
}

// ---- Blocks met by deletion ---------------------------------------------------------------------

void WordEditorController::deleteDocumentBlock(const std::shared_ptr<WmlBlock>& block) {
    if (auto table = wmlAs<WmlTable>(block)) {
        deleteTable(table);
    } else if (auto visual = wmlAs<WmlVisual>(block)) {
        // The two removal methods work on the current selection, so the block has to be selected
        // before they are called.
        pictures_.selectVisual(visual);
        deleteSelectedVisual();
    } else if (auto equation = wmlAs<WmlEquation>(block)) {
        equation_.select(equation);
        deleteSelectedEquation();
    } else {
        commitBlockRemoval(block);
        relayout();
    }
}

} // namespace kivo
