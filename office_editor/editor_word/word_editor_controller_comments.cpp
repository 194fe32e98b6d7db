// Comments of the Word editor controller: the comment part's selection and steps, with the layout
// of the comment's text, the body caret on a jump and the notification around them.
#include "office_editor/editor_word/word_editor_controller.h"

#include "office_engine/word/word_comment.h"

#include <algorithm>

namespace kivo {

// A jump hands over to jumpToComment(), which lays out the comment and notifies by itself, so this
// method returns before a second notification. A jump without an id only selects.
void WordEditorController::selectComment(std::optional<int> id, bool jump) {
    comments_.select(id);
    layoutComment();
    if (jump && id) {
        jumpToComment(*id);
        return;
    }
    notifyListeners();
}

// The id itself is selected, but the place in the body comes from the root of its thread, so a
// reply leads to the text its thread is about.
void WordEditorController::jumpToComment(int id) {
    comments_.selectInBody(id);
    invalidateParagraphs();
    if (auto range = WordComment::rangeOf(*document_, WordComment::threadRootId(*document_, id))) {
        // The anchor goes to the start of the range and the caret to its end, so the commented
        // text stands selected in the body. With no range the body caret stays where it was.
        bodyCaret_.anchorParagraph = range->paragraphIndex;
        bodyCaret_.anchorOffset = range->start;
        bodyCaret_.paragraph = range->paragraphIndex;
        bodyCaret_.offset = range->end;
        revealParagraph(range->paragraphIndex);
    }
    layoutComment();
    notifyListeners();
}

void WordEditorController::beginCommentEdit(int id) {
    if (!comments_.beginEdit(id)) return;
    // Header, picture and equation give way before attachInput(), which publishes the equation's
    // cell and not the active paragraph as long as an equation is selected.
    endHeaderFooterEdit();
    pictures_.dropVisual();
    equation_.drop();
    layoutComment();
    if (focusRequest_) focusRequest_();
    attachInput();
    notifyListeners();
}

void WordEditorController::endCommentEdit() {
    if (!comments_.endEdit()) return;
    notifyListeners();
}

void WordEditorController::insertComment(std::optional<int> parentId) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    // The header's caret indexes the header's paragraphs, not the body's: nothing to anchor.
    if (headerFooter_.editing()) return;
    endCommentEdit();
    WordOperationScope scope(walk_);
    const auto body = document_->paragraphs().toVector();
    walk_.countWalk();
    if (body.empty()) return;
    const int last = int(body.size()) - 1;
    const CaretEngine& c = caret();
    WordCommentAnchor anchor;
    anchor.startParagraph = anchor.endParagraph = std::clamp(c.paragraph, 0, last);
    anchor.endOffset = int(body[size_t(anchor.startParagraph)]->text().size());
    if (!parentId && !c.collapsed()) {
        const CaretRange range = c.normalizedRange();
        anchor.startParagraph = std::clamp(range.startParagraph, 0, last);
        // The end is held at or after the start, so the slice passed to insert() is never
        // reversed. With five paragraphs a range of 2 to 7 becomes 2 to 4, and three paragraphs
        // are passed.
        anchor.endParagraph = std::clamp(range.endParagraph, anchor.startParagraph, last);
        anchor.startOffset = range.startOffset;
        anchor.endOffset = range.endOffset;
    }
    const int id = comments_.insert(parentId, anchor,
                                    {body.begin() + anchor.startParagraph, body.begin() + anchor.endParagraph + 1});
    fitPaintMetrics();
    if (!parentId) {
        beginCommentEdit(id);
        CaretEngine& commentCaret = comments_.caret();
        commentCaret.paragraph = 0;
        commentCaret.offset = 0;
        commentCaret.collapseSelection();
    }
    notifyListeners();
}

void WordEditorController::setCommentResolved(int id, bool resolved) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    if (!comments_.setResolved(id, resolved)) return;
    notifyListeners();
}

void WordEditorController::deleteComment(int id) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    comments_.remove(id);
    fitPaintMetrics();
    notifyListeners();
}

} // namespace kivo
