// Pictures and frames in the Word editor controller: clamped previews, one undo step per gesture
// or key press (none when nothing changed), crop mode, the pictures a selection covers, and
// deletion that undo puts back in place, selected.
#include "tests/office_editor/editor_word/word_editor_controller_fixture.h"

using namespace kivo;
using namespace kivo::test;

namespace {

// Drives gestures and key presses on pictures and frames and checks both the block's values and
// the number of undo steps. A gesture is a begin call, previews that write straight into the
// block, and a commit that records a step only if the values differ from those at the start.
// Nudges and deletions need no begin or commit and record their own step. The tests keep pointers
// to the blocks they install, so edits, undo and redo are seen through the same objects.
std::shared_ptr<WmlVisual> pictureBlock(OfficeVisualKind kind = OfficeVisualKind::picture) {
    auto visual = std::make_shared<OfficeVisual>(kind);
    visual->width = 100;
    visual->height = 50;
    return std::make_shared<WmlVisual>(visual);
}

// The size of 100 by 60 is fixed because the resize checks count from it. The paragraph inside
// belongs to the frame and is not a block of the section.
std::shared_ptr<WmlFrame> frameBlock(double x = 10, double y = 10) {
    return std::make_shared<WmlFrame>(x, y, 100, 60, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                      std::nullopt, WmlBlockList{paragraphOf(u"in the box")});
}

} // namespace

class WordObjectsTest : public WordEditorControllerTest {
protected:
    void SetUp() override { setMode(OfficeInteractionMode::editing); }
    size_t steps() { return controller->pipeline().undoStack().size(); }
    // Covers the first section only, and is read from the current document on each call.
    const WmlBlockList& blocks() { return controller->document()->sections[0]->blocks; }
};

TEST_F(WordObjectsTest, PicturePreviewsAreClampedAndRotationKeptUnderAFullTurn) {
    auto picture = pictureBlock();
    install(documentOf({paragraphOf(u"a"), picture}));
    controller->selectVisual(picture);
    // Previews, undo and redo all write into this one object, so the reference shows each state in
    // turn.
    OfficeVisual& v = *picture->visual;
    controller->beginVisualTransform();
    // The width is raised to its minimum of 16 and the height cut to its maximum of 2400.
    controller->previewVisualResize(4, 5000);
    EXPECT_EQ(std::pair(v.width, v.height), std::pair(16.0, 2400.0));
    // The horizontal offset stops at -40 and the vertical one at 900.
    controller->previewVisualMove(-1000, 5000);
    EXPECT_EQ(std::pair(v.offsetX, v.offsetY), std::pair(-40.0, 900.0));
    struct Turn {
        double degrees;
        double stored;
    };
    // Each angle replaces the last and is brought into the range from 0 up to but not including
    // 360: -30 becomes 330, and 725 becomes 5, not 335 as it would if the turns added up.
    for (const Turn& t : {Turn{-30, 330}, Turn{725, 5}, Turn{360, 0}, Turn{-720, 0}}) {
        controller->previewVisualRotate(t.degrees);
        EXPECT_DOUBLE_EQ(v.picture.rotation, t.stored) << t.degrees;
    }
    // Each side is kept between 0 and 0.45, so at least a tenth of the picture stays visible in
    // each direction.
    controller->previewVisualCrop(0.6, 0.6, -1, 0.6);
    EXPECT_EQ(v.picture.cropLeft, 0.45);
    EXPECT_EQ(v.picture.cropTop, 0.45);
    EXPECT_EQ(v.picture.cropRight, 0);
    EXPECT_EQ(v.picture.cropBottom, 0.45);
    // The values have changed already, but no step exists until the commit.
    EXPECT_EQ(steps(), 0u);
    controller->commitVisualTransform();
    EXPECT_EQ(steps(), 1u);
    // One undo takes back size, offset, rotation and crop together.
    controller->undo();
    EXPECT_EQ(std::pair(v.width, v.height), std::pair(100.0, 50.0));
    EXPECT_EQ(v.offsetX, 0);
    EXPECT_EQ(v.picture.rotation, 0);
    EXPECT_EQ(v.picture.cropLeft, 0);
    controller->redo();
    EXPECT_EQ(v.width, 16);
    EXPECT_EQ(v.picture.cropBottom, 0.45);
}

