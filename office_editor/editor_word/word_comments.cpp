// Comments in the Word editor: selecting, editing a comment's text as a story of its own,
// inserting roots and replies, resolving threads and deleting comments, each change one undo step.
#include "office_editor/editor_word/word_comments.h"

#include "office_editor/core/office_command.h"
#include "office_editor/editor_word/word_editor_text_offsets.h"
#include "office_editor/editor_word/word_inline_copy.h"
#include "office_engine/word/wml_run_edit.h"
#include "office_engine/word/word_comment.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace kivo {

using word_editor::cloneInlines;
using word_editor::cloneInlinesFrom;
using word_editor::indexIn;

namespace {

// Every run's comment marks, by run, for the runs that carry any.
using CommentMarks = std::vector<std::pair<std::shared_ptr<WmlRun>, std::vector<int>>>;

// The pairs share ownership of the runs and copy their ids, so undo can write the ids back to the
// very same run objects even if a paragraph has let go of them meanwhile.
CommentMarks commentMarksOf(const WmlDocument& document) {
    CommentMarks marks;
    for (const auto& paragraph : document.paragraphs())
        for (const auto& item : paragraph->inlines)
            if (auto run = wmlAs<WmlRun>(item); run && !run->commentIds.empty())
                marks.emplace_back(run, run->commentIds);
    return marks;
}

// One empty run carries the size, 20 half-points or 10 pt, so that the paragraph has formatting
// before any text is typed.
std::shared_ptr<WmlParagraph> emptyCommentParagraph() {
    auto props = std::make_shared<WmlRunProps>();
    props->halfPoints = 20;
    return std::make_shared<WmlParagraph>(
        std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(u"", props)});
}

} // namespace

WordComments::WordComments(WordEditContext context, const MonotonicClock& clock, std::function<int64_t()> utcMillis)
    : context_(std::move(context)), utcMillis_(std::move(utcMillis)), caret_(clock) {}

// Looked up by id on each call, because undo or removal can take the comment out while the id
// stays selected. Callers must expect null even when `selectedId_` is set.
std::shared_ptr<WmlComment> WordComments::selected() const {
    if (!selectedId_ || !context_.document) return nullptr;
    return WordComment::byId(*context_.document, *selectedId_);
}

void WordComments::select(std::optional<int> id) {
    // Compared before the id is overwritten. Choosing the comment already being edited leaves its
    // editing on; another id or none ends it.
    if (!id || (editing() && id != selectedId_)) editing_ = false;
    selectedId_ = id;
}

void WordComments::selectInBody(int id) {
    editing_ = false;
    selectedId_ = id;
}

bool WordComments::beginEdit(int id) {
    // The id stays selected even when the lookup fails; `editing()` then still answers false,
    // since it looks the comment up too.
    selectedId_ = id;
    auto comment = selected();
    if (!comment) return false;
    editing_ = true;
    // Guarantees `last` is at least 0; `std::clamp` is undefined when its upper bound lies below
    // the lower one.
    if (comment->paragraphs.empty()) comment->paragraphs.push_back(emptyCommentParagraph());
    const int last = int(comment->paragraphs.size()) - 1;
    // The paragraph is clamped first, because the offset's limit is the length of the paragraph
    // chosen. With two paragraphs, the second 5 long, a caret at paragraph 3, offset 12 lands at
    // paragraph 1, offset 5. Caret and anchor are clamped separately, so a selection that still
    // fits is kept.
    auto clampInto = [&](int& paragraph, int& offset) {
        paragraph = std::clamp(paragraph, 0, last);
        offset = std::clamp(offset, 0, int(comment->paragraphs[size_t(paragraph)]->text().size()));
    };
    clampInto(caret_.paragraph, caret_.offset);
    clampInto(caret_.anchorParagraph, caret_.anchorOffset);
    return true;
}

bool WordComments::endEdit() {
    return std::exchange(editing_, false);
}

void WordComments::reset() {
    editing_ = false;
    selectedId_.reset();
    caret_.paragraph = 0;
    caret_.offset = 0;
    caret_.collapseSelection();
}

