// Editing a presentation through its controller: transforms and nudges, text in shapes and table
// cells, the clipboard and deletion, and the slide show's control, each change one undo step.
#include "tests/office_editor/editor_slide/slide_editor_fixture.h"

#include <QMimeData>
#include <QSignalSpy>

using namespace kivo;
using namespace kivo::test;
using slide::PmlShape;
using slide::PmlShapeAnimation;
using slide::PmlTransform;

namespace {

class SlideEditTest : public SlideEditFixture {};

// Size and rotation are carried over unchanged, so comparing a shape with moved(...) also catches
// a move that resized or turned it.
PmlTransform moved(const PmlTransform& t, int64_t dx, int64_t dy) {
    return {t.x + dx, t.y + dy, t.cx, t.cy, t.rot};
}

} // namespace

// ---- Transforms --------------------------------------------------------------------------------

TEST_F(SlideEditTest, NudgingOneShapeOfAGroupMovesTheGroupAsOneStep) {
    // b shares group 7 with c, while a has no group. Selecting b alone is therefore enough to show
    // who follows and who stays.
    controller->selectShape(b);
    const PmlTransform tb = b->transform, tc = c->transform, ta = a->transform;
    // The offsets are in the transform's own units: 127000 is 10 * kPt, ten points to the right,
    // and -12700 is one point up.
    controller->nudgeSelected(127000, -12700);
    EXPECT_EQ(b->transform, moved(tb, 127000, -12700));
    EXPECT_EQ(c->transform, moved(tc, 127000, -12700));
    EXPECT_EQ(a->transform, ta);
    // Two shapes moved but the stack grew by one, so the single undo below has to bring back both
    // b and c.
    EXPECT_EQ(steps(), 1u);
    controller->undo();
    EXPECT_EQ(b->transform, tb);
    EXPECT_EQ(c->transform, tc);

    // Nothing selected, or outside the editing mode: no step.
    controller->selectShape(nullptr);
    controller->nudgeSelected(10, 10);
    // a is selected while editing is still on, so at the next nudge there is a shape to move and
    // the mode is what stops it.
    controller->selectShape(a);
    setMode(OfficeInteractionMode::selecting);
    controller->nudgeSelected(10, 10);
    EXPECT_EQ(a->transform, ta);
    // The first nudge was undone above, so the stack is empty unless one of the two ignored nudges
    // pushed a step.
    EXPECT_FALSE(controller->pipeline().canUndo());
}

// The shape passed in takes the new transform whole, and the other shapes receive just the
// difference in position between its old and new frame.
TEST_F(SlideEditTest, ApplyTransformMovesTheRestOfTheSelectionByTheSameOffset) {
    controller->selectShape(a);
    // The second argument adds d to the selection instead of replacing a.
    controller->selectShape(d, true); // a and d selected
    ASSERT_EQ(controller->selectedShapes.size(), 2u);
    const PmlTransform td = d->transform;
    PmlTransform next = a->transform;
    next.x += 5 * kPt;
    next.y += 7 * kPt;
    next.cx += kPt; // the other shapes keep their own size
    controller->applyTransform(a, next);
    EXPECT_EQ(a->transform, next);
    // d starts at (50, 250) points and ends at (55, 257); the one point of extra width given to a
    // does not reach it.
    EXPECT_EQ(d->transform, moved(td, 5 * kPt, 7 * kPt));
    EXPECT_EQ(steps(), 1u);

    // An unselected shape takes its group along.
    const PmlTransform tc = c->transform;
    // The selection is still a and d, so c can follow through group 7 alone: its left edge goes
    // from 400 to 401 points.
    controller->applyTransform(b, moved(b->transform, kPt, 0));
    EXPECT_EQ(c->transform, moved(tc, kPt, 0));
    EXPECT_EQ(steps(), 2u);
    // An empty list must return before a step is pushed, or the user would meet an undo that
    // changes nothing.
    controller->applyTransforms({});
    EXPECT_EQ(steps(), 2u);
}

// ---- Text in shapes --------------------------------------------------------------------------------