TEST_F(WordObjectsTest, GesturesAndNudgesThatChangeNothingAddNoStep) {
    auto picture = pictureBlock();
    install(documentOf({paragraphOf(u"a"), picture}));
    controller->selectVisual(picture);
    controller->beginVisualTransform();
    controller->previewVisualMove(30, 10);
    // Moves add up, so 30 and then -30 bring the picture back to its start and the commit finds no
    // difference.
    controller->previewVisualMove(-30, -10);
    controller->commitVisualTransform();
    EXPECT_EQ(steps(), 0u);
    // Written directly to the lower limit: the nudge by -8 is clamped back to -40 and records
    // nothing, while the one by 8 gives -32.
    picture->visual->offsetX = -40;
    controller->nudgeSelectedVisual(false, false, -8, 0);
    EXPECT_EQ(steps(), 0u);
    controller->nudgeSelectedVisual(false, false, 8, 0);
    // The second flag makes the nudge resize: 100 plus 12 gives 112.
    controller->nudgeSelectedVisual(false, true, 12, 12);
    EXPECT_EQ(steps(), 2u);
    EXPECT_EQ(picture->visual->offsetX, -32);
    EXPECT_EQ(picture->visual->width, 112);
    // Without the editing mode nothing moves.
    setMode(OfficeInteractionMode::selecting);
    controller->nudgeSelectedVisual(false, false, 8, 0);
    EXPECT_EQ(picture->visual->offsetX, -32);
}

TEST_F(WordObjectsTest, CropModeIsForPicturesAndArrowsCropByTwoHundredths) {
    auto picture = pictureBlock();
    auto chart = pictureBlock(OfficeVisualKind::chartColumn);
    install(documentOf({paragraphOf(u"a"), picture, chart}));
    controller->selectVisual(chart);
    // The toggle has no effect on a chart.
    controller->togglePictureCropMode();
    EXPECT_FALSE(controller->pictures().cropMode());
    controller->selectVisual(picture);
    controller->togglePictureCropMode();
    EXPECT_TRUE(controller->pictures().cropMode());
    PictureAdjust& p = picture->visual->picture;
    p.cropLeft = 0.01;
    // The left crop loses 0.02 but stops at 0 on its way down from 0.01, while the right crop
    // still gains the full 0.02.
    controller->nudgeSelectedVisual(true, false, 8, 0); // Right
    EXPECT_DOUBLE_EQ(p.cropLeft, 0);
    EXPECT_DOUBLE_EQ(p.cropRight, 0.02);
    // Left adds 0.02 to the left crop and leaves the right one as it is, so it does not reverse
    // the Right before it.
    controller->nudgeSelectedVisual(true, false, -8, 0); // Left
    EXPECT_DOUBLE_EQ(p.cropLeft, 0.02);
    EXPECT_DOUBLE_EQ(p.cropRight, 0.02);
    EXPECT_EQ(steps(), 2u);
    controller->selectVisual(nullptr);
    EXPECT_FALSE(controller->pictures().cropMode());
}

TEST_F(WordObjectsTest, ASelectionCoversThePicturesAfterItsParagraphsButItsLast) {
    auto afterThree = pictureBlock();
    auto afterFour = pictureBlock();
    auto afterFive = pictureBlock();
    // The pictures follow the paragraphs with index 3, 4 and 5.
    install(documentOf({paragraphOf(u"p0"), paragraphOf(u"p1"), paragraphOf(u"p2"), paragraphOf(u"p3 text"), afterThree,
                        paragraphOf(u"p4 text"), afterFour, paragraphOf(u"p5 text"), afterFive, paragraphOf(u"p6")}));
    CaretEngine& c = controller->caret();
    c.anchorParagraph = 3;
    c.anchorOffset = 3;
    c.paragraph = 5;
    c.offset = 3;
    const auto covered = controller->visualsInSelection();
    // The selection ends inside paragraph 5, before the picture that follows it, so that picture
    // is left out.
    EXPECT_EQ(covered, (std::vector<std::shared_ptr<WmlVisual>>{afterThree, afterFour}));
    EXPECT_TRUE(controller->isVisualInSelection(*afterFour->visual));
    EXPECT_FALSE(controller->isVisualInSelection(*afterFive->visual));
    // Both ends are now at offset 3 of paragraph 5, which makes the selection empty.
    c.anchorParagraph = 5;
    EXPECT_TRUE(controller->visualsInSelection().empty());
    c.collapseSelection();
    controller->selectVisual(afterFive);
    // Without selected text, the selected picture alone counts as covered.
    EXPECT_EQ(controller->visualsInSelection(), std::vector<std::shared_ptr<WmlVisual>>{afterFive});
}

