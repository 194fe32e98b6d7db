#pragma once

#include "office_editor/core/command_pipeline.h"
#include "office_engine/word/laid_out_omml.h"
#include "office_engine/word/omml_equation.h"
#include "office_engine/word/wml_document.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kivo {

// The equation being edited: the selected equation block, the cell (slot) of its tree the caret is
// in and the caret's offset in that cell's characters; moves between characters and cells, and
// edits of the cell as one undo step each that swaps a deep copy of the whole equation. Laying out
// and notifying is the editor's.
class WordEquationEdit {
public:
    explicit WordEquationEdit(CommandPipeline& pipeline) : pipeline_(pipeline) {}

    const std::shared_ptr<WmlEquation>& equation() const { return equation_; }
    int slot() const { return slot_; }
    int caret() const { return caret_; }
    // The active cell's characters.
    std::u16string cellText() const;

    // Selects an equation block (one without an equation tree selects none), keeping the cell and
    // caret unless given, both snapped into the tree; whether one is selected.
    bool select(std::shared_ptr<WmlEquation> equation, std::optional<int> caret = std::nullopt,
                std::optional<int> slot = std::nullopt);
    // Forgets the equation (only `block`, when one is named); its cell and caret stay for the next
    // selection. Selecting none puts them back to the start.
    void drop(const std::shared_ptr<WmlBlock>& block = nullptr);

    // One character left (−1) or right (1), on into the neighbouring cell in reading order at a
    // cell's edge; the previous (−1) or next (1) cell; a cell found by its place in the layout.
    bool moveChar(int dx);
    bool moveSlot(int delta);
    void enterCell(int slot, bool atEnd);

    // Typed text at the caret; the cell's text replaced from its linear form.
    bool insertText(std::u16string_view text);
    bool setCellText(std::u16string_view linear);
    // Backspace (backward) and Delete: the character before or after the caret, or a step into the
    // neighbouring cell when the caret is at the cell's edge (and the deletion there when it has
    // characters). At the start of an equation without typed text Backspace asks for the
    // equation's removal.
    enum class Deletion { none, moved, changed, removeEquation };
    Deletion deleteContent(bool backward);

    // One undo step that swaps a deep copy of the whole equation; `then` places the caret before
    // it is clamped into the new cell. The edit keeps the cell and offset it was made at: a redo
    // after the caret moved repeats it in the same place.
    bool mutate(std::function<void(OmmlEquation&, int slot, int caret)> mutation, std::function<void()> then = {});

    // The cell next to `slot` in the direction (dx, dy) by the laid-out boxes' centres.
    static std::optional<int> neighborCell(const LaidOutOmml& layout, const OmmlSeq& root, int slot, int dx, int dy);

private:
    int cellLength() const { return int(cellText().size()); }
    void clampCaret();

    CommandPipeline& pipeline_;
    std::shared_ptr<WmlEquation> equation_;
    int slot_ = 0;
    int caret_ = 0;
};

} // namespace kivo