TEST_F(SlideEditTest, ShapeTextEditsLiveCommitOnceAndCancelWithoutAStep) {
    controller->selectShape(a);
    controller->beginTextEdit();
    EXPECT_TRUE(controller->editingText());
    // Without a caret argument the edit opens with the caret at the end: "Alpha" has five
    // characters, so the offset is 5.
    EXPECT_EQ(controller->textEditor.caret(), 5);
    typeInEdit(u"Beta");
    EXPECT_EQ(a->text, u"Beta"); // the model holds the live text
    // Cancel has to write the saved text back into the shape, because the live typing has already
    // replaced it there.
    controller->cancelTextEdit();
    EXPECT_EQ(a->text, u"Alpha");
    EXPECT_FALSE(controller->editingText());
    EXPECT_EQ(steps(), 0u);

    // An unchanged commit makes no step; a changed one makes one, undone to the saved text.
    controller->beginTextEdit();
    controller->commitTextEdit();
    EXPECT_EQ(steps(), 0u);
    // The third argument opens the edit with the text cleared, in the model as well as in the
    // editor. The saved text is still "Alpha", which is why the undo below returns to it and not
    // to the empty text.
    controller->beginTextEdit(std::nullopt, std::nullopt, true);
    EXPECT_EQ(controller->textEditor.text(), "");
    EXPECT_EQ(a->text, u"");
    typeInEdit(u"Gamma");
    controller->commitTextEdit();
    EXPECT_EQ(a->text, u"Gamma");
    // Clearing and typing both belong to the same edit, so the commit turns them into one step.
    ASSERT_EQ(steps(), 1u);
    controller->undo();
    EXPECT_EQ(a->text, u"Alpha");
    controller->redo();
    EXPECT_EQ(a->text, u"Gamma");

    // replace then cancel still brings the old text back.
    controller->beginTextEdit(std::nullopt, std::nullopt, true);
    controller->cancelTextEdit();
    EXPECT_EQ(a->text, u"Gamma");
}

TEST_F(SlideEditTest, DisposingDuringAnEditPutsTheSavedTextBackWithoutAStepOrANotice) {
    // A shape's text and a table cell's text.
    for (const bool cell : {false, true}) {
        SCOPED_TRACE(cell ? "table cell" : "shape");
        // A second controller is disposed here so that the fixture's own stays usable. It shares
        // the presentation, so its edits land in the same a and d.
        auto local = std::make_unique<SlideEditorController>(opener, textInput, clipboard);
        local->presentation = controller->presentation;
        auto config = std::make_shared<OfficeSurfaceConfig>();
        config->mode = OfficeInteractionMode::editing;
        local->syncConfig(config);
        if (cell)
            local->selectTableCell(d, 1, 1);
        else
            local->selectShape(a);
        local->beginTextEdit();
        ASSERT_TRUE(local->editingText());
        // typeInEdit writes to the fixture's controller, so the text of this local one is replaced
        // directly.
        local->textEditor.replaceRange(0, int(local->textEditor.text().size()), QStringLiteral("Draft"));
        const std::u16string live = cell ? d->table->cellAt(1, 1).text : a->text;
        EXPECT_EQ(live, u"Draft");
        // The spy is attached after the edit has begun and the text has changed, so it counts the
        // notices of dispose() alone.
        QSignalSpy notices(local.get(), &OfficeController::changed);
        local->dispose();
        // The shapes outlive the controller, so a draft left in them would stay in the
        // presentation with no undo step to remove it.
        EXPECT_EQ(cell ? d->table->cellAt(1, 1).text : a->text, cell ? u"B2" : u"Alpha");
        EXPECT_FALSE(local->editingText());
        EXPECT_EQ(local->pipeline().undoStack().size(), 0u);
        EXPECT_EQ(notices.count(), 0);
    }
}

// A second begin takes the live text as its new starting point. The saved text moves from "Alpha"
// to "Draft", so the cancel that follows stops at "Draft", and no step records the change.
TEST_F(SlideEditTest, BeginningAgainDuringAnEditRestartsFromTheTextSoFar) {
    controller->selectShape(a);
    controller->beginTextEdit(0);
    typeInEdit(u"Draft");
    controller->beginTextEdit();
    EXPECT_EQ(controller->savedText, std::optional<std::u16string>(u"Draft"));
    EXPECT_EQ(controller->textEditor.caret(), 5);
    controller->cancelTextEdit();
    EXPECT_EQ(a->text, u"Draft");
    EXPECT_EQ(steps(), 0u);
}

