// Header and footer editing and comments in the Word editor controller: which story is edited,
// where its caret goes, and comments anchored, threaded, resolved and deleted as one undo step
// each.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include "office_engine/word/word_comment.h"

#include <QSignalSpy>

using namespace kivo;
using namespace kivo::test;

namespace {

// Each call builds new objects, so the four uses in the second section share no paragraph. Every
// one holds a page break between two runs, and four in a row push that section far enough for page
// 4 to exist.
std::shared_ptr<WmlParagraph> pageBreakParagraph() {
    return std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{
        runOf(u"text"), std::make_shared<WmlBreak>(WmlBreakType::page), runOf(u"more")});
}

// Section 0 on page 0; section 1 from page 1 to page 4, with default and even-page footers.
std::shared_ptr<WmlDocument> twoSectionDocument() {
    auto first = std::make_shared<WmlSection>(WmlBlockList{paragraphOf(u"first section")});
    auto second = std::make_shared<WmlSection>(
        WmlBlockList{pageBreakParagraph(), pageBreakParagraph(), pageBreakParagraph(), pageBreakParagraph()});
    for (const auto& section : {first, second}) {
        // Both sections have even-page footers switched on and filled, so a test can tell whether
        // the default or the even one was opened. The list is built anew on each turn, so the
        // sections do not share a footer paragraph.
        section->evenAndOddHeaders = true;
        section->evenFooter = {paragraphOf(u"even footer")};
    }
    // Only the second section has a default footer. Finding this text therefore proves both the
    // right section and the right kind of footer.
    second->footer = {paragraphOf(u"default footer")};
    auto document = std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{first, second});
    document->placeParagraphs();
    return document;
}

// Flattens the comment ids of a paragraph's runs in reading order. An id is listed once for each
// run that carries it, so comparing with {0} also proves that exactly one run is marked. Inlines
// that are not runs are skipped.
std::vector<int> idsOf(const WmlParagraph& paragraph) {
    std::vector<int> out;
    for (const auto& item : paragraph.inlines)
        if (auto run = wmlAs<WmlRun>(item))
            for (int id : run->commentIds) out.push_back(id);
    return out;
}

} // namespace

class WordStoriesTest : public WordEditorControllerTest {
protected:
    // This reaches only the controller that exists when the test starts. A test that replaces it
    // with make() sets the mode again itself.
    void SetUp() override { setMode(OfficeInteractionMode::editing); }
    // Looks the paragraph up afresh on each call, so it gives the one that stands there now, even
    // after an edit has replaced it. The index counts through the whole document and is not
    // checked.
    std::shared_ptr<WmlParagraph> body(int index) {
        return controller->document()->paragraphs().toVector()[size_t(index)];
    }
    // Writes the anchor and the moving end directly, with no clamping, so callers must pass
    // offsets that exist. It uses the active caret, which is the body's only while no header,
    // footer or comment is being edited.
    void select(int fromParagraph, int fromOffset, int toParagraph, int toOffset) {
        CaretEngine& c = controller->caret();
        c.anchorParagraph = fromParagraph;
        c.anchorOffset = fromOffset;
        c.paragraph = toParagraph;
        c.offset = toOffset;
    }
};

// ---- Header and footer ----------------------------------------------------------------------------

