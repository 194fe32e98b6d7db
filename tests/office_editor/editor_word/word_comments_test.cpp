// The comment part on its own: selection and editing rules, the steps of inserting, resolving,
// deleting and joining (each undone and redone), and the dates of new comments.
#include "office_editor/editor_word/word_comments.h"

#include "office_engine/word/word_comment.h"
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// Reads the comment ids off one inline. The caller has to know that the index is in range and that
// a run stands there, since neither is checked before the access.
std::vector<int> idsOfRun(const WmlParagraph& paragraph, size_t index) {
    return wmlAs<WmlRun>(paragraph.inlines[index])->commentIds;
}

// Holds the comment part with a document and a command pipeline but no controller. The document,
// the pipeline and the counter are declared before `comments` because members are initialised in
// that order and `comments` is built from them.
struct CommentsFixture {
    std::shared_ptr<WmlDocument> document = documentOf({paragraphOf(u"alpha beta"), paragraphOf(u"gamma")});
    CommandPipeline pipeline;
    int structureChanges = 0;
    // The callback captures `this`, so the fixture has to stay where it was built. The wall clock
    // is a fixed number, which is why the tests can compare a new comment's date with exact text.
    WordComments comments{WordEditContext{document, pipeline, [this] { ++structureChanges; }}, MonotonicClock::steady(),
                          [] { return int64_t(1772357400123); }};

    // Walks the document anew on each call, so a list taken before an undo is not mistaken for the
    // state after it.
    std::vector<std::shared_ptr<WmlParagraph>> body() const { return document->paragraphs().toVector(); }
    // Without a parent id the comment is a root. The anchor runs from offset 6 to 10 of paragraph
    // 0, which is "beta": "alpha" takes 0 to 4 and the space is at 5.
    int insertRoot() { return comments.insert(std::nullopt, WordCommentAnchor{0, 6, 0, 10}, {body()[0]}); }
};

} // namespace

TEST(WordCommentsTest, DatesAreUtcWithMilliseconds) {
    struct Case {
        int64_t millis;
        std::u16string text;
    };
    // The zero case shows the padding of the fields. The last case is one millisecond before
    // midnight in a leap year, so rounding the milliseconds up would move the date on to 29
    // February.
    for (const Case& c : {Case{0, u"1970-01-01T00:00:00.000Z"}, Case{1772357400123, u"2026-03-01T09:30:00.123Z"},
                          Case{951782400000 - 1, u"2000-02-28T23:59:59.999Z"}}) {
        SCOPED_TRACE(c.millis);
        EXPECT_EQ(WordComments::dateOf(c.millis), c.text);
    }
    CommentsFixture f;
    EXPECT_EQ(f.comments.dateNow(), u"2026-03-01T09:30:00.123Z");
}

TEST(WordCommentsTest, ARootMarksItsRangeAndUndoTakesCommentAndMarksBack) {
    CommentsFixture f;
    const int id = f.insertRoot();
    ASSERT_EQ(f.document->comments.size(), 1u);
    EXPECT_EQ(f.document->comments[0]->id, id);
    EXPECT_EQ(f.document->comments[0]->date, u"2026-03-01T09:30:00.123Z");
    EXPECT_EQ(f.comments.selectedId(), id);
    // Fetched after the insertion, because marking part of a paragraph has to split its run:
    // "beta" becomes a run of its own while the joined text stays the same.
    const auto first = f.body()[0];
    EXPECT_EQ(first->text(), u"alpha beta");
    // "beta" ends the paragraph, so the marked run is the last inline however many runs stand
    // before it.
    EXPECT_EQ(idsOfRun(*first, first->inlines.size() - 1), std::vector<int>{id});

    // The second round shows that a redo leaves a state that can be undone again, and that the
    // redone comment keeps its id instead of getting a new one.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        f.pipeline.undo();
        EXPECT_TRUE(f.document->comments.empty());
        EXPECT_FALSE(f.comments.selectedId());
        // Checks each run for marks and not the number of runs, so it holds whether or not undo
        // joins the split pieces again.
        for (const auto& item : f.body()[0]->inlines) EXPECT_TRUE(wmlAs<WmlRun>(item)->commentIds.empty());
        f.pipeline.redo();
        EXPECT_EQ(f.document->comments.size(), 1u);
        EXPECT_EQ(f.comments.selectedId(), id);
    }
    EXPECT_GT(f.structureChanges, 0);

    // A reply marks nothing and undo selects its parent again.
    const int reply = f.comments.insert(id, WordCommentAnchor{}, {});
    EXPECT_EQ(f.document->comments.back()->parentId, id);
    EXPECT_EQ(f.comments.selectedId(), reply);
    f.pipeline.undo();
    EXPECT_EQ(f.comments.selectedId(), id);
}