// Both refusals are silent: the call returns with no edit open. The visual is removed before the
// mode changes, so the second refusal can come from the mode alone.
TEST_F(SlideEditTest, NoEditOnAPictureOrOutsideTheEditingMode) {
    a->visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    controller->selectShape(a);
    controller->beginTextEdit();
    EXPECT_FALSE(controller->editingText());
    a->visual.reset();
    setMode(OfficeInteractionMode::selecting);
    controller->beginTextEdit();
    EXPECT_FALSE(controller->editingText());
}

TEST_F(SlideEditTest, CaretSelectionAndPasteInsideAnEdit) {
    controller->selectShape(a);
    // The text is set before the edit begins because the editor takes its content from the shape
    // at that moment. Offsets: "one" 0-3, "two" 4-7, the line break at 7, "three" 8-13.
    a->text = u"one two\nthree";
    controller->beginTextEdit(0);
    // Offset 5 lies inside "two", so the anchor goes to the word's start, 4, and the caret to its
    // end, 7.
    controller->selectTextWordAt(5);
    EXPECT_EQ(controller->textEditor.anchor(), 4);
    EXPECT_EQ(controller->textEditor.caret(), 7);
    // Offset 10 lies in the second paragraph, which starts after the line break at 8 and ends with
    // the text at 13.
    controller->selectTextParagraphAt(10);
    EXPECT_EQ(controller->textEditor.anchor(), 8);
    EXPECT_EQ(controller->textEditor.caret(), 13);
    // The first call sets the anchor and caret together at 4; the second passes true to keep that
    // anchor and extend the range to 7, selecting "two".
    controller->placeTextCaret(4, false);
    controller->placeTextCaret(7, true);
    platformClipboard.otherProgramWrites("2");
    controller->pasteFromClipboard();
    EXPECT_EQ(a->text, u"one 2\nthree");
    // The pasted "2" took the place of offsets 4 to 7, so the caret stands at 4 + 1 = 5 with the
    // range collapsed.
    EXPECT_EQ(controller->textEditor.caret(), 5);
    EXPECT_EQ(controller->textEditor.anchor(), 5);
    controller->moveTextCaret(-2);
    EXPECT_EQ(controller->textEditor.caret(), 3);
    controller->commitTextEdit();
    // A paste inside an edit changes the live text without a step of its own; the commit covers
    // it.
    EXPECT_EQ(steps(), 1u);
}

// Turning on right to left also moves the alignment to the right. Both values belong to one step,
// and undo restores the unset direction as nullopt, not as false.
TEST_F(SlideEditTest, DirectionChangeAlignsAndUndoRestoresBoth) {
    a->textAlign = slide::PmlTextAlign::center;
    controller->selectShape(a);
    controller->setSelectedTextDirection(true);
    EXPECT_EQ(a->rightToLeft, std::optional<bool>(true));
    EXPECT_EQ(a->textAlign, slide::PmlTextAlign::right);
    controller->undo();
    EXPECT_EQ(a->rightToLeft, std::nullopt);
    EXPECT_EQ(a->textAlign, slide::PmlTextAlign::center);
}

// ---- Table cells -------------------------------------------------------------------------------------

TEST_F(SlideEditTest, CellEditsCancelAndUndoTouchOnlyTheCell) {
    // The table's shape gets a text of its own, so an edit, cancel or undo that wrote to the shape
    // instead of the cell would show.
    d->text = u"own";
    controller->selectTableCell(d, 1, 0);
    controller->beginTextEdit();
    typeInEdit(u"changed");
    EXPECT_EQ(d->table->rows[1][0].text, u"changed");
    controller->cancelTextEdit();
    EXPECT_EQ(d->table->rows[1][0].text, u"A2");
    EXPECT_EQ(d->text, u"own");
    EXPECT_EQ(steps(), 0u);

    // Cancelling leaves the cell selected, so the next edit opens on row 1, column 0 again.
    controller->beginTextEdit();
    typeInEdit(u"x");
    controller->commitTextEdit();
    controller->undo();
    EXPECT_EQ(d->table->rows[1][0].text, u"A2");
    EXPECT_EQ(d->text, u"own");
}

// On this 2 × 2 table row 5 becomes 1, column 9 becomes 1, and negative values become 0. Row and
// column are clamped independently.
TEST_F(SlideEditTest, SelectTableCellClampsToTheTable) {
    const struct {
        int row, column, wantRow, wantColumn;
    } cases[] = {{5, 0, 1, 0}, {0, 9, 0, 1}, {-3, -1, 0, 0}, {1, 1, 1, 1}};
    for (const auto& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.row << "," << t.column);
        controller->selectTableCell(d, t.row, t.column);
        EXPECT_EQ(controller->selectedRow, t.wantRow);
        EXPECT_EQ(controller->selectedColumn, t.wantColumn);
    }
    EXPECT_EQ(d->table->rows.size(), 2u); // selecting never adds cells
}