TEST_F(WordStoriesTest, AFooterClickEditsItsSectionsDefaultFooterAndAPagePastTheEndTheCaretsSection) {
    install(twoSectionDocument());
    // The lines below index page 4, so a shorter layout must stop the test here.
    ASSERT_GE(controller->documentLaidOut()->pages.size(), 5u);
    ASSERT_EQ(controller->documentLaidOut()->pages[4]->sectionIndex, 1);
    auto second = controller->document()->sections[1];

    controller->beginHeaderFooterEdit(4, true);
    EXPECT_TRUE(controller->headerFooter().editing());
    EXPECT_TRUE(controller->headerFooter().footer());
    EXPECT_EQ(controller->headerFooter().section(), 1);
    // The addresses are compared: the controller edits the section's own list, not a copy of it.
    EXPECT_EQ(&controller->paragraphs(), &second->footer);
    EXPECT_EQ(controller->activeParagraph()->text(), u"default footer");
    EXPECT_EQ(second->evenFooter.front()->text(), u"even footer");

    // Past the pages: the body caret's section (here the first) and the last page scrolled to.
    controller->endHeaderFooterEdit();
    // Paragraph 0 lies in section 0, while the edit just ended was in section 1. A section left
    // over from that edit would show up as 1 below.
    controller->bodyCaret().paragraph = 0;
    controller->beginHeaderFooterEdit(99, false);
    EXPECT_EQ(controller->headerFooter().section(), 0);
    const auto& laid = *controller->documentLaidOut();
    // The scale is multiplied by 4/3 before pageStackTop gets it, so that the result can be
    // compared with the viewport's offset. At a scale of 1.5 the zoom is 2.
    const double zoom = controller->viewport().scale * 4.0 / 3.0;
    EXPECT_DOUBLE_EQ(controller->viewport().offset.y(), laid.pageStackTop(int(laid.pages.size()) - 1, zoom));
    // While editing, a page past the end keeps the edited section.
    controller->beginHeaderFooterEdit(4, false);
    // The body caret was put in section 0 above, so falling back to it here would give 0 instead
    // of 1. The call also goes from the header to the footer without ending the edit first.
    controller->beginHeaderFooterEdit(99, true);
    EXPECT_EQ(controller->headerFooter().section(), 1);
}

TEST_F(WordStoriesTest, AnEmptyHeaderGetsOneParagraphThatStaysAndEndingWithoutEditingStaysQuiet) {
    install(documentOf({paragraphOf(u"body")}));
    auto section = controller->document()->sections[0];
    ASSERT_TRUE(section->header.empty());
    // The spy is attached after install, so signals sent while the document was set up are not
    // counted.
    QSignalSpy changed(controller.get(), &OfficeController::changed);
    // No header or footer is open here. Ending must then do nothing that would tell listeners of a
    // change.
    controller->endHeaderFooterEdit();
    EXPECT_EQ(changed.count(), 0);

    controller->beginHeaderFooterEdit(0, false);
    // The paragraph is there as soon as editing begins, before anything is typed, because the
    // caret needs a paragraph to stand in.
    ASSERT_EQ(section->header.size(), 1u);
    EXPECT_EQ(section->header[0]->text(), u"");
    EXPECT_TRUE(controller->input().isAttached());
    controller->endHeaderFooterEdit();
    EXPECT_FALSE(controller->headerFooter().editing());
    // Leaving without typing does not take the added paragraph away again, so opening an empty
    // header is enough to change the section.
    EXPECT_EQ(section->header.size(), 1u);
}

TEST_F(WordStoriesTest, EnterInTheOnlyHeaderParagraphAddsASecondThatTakesTheTyping) {
    auto document = documentOf({paragraphOf(u"body")});
    document->sections[0]->header = {paragraphOf(u"Title")};
    install(document);
    controller->beginHeaderFooterEdit(0, false);
    // Offset 5 is the end of "Title", so the break leaves the whole word in the first paragraph
    // and an empty second one.
    controller->caret().offset = 5;
    // Only the moving end was set above. Collapsing brings the anchor along; otherwise the break
    // could replace a selection.
    controller->caret().collapseSelection();
    controller->insertParagraphBreak();
    controller->insertText(u"x");
    const auto& header = controller->document()->sections[0]->header;
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(header[0]->text(), u"Title");
    // The "x" lands here only if the break also moved the caret into the new paragraph.
    EXPECT_EQ(header[1]->text(), u"x");
    // The body text is checked because both edits must go to the header story alone.
    EXPECT_EQ(textAt(0), u"body");
}

TEST_F(WordStoriesTest, ViewingDoesNothingAndSelectingStartsWithoutTextInput) {
    install(documentOf({paragraphOf(u"body")}));
    setMode(OfficeInteractionMode::viewing);
    controller->beginHeaderFooterEdit(0, false);
    EXPECT_FALSE(controller->headerFooter().editing());
    // In viewing mode the call stops before the empty header is given its paragraph, so the
    // document stays as it was.
    EXPECT_TRUE(controller->document()->sections[0]->header.empty());

    setMode(OfficeInteractionMode::selecting);
    controller->beginHeaderFooterEdit(0, false);
    EXPECT_TRUE(controller->headerFooter().editing());
    // Selecting mode opens the story so that its text can be reached, but does not attach text
    // input; editing mode does.
    EXPECT_FALSE(controller->input().isAttached());
}

