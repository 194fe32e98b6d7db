// Copy, cut and paste in the Word editor controller: what each selection puts on the clipboard, and
// where each kind of payload lands, every paste one undo step.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include "office_engine/word/wml_clone.h"
#include "tests/office_engine/word/omml_dump.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// The title matters because it is what a copied picture offers as plain text.
std::shared_ptr<WmlVisual> pictureBlock(std::u16string title = u"") {
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->title = std::move(title);
    return std::make_shared<WmlVisual>(visual);
}

// The bold run lets a test see whether formatting survived a copy or a paste.
std::shared_ptr<WmlParagraph> boldParagraph(std::u16string text) {
    return std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{runOf(std::move(text), true)});
}

} // namespace

class WordClipboardTest : public WordEditorControllerTest {
protected:
    // Sets the mode on the controller that exists at this point. A test that makes another
    // controller has to set it again.
    void SetUp() override { setMode(OfficeInteractionMode::editing); }

    // Uses the caret of the active story, so the same helper also works inside a comment.
    // Collapsing drops an earlier selection, which would otherwise still reach from its old start
    // to the new place.
    void caretAt(int paragraph, int offset) {
        controller->caret().paragraph = paragraph;
        controller->caret().offset = offset;
        controller->caret().collapseSelection();
    }
    // `caretAt` fixes the start and then only the caret moves, so the selection runs from the
    // first position to the second.
    void select(int fromParagraph, int fromOffset, int toParagraph, int toOffset) {
        caretAt(fromParagraph, fromOffset);
        controller->caret().paragraph = toParagraph;
        controller->caret().offset = toOffset;
    }
    // Lists paragraphs in walking order, cells included, so a position in the result is also the
    // paragraph index that `caretAt` takes.
    std::vector<std::u16string> texts() {
        std::vector<std::u16string> out;
        for (const auto& p : controller->document()->paragraphs()) out.push_back(p->text());
        return out;
    }
    // Covers just the top-level blocks of the first section: a table counts as one entry and what
    // its cells hold does not show.
    std::vector<WmlBlockKind> kinds() {
        std::vector<WmlBlockKind> out;
        for (const auto& block : controller->document()->sections[0]->blocks) out.push_back(block->blockKind);
        return out;
    }
    // Returns a reference to the payload kept by the clipboard, so a caller reads it before
    // copying again. Something has to be selected, because the kept payload is dereferenced
    // without a check.
    const OfficeClipboardPayload& copied() {
        controller->copyToClipboard();
        return *clipboard.kept();
    }
    // Copies the selection, then pastes it at the caret the setup puts.
    void paste(OfficePasteMode mode = OfficePasteMode::keepSource) { controller->pasteFromClipboard(mode); }
};

TEST_F(WordClipboardTest, CopyCapturesTheSelectionThreeWays) {
    install(documentOf({boldParagraph(u"abcd"), paragraphOf(u"efgh"), tableOf({{u"c1", u"c2"}, {u"c3", u"c4"}}),
                        paragraphOf(u"tail")}));
    // Paragraphs: 0 abcd, 1 efgh, 2..5 cells, 6 tail.
    struct Case {
        const char* name;
        int a, aOff, b, bOff;
        std::u16string plain;
        std::vector<WmlBlockKind> blocks;
        size_t spanParagraphs;
    };
    using K = WmlBlockKind;
    // A selection that enters a table from outside takes the whole table: ending at offset 1 of
    // "c2" still copies four cells, which with "gh" makes five paragraphs. With both ends in cells
    // of one table the result is clipped paragraphs and no table, "1" and "c2".
    for (const Case& c : {Case{"middle of one paragraph", 0, 1, 0, 3, u"bc", {K::paragraph}, 1},
                          Case{"across two paragraphs", 0, 2, 1, 2, u"cd\nef", {K::paragraph, K::paragraph}, 2},
                          Case{"into a table", 1, 2, 3, 1, u"gh\nc1\nc2\nc3\nc4", {K::paragraph, K::table}, 5},
                          Case{"over two cells", 2, 1, 3, 2, u"1\nc2", {K::paragraph, K::paragraph}, 2},
                          Case{"the whole document",
                               0,
                               0,
                               6,
                               4,
                               u"abcd\nefgh\nc1\nc2\nc3\nc4\ntail",
                               {K::paragraph, K::paragraph, K::table, K::paragraph},
                               7}}) {
        SCOPED_TRACE(c.name);
        select(c.a, c.aOff, c.b, c.bOff);
        EXPECT_TRUE(controller->canCopy());
        const auto& payload = copied();
        EXPECT_EQ(payload.kind, OfficeClipboardKind::richText);
        EXPECT_EQ(payload.plainText, c.plain);
        EXPECT_EQ(payload.paragraphs.size(), c.spanParagraphs);
        std::vector<WmlBlockKind> got;
        for (const auto& block : payload.wordBlocks) got.push_back(block->blockKind);
        EXPECT_EQ(got, c.blocks);
        // Deep copies: nothing shared with the document.
        for (const auto& block : payload.wordBlocks)
            for (const auto& p : WmlClone::paragraphsOf(block))
                for (const auto& q : controller->document()->paragraphs()) EXPECT_NE(p, q);
    }
    select(0, 1, 0, 3);
    const auto& payload = copied();
    ASSERT_EQ(payload.paragraphs[0].size(), 1u);
    EXPECT_EQ(payload.paragraphs[0][0].text, u"bc");
    EXPECT_TRUE(payload.paragraphs[0][0].props.bold);
    // The system clipboard gets plain text and HTML next to the payload kept inside the editor, so
    // other programs can choose the form they read.
    EXPECT_EQ(platformClipboard.data->text(), "bc");
    EXPECT_TRUE(platformClipboard.data->hasHtml());
}

