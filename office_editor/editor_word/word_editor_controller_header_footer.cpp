// Header and footer editing of the Word editor controller: a section's default header or footer
// becomes the active story, with a caret of its own.
#include "office_editor/editor_word/word_editor_controller.h"

#include <algorithm>

namespace kivo {

void WordEditorController::beginHeaderFooterEdit(int pageIndex, bool footer) {
    if (!config()->allowsSelection()) return;
    endCommentEdit();
    WordOperationScope scope(walk_);
    // A page past the laid-out ones edits the caret's section.
    const auto pageSection = WordHeaderFooterStory::sectionOfPage(documentLaidOut_.get(), pageIndex);
    headerFooter_.begin(*document_, pageSection ? *pageSection : sectionIndexAtCaret(), footer);
    pictures_.clear();
    equation_.drop();
    tables_.clear();
    invalidateParagraphs();
    relayout();
    revealPage(pageIndex);
    if (focusRequest_) focusRequest_();
    attachInput();
    notifyListeners();
}

void WordEditorController::endHeaderFooterEdit() {
    if (!headerFooter_.editing()) return;
    headerFooter_.end();
    invalidateParagraphs();
    notifyListeners();
}

} // namespace kivo