TEST_F(SlideEditTest, TabWalksCellsAppendsARowAtTheEndAndOneUndoRemovesIt) {
    // Row 1, column 1 is the last cell, so moving forward has no cell to go to and must add a row.
    controller->selectTableCell(d, 1, 1);
    controller->moveSelectedTableCell(true);
    ASSERT_EQ(d->table->rows.size(), 3u);
    EXPECT_EQ(controller->selectedRow, 2);
    EXPECT_EQ(controller->selectedColumn, 0);
    EXPECT_TRUE(controller->editingText());
    EXPECT_EQ(d->table->rows[2][0].fillColor, u"FFFFFF");
    EXPECT_EQ(d->table->rows[2][1].textColor, u"1A1A1A");
    // The new cell's text was not changed, so this commit adds nothing and the one step counted is
    // the appended row.
    controller->commitTextEdit();
    EXPECT_EQ(steps(), 1u);
    controller->undo();
    EXPECT_EQ(d->table->rows.size(), 2u);
    // The selection was on row 2, which the undo removed; it must fall back to row 1 or it would
    // point past the table.
    EXPECT_EQ(controller->selectedRow, 1);

    // Shift+Tab on the first cell stays there and edits it.
    controller->selectTableCell(d, 0, 0);
    controller->moveSelectedTableCell(false);
    EXPECT_EQ(controller->selectedRow, 0);
    EXPECT_EQ(controller->selectedColumn, 0);
    EXPECT_TRUE(controller->editingText());
    EXPECT_EQ(controller->textEditor.text(), "A1");
    // Backwards from the start of a row goes to the end of the row above.
    controller->selectTableCell(d, 1, 0);
    // From row 1, column 0 the step back wraps to row 0, column 1, the last column of the row
    // above.
    controller->moveSelectedTableCell(false);
    EXPECT_EQ(controller->selectedRow, 0);
    EXPECT_EQ(controller->selectedColumn, 1);
}

// ---- Clipboard and deletion --------------------------------------------------------------------------

TEST_F(SlideEditTest, CopyWithNothingSelectedWritesNothing) {
    controller->copyToClipboard();
    EXPECT_EQ(platformClipboard.writes, 0);
    // In an edit without a range: the whole text is copied and cut removes nothing.
    controller->selectShape(a);
    controller->beginTextEdit();
    // The caret is at the end with no range selected, so cut acts as a copy of the whole text.
    controller->cutToClipboard();
    EXPECT_EQ(platformClipboard.data->text(), "Alpha");
    EXPECT_EQ(a->text, u"Alpha");
    // With a range: just the range, and cut removes it.
    controller->placeTextCaret(1, false);
    // Offsets 1 to 3 of "Alpha" hold "lp"; removing them leaves "Aha".
    controller->placeTextCaret(3, true);
    controller->cutToClipboard();
    EXPECT_EQ(platformClipboard.data->text(), "lp");
    EXPECT_EQ(a->text, u"Aha");
}

TEST_F(SlideEditTest, APastedShapeLandsOffsetWithANewIdPlainOutlineAloneSelectedAndUndoClearsTheSelection) {
    b->textColor = u"FF0000";
    b->strokeColor = u"00FF00";
    b->strokeWidth = 4;
    b->fontBold = true;
    // b belongs to group 7, yet one shape is pasted: the slide goes from four shapes to five, and
    // the copy has no group.
    controller->selectShape(b);
    controller->copyToClipboard();
    ASSERT_EQ(clipboard.kept()->kind, OfficeClipboardKind::shape);
    controller->pasteFromClipboard();
    ASSERT_EQ(slide1().shapes.size(), 5u);
    const auto copy = slide1().shapes.back();
    // The highest id on the slide is 4, so the copy gets 5. Animations refer to shapes by id, so a
    // repeated id would make them ambiguous.
    EXPECT_EQ(copy->id, 5);
    EXPECT_EQ(copy->transform, moved(b->transform, 127000, 127000));
    EXPECT_EQ(copy->groupId, std::nullopt);
    EXPECT_EQ(copy->textColor, u"FF0000");
    // Outline and bold type stay with the source: the copy starts with the plain defaults.
    EXPECT_EQ(copy->strokeColor, u"");
    EXPECT_EQ(copy->strokeWidth, 1);
    EXPECT_FALSE(copy->fontBold);
    EXPECT_EQ(controller->selected(), copy);
    EXPECT_EQ(controller->selectedShapes, SlideShapeList{copy});
    controller->undo();
    EXPECT_EQ(slide1().shapes.size(), 4u);
    EXPECT_EQ(controller->selected(), nullptr);

    // On a slide whose ids are small the new id is still at least 3.
    controller->setActiveSlide(1);
    // With 1 as the highest id the next would be 2, which is raised to 3. The copied shape is
    // still on the clipboard, since undoing a paste does not empty it.
    e->id = 1;
    controller->pasteFromClipboard();
    EXPECT_EQ(controller->presentation->slides[1]->shapes.back()->id, 3);
}