TEST_F(WordClipboardTest, NothingSelectedCopiesNothingAndCutDoesNothing) {
    install(documentOf({paragraphOf(u"abc")}));
    caretAt(0, 1);
    // A collapsed caret is no selection. Counting the writes shows that the clipboard is left
    // untouched, so whatever another program put there stays, and the failed cut leaves no step to
    // undo.
    EXPECT_FALSE(controller->canCopy());
    controller->copyToClipboard();
    controller->cutToClipboard();
    EXPECT_EQ(platformClipboard.writes, 0);
    EXPECT_FALSE(controller->pipeline().canUndo());
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"abc"});
}

TEST_F(WordClipboardTest, CutOfTextPictureAndTextBoxCopiesThenDeletesAsItsOwnStep) {
    auto frame = std::make_shared<WmlFrame>(10, 10, 100, 40, WmlFrameAnchor::margin, WmlFrameWrap{}, std::nullopt,
                                            std::nullopt, WmlBlockList({paragraphOf(u"boxed")}));
    auto picture = pictureBlock(u"Logo");
    install(documentOf({paragraphOf(u"abcd"), picture, frame, paragraphOf(u"end")}));

    // Takes "bc" out of "abcd" and leaves "ad". This is the first of three cuts, each of which has
    // to be undoable by itself.
    select(0, 1, 0, 3);
    controller->cutToClipboard();
    EXPECT_EQ(clipboard.kept()->plainText, u"bc");
    EXPECT_EQ(texts().front(), u"ad");

    controller->selectVisual(picture);
    controller->cutToClipboard();
    EXPECT_EQ(clipboard.kept()->kind, OfficeClipboardKind::visual);
    EXPECT_EQ(clipboard.kept()->plainText, u"Logo");
    // The kept picture must not be the document's own object, because that one comes back into the
    // document on undo and could then be edited.
    EXPECT_NE(clipboard.kept()->visual, picture->visual); // a copy

    // A selected text box is copied whole before the cut removes it.
    controller->selectFrame(frame);
    controller->cutToClipboard();
    ASSERT_EQ(clipboard.kept()->wordBlocks.size(), 1u);
    EXPECT_EQ(clipboard.kept()->wordBlocks[0]->blockKind, WmlBlockKind::frame);
    EXPECT_EQ(clipboard.kept()->plainText, u"boxed");
    // What remains is "ad" and "end"; the picture and the text box are gone.
    EXPECT_EQ(kinds(), (std::vector<WmlBlockKind>{WmlBlockKind::paragraph, WmlBlockKind::paragraph}));

    // Three undos for three cuts, in reverse order: the text box, the picture, then the text.
    // Afterwards the four blocks are there again.
    controller->undo();
    controller->undo();
    controller->undo();
    EXPECT_EQ(kinds().size(), 4u);
    EXPECT_EQ(texts().front(), u"abcd");
}