TEST_F(WordStoriesTest, ArrowKeysInAHeaderMoveThroughItsOwnParagraphs) {
    auto document = documentOf({paragraphOf(u"one body paragraph"), paragraphOf(u"another"), paragraphOf(u"third")});
    document->sections[0]->header = {paragraphOf(u"ab"), paragraphOf(u"cd"), paragraphOf(u"ef")};
    install(document);
    controller->beginHeaderFooterEdit(0, false);
    CaretEngine& c = controller->caret();
    // The active caret is the header's own object, so the reference c sees every later move.
    ASSERT_EQ(&c, &controller->headerFooter().caret());
    controller->moveCaretLine(1);
    EXPECT_EQ(c.paragraph, 1);
    controller->moveCaretLine(1);
    // This third move down starts in the last paragraph, 2, and must stay there rather than run
    // past the end of the header.
    controller->moveCaretLine(1);
    EXPECT_EQ(c.paragraph, 2);
    controller->moveCaretLine(-1);
    EXPECT_EQ(c.paragraph, 1);
    // Characters, across the paragraph boundary, never by a body line's geometry.
    c.offset = 2;
    // The caret is at the end of "cd". One step forward crosses to the start of "ef", and one step
    // back returns to offset 2, the end of "cd".
    controller->moveCaretVisual(true);
    EXPECT_EQ(c.paragraph, 2);
    EXPECT_EQ(c.offset, 0);
    controller->moveCaretVisual(false);
    EXPECT_EQ(c.paragraph, 1);
    EXPECT_EQ(c.offset, 2);
    // The header has its own caret, so none of these moves may shift the body's.
    EXPECT_EQ(controller->bodyCaret().paragraph, 0);
}

// ---- Comments ---------------------------------------------------------------------------------------

TEST_F(WordStoriesTest, ARootAtACollapsedCaretAnchorsItsParagraphAndIsDatedByTheClock) {
    struct Case {
        std::u16string text;
        bool expectWhole;
    };
    // "hello" gives the comment a whole paragraph of text to cover. The empty paragraph has no
    // text to widen to, so its mark must sit on an empty run.
    for (const Case& test : {Case{u"hello", true}, Case{u"", false}}) {
        SCOPED_TRACE(QString::fromStdU16String(test.text).toStdString());
        // Each case needs a new controller: the id 0 and the single comment expected below hold
        // only for a first insertion.
        controller = make();
        setMode(OfficeInteractionMode::editing);
        install(documentOf({paragraphOf(u"before"), paragraphOf(test.text)}));
        controller->bodyCaret().paragraph = 1;
        controller->bodyCaret().offset = 0;
        controller->bodyCaret().collapseSelection();
        controller->insertComment();
        ASSERT_EQ(controller->document()->comments.size(), 1u);
        const auto& comment = *controller->document()->comments[0];
        EXPECT_EQ(comment.id, 0);
        EXPECT_EQ(comment.author, u"Kivo Office");
        EXPECT_EQ(comment.initials, u"KO");
        // The exact text can be compared because the fixture's clock is fixed. It also pins the
        // form: milliseconds are kept, and the time ends in Z.
        EXPECT_EQ(comment.date, u"2026-03-08T20:00:00.123Z");
        EXPECT_FALSE(comment.parentId);
        // Inserting a root comment selects it and opens it for typing at once. A reply is only
        // selected.
        EXPECT_TRUE(controller->comments().editing());
        EXPECT_EQ(controller->comments().selectedId(), 0);
        if (test.expectWhole) {
            // The range reads as paragraph 1, offsets 0 to 5. The collapsed caret at offset 0 was
            // widened to all five letters of "hello".
            EXPECT_EQ(WordComment::rangeOf(*controller->document(), 0), (WmlCommentRange{1, 0, 5}));
        } else {
            // The empty paragraph's own empty run carries the mark.
            ASSERT_EQ(body(1)->inlines.size(), 1u);
            EXPECT_EQ(idsOf(*body(1)), std::vector<int>{0});
        }
        EXPECT_TRUE(idsOf(*body(0)).empty());
    }
}