std::shared_ptr<WmlDocument> WordComments::storyDocument() {
    auto comment = selected();
    if (!comment) return nullptr;
    // A comment story is never empty while it is laid out or edited.
    if (comment->paragraphs.empty()) comment->paragraphs.push_back(emptyCommentParagraph());
    // The blocks are the comment's own paragraph and visual objects, not copies, so the layout
    // describes what the caret edits. Only the document and section around them are new on each
    // call. Visuals come after all paragraphs.
    WmlBlockList blocks;
    for (const auto& p : comment->paragraphs) blocks.push_back(p);
    for (const auto& v : comment->visuals) blocks.push_back(v);
    WmlPageMargins margins;
    margins.top = margins.bottom = margins.left = margins.right = 4;
    // With margins of 4 on every side, a page 288 wide leaves 280 for the text.
    auto section = std::make_shared<WmlSection>(std::move(blocks), WmlPageSize{288, 2000}, margins);
    return std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{section});
}

std::u16string WordComments::dateOf(int64_t millis) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds(millis)};
    // `floor` rounds towards the past, which keeps the time of day positive before 1970: -1 ms is
    // day -1 at 23:59:59.999, giving 1969-12-31. Truncation would give day 0 and a negative time.
    const auto day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<milliseconds> time{at - day};
    // A date with a four-digit year takes 24 characters and the closing null.
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", int(date.year()), unsigned(date.month()),
                  unsigned(date.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()), int(time.subseconds().count()));
    std::u16string out;
    // The text is plain ASCII, so each char is one UTF-16 unit.
    for (const char* c = text; *c; ++c) out.push_back(char16_t(*c));
    return out;
}

