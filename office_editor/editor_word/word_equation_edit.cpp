// The equation being edited in the Word editor: its cell and caret, moves by characters and cells,
// and edits of the cell, each one undo step that swaps a deep copy of the whole equation.
#include "office_editor/editor_word/word_equation_edit.h"

#include "office_editor/core/office_command.h"
#include "office_engine/word/omml_edit.h"
#include "office_engine/word/omml_linear.h"
#include "office_engine/word/wml_run_edit.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace kivo {

// The slot is snapped into the tree only for this read and not stored, so a slot left over from
// another state of the tree still yields a real cell's text. Without an equation the text is
// empty, which makes the cell length 0.
std::u16string WordEquationEdit::cellText() const {
    if (!equation_ || !equation_->equation) return {};
    OmmlSeq& root = equation_->equation->root;
    OmmlSeq* cell = OmmlEdit::slotAt(root, OmmlEdit::snapToCell(root, slot_));
    return cell ? OmmlEdit::cellPlain(root, *cell) : std::u16string();
}

// The end of the cell is a valid caret position: in a cell of 3 characters the caret may be 0 to
// 3, and in an empty cell only 0.
void WordEquationEdit::clampCaret() {
    caret_ = std::clamp(caret_, 0, cellLength());
}

bool WordEquationEdit::select(std::shared_ptr<WmlEquation> equation, std::optional<int> caret,
                              std::optional<int> slot) {
    equation_ = equation && equation->equation ? std::move(equation) : nullptr;
    if (!equation_) {
        slot_ = 0;
        caret_ = 0;
        return false;
    }
    // The slot is settled before the caret, because the clamp measures the cell the slot points
    // to. A slot kept from the previously selected equation may not exist in this tree.
    slot_ = OmmlEdit::snapToCell(equation_->equation->root, slot.value_or(slot_));
    if (caret) caret_ = *caret;
    clampCaret();
    return true;
}

void WordEquationEdit::drop(const std::shared_ptr<WmlBlock>& block) {
    if (block && equation_ != block) return;
    equation_ = nullptr;
}

// Only the sign of dx counts. The result is true whenever there is an equation, even if the caret
// stays put at its outer edge.
bool WordEquationEdit::moveChar(int dx) {
    if (!equation_ || !equation_->equation || dx == 0) return false;
    const OmmlSeq& root = equation_->equation->root;
    slot_ = OmmlEdit::snapToCell(root, slot_);
    clampCaret();
    const std::u16string text = cellText();
    if (dx < 0) {
        if (caret_ > 0) {
            // Offsets count UTF-16 units: with the caret at 2 behind a surrogate pair, 1 would be
            // inside the pair, so the caret goes to 0.
            caret_ = int(WmlRunEdit::snapDown(text, size_t(caret_ - 1)));
        } else {
            // Getting the same slot back means there is no earlier cell; the caret then stays
            // where it is.
            const int previous = OmmlEdit::stepReading(root, slot_, -1);
            if (previous != slot_) {
                slot_ = previous;
                caret_ = cellLength();
            }
        }
    } else {
        if (caret_ < int(text.size())) {
            caret_ = int(WmlRunEdit::snapUp(text, size_t(caret_ + 1)));
        } else {
            const int next = OmmlEdit::stepReading(root, slot_, 1);
            if (next != slot_) {
                slot_ = next;
                caret_ = 0;
            }
        }
    }
    clampCaret();
    return true;
}

// A delta of zero counts as forward. Going back lands at the end of the cell, going forward at its
// start.
bool WordEquationEdit::moveSlot(int delta) {
    if (!equation_ || !equation_->equation) return false;
    const OmmlSeq& root = equation_->equation->root;
    if (delta < 0) {
        slot_ = OmmlEdit::prevSlot(root, slot_);
        caret_ = cellLength();
    } else {
        slot_ = OmmlEdit::nextSlot(root, slot_);
        caret_ = 0;
    }
    clampCaret();
    return true;
}

void WordEquationEdit::enterCell(int slot, bool atEnd) {
    slot_ = slot;
    caret_ = atEnd ? cellLength() : 0;
    clampCaret();
}

// The command holds the block itself, not the selection, so undo and redo reach the right equation
// after another one is selected. Each run starts again from a copy of `before`, so a redo never
// applies the mutation on top of itself.
bool WordEquationEdit::mutate(std::function<void(OmmlEquation&, int, int)> mutation, std::function<void()> then) {
    if (!equation_ || !equation_->equation) return false;
    auto block = equation_;
    // The snapshot must be taken before the commit, and both directions copy it again, so that
    // later changes to the live tree can't leak into it.
    auto before = std::make_shared<const OmmlEquation>(block->equation->copy());
    const int slot = slot_;
    const int at = caret_;
    pipeline_.commit(std::make_shared<CallbackCommand>(
        [block, before, mutation, slot, at] {
            block->equation = std::make_shared<OmmlEquation>(before->copy());
            mutation(*block->equation, slot, at);
        },
        [block, before] { block->equation = std::make_shared<OmmlEquation>(before->copy()); }));
    // The mutation may have changed which cells exist, so the slot is snapped first; `then` may
    // measure the new cell, and the clamp comes last to correct whatever caret it set.
    if (equation_ && equation_->equation) slot_ = OmmlEdit::snapToCell(equation_->equation->root, slot_);
    if (then) then();
    clampCaret();
    return true;
}

