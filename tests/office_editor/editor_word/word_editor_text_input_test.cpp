// The Word editor controller and the platform's text input: minimal run edits, the echo window,
// selections across paragraphs, the selector table, Qt input-method events and the semantics.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

#include <QInputMethodEvent>

using namespace kivo;
using namespace kivo::test;

// The platform sends the whole paragraph text, not a keystroke, so the controller has to find what
// changed by comparing it with the runs. From "ab" to "aXb" only the empty range at offset 1
// differs, so the run "a" must stay the very same object.
TEST_F(WordEditorControllerTest, OneLetterTypedBetweenTwoReplacesOnlyTheEmptyRangeBetween) {
    setMode(OfficeInteractionMode::editing);
    auto bold = runOf(u"a", true);
    auto plain = runOf(u"b");
    auto paragraph = std::make_shared<WmlParagraph>(std::vector<std::shared_ptr<WmlInline>>{bold, plain});
    install(documentOf({paragraph}));
    controller->attachInput();
    EXPECT_EQ(controller->input().value().text, u"ab"_qs);
    // The value carries the caret after the X, at offset 2, and the caret of the controller has to
    // end up there too.
    platformSends(u"aXb", 2, 2);
    EXPECT_EQ(paragraph->text(), u"aXb");
    // The bold "a" is untouched; the new letter joins the run after it.
    ASSERT_EQ(paragraph->inlines.size(), 2u);
    EXPECT_EQ(paragraph->inlines[0], bold);
    EXPECT_EQ(bold->text, u"a");
    EXPECT_EQ(wmlAs<WmlRun>(paragraph->inlines[1])->text, u"Xb");
    EXPECT_EQ(controller->caret().offset, 2);
    EXPECT_EQ(controller->pipeline().undoStack().size(), 1u);
    controller->undo();
    EXPECT_EQ(paragraph->text(), u"ab");
    // The comparison is of pointers: undo may not swap the bold run for an equal copy.
    EXPECT_EQ(paragraph->inlines[0], bold);

    struct Case {
        std::u16string before;
        std::u16string after;
    };
    // The edges of the comparison: in "aaa" to "aa" the common start and common end overlap, then
    // either side is empty. The two emoji share their first UTF-16 unit and differ only in the
    // second, so the change starts in the middle of a surrogate pair.
    for (const Case& c : {Case{u"abc", u"abXc"}, Case{u"aaa", u"aa"}, Case{u"abc", u""}, Case{u"", u"xy"},
                          Case{u"a\U0001F600b", u"a\U0001F601b"}}) {
        WmlParagraph p({runOf(c.before)});
        // This static method works on a bare paragraph, without a controller, a caret or an undo
        // step.
        WordEditorController::setParagraphText(p, c.after);
        EXPECT_EQ(p.text(), c.after);
    }
}

// After a local edit the platform may still send the text from before it, which would revert the
// edit. Such a value is dropped while less than 200,000 microseconds have passed: at 199,999 "new"
// stays, at exactly 200,000 "old" counts as real input.
TEST_F(WordEditorControllerTest, TheOldTextWithinTheEchoWindowIsIgnored) {
    setMode(OfficeInteractionMode::editing);
    install(documentOf({paragraphOf(u"old")}));
    controller->attachInput();
    struct Case {
        int64_t afterMicros;
        bool applied;
    };
    for (const Case c : {Case{199'999, false}, Case{200'000, true}}) {
        SCOPED_TRACE(c.afterMicros);
        install(documentOf({paragraphOf(u"new")}));
        // The argument is the text before the edit; the document already holds "new".
        controller->markLocalEdit(u"old");
        // The test's clock moves only by hand, which lets both sides of the limit be hit exactly.
        clock.advanceMicros(c.afterMicros);
        platformSends(u"old", 3, 3);
        EXPECT_EQ(textAt(0), c.applied ? u"old" : u"new");
    }
}