TEST_F(WordStoriesTest, ACommentAcrossThreeParagraphsMarksEachPartAndJumpingSelectsTheFirstStretch) {
    install(documentOf({paragraphOf(u"alpha"), paragraphOf(u"beta"), paragraphOf(u"gamma")}));
    // The selection starts after "al" and ends after "gam", so the first and last paragraphs must
    // each be split into a marked and an unmarked run.
    select(0, 2, 2, 3);
    controller->insertComment();
    // Joins the text of the marked runs of one paragraph. The result shows exactly where the runs
    // were split, which the ids alone would not.
    auto marked = [&](int paragraph) {
        std::u16string out;
        for (const auto& item : body(paragraph)->inlines)
            if (auto run = wmlAs<WmlRun>(item); run && !run->commentIds.empty()) out += run->text;
        return out;
    };
    EXPECT_EQ(marked(0), u"pha");
    EXPECT_EQ(marked(1), u"beta");
    EXPECT_EQ(marked(2), u"gam");

    // The caret is moved away and collapsed first, so that the selection found below can come only
    // from the jump.
    controller->bodyCaret().paragraph = 1;
    controller->bodyCaret().collapseSelection();
    controller->jumpToComment(0);
    EXPECT_FALSE(controller->comments().editing());
    const CaretEngine& c = controller->bodyCaret();
    // The jump selects offsets 2 to 5 of paragraph 0, which is "pha". It does not reach into the
    // two later paragraphs that carry the same comment.
    EXPECT_EQ((std::array{c.anchorParagraph, c.anchorOffset, c.paragraph, c.offset}), (std::array{0, 2, 0, 5}));
}

TEST_F(WordStoriesTest, UndoingAnInsertionSelectsTheParentOrNothing) {
    install(documentOf({paragraphOf(u"text")}));
    controller->insertComment();
    // The root's editor is closed here, so that finding no editing after the reply says something
    // about the reply itself.
    controller->endCommentEdit();
    controller->insertComment(0);
    ASSERT_EQ(controller->document()->comments.size(), 2u);
    EXPECT_EQ(controller->document()->comments[1]->parentId, 0);
    // A reply anchors nothing and is not opened for editing.
    EXPECT_EQ(idsOf(*body(0)), std::vector<int>{0});
    EXPECT_FALSE(controller->comments().editing());
    EXPECT_EQ(controller->comments().selectedId(), 1);

    controller->undo();
    EXPECT_EQ(controller->document()->comments.size(), 1u);
    // With the reply gone, the selection falls back to its parent. The root undone next has no
    // parent, so nothing stays selected.
    EXPECT_EQ(controller->comments().selectedId(), 0);
    controller->undo();
    EXPECT_TRUE(controller->document()->comments.empty());
    EXPECT_FALSE(controller->comments().selectedId());
    EXPECT_TRUE(idsOf(*body(0)).empty());
    EXPECT_FALSE(controller->comments().editing());
}

TEST_F(WordStoriesTest, DeletingARootTakesItsRepliesAndUndoBringsAllBackSelected) {
    install(documentOf({paragraphOf(u"one"), paragraphOf(u"two")}));
    controller->insertComment();  // 0 on paragraph 0
    controller->insertComment(0); // 1 replies to 0
    controller->bodyCaret().paragraph = 1;
    controller->bodyCaret().collapseSelection();
    controller->insertComment(); // 2 on paragraph 1, unrelated
    controller->setCommentResolved(1, true);
    // The reference is kept through the delete and both undos, so these must change the document's
    // own list in place.
    auto& comments = controller->document()->comments;
    ASSERT_EQ(comments.size(), 3u);
    // Resolving the reply flags its thread's root and selects it.
    EXPECT_TRUE(comments[0]->resolved);
    EXPECT_FALSE(comments[1]->resolved);
    EXPECT_EQ(controller->comments().selectedId(), 0);

    controller->deleteComment(0);
    // The unrelated comment moves to index 0 but keeps its id 2. Ids are not renumbered, so the
    // marks in the text still match.
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(comments[0]->id, 2);
    EXPECT_TRUE(idsOf(*body(0)).empty());
    EXPECT_FALSE(controller->comments().selectedId());

    controller->undo();
    ASSERT_EQ(comments.size(), 3u);
    // The comments come back at their old places and with the resolved flag they had when they
    // were deleted, since the resolve is an earlier step.
    EXPECT_TRUE(comments[0]->resolved);
    EXPECT_EQ(comments[1]->parentId, 0);
    EXPECT_EQ(idsOf(*body(0)), std::vector<int>{0});
    EXPECT_EQ(idsOf(*body(1)), std::vector<int>{2});
    EXPECT_EQ(controller->comments().selectedId(), 0);
    // One undo was enough to bring back the root, its reply and the marks, so the next one reaches
    // the resolve.
    controller->undo(); // the resolve
    EXPECT_FALSE(comments[0]->resolved);
}

