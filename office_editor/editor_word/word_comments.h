#pragma once

#include "office_editor/core/caret_engine.h"
#include "office_engine/base/monotonic_clock.h"
#include "office_editor/editor_word/word_edit_context.h"
#include "office_engine/word/wml_document.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kivo {

// Where a new root comment is anchored: body paragraph indices and offsets, end exclusive.
struct WordCommentAnchor {
    int startParagraph = 0;
    int startOffset = 0;
    int endParagraph = 0;
    int endOffset = 0;
};

// The comments of the open document as the editor works on them: the selected comment, whether its
// text is the story being edited, with a caret of its own, and the changes to comments, each one
// undo step that selects what it touched.
class WordComments {
public:
    // `utcMillis` gives milliseconds since 1970 in UTC for the dates of new comments; the system's
    // clock when none is given.
    WordComments(WordEditContext context, const MonotonicClock& clock, std::function<int64_t()> utcMillis);

    std::optional<int> selectedId() const { return selectedId_; }
    std::shared_ptr<WmlComment> selected() const;
    // Whether the selected comment's text is the story being edited.
    bool editing() const { return editing_ && selected() != nullptr; }
    CaretEngine& caret() { return caret_; }
    const CaretEngine& caret() const { return caret_; }

    // Selects a comment (none: no comment); choosing another one ends the editing of its text.
    void select(std::optional<int> id);
    // Selects it with the body as the story (a jump to its anchor).
    void selectInBody(int id);
    // Selects it with its text as the story, the caret kept inside it; false (and no editing) when
    // no comment has the id.
    bool beginEdit(int id);
    // Whether its text was being edited.
    bool endEdit();
    // A new document: nothing selected, the caret at the start.
    void reset();

    // The selected comment's text as a document of its own, for laying out; none without one.
    std::shared_ptr<WmlDocument> storyDocument();

    // Adds a root over `anchor` (`covered`: its body paragraphs, whose runs undo puts back) or, with
    // `parentId`, a reply, as one undo step. Gives the new comment's id.
    int insert(std::optional<int> parentId, const WordCommentAnchor& anchor,
               std::vector<std::shared_ptr<WmlParagraph>> covered);
    // Resolves or reopens the comment's thread; false when there is no such comment.
    bool setResolved(int id, bool resolved);
    // Removes the comment with its replies and its marks on runs.
    void remove(int id);
    // Joins `removed` onto `target` (both paragraphs of the edited comment) as one undo step, the
    // caret at `caretOffset` in the paragraph at `targetIndex`; false when `removed` is not the
    // comment's.
    bool joinParagraphs(int caretOffset, int targetIndex, const std::shared_ptr<WmlParagraph>& removed,
                        const std::shared_ptr<WmlParagraph>& target);

    // "2026-03-01T09:30:00.000Z" of the given time, and of now.
    static std::u16string dateOf(int64_t utcMillis);
    std::u16string dateNow() const;

private:
    WordEditContext context_;
    std::function<int64_t()> utcMillis_;
    CaretEngine caret_;
    std::optional<int> selectedId_;
    bool editing_ = false;
};

} // namespace kivo