TEST_F(WordEditorControllerTest, ASelectionOverParagraphsSurvivesAnEqualValue) {
    setMode(OfficeInteractionMode::editing);
    install(documentOf(
        {paragraphOf(u"p0"), paragraphOf(u"p1"), paragraphOf(u"p2"), paragraphOf(u"p3"), paragraphOf(u"p4")}));
    CaretEngine& c = controller->caret();
    // The selection runs from offset 1 of "p2" to offset 1 of "p4". Since c is a reference to the
    // live caret, the later checks see what the platform values did to it.
    c.anchorParagraph = 2;
    c.anchorOffset = 1;
    c.paragraph = 4;
    c.offset = 1;
    controller->attachInput();
    // Published collapsed: the platform sees only the caret paragraph.
    EXPECT_EQ(controller->input().value().text, u"p4"_qs);
    EXPECT_EQ(controller->input().value().selectionBase, 1);
    // The text equals what was published, so the value is no edit and its selection of 0, 0 is not
    // taken over either. Otherwise this collapsed value would wipe out the selection across
    // paragraphs.
    platformSends(u"p4", 0, 0);
    EXPECT_EQ(c.anchorParagraph, 2);
    EXPECT_EQ(c.anchorOffset, 1);
    EXPECT_EQ(c.offset, 1);
    // A different text is real input. It changes the caret paragraph alone, leaves the selected
    // text of "p2" in place and collapses the selection.
    platformSends(u"p4!", 3, 3);
    EXPECT_EQ(textAt(2), u"p2");
    EXPECT_EQ(textAt(4), u"p4!");
    EXPECT_TRUE(c.collapsed());
}

TEST_F(WordEditorControllerTest, ValuesAreIgnoredOutsideEditingAndWithObjectsSelected) {
    install(documentOf({paragraphOf(u"keep")}));
    setMode(OfficeInteractionMode::selecting);
    platformSends(u"changed", 0, 0);
    EXPECT_EQ(textAt(0), u"keep");
    setMode(OfficeInteractionMode::editing);
    // The mode now allows editing, so the selected picture alone must hold the value back.
    controller->selectVisual(std::make_shared<WmlVisual>(std::make_shared<OfficeVisual>(OfficeVisualKind::picture)));
    platformSends(u"changed", 0, 0);
    EXPECT_EQ(textAt(0), u"keep");
    // The picture is deselected first, so that the table is the only reason left to ignore the
    // next value.
    controller->selectVisual(nullptr);
    controller->selectTable(tableOf({{u"x"}}));
    platformSends(u"changed", 0, 0);
    EXPECT_EQ(textAt(0), u"keep");
}