TEST_F(WordClipboardTest, PlainPasteSplitsLinesAsOneUndoStep) {
    struct Case {
        const char* name;
        std::u16string text;
        int offset;
        std::vector<std::u16string> paragraphs;
        int caretParagraph, caretOffset;
    };
    // CR LF is one break, not two, and a CR by itself is a break as well. A trailing break ends
    // the first line and moves "B" to a paragraph of its own with the caret at its start. A tab
    // makes no table: it stays a character in the line.
    for (const Case& c : {Case{"CR LF and CR", u"one\r\ntwo\rthree", 1, {u"Aone", u"two", u"threeB"}, 2, 5},
                          Case{"a trailing break", u"x\n", 1, {u"Ax", u"B"}, 1, 0},
                          Case{"sheet cells as lines", u"a\tb\nc", 2, {u"ABa\tb", u"c"}, 1, 1}}) {
        SCOPED_TRACE(c.name);
        // Each case gets a new controller with an empty history, so after one undo `canUndo` being
        // false proves that the paste made exactly one step. The mode has to be set again for it.
        controller = make();
        setMode(OfficeInteractionMode::editing);
        install(documentOf({paragraphOf(u"AB")}));
        platformClipboard.otherProgramWrites(QString::fromStdU16String(c.text));
        caretAt(0, c.offset);
        paste();
        EXPECT_EQ(texts(), c.paragraphs);
        EXPECT_EQ(controller->caret().paragraph, c.caretParagraph);
        EXPECT_EQ(controller->caret().offset, c.caretOffset);
        controller->undo();
        EXPECT_EQ(texts(), std::vector<std::u16string>{u"AB"});
        EXPECT_FALSE(controller->pipeline().canUndo());
    }
    // Over a selection: the deletion and the insertion are one step.
    install(documentOf({paragraphOf(u"abcd")}));
    platformClipboard.otherProgramWrites("X");
    select(0, 1, 0, 3);
    paste();
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"aXd"});
    // One undo has to give back "abcd". If the deletion were a step of its own, this would stop at
    // "ad".
    controller->undo();
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"abcd"});
}

TEST_F(WordClipboardTest, BlockPastePlacesTablesAndParagraphsAroundTheCaret) {
    // A copied table at a caret in the middle of a paragraph goes after the whole paragraph.
    install(documentOf({tableOf({{u"t1", u"t2"}}), paragraphOf(u"left right")}));
    controller->selectTable(wmlAs<WmlTable>(controller->document()->sections[0]->blocks[0]));
    controller->copyToClipboard();
    // Clears the table selection so that the caret decides where the paste goes.
    controller->selectTable(nullptr);
    // Paragraph 2 is "left right", behind the two cells, and offset 4 is the end of "left".
    caretAt(2, 4);
    paste();
    EXPECT_EQ(kinds(), (std::vector<WmlBlockKind>{WmlBlockKind::table, WmlBlockKind::paragraph, WmlBlockKind::table}));
    // "left right" stays in one piece although the caret stood inside it: a table is not put in
    // the middle of a paragraph.
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"t1", u"t2", u"left right", u"t1", u"t2"}));
    // The caret ends behind the pasted content, at the end of the last cell's text: paragraph 4,
    // offset 2.
    EXPECT_EQ(controller->caret().paragraph, 4);
    EXPECT_EQ(controller->caret().offset, 2);
    controller->undo();
    EXPECT_EQ(kinds().size(), 2u);

    // Ctrl+Shift+V: the table's text, one paragraph per cell.
    caretAt(2, 10);
    // The first cell's text joins the caret paragraph, here at its end (offset 10), and the second
    // cell's text becomes a paragraph after it.
    paste(OfficePasteMode::keepTextOnly);
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"t1", u"t2", u"left rightt1", u"t2"}));
    controller->undo();

    // Two whole paragraphs: the first one's runs at the caret, the second after the paragraph.
    install(documentOf({boldParagraph(u"A"), paragraphOf(u"B"), paragraphOf(u"XY")}));
    select(0, 0, 1, 1);
    controller->copyToClipboard();
    caretAt(2, 1);
    paste();
    // "Y" stays in the caret paragraph. Pasted plain lines work differently: there the text behind
    // the caret moves to the end of the last line, which would give "XA" and "BY".
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"A", u"B", u"XAY", u"B"}));
    EXPECT_EQ(controller->caret().paragraph, 3);
    EXPECT_EQ(controller->caret().offset, 1);
    const auto pasted = controller->document()->paragraphs().toVector()[2];
    // The caret split the run "XY", so the paragraph holds "X", "A" and "Y", and the middle one
    // keeps the bold of its source.
    ASSERT_EQ(pasted->inlines.size(), 3u);
    EXPECT_TRUE(wmlAs<WmlRun>(pasted->inlines[1])->properties->bold);
    controller->undo();
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"A", u"B", u"XY"}));
}