TEST_F(SlideEditTest, PlainTextPastesAsATextBoxOrAsTheSelectedShapesTextInOneStep) {
    platformClipboard.otherProgramWrites("Hello");
    // With no shape selected, the text becomes a new box of a fixed frame, given here in points.
    controller->pasteFromClipboard();
    ASSERT_EQ(slide1().shapes.size(), 5u);
    const auto box = slide1().shapes.back();
    EXPECT_EQ(box->name, u"Text");
    EXPECT_EQ(box->transform, (PmlTransform{100 * kPt, 100 * kPt, 360 * kPt, 100 * kPt, 0}));
    EXPECT_EQ(box->text, u"Hello");
    controller->undo();
    EXPECT_EQ(slide1().shapes.size(), 4u);
    EXPECT_EQ(controller->selected(), nullptr);

    const struct {
        const char* text;
        OfficePasteMode mode;
    } cases[] = {{"one line", OfficePasteMode::keepSource},
                 {"two\nlines", OfficePasteMode::keepSource},
                 {"two\nlines", OfficePasteMode::keepTextOnly}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.text);
        controller->selectShape(a);
        // The size is set to 20 before the paste and to 40 after it, so getting 20 back shows that
        // the step saved the font size along with the text.
        a->fontSizePt = 20;
        const size_t before = steps();
        platformClipboard.otherProgramWrites(t.text);
        controller->pasteFromClipboard(t.mode);
        EXPECT_EQ(a->text, QString(t.text).toStdU16String());
        // Text with a line break also arrives as a single step, in either paste mode.
        EXPECT_EQ(steps(), before + 1);
        a->fontSizePt = 40;
        controller->undo();
        EXPECT_EQ(a->text, u"Alpha");
        EXPECT_EQ(a->fontSizePt, 20);
    }
}

TEST_F(SlideEditTest, DeletingOneShapeOfAGroupDeletesTheGroupAndItsAnimations) {
    PmlShapeAnimation onA, onB, onC;
    onA.shapeId = 1;
    onB.shapeId = 2;
    onC.shapeId = 3;
    onC.order = 1;
    // onA belongs to a shape outside the group and must survive. After the undo the list reads
    // onA, onB, onC, which differs from the order set here.
    slide1().animations = {onB, onA, onC};
    controller->selectShape(c);
    controller->deleteSelectedShape();
    EXPECT_EQ(slide1().shapes, (SlideShapeList{a, d}));
    EXPECT_EQ(slide1().animations, std::vector<PmlShapeAnimation>{onA});
    EXPECT_EQ(controller->selected(), nullptr);
    controller->undo();
    EXPECT_EQ(slide1().shapes, (SlideShapeList{a, b, c, d}));
    EXPECT_EQ(slide1().animations, (std::vector<PmlShapeAnimation>{onA, onB, onC}));
    // Undo selects the whole group again, with c, the shape picked before the deletion, as the
    // primary one.
    EXPECT_EQ(controller->selectedShapes, (SlideShapeList{b, c}));
    EXPECT_EQ(controller->selected(), c);

    // During a text edit Delete does nothing.
    controller->selectShape(a);
    controller->beginTextEdit();
    controller->deleteSelectedShape();
    EXPECT_EQ(slide1().shapes.size(), 4u);
}