std::u16string WordComments::dateNow() const {
    using namespace std::chrono;
    return dateOf(utcMillis_ ? utcMillis_()
                             : duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

int WordComments::insert(std::optional<int> parentId, const WordCommentAnchor& anchor,
                         std::vector<std::shared_ptr<WmlParagraph>> covered) {
    // Taken before the step exists, since anchoring works on the runs of these paragraphs. A reply
    // marks no text, so its list may be empty.
    std::vector<std::vector<std::shared_ptr<WmlInline>>> snapshots;
    for (const auto& paragraph : covered) snapshots.push_back(cloneInlines(*paragraph));
    const auto& document = context_.document;
    // The list before holds the very comment objects: steps made inside other comments keep
    // finding their paragraphs after this one is undone.
    const auto before = document->comments;
    // Id and date are settled outside the step, so a redo brings back the same comment and the
    // marks on the runs still match it.
    const int id = WordComment::nextId(*document);
    auto props = std::make_shared<WmlRunProps>();
    auto comment = std::make_shared<WmlComment>(
        id, u"Kivo Office", dateNow(), u"KO",
        std::vector<std::shared_ptr<WmlParagraph>>{std::make_shared<WmlParagraph>(
            std::vector<std::shared_ptr<WmlInline>>{std::make_shared<WmlRun>(u"", props)})},
        std::vector<std::shared_ptr<WmlVisual>>{}, parentId);
    // The step owns the document it was made for; `context_.document` is a reference and would
    // follow to the next one opened.
    auto doc = document;
    // Used by both directions: doing starts from the unmarked runs again, so a redo never anchors
    // on top of earlier marks. The snapshots are cloned each time, which keeps later edits of the
    // live runs out of them. The editor is told first, so that it drops its paragraph list.
    auto restoreInlines = [structureChanged = context_.structureChanged, covered, snapshots] {
        if (structureChanged) structureChanged();
        for (size_t i = 0; i < covered.size(); ++i) covered[i]->inlines = cloneInlinesFrom(snapshots[i]);
    };
    context_.pipeline.commit(std::make_shared<CallbackCommand>(
        [this, doc, before, comment, restoreInlines, parentId, anchor, id] {
            // Rebuilt from the earlier list instead of appended to the present one, so the comment
            // is in it once however often the step is redone.
            doc->comments = before;
            doc->comments.push_back(comment);
            restoreInlines();
            // Only a root marks body text; a reply is tied to its thread by `parentId`.
            if (!parentId)
                WordComment::applyDocumentRange(*doc, anchor.startParagraph, anchor.startOffset, anchor.endParagraph,
                                                anchor.endOffset, id);
            selectedId_ = id;
        },
        [this, doc, before, restoreInlines, parentId, id] {
            doc->comments = before;
            restoreInlines();
            // The selection goes back to the parent, or to none for a root, but only if the user
            // has not chosen another comment since.
            if (selectedId_ == id) selectedId_ = parentId;
        }));
    return id;
}

bool WordComments::setResolved(int id, bool resolved) {
    const auto& document = *context_.document;
    // The resolved flag is kept on the thread's root. For a reply 7 under root 3, the flag of
    // comment 3 changes and comment 3 becomes selected.
    auto root = WordComment::byId(document, WordComment::threadRootId(document, id));
    if (!root) return false;
    const bool was = root->resolved;
    context_.pipeline.commit(std::make_shared<CallbackCommand>([root, resolved] { root->resolved = resolved; },
                                                               [root, was] { root->resolved = was; }));
    selectedId_ = root->id;
    return true;
}

void WordComments::remove(int id) {
    // Removal only drops comments from the list and ids from runs: the list and the marks are
    // all undo needs, and the runs keep their identity.
    auto doc = context_.document;
    const auto before = doc->comments;
    // Marks of all comments are recorded, not just this one's, because the replies lose theirs as
    // well. A run missing from the record had none, and removal adds none, so undo can leave it
    // alone.
    const CommentMarks marks = commentMarksOf(*doc);
    context_.pipeline.commit(std::make_shared<CallbackCommand>(
        [this, doc, id] {
            WordComment::removeId(*doc, id);
            if (selectedId_ == id) selectedId_.reset();
        },
        [this, doc, before, marks, id] {
            doc->comments = before;
            for (const auto& [run, ids] : marks) run->commentIds = ids;
            selectedId_ = id;
        }));
}

bool WordComments::joinParagraphs(int caretOffset, int targetIndex, const std::shared_ptr<WmlParagraph>& removed,
                                  const std::shared_ptr<WmlParagraph>& target) {
    auto comment = selected();
    if (!comment) return false;
    // The position is needed by undo and is lost once the paragraph is out of the list. Checking
    // it here also rejects a foreign paragraph before anything changes.
    const auto removedIndex = indexIn(comment->paragraphs, removed);
    if (!removedIndex) return false;
    const auto targetSnapshot = cloneInlines(*target);
    const auto removedSnapshot = cloneInlines(*removed);
    context_.pipeline.commit(std::make_shared<CallbackCommand>(
        [comment, target, removed, targetSnapshot, removedSnapshot] {
            // Starts from the snapshot, so a redo does not append the removed text a second time.
            target->inlines = cloneInlinesFrom(targetSnapshot);
            // Appended runs keep their links and comment marks, as joins of body paragraphs do.
            for (const auto& item : cloneInlinesFrom(removedSnapshot)) {
                // Empty runs are left out: joining an empty paragraph adds no run that holds
                // nothing.
                if (auto run = wmlAs<WmlRun>(item); run && run->text.empty()) continue;
                target->inlines.push_back(item);
            }
            WmlRunEdit::coalesce(*target);
            // Found again by identity, since the index may differ when the step is redone.
            if (auto i = indexIn(comment->paragraphs, removed))
                comment->paragraphs.erase(comment->paragraphs.begin() + std::ptrdiff_t(*i));
        },
        [comment, target, removed, targetSnapshot, removedSnapshot, at = *removedIndex] {
            target->inlines = cloneInlinesFrom(targetSnapshot);
            removed->inlines = cloneInlinesFrom(removedSnapshot);
            auto& list = comment->paragraphs;
            // Put back only if absent, at the old place or at the end of a shorter list: old index
            // 2 in a list of one becomes 1.
            if (!indexIn(list, removed)) list.insert(list.begin() + std::ptrdiff_t(std::min(at, list.size())), removed);
        }));
    // Counted after the join, so the caret is clamped to the shorter list and the joined text. For
    // "abc" joined with "de", offset 3 stays at the seam and the limit is 5. The caret is moved
    // outside the step, so undo and redo do not set it here.
    const int count = int(comment->paragraphs.size());
    caret_.paragraph = std::clamp(targetIndex, 0, std::max(count - 1, 0));
    caret_.offset = std::clamp(caretOffset, 0, int(target->text().size()));
    caret_.collapseSelection();
    return true;
}

} // namespace kivo