// The mapping depends on name, mode and Shift alone. Moves and selectAll are the same in editing
// and selecting, while deletion, Enter, undo, redo and the clipboard exist only in editing.
TEST_F(WordEditorControllerTest, SelectorTableByMode) {
    using Op = WordSelectorOperation;
    struct Case {
        const char* name;
        bool shift;
        std::optional<WordSelectorCall> editing;
        std::optional<WordSelectorCall> selecting;
    };
    // A trailing colon makes no difference. Shift extends the selection for the plain moves, the
    // AndModifySelection names extend it without Shift, and the word and line-end moves ignore
    // Shift. For deletion the last value tells backward (true) from forward (false).
    const Case cases[] = {
        {"moveLeft:", true, WordSelectorCall{Op::moveCaretVisual, -1, true},
         WordSelectorCall{Op::moveCaretVisual, -1, true}},
        {"moveRight", false, WordSelectorCall{Op::moveCaretVisual, 1, false},
         WordSelectorCall{Op::moveCaretVisual, 1, false}},
        {"moveUp", true, WordSelectorCall{Op::moveCaretLine, -1, true}, WordSelectorCall{Op::moveCaretLine, -1, true}},
        {"moveDown", false, WordSelectorCall{Op::moveCaretLine, 1, false},
         WordSelectorCall{Op::moveCaretLine, 1, false}},
        {"moveBackward", true, WordSelectorCall{Op::moveCaret, -1, true}, WordSelectorCall{Op::moveCaret, -1, true}},
        {"moveForward", false, WordSelectorCall{Op::moveCaret, 1, false}, WordSelectorCall{Op::moveCaret, 1, false}},
        {"moveLeftAndModifySelection", false, WordSelectorCall{Op::moveCaretVisual, -1, true},
         WordSelectorCall{Op::moveCaretVisual, -1, true}},
        {"moveDownAndModifySelection", false, WordSelectorCall{Op::moveCaretLine, 1, true},
         WordSelectorCall{Op::moveCaretLine, 1, true}},
        {"moveWordLeft", true, WordSelectorCall{Op::moveCaret, -1, false}, WordSelectorCall{Op::moveCaret, -1, false}},
        {"moveWordForward", true, WordSelectorCall{Op::moveCaret, 1, false}, WordSelectorCall{Op::moveCaret, 1, false}},
        {"moveToBeginningOfLine", true, WordSelectorCall{Op::moveCaretVisual, -1, false},
         WordSelectorCall{Op::moveCaretVisual, -1, false}},
        {"moveToEndOfLine", true, WordSelectorCall{Op::moveCaretVisual, 1, false},
         WordSelectorCall{Op::moveCaretVisual, 1, false}},
        {"selectAll", false, WordSelectorCall{Op::selectAll}, WordSelectorCall{Op::selectAll}},
        {"deleteBackward", false, WordSelectorCall{Op::deleteSelectionOr, 0, true}, std::nullopt},
        {"deleteForward", false, WordSelectorCall{Op::deleteSelectionOr, 0, false}, std::nullopt},
        {"insertNewline", false, WordSelectorCall{Op::insertParagraphBreak}, std::nullopt},
        {"undo", false, WordSelectorCall{Op::undo}, std::nullopt},
        {"redo", false, WordSelectorCall{Op::redo}, std::nullopt},
        {"copy", false, WordSelectorCall{Op::copyToClipboard}, std::nullopt},
        {"cut", false, WordSelectorCall{Op::cutToClipboard}, std::nullopt},
        {"paste:", false, WordSelectorCall{Op::pasteFromClipboard}, std::nullopt},
        {"transpose", false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        EXPECT_EQ(WordEditorController::imeSelectorCall(name, OfficeInteractionMode::editing, c.shift), c.editing);
        EXPECT_EQ(WordEditorController::imeSelectorCall(name, OfficeInteractionMode::selecting, c.shift), c.selecting);
        // Viewing maps no name at all, so the table needs no column for it.
        EXPECT_EQ(WordEditorController::imeSelectorCall(name, OfficeInteractionMode::viewing, c.shift), std::nullopt);
    }
}

TEST_F(WordEditorControllerTest, SelectorsMoveByOneUnitAndDeleteOnlyWhileEditing) {
    install(documentOf({paragraphOf(u"abc"), paragraphOf(u"de")}));
    setMode(OfficeInteractionMode::selecting);
    // The controller asks this function about Shift when a selector arrives, so the test needs no
    // keyboard.
    controller->setShiftPressed([] { return false; });
    controller->caret().offset = 2;
    // A word move goes one unit: from offset 2 to 1, not to the start of "abc".
    controller->input().performSelector(u"moveWordLeft"_qs);
    EXPECT_EQ(controller->caret().offset, 1);
    controller->input().performSelector(u"moveForward:"_qs);
    controller->input().performSelector(u"moveForward:"_qs);
    controller->input().performSelector(u"moveForward:"_qs);
    EXPECT_EQ(controller->caret().paragraph, 1); // the paragraph boundary costs one step
    EXPECT_EQ(controller->caret().offset, 0);
    controller->setShiftPressed([] { return true; });
    // With Shift the anchor stays at the start of paragraph 1 while the caret steps back over the
    // boundary.
    controller->input().performSelector(u"moveBackward"_qs);
    EXPECT_EQ(controller->caret().anchorParagraph, 1);
    EXPECT_EQ(controller->caret().paragraph, 0);
    controller->input().performSelector(u"selectAll"_qs);
    EXPECT_EQ(controller->caret().normalizedRange(), (CaretRange{0, 0, 1, 2}));
    // All text is selected, yet deletion has no mapping in selecting mode, so "abc" stays.
    controller->input().performSelector(u"deleteBackward"_qs);
    EXPECT_EQ(textAt(0), u"abc");
    setMode(OfficeInteractionMode::viewing);
    controller->input().performSelector(u"moveBackward"_qs);
    // The caret is still where selectAll left it, because viewing drops moves too.
    EXPECT_EQ(controller->caret().paragraph, 1);
}

TEST_F(WordEditorControllerTest, QtPreeditStaysOutOfTheModelAndACommitIsOneStep) {
    setMode(OfficeInteractionMode::editing);
    install(documentOf({paragraphOf(u"ab")}));
    controller->caret().offset = 1;
    controller->caret().collapseSelection();
    controller->attachInput();
    // Text still being composed belongs to the input object alone: the paragraph and the undo
    // history must not see it.
    QInputMethodEvent preedit(u"ni"_qs, {});
    textInput.inputMethodEvent(&preedit);
    EXPECT_EQ(textInput.preedit(), u"ni"_qs);
    EXPECT_EQ(textAt(0), u"ab");
    EXPECT_TRUE(controller->pipeline().undoStack().empty());

    QInputMethodEvent commit;
    // The commit replaces the preedit and inserts two UTF-16 units at offset 1, which puts the
    // caret at 3.
    commit.setCommitString(u"\u4f60\u597d"_qs);
    textInput.inputMethodEvent(&commit);
    EXPECT_TRUE(textInput.preedit().isEmpty());
    EXPECT_EQ(textAt(0), u"a\u4f60\u597db");
    EXPECT_EQ(controller->caret().offset, 3);
    EXPECT_EQ(controller->pipeline().undoStack().size(), 1u);
    controller->undo();
    EXPECT_EQ(textAt(0), u"ab");
}

TEST_F(WordEditorControllerTest, SemanticsLabelAndValue) {
    install(documentOf({paragraphOf(u"Hello world")}));
    // The spoken value is the paragraph's text up to the caret, so offset 5 gives "Hello". An
    // offset past the end, such as 99, gives the whole text.
    controller->caret().offset = 5;
    EXPECT_EQ(controller->semanticsLabel(), u"Word document"_qs);
    EXPECT_EQ(controller->semanticsValue(), u"Hello"_qs);
    controller->caret().offset = 99;
    EXPECT_EQ(controller->semanticsValue(), u"Hello world"_qs);

    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    // The sizes are rounded to the nearest whole number for speech: 120.5 becomes 121 and 80.4
    // becomes 80.
    visual->width = 120.5;
    visual->height = 80.4;
    setMode(OfficeInteractionMode::selecting);
    controller->selectVisual(std::make_shared<WmlVisual>(visual));
    EXPECT_EQ(controller->semanticsLabel(), u"Word document, Picture"_qs);
    EXPECT_EQ(controller->semanticsValue(),
              u"Picture 121\u00d780. Drag handles to resize. Drag the picture to move. Press C to crop. Shift plus "
              u"arrows resize."_qs);
    // The selected block shares this object, so the title shows at once and takes the place of the
    // word "Picture" in the label.
    visual->title = u"Logo";
    controller->togglePictureCropMode();
    EXPECT_EQ(controller->semanticsLabel(), u"Word document, Logo, Crop mode"_qs);

    install(documentOf({paragraphOf(u"")}));
    // Nothing of the picture text carries over to the new document.
    EXPECT_EQ(controller->semanticsValue(), u""_qs);
}