TEST_F(WordStoriesTest, CommentOperationsNeedEditingAndNoHeaderStory) {
    install(documentOf({paragraphOf(u"text")}));
    controller->beginHeaderFooterEdit(0, false);
    // While a header is being edited, this call must add no comment, neither to the header nor to
    // the body.
    controller->insertComment();
    EXPECT_TRUE(controller->document()->comments.empty());
    controller->endHeaderFooterEdit();
    controller->insertComment();
    ASSERT_EQ(controller->document()->comments.size(), 1u);
    setMode(OfficeInteractionMode::viewing);
    // In viewing mode all three calls must be without effect: the one comment stays, unresolved,
    // and no second one joins it.
    controller->setCommentResolved(0, true);
    controller->deleteComment(0);
    controller->insertComment();
    ASSERT_EQ(controller->document()->comments.size(), 1u);
    EXPECT_FALSE(controller->document()->comments[0]->resolved);
    // Selection and editing do not check the mode; a click outside marked text ends editing.
    controller->beginCommentEdit(0);
    EXPECT_TRUE(controller->comments().editing());
    controller->selectComment(std::nullopt);
    EXPECT_FALSE(controller->comments().editing());
    EXPECT_FALSE(controller->comments().selectedId());
}

TEST_F(WordStoriesTest, JoiningCommentParagraphsDropsEmptyRunsKeepsMarksAndUndoes) {
    install(documentOf({paragraphOf(u"text")}));
    controller->insertComment();
    auto comment = controller->comments().selected();
    ASSERT_TRUE(comment);
    auto link = std::make_shared<WmlHyperlink>();
    link->url = u"https://example.org";
    auto linked = runOf(u"cd", true);
    linked->hyperlink = link;
    // Id 9 belongs to no comment in the document. It is only a mark to follow through the join.
    linked->commentIds = {9};
    auto second = std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{runOf(u""), linked});
    // The paragraphs are set directly, outside the undo steps. The second begins with an empty run
    // that the join must drop.
    comment->paragraphs = {paragraphOf(u"ab"), second};
    controller->beginCommentEdit(0);
    CaretEngine& c = controller->caret();
    ASSERT_EQ(&c, &controller->comments().caret());
    // Deleting backwards at the start of a paragraph has no character to take there, so it joins
    // the paragraph to the one before.
    c.paragraph = 1;
    c.offset = 0;
    c.collapseSelection();
    // The count is taken only now because inserting the comment has already added a step.
    const size_t before = controller->pipeline().undoStack().size();
    controller->deleteSelectionOr(true);
    ASSERT_EQ(comment->paragraphs.size(), 1u);
    const auto& joined = *comment->paragraphs[0];
    EXPECT_EQ(joined.text(), u"abcd");
    // The two runs are "ab" and "cd". A third would mean that the empty run had been carried over.
    ASSERT_EQ(joined.inlines.size(), 2u);
    auto appended = wmlAs<WmlRun>(joined.inlines[1]);
    EXPECT_EQ(appended->hyperlink, link);
    EXPECT_EQ(appended->commentIds, std::vector<int>{9});
    EXPECT_EQ(c.paragraph, 0);
    // Offset 2 is the seam, right after "ab", where the second paragraph used to begin.
    EXPECT_EQ(c.offset, 2);
    EXPECT_EQ(controller->pipeline().undoStack().size(), before + 1);

    controller->undo();
    ASSERT_EQ(comment->paragraphs.size(), 2u);
    EXPECT_EQ(comment->paragraphs[0]->text(), u"ab");
    // Undo must put back the same paragraph object, not an equal copy, and the next check finds
    // its empty run still in it.
    EXPECT_EQ(comment->paragraphs[1], second);
    EXPECT_EQ(second->inlines.size(), 2u);
    EXPECT_EQ(textAt(0), u"text");
}
