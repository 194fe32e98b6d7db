// Ruler edits of the Word editor controller: the caret's paragraphs (or the selected ones) and
// section handed to the ruler edit, and each of its steps laid out as far as it reaches.
#include "office_editor/editor_word/word_editor_controller.h"

#include <algorithm>

namespace kivo {

void WordEditorController::beginRulerEdit() {
    if (config()->mode != OfficeInteractionMode::editing) return;
    WordOperationScope scope(walk_);
    const auto list = paragraphs();
    if (list.empty()) return;
    const auto [first, end] = selectedParagraphs(int(list.size()));
    const bool body = !headerFooter_.editing() && !comments_.editing();
    ruler_.begin({list.begin() + first, list.begin() + end + 1}, sectionAtCaret(), body ? document_.get() : nullptr);
}

void WordEditorController::previewRulerEdit(const WordRulerEdit& edit) {
    if (!ruler_.active() || config()->mode != OfficeInteractionMode::editing) return;
    WordOperationScope scope(walk_);
    if (ruler_.preview(edit) == WordRulerEdits::Relayout::whole)
        relayout();
    else
        relayoutRulerParagraphs();
    notifyListeners();
}

void WordEditorController::commitRulerEdit() {
    if (!ruler_.commit()) return;
    relayout();
    notifyListeners();
}

void WordEditorController::relayoutRulerParagraphs() {
    if (ruler_.blocks() && documentLaidOut_ && paragraphRelayoutEnabled_) {
        if (auto laid = engine().relayoutBlocks(document_, documentLaidOut_, *ruler_.blocks())) {
            documentLaidOut_ = std::move(laid);
            ++blockRelayoutCount_;
            return;
        }
    }
    // The caret's section from its start: every paragraph under edit lies in it.
    markWideLocalEdit();
    relayout(true);
}

} // namespace kivo
