// Typing, Enter and deletion in the Word editor controller: undo steps, runs kept whole across
// splits and joins, the places new paragraphs go, grapheme clusters and tracked changes.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include "office_engine/word/word_comment.h"

#include <QSignalSpy>

using namespace kivo;
using namespace kivo::test;

namespace {

std::shared_ptr<WmlRun> runAt(const WmlParagraph& paragraph, size_t index) {
    return wmlAs<WmlRun>(paragraph.inlines.at(index));
}

// Each call makes a new object, so a test can tell by pointer whether undo brought back the same
// picture.
std::shared_ptr<WmlVisual> typedPicture() {
    return std::make_shared<WmlVisual>(std::make_shared<OfficeVisual>(OfficeVisualKind::picture));
}

// Two runs: a bold one carrying a web link and a plain one carrying a footnote reference.
std::shared_ptr<WmlParagraph> linkedParagraph() {
    // Tests compare this link by pointer, so a run that is split or moved has to keep pointing to
    // the same object.
    auto link = std::make_shared<WmlHyperlink>();
    link->url = u"https://example.org";
    auto linked = runOf(u"Link", true);
    linked->hyperlink = link;
    // The comment id here and the note id below are marks that get lost if an edit rebuilds runs
    // from plain text. The link covers offsets 0 to 4 and the note 4 to 5.
    linked->commentIds = {7};
    auto note = runOf(u"1");
    note->noteId = 3;
    return std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{linked, note});
}

} // namespace

// Positions here are a paragraph index and a UTF-16 offset. The index follows the order of the
// document's paragraphs, including those inside tables, frames and contents, while pictures and
// equations take no index.
class WordTypingTest : public WordEditorControllerTest {
protected:
    void SetUp() override { setMode(OfficeInteractionMode::editing); }
    // A new controller with an empty history, holding the document.
    void reinstall(std::shared_ptr<WmlDocument> document) {
        // Installing into the same controller is not enough where a test counts steps from zero.
        // The new controller also has to be put into editing mode again.
        controller = make();
        setMode(OfficeInteractionMode::editing);
        install(std::move(document));
    }

    void caretAt(int paragraph, int offset) {
        controller->caret().paragraph = paragraph;
        controller->caret().offset = offset;
        // Collapsing comes last, since it brings the anchor to the caret; done earlier, it would
        // leave a selection from the old place to the new one.
        controller->caret().collapseSelection();
    }
    void select(int fromParagraph, int fromOffset, int toParagraph, int toOffset) {
        // This sets the anchor, and the two lines after it move only the caret, so the order of
        // the arguments is the direction of the selection.
        caretAt(fromParagraph, fromOffset);
        controller->caret().paragraph = toParagraph;
        controller->caret().offset = toOffset;
    }
    std::vector<std::u16string> texts() {
        std::vector<std::u16string> out;
        // The order is the one caretAt counts in, so the position of a text in the result is its
        // paragraph index.
        for (const auto& p : controller->document()->paragraphs()) out.push_back(p->text());
        return out;
    }
    size_t steps() { return controller->pipeline().undoStack().size(); }
};

TEST_F(WordTypingTest, TypingOverASelectionAcrossParagraphsIsOneStepAndUndoBringsTheBlocksBack) {
    auto picture = typedPicture();
    install(documentOf({paragraphOf(u"zero"), paragraphOf(u"one-1"), paragraphOf(u"two"), picture,
                        paragraphOf(u"three"), paragraphOf(u"four")}));
    const auto original = texts();
    // The picture takes no index, so paragraph 3 is "three". "one-1" keeps "one" and gains the X,
    // "three" loses "th", and "two" and the picture between them go. The two ends stay separate
    // paragraphs.
    select(1, 3, 3, 2);
    controller->insertText(u"X");
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"zero", u"oneX", u"ree", u"four"}));
    EXPECT_EQ(controller->caret().paragraph, 1);
    EXPECT_EQ(controller->caret().offset, 4);
    // Deleting the selection and typing the letter have to share one step, or the first undo would
    // stop halfway.
    EXPECT_EQ(steps(), 1u);
    controller->undo();
    EXPECT_EQ(texts(), original);
    // Undo must put back the same picture object at its old place, which the texts alone cannot
    // show.
    EXPECT_EQ(controller->document()->sections[0]->blocks[3], picture);
    controller->redo();
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"zero", u"oneX", u"ree", u"four"}));
}