TEST_F(WordClipboardTest, BlockPasteIntoAnEmptyParagraphTakesItsPropertiesAndABlankBodyIsReplaced) {
    auto centred = paragraphOf(u"centre");
    centred->properties->justification = WmlJustification::center;
    install(documentOf({centred, paragraphOf(u"two"), paragraphOf(u"")}));
    // Ends at offset 3, the end of "two", so both paragraphs are copied whole and the first one's
    // centring goes along.
    select(0, 0, 1, 3);
    controller->copyToClipboard();
    caretAt(2, 0);
    paste();
    auto list = controller->document()->paragraphs().toVector();
    // An empty paragraph has no look of its own to protect, so it takes the justification of the
    // first pasted paragraph. The undo has to restore the property as well as the text.
    EXPECT_EQ(list[2]->properties->justification, WmlJustification::center);
    controller->undo();
    list = controller->document()->paragraphs().toVector();
    EXPECT_EQ(list[2]->properties->justification, WmlJustification::left);

    // A body of empty paragraphs, over two sections, is replaced by what is pasted.
    auto first = std::make_shared<WmlSection>(WmlBlockList({paragraphOf(u""), paragraphOf(u"")}));
    auto second = std::make_shared<WmlSection>(WmlBlockList({paragraphOf(u"")}));
    install(std::make_shared<WmlDocument>(WalkedList<std::shared_ptr<WmlSection>>{first, second}));
    // Pastes the same two paragraphs again; installing another document does not empty the
    // clipboard.
    paste();
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"centre", u"two"}));
    // The replacement reaches across sections: the second one's empty paragraph is removed too,
    // and the undo gives back the three paragraphs of both.
    EXPECT_EQ(second->blocks.size(), 0u);
    EXPECT_EQ(controller->caret().paragraph, 1);
    controller->undo();
    EXPECT_EQ(texts().size(), 3u);
}

TEST_F(WordClipboardTest, PasteWhileEditingACommentInsertsTextsOnly) {
    auto document = documentOf({paragraphOf(u"body"), tableOf({{u"cell"}})});
    document->comments.push_back(std::make_shared<WmlComment>(
        5, u"A", u"", u"A", std::nullopt, std::vector<std::shared_ptr<WmlVisual>>{}, std::nullopt, false, u"note"));
    install(document);
    select(0, 0, 1, 4); // the paragraph and the whole table
    controller->copyToClipboard();
    // From here on the caret, the paste and the copy belong to the comment's story and no longer
    // to the body.
    controller->beginCommentEdit(5);
    // Offset 4 is the end of "note", so the first pasted paragraph's text continues it.
    caretAt(0, 4);
    paste();
    const auto comment = controller->comments().selected();
    ASSERT_EQ(comment->paragraphs.size(), 2u);
    EXPECT_EQ(comment->paragraphs[0]->text(), u"notebody");
    EXPECT_EQ(comment->paragraphs[1]->text(), u""); // the table's place, split but empty
    // Copy inside the comment takes the comment's selected text.
    select(0, 0, 0, 4);
    // The payload is replaced by the comment's own text, which shows that copying follows the
    // active story: the same positions in the body would have given "body".
    controller->copyToClipboard();
    EXPECT_EQ(clipboard.kept()->plainText, u"note");
}

