// Header and footer editing of the Word editor controller: a section's default header or footer
// becomes the active story, with a caret of its own.
#include "office_editor/embed/word_editor_controller.h"

#include <algorithm>

namespace kivo {

void WordEditorController::beginHeaderFooterEdit(int pageIndex, bool footer) {
    if (!config()->allowsSelection()) return;
    endCommentEdit();
    WordOperationScope scope(*this);
    // The page's own section, whatever header variant the page shows: editing always works on
    // the default lists.
    int section = 0;
    if (documentLaidOut && pageIndex >= 0 && size_t(pageIndex) < documentLaidOut->pages.size())
        section = documentLaidOut->pages[size_t(pageIndex)]->sectionIndex;
    else
        section = sectionIndexAtCaret();
    const int sections = int(document->sections.size());
    headerFooterSection = sections == 0 ? 0 : std::clamp(section, 0, sections - 1);
    editingFooter = footer;
    editingHeaderFooter = true;
    selectedVisual = nullptr;
    pictureCropMode = false;
    selectedFrame = nullptr;
    editingFrameText = false;
    selectedEquation = nullptr;
    selectedTable = nullptr;
    selectedTableBand.reset();
    ensureHeaderFooterParagraphs();
    invalidateParagraphs();
    headerFooterCaret.paragraph = 0;
    headerFooterCaret.offset = 0;
    headerFooterCaret.collapseSelection();
    relayout();
    revealPage(pageIndex);
    if (focusRequest) focusRequest();
    attachInput();
    notifyListeners();
}

void WordEditorController::endHeaderFooterEdit() {
    if (!editingHeaderFooter) return;
    editingHeaderFooter = false;
    invalidateParagraphs();
    notifyListeners();
}

} // namespace kivo