TEST_F(WordTypingTest, TrackedTypingAndBackspaceRecordInsideTheirOwnStep) {
    install(documentOf({paragraphOf(u"ab")}));
    controller->document()->trackRevisions = true;
    caretAt(0, 2);
    controller->insertText(u"cd");
    ASSERT_EQ(controller->document()->revisions.size(), 1u);
    // This points into the revision list and is read only before the Backspace below adds a second
    // entry.
    const WmlRevision& inserted = controller->document()->revisions[0];
    EXPECT_EQ(inserted.kind, WmlRevisionKind::insert);
    // The range covers just the typed text: "cd" went in at offset 2, so it runs from 2 to 4.
    EXPECT_EQ(inserted.start, 2);
    EXPECT_EQ(inserted.end, 4);
    EXPECT_EQ(inserted.author, u"Kivo Office");
    EXPECT_EQ(steps(), 1u);

    // A tracked Backspace leaves the text, records one deletion and is an undo step of its own.
    controller->deleteSelectionOr(true);
    EXPECT_EQ(textAt(0), u"abcd");
    ASSERT_EQ(controller->document()->revisions.size(), 2u);
    EXPECT_EQ(controller->document()->revisions[1].kind, WmlRevisionKind::delete_);
    EXPECT_EQ(controller->document()->revisions[1].text, u"d");
    // The caret passes over the "d" although it is still in the text, from 4 to 3.
    EXPECT_EQ(controller->caret().offset, 3);
    EXPECT_EQ(steps(), 2u);
    // The first undo takes back only the record of the deletion. The second removes the typed text
    // together with its own record.
    controller->undo();
    EXPECT_EQ(controller->document()->revisions.size(), 1u);
    controller->undo();
    EXPECT_TRUE(controller->document()->revisions.empty());
    EXPECT_EQ(textAt(0), u"ab");
}

TEST_F(WordTypingTest, EnterAtTheEndLeavesOneEmptyRunAndEachHalfOwnsItsProperties) {
    install(documentOf({paragraphOf(u"abc")}));
    caretAt(0, 3);
    controller->insertParagraphBreak();
    const auto list = controller->document()->paragraphs().toVector();
    ASSERT_EQ(list.size(), 2u);
    // The new paragraph holds an empty run rather than no run at all.
    ASSERT_EQ(list[1]->inlines.size(), 1u);
    EXPECT_EQ(runAt(*list[1], 0)->text, u"");
    EXPECT_EQ(controller->caret().paragraph, 1);
    EXPECT_EQ(controller->caret().offset, 0);
    // Pointers are compared here: with a shared properties object, making the second paragraph a
    // heading would change the first one too, which the next two lines check.
    EXPECT_NE(list[0]->properties, list[1]->properties);
    list[1]->properties->headingLevel = 2;
    EXPECT_FALSE(list[0]->properties->headingLevel == 2);
    controller->undo();
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"abc"});
}