TEST_F(SlideEditTest, PasteAndDeleteStepsKeepTheirSlideAcrossASlideSwitch) {
    PmlShapeAnimation onA;
    onA.shapeId = 1;
    slide1().animations = {onA};
    controller->selectShape(a);
    controller->deleteSelectedShape();
    // Another slide is made active before the undo, so a step that acted on the active slide would
    // put a on slide 2.
    controller->setActiveSlide(1);
    controller->undo();
    // a returns to the front of the list, its old place, and not to the end.
    EXPECT_EQ(slide1().shapes.front(), a);
    EXPECT_EQ(slide1().animations.size(), 1u);
    EXPECT_TRUE(controller->presentation->slides[1]->animations.empty());

    controller->setActiveSlide(0);
    platformClipboard.otherProgramWrites("Note");
    controller->pasteFromClipboard();
    controller->setActiveSlide(1);
    controller->undo();
    EXPECT_EQ(slide1().shapes.size(), 4u);
    controller->redo();
    EXPECT_EQ(slide1().shapes.size(), 5u);
    EXPECT_EQ(controller->presentation->slides[1]->shapes.size(), 1u);
    EXPECT_EQ(controller->selected(), nullptr); // the pasted box is on a slide not shown
}

// ---- The show ----------------------------------------------------------------------------------------

TEST_F(SlideEditTest, StartingAShowCommitsTheEditAndClearsTheSelection) {
    controller->selectShape(a);
    controller->beginTextEdit();
    typeInEdit(u"Live");
    // The show starts from an open edit on slide 1 and opens slide 2; the typed text must be
    // committed first or it would have no undo step.
    controller->beginShow(1);
    EXPECT_FALSE(controller->editingText());
    EXPECT_EQ(steps(), 1u);
    EXPECT_EQ(a->text, u"Live");
    EXPECT_TRUE(controller->isPresenting());
    EXPECT_FALSE(controller->isPreviewing());
    EXPECT_EQ(controller->activeSlideIndex, 1);
    EXPECT_EQ(controller->selected(), nullptr);
    // Starting again restarts from the slide given.
    controller->beginShow(0);
    EXPECT_EQ(controller->slideShow->slideIndex(), 0);
}

TEST_F(SlideEditTest, SteppingPastTheLastSlideEndsTheShowOnIt) {
    controller->beginShow(0);
    // The limit of ten keeps a show that fails to end from looping forever; the check below then
    // reports it.
    for (int i = 0; i < 10 && controller->slideShow; ++i) controller->showNext();
    EXPECT_FALSE(controller->slideShow);
    EXPECT_EQ(controller->activeSlideIndex, 1);
    EXPECT_TRUE(controller->showSamples().empty());
    QSignalSpy spy(controller.get(), &OfficeController::changed);
    controller->endShow(); // without a show it only notifies
    EXPECT_EQ(spy.count(), 1);
}

// Ticks inside a slide go through motionFrame, which has its own signal, so an animation can
// advance without the controller's general change notice.
TEST_F(SlideEditTest, TicksWithinASlideBumpTheMotionFrameWithoutNotifying) {
    PmlShapeAnimation fade;
    fade.shapeId = 1;
    fade.preset = slide::PmlAnimPreset::fade;
    // This trigger needs no click, so the fade is already running when the first tick comes.
    fade.trigger = slide::PmlAnimTrigger::afterPrevious;
    fade.durationMs = 1000;
    slide1().animations = {fade};
    controller->beginShow(0);
    // There is one sample for each of the four shapes, including the three without an animation.
    ASSERT_EQ(controller->showSamples().size(), 4u);
    // Both spies are attached after the show has begun, so the notices of starting it are not
    // counted.
    QSignalSpy changed(controller.get(), &OfficeController::changed);
    QSignalSpy frames(&controller->motionFrame, &SlideMotionFrame::changed);
    controller->tickShow(16);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(controller->motionFrame.value(), 1);
    EXPECT_EQ(frames.count(), 1);

    // A slide that advances by itself notifies instead.
    slide1().transition.advanceAfterMs = 100;
    // The show is started again after the transition has been changed, and the spy is cleared so
    // the restart itself does not satisfy the count.
    controller->beginShow(0);
    changed.clear();
    // The loop stops at the slide change, at the end of the show or after 200 ticks, so a slide
    // that stays put cannot hang the test.
    for (int i = 0; i < 200 && controller->slideShow && controller->slideShow->slideIndex() == 0; ++i)
        controller->tickShow(32);
    EXPECT_GE(changed.count(), 1);
}