bool WordEquationEdit::insertText(std::u16string_view text) {
    if (!equation_ || text.empty()) return false;
    // The command outlives this call and may run again on redo, so it needs its own string instead
    // of the caller's view.
    const std::u16string typed(text);
    return mutate(
        [typed](OmmlEquation& equation, int slot, int at) {
            if (OmmlSeq* cell = OmmlEdit::slotAt(equation.root, slot))
                OmmlEdit::insertAt(equation.root, *cell, at, typed);
        },
        [this, n = int(typed.size())] { caret_ += n; });
}

// Unlike typing, an empty text is accepted here. The caret is set to the length of the linear
// source, which can exceed the parsed cell's plain text: 7 source characters that give a cell of 3
// leave the caret at 3 after the clamp.
bool WordEquationEdit::setCellText(std::u16string_view text) {
    if (!equation_) return false;
    const std::u16string linear(text);
    return mutate(
        [linear](OmmlEquation& equation, int slot, int) {
            if (OmmlSeq* cell = OmmlEdit::slotAt(equation.root, slot)) {
                OmmlSeq parsed = OmmlLinear::parse(linear);
                cell->children = std::move(parsed.children);
            }
        },
        [this, n = int(linear.size())] { caret_ = n; });
}

// Backspace at offset 0 behind a cell of 3 characters: the first pass moves to offset 3 of that
// cell, the second deletes the character before it and leaves the caret at 2.
WordEquationEdit::Deletion WordEquationEdit::deleteContent(bool backward) {
    if (!equation_ || !equation_->equation) return Deletion::none;
    // At most one step to a neighbouring cell and one deletion there.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const OmmlSeq& root = equation_->equation->root;
        slot_ = OmmlEdit::snapToCell(root, slot_);
        clampCaret();
        const int length = cellLength();
        if (backward && caret_ == 0) {
            if (OmmlEdit::isFirstReadingCell(root, slot_))
                return OmmlEdit::hasUserText(root) ? Deletion::none : Deletion::removeEquation;
            const int previous = OmmlEdit::stepReading(root, slot_, -1);
            if (previous == slot_ || attempt > 0) return Deletion::none;
            slot_ = previous;
            caret_ = cellLength();
            // An empty neighbour has nothing to delete, so the step into it is the whole result
            // and no undo step is made.
            if (caret_ == 0) return Deletion::moved;
            continue;
        }
        if (!backward && caret_ >= length) {
            const int next = OmmlEdit::stepReading(root, slot_, 1);
            if (next == slot_ || attempt > 0) return Deletion::none;
            slot_ = next;
            caret_ = 0;
            if (cellLength() == 0) return Deletion::moved;
            continue;
        }
        // `length` was measured before the edit. Removing a pair before offset 4 in a cell of 5
        // leaves 3, so the caret moves back by 2. Delete leaves the caret alone.
        mutate(
            [backward](OmmlEquation& equation, int slot, int at) {
                if (OmmlSeq* cell = OmmlEdit::slotAt(equation.root, slot))
                    OmmlEdit::deleteAt(equation.root, *cell, at, backward);
            },
            [this, backward, length] {
                // A surrogate pair goes as a whole: the caret steps back by what was removed.
                if (backward) caret_ -= std::max(length - cellLength(), 0);
            });
        return Deletion::changed;
    }
    return Deletion::none;
}

// A vertical direction takes precedence when both are given. On equal scores the box laid out
// first wins.
std::optional<int> WordEquationEdit::neighborCell(const LaidOutOmml& layout, const OmmlSeq& root, int slot, int dx,
                                                  int dy) {
    if (dx == 0 && dy == 0) return std::nullopt;
    const std::set<int> cells = OmmlEdit::cellIndexes(root);
    const int slotCount = int(OmmlEdit::slots(root).size());
    const LaidOutOmmlSlot* current = nullptr;
    for (const auto& s : layout.slots)
        if (s.slotIndex == slot) {
            current = &s;
            break;
        }
    // If the slot has no box of its own, the search starts from the first box that is a cell.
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
        // The layout may not match the tree, so boxes whose index is no cell in it are skipped.
        if (&s == current || !cells.count(s.slotIndex) || s.slotIndex >= slotCount) continue;
        const double ddx = s.x + s.width / 2 - cx;
        const double ddy = s.y + s.height / 2 - cy;
        double score = 0;
        if (dy != 0) {
            // Centres less than 2 apart count as level, not as above or below. Sideways distance
            // weighs 2.4 times: a cell 20 down and 10 aside scores 44 and loses to one 30 straight
            // down.
            if (std::abs(ddy) < 2 || (ddy > 0) != (dy > 0)) continue;
            score = std::abs(ddy) + 2.4 * std::abs(ddx);
        } else {
            if (std::abs(ddx) < 2 || (ddx > 0) != (dx > 0)) continue;
            score = std::abs(ddx) + 2.4 * std::abs(ddy);
        }
        if (!best || score < bestScore) {
            best = s.slotIndex;
            bestScore = score;
        }
    }
    return best;
}

} // namespace kivo