// The cut falls before the first run, inside it and on the border between the two. The same
// paragraph serves all three cases, so an undo that left anything behind would also break the next
// case.
TEST_F(WordTypingTest, EnterKeepsTheTailRunsWholeAndUndoRestoresThemExactly) {
    auto paragraph = linkedParagraph();
    install(documentOf({paragraph}));
    // Taken before any split, so that the tail's link can be compared with the original object.
    const auto link = runAt(*paragraph, 0)->hyperlink;
    struct Case {
        int at;
        std::u16string head;
        std::u16string tail;
    };
    for (const Case& c : {Case{0, u"", u"Link1"}, Case{2, u"Li", u"nk1"}, Case{4, u"Link", u"1"}}) {
        SCOPED_TRACE(c.at);
        caretAt(0, c.at);
        controller->insertParagraphBreak();
        const auto list = controller->document()->paragraphs().toVector();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->text(), c.head);
        EXPECT_EQ(list[1]->text(), c.tail);
        ASSERT_FALSE(list[0]->inlines.empty()); // an emptied head keeps one run
        // The last run of the tail is the note reference, the first (below 4) the bold link.
        const auto last = wmlAs<WmlRun>(list[1]->inlines.back());
        EXPECT_EQ(last->noteId, 3);
        // At 4 the whole link stays in the head and the tail is the note alone, so there is no
        // bold run to check.
        if (c.at < 4) {
            const auto first = runAt(*list[1], 0);
            EXPECT_TRUE(first->properties->bold);
            EXPECT_EQ(first->hyperlink, link);
            EXPECT_EQ(first->commentIds, std::vector<int>{7});
        }
        controller->undo();
        ASSERT_EQ(controller->document()->paragraphs().toVector().size(), 1u);
        // After the cut at 2 the halves "Li" and "nk" must be one run again, giving two runs and
        // not three.
        ASSERT_EQ(paragraph->inlines.size(), 2u);
        EXPECT_EQ(runAt(*paragraph, 0)->text, u"Link");
        EXPECT_TRUE(runAt(*paragraph, 0)->properties->bold);
        EXPECT_EQ(runAt(*paragraph, 0)->hyperlink, link);
        EXPECT_EQ(runAt(*paragraph, 1)->text, u"1");
        EXPECT_FALSE(runAt(*paragraph, 1)->properties->bold);
        EXPECT_EQ(runAt(*paragraph, 1)->noteId, 3);
    }
}

TEST_F(WordTypingTest, EnterInAContentsParagraphGoesAfterTheContentsAndInAFrameStaysInTheFrame) {
    // The contents block holds a title paragraph of its own, which counts as paragraph 1 after
    // "first".
    auto toc = std::make_shared<WmlToc>(1, 3);
    auto heading = paragraphOf(u"Heading");
    heading->properties->headingLevel = 1;
    heading->properties->styleId = u"Heading1";
    install(documentOf({paragraphOf(u"first"), toc, heading}));
    caretAt(1, 0); // the contents' title
    controller->insertParagraphBreak();
    const auto& blocks = controller->document()->sections[0]->blocks;
    ASSERT_EQ(blocks.size(), 4u);
    // The contents block stays whole and in place. The new paragraph is the block after it and
    // gets index 2, ahead of the heading.
    EXPECT_EQ(blocks[1], toc);
    EXPECT_TRUE(wmlAs<WmlParagraph>(blocks[2]));
    EXPECT_EQ(controller->caret().paragraph, 2);
    controller->undo();
    EXPECT_EQ(controller->document()->sections[0]->blocks.size(), 3u);

    auto inner = paragraphOf(u"in frame");
    auto frame = std::make_shared<WmlFrame>(10, 10, 100, 50, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                            std::nullopt, WmlBlockList{inner});
    install(documentOf({paragraphOf(u"before"), frame}));
    // The paragraph in the frame is number 1 in the document. Offset 2 cuts "in frame" after "in",
    // so the space goes with the second half.
    caretAt(1, 2);
    controller->insertParagraphBreak();
    // The new paragraph belongs to the frame's own list of blocks, not to the section after the
    // frame.
    ASSERT_EQ(frame->blocks.size(), 2u);
    EXPECT_EQ(frame->blocks[0], inner);
    EXPECT_EQ(wmlAs<WmlParagraph>(frame->blocks[1])->text(), u" frame");
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"before", u"in", u" frame"}));
    controller->undo();
    EXPECT_EQ(frame->blocks.size(), 1u);
    EXPECT_EQ(inner->text(), u"in frame");
}

TEST_F(WordTypingTest, BackspaceAndDeleteRemoveWholeClusters) {
    struct Case {
        std::u16string text;
        int at;
        bool backward;
        std::u16string after;
    };
    // Offsets count UTF-16 units, while one key press removes a whole cluster. The family emoji is
    // three surrogate pairs and two joiners, 8 units, so with the "a" before it the caret stands
    // at 9. Going forward from 1, the "e" and its accent go together.
    const Case cases[] = {
        {u"xe\u0301\u0302", 4, true, u"x"},                              // a letter with two combining marks
        {u"a\U00020000b", 3, true, u"ab"},                               // a surrogate pair
        {u"a\U0001F468\u200D\U0001F469\u200D\U0001F467", 9, true, u"a"}, // a family emoji
        {u"ae\u0301b", 1, false, u"ab"},
        {u"ab", 1, false, u"a"},
    };
    for (const Case& c : cases) {
        // A new controller for each case keeps the expected step count at 1.
        reinstall(documentOf({paragraphOf(c.text)}));
        caretAt(0, c.at);
        controller->deleteSelectionOr(c.backward);
        EXPECT_EQ(textAt(0), c.after);
        EXPECT_EQ(steps(), 1u);
        controller->undo();
        EXPECT_EQ(textAt(0), c.text);
    }
}

