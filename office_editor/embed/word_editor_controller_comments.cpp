// Comments of the Word editor controller: selecting and jumping, editing a comment's text as a
// story of its own, inserting roots and replies, resolving threads and deleting comments, each
// change one undo step.
#include "office_editor/embed/word_editor_controller.h"
#include "office_editor/embed/word_editor_text_offsets.h"

#include "office_engine/word/wml_run_edit.h"
#include "office_engine/word/word_comment.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kivo {

using word_editor::indexIn;

namespace {

// Every run's comment marks, by run, for the runs that carry any.
using CommentMarks = std::vector<std::pair<std::shared_ptr<WmlRun>, std::vector<int>>>;

// Each entry holds the run itself and a copy of its ids, so deleteComment can write the old ids
// back into the same run objects on undo. Runs without marks are left out: a deletion only takes
// ids away, so they have nothing to restore.
CommentMarks commentMarksOf(const WmlDocument& document) {
    CommentMarks marks;
    for (const auto& paragraph : document.paragraphs())
        for (const auto& item : paragraph->inlines)
            if (auto run = wmlAs<WmlRun>(item); run && !run->commentIds.empty())
                marks.emplace_back(run, run->commentIds);
    return marks;
}

} // namespace

// Gives the current UTC time as ISO 8601 text with milliseconds, such as 2024-03-05T07:08:09.045Z.
// A clock set in utcMillis_ takes the place of the system clock.
std::u16string WordEditorController::commentDateNow() const {
    using namespace std::chrono;
    const int64_t millis =
        utcMillis_ ? utcMillis_() : duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const sys_time<milliseconds> at{milliseconds(millis)};
    // floor rounds towards the past, so the time of day is not negative even before 1970: -1 ms
    // becomes 1969-12-31 at 23:59:59.999.
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{at - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()), int(time.subseconds().count()));
    std::u16string out;
    // The text holds only ASCII digits and punctuation, so widening each char gives valid UTF-16.
    for (const char* c = text; *c; ++c) out.push_back(char16_t(*c));
    return out;
}

// Passing no id clears the selection. Selecting another comment, or none, ends the editing of the
// current one, while selecting the same comment again without a jump keeps it open.
void WordEditorController::selectComment(std::optional<int> id, bool jump) {
    // The comparison needs the old selectedCommentId, so it has to come before the assignment
    // below.
    if (!id || (isEditingComment() && id != selectedCommentId)) editingComment = false;
    selectedCommentId = id;
    layoutComment();
    if (jump && id) {
        // jumpToComment lays out and notifies by itself; returning here keeps listeners from being
        // told twice.
        jumpToComment(*id);
        return;
    }
    notifyListeners();
}

// Leaves the comment's text and selects the body text its thread is about. The range is looked up
// through the thread's root because insertComment gives replies no range of their own. Without a
// range the comment is still selected and the body caret stays where it was.
void WordEditorController::jumpToComment(int id) {
    editingComment = false;
    selectedCommentId = id;
    invalidateParagraphs();
    if (auto range = WordComment::rangeOf(*document, WordComment::threadRootId(*document, id))) {
        // The anchor goes to the start and the caret to the end of the range, both in one
        // paragraph, so the commented text shows as a selection.
        bodyCaret.anchorParagraph = range->paragraphIndex;
        bodyCaret.anchorOffset = range->start;
        bodyCaret.paragraph = range->paragraphIndex;
        bodyCaret.offset = range->end;
        revealParagraph(range->paragraphIndex);
    }
    layoutComment();
    notifyListeners();
}

// Makes the comment's text the active story. The id is selected first because selectedComment()
// takes no argument; if no comment is found, the method stops before any other editing state
// changes.
void WordEditorController::beginCommentEdit(int id) {
    selectedCommentId = id;
    auto comment = selectedComment();
    if (!comment) return;
    endHeaderFooterEdit();
    editingComment = true;
    selectedVisual = nullptr;
    pictureCropMode = false;
    selectedEquation = nullptr;
    // With at least one paragraph, last is 0 or more, which the clamps below need: std::clamp
    // requires a lower bound that is not above the upper one.
    if (comment->paragraphs.empty()) comment->paragraphs.push_back(emptyParagraph(20));
    const int last = int(comment->paragraphs.size()) - 1;
    // commentCaret may still hold a position from another comment. The paragraph is clamped first
    // because it decides which text limits the offset: paragraph 3, offset 12 becomes paragraph 0,
    // offset 5 in a comment of one five-character paragraph.
    auto clampInto = [&](int& paragraph, int& offset) {
        paragraph = std::clamp(paragraph, 0, last);
        offset = std::clamp(offset, 0, int(comment->paragraphs[size_t(paragraph)]->text().size()));
    };
    clampInto(commentCaret.paragraph, commentCaret.offset);
    clampInto(commentCaret.anchorParagraph, commentCaret.anchorOffset);
    layoutComment();
    if (focusRequest) focusRequest();
    attachInput();
    notifyListeners();
}