TEST_F(WordObjectsTest, DeletingAPictureOrFrameAndUndoingPutsItBackSelected) {
    auto picture = pictureBlock();
    auto frame = frameBlock();
    install(documentOf({paragraphOf(u"a"), picture, paragraphOf(u"b"), frame, paragraphOf(u"c")}));
    controller->selectVisual(picture);
    controller->deleteSelectionOr(true);
    EXPECT_EQ(blocks().size(), 4u);
    EXPECT_FALSE(controller->pictures().visual());
    controller->undo();
    // Undo puts back the same object at its old index, not a copy.
    EXPECT_EQ(blocks()[1], std::shared_ptr<WmlBlock>(picture));
    EXPECT_EQ(controller->pictures().visual(), picture);

    controller->selectFrame(frame);
    // Selecting a frame lets go of the picture, so only one of them is selected.
    EXPECT_FALSE(controller->pictures().visual());
    controller->deleteSelectionOr(false);
    EXPECT_EQ(blocks().size(), 4u);
    EXPECT_FALSE(controller->pictures().frame());
    // Nothing is selected before the undo, so the selection found after it was restored by the
    // undo.
    controller->selectFrame(nullptr);
    controller->undo();
    EXPECT_EQ(blocks()[3], std::shared_ptr<WmlBlock>(frame));
    EXPECT_EQ(controller->pictures().frame(), frame);
    EXPECT_FALSE(controller->pictures().editingFrameText());
    // A frame whose text is edited is not deleted by the keys.
    controller->selectFrame(frame, true);
    EXPECT_TRUE(controller->pictures().editingFrameText());
    controller->deleteSelectedFrame();
    EXPECT_EQ(blocks().size(), 4u);
}

TEST_F(WordObjectsTest, FramePreviewsAreClampedAndEachKeyPressIsOneStep) {
    auto frame = frameBlock(-70, 0);
    install(documentOf({paragraphOf(u"a"), frame}));
    // In the viewing mode a frame cannot even be selected.
    setMode(OfficeInteractionMode::viewing);
    controller->selectFrame(frame);
    EXPECT_FALSE(controller->pictures().frame());
    setMode(OfficeInteractionMode::editing);
    controller->selectFrame(frame);
    controller->beginFrameTransform();
    // -70 minus 20 would be -90, and the limit is -80.
    controller->previewFrameMove(-20);
    EXPECT_EQ(frame->x, -80);
    controller->previewFrameResize(10, 10);
    EXPECT_EQ(std::pair(frame->width, frame->height), std::pair(36.0, 28.0));
    // Resizing takes the size itself, moving takes a distance from the clamped position: -80 plus
    // 10 is -70 again, so the commit finds nothing changed.
    controller->previewFrameResize(100, 60);
    controller->previewFrameMove(10);
    controller->commitFrameTransform();
    EXPECT_EQ(frame->x, -70);
    EXPECT_EQ(steps(), 0u);
    // Equal nudges in a row are not merged: -70 goes to -62 and then -54 in two steps.
    controller->nudgeSelectedFrame(false, 8, 0);
    controller->nudgeSelectedFrame(false, 8, 0);
    controller->nudgeSelectedFrame(true, 12, 12);
    EXPECT_EQ(steps(), 3u);
    EXPECT_EQ(frame->x, -54);
    EXPECT_EQ(frame->width, 112);
    // Only the resize is taken back here; the next undo takes back a single nudge, from -54 to
    // -62.
    controller->undo();
    EXPECT_EQ(frame->width, 100);
    EXPECT_EQ(frame->x, -54);
    controller->undo();
    EXPECT_EQ(frame->x, -62);
}