TEST_F(WordTypingTest, BackspaceAtTheStartOfTheFirstParagraphChangesNothingAndDoesNotNotify) {
    install(documentOf({paragraphOf(u"ab"), paragraphOf(u"cd")}));
    caretAt(0, 0);
    // The spy is created after the setup, so it counts only what the deletions below emit.
    QSignalSpy changed(controller.get(), &OfficeController::changed);
    controller->deleteSelectionOr(true);
    EXPECT_EQ(changed.count(), 0);
    caretAt(1, 2);
    controller->deleteSelectionOr(false); // Delete at the end of the last one
    EXPECT_EQ(changed.count(), 0);
    // A key press that changes nothing may not leave an empty step in the history either.
    EXPECT_EQ(steps(), 0u);
}

TEST_F(WordTypingTest, JoiningKeepsTheAppendedRunsLinksAndNotesAndUndoRestoresBoth) {
    auto first = paragraphOf(u"Go ");
    auto second = linkedParagraph();
    install(documentOf({first, second}));
    // Backspace at the start of the second paragraph and Delete at the end of the first, offset 3
    // in "Go ", must give the same join.
    for (const bool backward : {true, false}) {
        SCOPED_TRACE(backward);
        // Both rounds use one controller, so the step count is compared with its value before the
        // round.
        const size_t stepsBefore = steps();
        if (backward)
            caretAt(1, 0);
        else
            caretAt(0, 3);
        controller->deleteSelectionOr(backward);
        EXPECT_EQ(texts(), std::vector<std::u16string>{u"Go Link1"});
        EXPECT_EQ(controller->caret().paragraph, 0);
        // The caret stands at the seam, right after "Go ", whichever key was used.
        EXPECT_EQ(controller->caret().offset, 3);
        // The runs are appended as they are and not merged: "Go ", the link and the note.
        ASSERT_EQ(first->inlines.size(), 3u);
        EXPECT_TRUE(runAt(*first, 1)->hyperlink);
        EXPECT_EQ(runAt(*first, 1)->commentIds, std::vector<int>{7});
        EXPECT_EQ(runAt(*first, 2)->noteId, 3);
        EXPECT_EQ(steps(), stepsBefore + 1);
        controller->undo();
        EXPECT_EQ(texts(), (std::vector<std::u16string>{u"Go ", u"Link1"}));
        // The second paragraph has to come back with both of its runs, and the next round relies
        // on that.
        ASSERT_EQ(second->inlines.size(), 2u);
        EXPECT_EQ(runAt(*second, 1)->noteId, 3);
    }
}