// Only the text editing ends; the comment stays selected. When nothing is being edited, listeners
// are not notified.
void WordEditorController::endCommentEdit() {
    if (!editingComment) return;
    editingComment = false;
    notifyListeners();
}

// Without parentId this makes a root comment, marks the body text it covers and opens it for
// typing. With parentId it makes a reply, which gets no marks and is not opened here.
void WordEditorController::insertComment(std::optional<int> parentId) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    // The header's caret indexes the header's paragraphs, not the body's: nothing to anchor.
    if (editingHeaderFooter) return;
    // The comment story is closed before the caret is read, because the positions below are used
    // as indexes into the body's paragraphs.
    endCommentEdit();
    WordOperationScope scope(*this);
    const auto body = document->paragraphs().toVector();
    ++paragraphWalks_;
    if (body.empty()) return;
    const int last = int(body.size()) - 1;
    const CaretEngine& c = caret();
    // Default range for a collapsed caret: the whole text of the caret's paragraph.
    int startParagraph = std::clamp(c.paragraph, 0, last);
    int endParagraph = startParagraph;
    int startOffset = 0;
    int endOffset = int(body[size_t(startParagraph)]->text().size());
    if (!parentId && !c.collapsed()) {
        const CaretRange range = c.normalizedRange();
        startParagraph = std::clamp(range.startParagraph, 0, last);
        // The end is clamped to no less than the start, so covered holds at least one paragraph. A
        // selection from paragraph 2 to 9 in a body of five becomes 2 to 4.
        endParagraph = std::clamp(range.endParagraph, startParagraph, last);
        startOffset = range.startOffset;
        endOffset = range.endOffset;
    }
    std::vector<std::shared_ptr<WmlParagraph>> covered(body.begin() + startParagraph, body.begin() + endParagraph + 1);
    std::vector<std::vector<std::shared_ptr<WmlInline>>> snapshots;
    for (const auto& paragraph : covered) snapshots.push_back(cloneInlines(*paragraph));
    // The list before holds the very comment objects: steps made inside other comments keep
    // finding their paragraphs after this one is undone.
    const auto before = document->comments;
    // The id and the comment object are made once, outside the command, so a redo brings back the
    // same comment with the same id and date.
    const int id = WordComment::nextId(*document);
    auto props = std::make_shared<WmlRunProps>();
    auto comment = std::make_shared<WmlComment>(
        id, u"Kivo Office", commentDateNow(), u"KO",
        std::vector<std::shared_ptr<WmlParagraph>>{std::make_shared<WmlParagraph>(
            std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(u"", props)})},
        std::vector<std::shared_ptr<WmlVisual>>{}, parentId);
    auto doc = document;
    // Clones the snapshots again on each call, so later edits to the paragraphs' inlines cannot
    // change what the next undo or redo starts from.
    auto restoreInlines = [this, covered, snapshots] {
        invalidateParagraphs();
        for (size_t i = 0; i < covered.size(); ++i) covered[i]->inlines = cloneInlinesFrom(snapshots[i]);
    };
    // The callbacks hold this, so the command must not be run after the controller is gone.
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, doc, before, comment, restoreInlines, parentId, startParagraph, startOffset, endParagraph, endOffset,
         id] {
            // A redo starts from the old list and the old inlines, so the comment is added once
            // and its marks are set once. The inlines must be restored before the range is
            // applied, or the restore would wipe the new marks.
            doc->comments = before;
            doc->comments.push_back(comment);
            restoreInlines();
            if (!parentId)
                WordComment::applyDocumentRange(*doc, startParagraph, startOffset, endParagraph, endOffset, id);
            selectedCommentId = id;
        },
        [this, doc, before, restoreInlines, parentId, id] {
            doc->comments = before;
            restoreInlines();
            // The selection moves only if this comment still has it: to the parent for a reply, to
            // nothing for a root.
            if (selectedCommentId == id) selectedCommentId = parentId;
        }));
    fitPaintMetrics();
    if (!parentId) {
        beginCommentEdit(id);
        commentCaret.paragraph = 0;
        commentCaret.offset = 0;
        commentCaret.collapseSelection();
    }
    notifyListeners();
}