TEST(WordCommentsTest, ResolvingActsOnTheThreadAndDeletingPutsMarksBackOnUndo) {
    CommentsFixture f;
    const int root = f.insertRoot();
    const int reply = f.comments.insert(root, WordCommentAnchor{}, {});
    // An unknown id is refused without a step: the two steps on the stack are the root and the
    // reply.
    EXPECT_FALSE(f.comments.setResolved(99, true));
    EXPECT_EQ(f.pipeline.undoStack().size(), 2u);
    // Called with the reply's id, yet the flag is set on the root and the selection moves to the
    // root, since the thread is resolved as a whole.
    ASSERT_TRUE(f.comments.setResolved(reply, true));
    EXPECT_TRUE(WordComment::byId(*f.document, root)->resolved);
    EXPECT_EQ(f.comments.selectedId(), root);
    f.pipeline.undo();
    EXPECT_FALSE(WordComment::byId(*f.document, root)->resolved);
    f.pipeline.redo();

    const auto first = f.body()[0];
    // Keeps hold of the run object itself, so the check after the removal sees whether that very
    // run lost its mark.
    const auto marked = first->inlines.back();
    f.comments.remove(root);
    EXPECT_FALSE(WordComment::byId(*f.document, root));
    EXPECT_FALSE(f.comments.selectedId());
    EXPECT_TRUE(wmlAs<WmlRun>(marked)->commentIds.empty());
    f.pipeline.undo();
    EXPECT_TRUE(WordComment::byId(*f.document, root));
    EXPECT_EQ(f.comments.selectedId(), root);
    // Reads the last inline from the paragraph again instead of using `marked`, so the check does
    // not depend on undo keeping the same run object.
    EXPECT_EQ(wmlAs<WmlRun>(first->inlines.back())->commentIds, std::vector<int>{root});
}

TEST(WordCommentsTest, EditingNeedsTheCommentAndEndsWhenAnotherIsSelected) {
    CommentsFixture f;
    // No comment exists yet, so id 4 is unknown and the failed call must not leave the editing
    // state on.
    EXPECT_FALSE(f.comments.beginEdit(4));
    EXPECT_FALSE(f.comments.editing());
    const int a = f.insertRoot();
    // A second root over the whole of "gamma" (offsets 0 to 5 of paragraph 1), needed to have
    // another comment to select.
    const int b = f.comments.insert(std::nullopt, WordCommentAnchor{1, 0, 1, 5}, {f.body()[1]});
    // The caret is brought inside the comment's one paragraph.
    f.comments.caret().paragraph = 3;
    f.comments.caret().offset = 9;
    ASSERT_TRUE(f.comments.beginEdit(a));
    EXPECT_TRUE(f.comments.editing());
    EXPECT_EQ(f.comments.caret().paragraph, 0);
    EXPECT_EQ(f.comments.caret().offset, 0);
    // Selecting the comment that is being edited changes nothing; selecting a different one ends
    // the edit.
    f.comments.select(a);
    EXPECT_TRUE(f.comments.editing());
    f.comments.select(b);
    EXPECT_FALSE(f.comments.editing());
    EXPECT_EQ(f.comments.selectedId(), b);
    ASSERT_TRUE(f.comments.beginEdit(b));
    // The result tells whether an edit was running, so the second call returns false. Ending an
    // edit keeps the selection, and with it the story document, until `reset` drops both.
    EXPECT_TRUE(f.comments.endEdit());
    EXPECT_FALSE(f.comments.endEdit());
    EXPECT_EQ(f.comments.selectedId(), b);
    ASSERT_TRUE(f.comments.storyDocument());
    EXPECT_EQ(f.comments.storyDocument()->paragraphs().toVector().size(), 1u);
    f.comments.reset();
    EXPECT_FALSE(f.comments.selectedId());
    EXPECT_FALSE(f.comments.storyDocument());
}

TEST(WordCommentsTest, JoiningTwoParagraphsOfTheCommentIsOneStep) {
    CommentsFixture f;
    const int id = f.insertRoot();
    auto comment = WordComment::byId(*f.document, id);
    // Set directly and not through the pipeline, so undoing the join returns to these two
    // paragraphs.
    comment->paragraphs = {paragraphOf(u"one"), paragraphOf(u"two")};
    const auto first = comment->paragraphs[0];
    const auto second = comment->paragraphs[1];
    // A paragraph that is not part of the comment is refused. The same call with `second`
    // succeeds.
    EXPECT_FALSE(f.comments.joinParagraphs(3, 0, paragraphOf(u"elsewhere"), first));
    ASSERT_TRUE(f.comments.joinParagraphs(3, 0, second, first));
    ASSERT_EQ(comment->paragraphs.size(), 1u);
    EXPECT_EQ(first->text(), u"onetwo");
    EXPECT_EQ(f.comments.caret().paragraph, 0);
    // The caret lands on the seam: "one" has three characters, so offset 3 is where "two" begins.
    EXPECT_EQ(f.comments.caret().offset, 3);
    f.pipeline.undo();
    ASSERT_EQ(comment->paragraphs.size(), 2u);
    EXPECT_EQ(comment->paragraphs[0]->text(), u"one");
    // Compares pointers: undo has to bring back the same paragraph object, with its text intact,
    // and not an equal copy.
    EXPECT_EQ(comment->paragraphs[1], second);
    EXPECT_EQ(second->text(), u"two");
}