TEST_F(WordTypingTest, ObjectsBetweenParagraphsGoBeforeParagraphsAreJoined) {
    // Backspace at the start of an empty paragraph after a picture removes the picture.
    auto picture = typedPicture();
    install(documentOf({paragraphOf(u"a"), picture, paragraphOf(u"")}));
    // The picture has no index, so the empty paragraph after it is number 1.
    caretAt(1, 0);
    controller->deleteSelectionOr(true);
    EXPECT_EQ(controller->document()->sections[0]->blocks.size(), 2u);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"a", u""}));
    controller->undo();
    EXPECT_EQ(controller->document()->sections[0]->blocks[1], picture);

    // Backspace after a table and Delete before one remove the whole table, one step each.
    for (const bool backward : {true, false}) {
        SCOPED_TRACE(backward);
        auto table = tableOf({{u"x", u"y"}});
        reinstall(documentOf({paragraphOf(u"before"), table, paragraphOf(u"after")}));
        // The two cells are paragraphs 1 and 2, which makes "after" number 3. In the other
        // direction the caret stands at the end of "before", offset 6.
        if (backward)
            caretAt(3, 0);
        else
            caretAt(0, 6);
        controller->deleteSelectionOr(backward);
        EXPECT_EQ(texts(), (std::vector<std::u16string>{u"before", u"after"}));
        EXPECT_EQ(steps(), 1u);
        controller->undo();
        EXPECT_EQ(controller->document()->sections[0]->blocks[1], table);
    }

    // Backspace at a cell's non-empty first paragraph moves to the previous cell's end only.
    auto table = tableOf({{u"x", u"y"}});
    reinstall(documentOf({table}));
    caretAt(1, 0);
    controller->deleteSelectionOr(true);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"x", u"y"}));
    // The caret goes from the start of "y" to the end of "x". The cells are not merged and no step
    // is recorded, as this is only a move.
    EXPECT_EQ(controller->caret().paragraph, 0);
    EXPECT_EQ(controller->caret().offset, 1);
    EXPECT_EQ(steps(), 0u);
    // An empty first paragraph of a cell that holds more is removed.
    auto cell = table->rows[0]->cells[1];
    cell->blocks.assign({paragraphOf(u""), paragraphOf(u"z")});
    // The cell's blocks were replaced directly, so the document has to place its paragraphs again
    // before the controller works with them. The empty one is then number 1 and "z" number 2.
    controller->document()->placeParagraphs();
    caretAt(1, 0);
    controller->deleteSelectionOr(true);
    EXPECT_EQ(cell->blocks.size(), 1u);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"x", u"z"}));
}

TEST_F(WordTypingTest, HeaderParagraphsAreNeitherJoinedNorTouchBodyOnSelection) {
    install(documentOf({paragraphOf(u"body")}));
    auto& header = controller->document()->sections[0]->header;
    // The two paragraphs are put in directly, without an undo step.
    header = {paragraphOf(u"h1"), paragraphOf(u"h2")};
    // From here on the caret helpers address the header's paragraphs, so index 0 is "h1" and no
    // longer "body".
    controller->beginHeaderFooterEdit(0, false);
    caretAt(1, 0);
    // In the body this key press would join the two paragraphs; in a header it leaves both.
    controller->deleteSelectionOr(true);
    EXPECT_EQ(header.size(), 2u);
    // The selection covers the "1" of "h1" and the "h" of "h2". Only those letters go, and both
    // paragraphs remain.
    select(0, 1, 1, 1);
    controller->deleteSelectionOr(false);
    ASSERT_EQ(header.size(), 2u);
    EXPECT_EQ(header[0]->text(), u"h");
    EXPECT_EQ(header[1]->text(), u"2");
    // Index 0 exists in the body as well, so a deletion applied to the wrong list would show here.
    EXPECT_EQ(textAt(0), u"body");
}

TEST_F(WordTypingTest, SelectionsAcrossParagraphsAreDeletedStructurally) {
    // Everything: one empty paragraph is left, undo brings every block back.
    auto table = tableOf({{u"t"}});
    install(documentOf({paragraphOf(u"p0"), table, paragraphOf(u"p2")}));
    controller->selectAll();
    controller->deleteSelectionOr(false);
    // The table goes too, and one paragraph must remain for the caret to stand in.
    ASSERT_EQ(controller->document()->sections[0]->blocks.size(), 1u);
    EXPECT_EQ(texts(), std::vector<std::u16string>{u""});
    controller->undo();
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"p0", u"t", u"p2"}));
    EXPECT_EQ(controller->document()->sections[0]->blocks[1], table);

    // From the middle of paragraph 1 to the middle of paragraph 4: 2 and 3 go, 1 and 4 stay apart.
    reinstall(documentOf({paragraphOf(u"p0"), paragraphOf(u"one"), paragraphOf(u"two"), paragraphOf(u"three"),
                          paragraphOf(u"four"), paragraphOf(u"p5")}));
    // "one" keeps its first letter and "four" loses its first two, leaving "o" and "ur".
    select(1, 1, 4, 2);
    controller->deleteSelectionOr(true);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"p0", u"o", u"ur", u"p5"}));
    EXPECT_EQ(controller->caret().paragraph, 1);
    EXPECT_EQ(controller->caret().offset, 1);
    EXPECT_EQ(steps(), 1u);
    controller->undo();
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"p0", u"one", u"two", u"three", u"four", u"p5"}));

    // A selection from a paragraph's start removes that paragraph whole; the caret goes to (0, 0).
    select(1, 0, 2, 1);
    controller->deleteSelectionOr(true);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"p0", u"wo", u"three", u"four", u"p5"}));
    EXPECT_EQ(controller->caret().paragraph, 0);
    EXPECT_EQ(controller->caret().offset, 0);

    // A picture right after paragraph 2 goes with a selection from 2 to 3, not with one from 1 to 2.
    struct Case {
        int from;
        int to;
        bool removed;
    };
    // The picture stands between paragraphs 2 and 3. The selection from 2 to 3 passes over it,
    // while the one from 1 to 2 ends inside paragraph 2, before the picture.
    for (const Case c : {Case{2, 3, true}, Case{1, 2, false}}) {
        SCOPED_TRACE(c.from);
        auto picture = typedPicture();
        install(documentOf({paragraphOf(u"p0"), paragraphOf(u"p1"), paragraphOf(u"p2"), picture, paragraphOf(u"p3")}));
        select(c.from, 1, c.to, 1);
        controller->deleteSelectionOr(true);
        const auto& blocks = controller->document()->sections[0]->blocks;
        // The search is by pointer, and the cast to the block type makes the value comparable with
        // the list's elements.
        EXPECT_EQ(std::find(blocks.begin(), blocks.end(), std::shared_ptr<WmlBlock>(picture)) == blocks.end(),
                  c.removed);
    }
}