TEST_F(WordClipboardTest, PicturePasteLandsAfterTheCaretParagraphAndIsSelected) {
    auto picture = pictureBlock(u"Logo");
    install(documentOf({picture, paragraphOf(u"body"), tableOf({{u"cell"}})}));
    controller->selectVisual(picture);
    controller->copyToClipboard();
    controller->selectVisual(nullptr);

    // Pictures are not numbered as paragraphs, so "body" is paragraph 0 although a picture stands
    // before it.
    caretAt(0, 2);
    paste();
    EXPECT_EQ(kinds(), (std::vector<WmlBlockKind>{WmlBlockKind::visual, WmlBlockKind::paragraph, WmlBlockKind::visual,
                                                  WmlBlockKind::table}));
    ASSERT_TRUE(controller->pictures().visual());
    // The selected picture is the pasted one and not the original it was copied from.
    EXPECT_NE(controller->pictures().visual(), picture);
    controller->undo();
    // Undo removes the pasted picture from the document, so it must not stay selected.
    EXPECT_FALSE(controller->pictures().visual());
    EXPECT_EQ(kinds().size(), 3u);

    // In a table cell: in that cell, after the paragraph.
    caretAt(1, 1);
    paste();
    // The undo took the first pasted picture out again, so the table is back at index 2, behind
    // the original picture and "body".
    const auto table = wmlAs<WmlTable>(controller->document()->sections[0]->blocks[2]);
    ASSERT_EQ(table->rows[0]->cells[0]->blocks.size(), 2u);
    EXPECT_EQ(table->rows[0]->cells[0]->blocks[1]->blockKind, WmlBlockKind::visual);

    // Over a text selection the picture's title goes in as text.
    controller->selectVisual(nullptr);
    // The paste into the cell left its picture selected, so that selection is cleared first. Then
    // "body" is selected from end to end and the title "Logo" takes its place.
    select(0, 0, 0, 4);
    paste();
    EXPECT_EQ(texts().front(), u"Logo");
}

TEST_F(WordClipboardTest, RichTextFromAnotherProgramPastesItsSpans) {
    install(documentOf({paragraphOf(u"ab")}));
    auto data = std::make_unique<QMimeData>();
    data->setHtml("<p><b>one</b> two</p><p><i>three</i></p>");
    // Put straight on the system clipboard as another program would do it, so the spans have to
    // come from the HTML and not from a payload kept by the editor.
    platformClipboard.data = std::move(data);
    caretAt(0, 1);
    paste();
    // Blocks: the first paragraph's runs at the caret, the second after the paragraph.
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"aone twob", u"three"}));
    const auto first = controller->document()->paragraphs().toVector()[0];
    ASSERT_GE(first->inlines.size(), 2u);
    // Inline 0 is the "a" before the caret, so inline 1 is the first pasted span, the bold "one".
    EXPECT_TRUE(wmlAs<WmlRun>(first->inlines[1])->properties->bold);
    controller->undo();
    EXPECT_EQ(texts(), std::vector<std::u16string>{u"ab"});
}

TEST_F(WordClipboardTest, WithAPictureOrAnEquationSelectedAPastePutsItsPlainTextAtTheCaret) {
    auto picture = pictureBlock(u"Logo");
    auto equation =
        std::make_shared<WmlEquation>(std::make_shared<OmmlEquation>(OmmlSeq::of(std::make_unique<OmmlText>(u"x"))));
    install(documentOf({paragraphOf(u"ab"), picture, equation, paragraphOf(u"cd")}));
    // A copied picture pasted over the selected picture: its title, at the caret.
    controller->selectVisual(picture);
    controller->copyToClipboard();
    // Moves the caret without clearing the picture selection, so the paste meets both a selected
    // picture and a caret in the text.
    caretAt(0, 2);
    paste();
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"abLogo", u"cd"}));
    EXPECT_EQ(controller->caret().offset, 6);
    EXPECT_FALSE(controller->pictures().visual());
    // Still four blocks: the selected picture was neither replaced nor joined by a second one, and
    // just its selection was dropped.
    EXPECT_EQ(kinds().size(), 4u);
    controller->undo();
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"ab", u"cd"}));

    // Text from another program while the equation is selected; the equation is left as it was.
    platformClipboard.data = std::make_unique<QMimeData>();
    platformClipboard.data->setText(QStringLiteral("one\ntwo"));
    caretAt(1, 0);
    // Selected after the caret is placed, at the start of "cd", where the pasted text is expected
    // to go.
    controller->selectEquation(equation);
    // Makes sure the equation really is selected; otherwise the rest would pass as an ordinary
    // text paste and prove nothing.
    ASSERT_EQ(controller->equationEdit().equation(), equation);
    paste();
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"ab", u"one", u"twocd"}));
    EXPECT_FALSE(controller->equationEdit().equation());
    ASSERT_TRUE(equation->equation);
    // Compares the content as well as the pointer, because text sent into the equation would leave
    // the object in place and change what it holds.
    EXPECT_EQ(kivo::testing::dumpSeq(&equation->equation->root), "{x}");
    controller->undo();
    EXPECT_EQ(texts(), (std::vector<std::u16string>{u"ab", u"cd"}));
}