// The resolved state is kept on the thread's root, so passing a reply's id changes the whole
// thread and leaves the root selected.
void WordEditorController::setCommentResolved(int id, bool resolved) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    auto root = WordComment::byId(*document, WordComment::threadRootId(*document, id));
    if (!root) return;
    const bool was = root->resolved;
    pipeline().commit(std::make_shared<CallbackCommand>([root, resolved] { root->resolved = resolved; },
                                                        [root, was] { root->resolved = was; }));
    selectedCommentId = root->id;
    notifyListeners();
}

// Undo restores the old list and marks and selects the comment again, whatever was selected in
// between.
void WordEditorController::deleteComment(int id) {
    if (config()->mode != OfficeInteractionMode::editing) return;
    // Removal only drops comments from the list and ids from runs: the list and the marks are
    // all undo needs, and the runs keep their identity.
    const auto before = document->comments;
    // Taken before the commit, and for all ids on a marked run rather than just this one: a run
    // with ids 3 and 4 keeps 4 after comment 3 is deleted, and undo writes both back.
    const CommentMarks marks = commentMarksOf(*document);
    auto doc = document;
    pipeline().commit(std::make_shared<CallbackCommand>(
        [this, doc, id] {
            WordComment::removeId(*doc, id);
            if (selectedCommentId == id) selectedCommentId.reset();
        },
        [this, doc, before, marks, id] {
            doc->comments = before;
            for (const auto& [run, ids] : marks) run->commentIds = ids;
            selectedCommentId = id;
        }));
    fitPaintMetrics();
    notifyListeners();
}

// Appends the content of removed to target and drops removed from the selected comment, as one
// undo step. Returns false, with nothing changed, when no comment is selected or removed is not in
// its list.
bool WordEditorController::joinCommentParagraph(int caretOffset, int targetIndex,
                                                const std::shared_ptr<WmlParagraph>& removed,
                                                const std::shared_ptr<WmlParagraph>& target) {
    auto comment = selectedComment();
    if (!comment) return false;
    const auto removedIndex = indexIn(comment->paragraphs, removed);
    if (!removedIndex) return false;
    const auto targetSnapshot = cloneInlines(*target);
    const auto removedSnapshot = cloneInlines(*removed);
    pipeline().commit(std::make_shared<CallbackCommand>(
        [comment, target, removed, targetSnapshot, removedSnapshot] {
            // Starting from the snapshot makes a redo repeatable: "ab" joined with "cd" gives
            // "abcd" each time instead of growing.
            target->inlines = cloneInlinesFrom(targetSnapshot);
            // Appended runs keep their links and comment marks, as joins of body paragraphs do.
            for (const auto& item : cloneInlinesFrom(removedSnapshot)) {
                // Skips empty runs, such as the one a new comment starts with, so joining an empty
                // paragraph adds nothing to the target.
                if (auto run = wmlAs<WmlRun>(item); run && run->text.empty()) continue;
                target->inlines.push_back(item);
            }
            WmlRunEdit::coalesce(*target);
            if (auto i = indexIn(comment->paragraphs, removed))
                comment->paragraphs.erase(comment->paragraphs.begin() + std::ptrdiff_t(*i));
        },
        [comment, target, removed, targetSnapshot, removedSnapshot, at = *removedIndex] {
            target->inlines = cloneInlinesFrom(targetSnapshot);
            removed->inlines = cloneInlinesFrom(removedSnapshot);
            auto& list = comment->paragraphs;
            // Puts the paragraph back only if it is missing, at its old index, or at the end if
            // the list has become shorter than that.
            if (!indexIn(list, removed)) list.insert(list.begin() + std::ptrdiff_t(std::min(at, list.size())), removed);
        }));
    const int count = int(comment->paragraphs.size());
    // The count is read after the commit, so the target index is held to the list without the
    // removed paragraph.
    commentCaret.paragraph = std::clamp(targetIndex, 0, std::max(count - 1, 0));
    commentCaret.offset = std::clamp(caretOffset, 0, int(target->text().size()));
    commentCaret.collapseSelection();
    relayout();
    return true;
}

} // namespace kivo