// Redo runs against a selection that was made after the undo, so it cannot rely on the state in
// which the deletion first ran. It has to drop references to the blocks it removes and reset the
// caret itself.
TEST_F(WordTypingTest, RedoOfEmptyingTheDocumentClearsTheSelectedObjectsAndCaretAgain) {
    auto table = tableOf({{u"t"}});
    auto picture = typedPicture();
    auto equation =
        std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(OmmlSeq::of(std::make_unique<OmmlText>(u"x"))));
    install(documentOf({paragraphOf(u"p0"), table, picture, equation, paragraphOf(u"p4")}));
    controller->selectAll();
    controller->deleteSelectionOr(false);
    EXPECT_EQ(texts(), std::vector<std::u16string>{u""});
    controller->undo();
    ASSERT_EQ(controller->document()->sections[0]->blocks.size(), 5u);
    // Objects selected in the restored blocks, the caret at the end: a redo removes the blocks and
    // must not leave any of them selected, nor the caret past the one empty paragraph.
    const struct {
        const char* what;
        std::function<void()> select;
    } cases[] = {
        {"table", [&] { controller->selectTable(table); }},
        {"picture", [&] { controller->selectVisual(picture); }},
        {"equation", [&] { controller->selectEquation(equation); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.select();
        // Only "p0", "t" and "p4" have an index, so this is the end of "p4". After the redo
        // neither paragraph 2 nor offset 2 exists any more.
        controller->bodyCaret().paragraph = 2;
        controller->bodyCaret().offset = 2;
        controller->bodyCaret().collapseSelection();
        controller->redo();
        EXPECT_EQ(texts(), std::vector<std::u16string>{u""});
        EXPECT_EQ(controller->tables().selected(), nullptr);
        EXPECT_EQ(controller->pictures().visual(), nullptr);
        EXPECT_EQ(controller->equationEdit().equation(), nullptr);
        EXPECT_EQ(controller->bodyCaret().paragraph, 0);
        EXPECT_EQ(controller->bodyCaret().offset, 0);
        // This restores the same blocks, so the next case can select its object and redo the same
        // step.
        controller->undo();
    }
}

// The three selectors build on each other's caret. Enter at offset 1 leaves it at the start of
// "b", deleteBackward joins the halves with the caret back at 1, and deleteForward then removes
// the "b".
TEST_F(WordTypingTest, TheSelectorsReachEnterAndDeletion) {
    install(documentOf({paragraphOf(u"ab")}));
    controller->setShiftPressed([] { return false; });
    caretAt(0, 1);
    controller->input().performSelector(u"insertNewline:"_qs);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"a", u"b"}));
    controller->input().performSelector(u"deleteBackward:"_qs);
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"ab"});
    controller->input().performSelector(u"deleteForward:"_qs);
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"a"});
}
