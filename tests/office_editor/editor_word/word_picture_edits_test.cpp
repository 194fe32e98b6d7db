// The picture and text box part on its own: which selection ends which, crop mode, the limits of
// each gesture, one undo step per gesture that changed something, keyboard crops and kind changes.
#include "office_editor/editor_word/word_picture_edits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kivo;

namespace {

// The 100 by 50 size and the untouched defaults are the state that undo has to bring back below.
// The tests read and change the values through the wrapper's visual pointer.
std::shared_ptr<WmlVisual> visualOf(OfficeVisualKind kind) {
    auto visual = std::make_shared<OfficeVisual>(kind);
    visual->width = 100;
    visual->height = 50;
    return std::make_shared<WmlVisual>(visual);
}

// Starts at x 10, y 20, 100 wide and 40 high; the text box test expects these four numbers back
// after a single undo.
std::shared_ptr<WmlFrame> frameOf() {
    return std::make_shared<WmlFrame>(10, 20, 100, 40, WmlFrameAnchor::page, WmlFrameWrap::none, std::nullopt,
                                      std::nullopt, WmlBlockList{});
}

} // namespace

TEST(WordPictureEditsTest, APictureAndATextBoxEndEachOthersSelection) {
    CommandPipeline pipeline;
    WordPictureEdits edits(pipeline);
    const auto picture = visualOf(OfficeVisualKind::picture);
    const auto frame = frameOf();

    // Text editing starts switched on, so selecting the picture has a flag to clear as well as a
    // frame.
    edits.selectFrame(frame, true);
    EXPECT_TRUE(edits.editingFrameText());
    edits.selectVisual(picture);
    EXPECT_EQ(edits.visual(), picture);
    EXPECT_FALSE(edits.frame());
    EXPECT_FALSE(edits.editingFrameText());
    edits.toggleCropMode();
    EXPECT_TRUE(edits.cropMode());
    edits.selectFrame(frame);
    EXPECT_FALSE(edits.visual());
    EXPECT_FALSE(edits.cropMode());
    EXPECT_FALSE(edits.editingFrameText());
    // No text box: its text cannot be edited either.
    edits.selectFrame(nullptr, true);
    EXPECT_FALSE(edits.editingFrameText());

    // Crop mode only for pictures; dropping another block keeps the picture.
    edits.selectVisual(visualOf(OfficeVisualKind::chartColumn));
    edits.toggleCropMode();
    EXPECT_FALSE(edits.cropMode());
    edits.selectVisual(picture);
    edits.toggleCropMode();
    // The dropped visual has the same kind and size as the selected one but is another object, so
    // the match must go by identity, not by content.
    edits.dropVisual(visualOf(OfficeVisualKind::picture));
    EXPECT_EQ(edits.visual(), picture);
    EXPECT_TRUE(edits.cropMode());
    edits.dropVisual(picture);
    EXPECT_FALSE(edits.visual());
    EXPECT_FALSE(edits.cropMode());
    edits.selectVisual(picture);
    // A null text box is no selection of its own and must not end the picture's.
    edits.selectFrame(nullptr);
    EXPECT_EQ(edits.visual(), picture);
    edits.clear();
    EXPECT_FALSE(edits.visual());
}

TEST(WordPictureEditsTest, PictureGesturesKeepTheirLimitsAndMakeOneStepWhenTheyChangedSomething) {
    CommandPipeline pipeline;
    WordPictureEdits edits(pipeline);
    EXPECT_FALSE(edits.moveVisual(1, 1));
    EXPECT_FALSE(edits.commitVisualTransform());
    const auto picture = visualOf(OfficeVisualKind::picture);
    // The reference is read again after undo and redo, so a step has to write its values back into
    // this same object; putting a new one in its place would leave v stale.
    OfficeVisual& v = *picture->visual;
    edits.selectVisual(picture);

    edits.beginVisualTransform();
    // Moves add to the offset, which starts at 0 and is held at -40 across and 900 down. The
    // result is still true because the offset changed.
    EXPECT_TRUE(edits.moveVisual(-500, 5000));
    EXPECT_EQ(v.offsetX, -40);
    EXPECT_EQ(v.offsetY, 900);
    // Resizing takes the wanted size, not a difference: a width of 1 is raised to 16 and a height
    // of 9000 is cut to 2400.
    EXPECT_TRUE(edits.resizeVisual(1, 9000));
    EXPECT_EQ(v.width, 16);
    EXPECT_EQ(v.height, 2400);
    struct Rotation {
        double asked, got;
    };
    // Angles are absolute and wrap into one turn: -90 right after 90 gives 270, not 0, and 365
    // gives 5. Each row differs from the angle before it, so each call reports a change.
    for (const Rotation r : {Rotation{90, 90}, Rotation{-90, 270}, Rotation{720, 0}, Rotation{365, 5}}) {
        SCOPED_TRACE(r.asked);
        EXPECT_TRUE(edits.rotateVisual(r.asked));
        EXPECT_EQ(v.picture.rotation, r.got);
    }
    // These values have no place within a turn, so they are refused and the last angle, 5, stays.
    EXPECT_FALSE(edits.rotateVisual(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(edits.rotateVisual(std::numeric_limits<double>::infinity()));
    EXPECT_EQ(v.picture.rotation, 5);
    // Crops are fractions of the picture: a left edge of -1 is raised to 0, and a right edge asked
    // at 0.9 ends at 0.45.
    EXPECT_TRUE(edits.cropVisual(-1, 0.2, 0.9, 0.45));
    EXPECT_EQ(v.picture.cropLeft, 0);
    EXPECT_EQ(v.picture.cropTop, 0.2);
    EXPECT_EQ(v.picture.cropRight, 0.45);
    EXPECT_TRUE(edits.commitVisualTransform());
    // The move, resize, rotations and crop all fell between one begin and one commit, so a single
    // undo takes them all back.
    ASSERT_EQ(pipeline.undoStack().size(), 1u);
    pipeline.undo();
    EXPECT_EQ(v.offsetX, 0);
    EXPECT_EQ(v.width, 100);
    EXPECT_EQ(v.picture.rotation, 0);
    EXPECT_EQ(v.picture.cropTop, 0);
    pipeline.redo();
    EXPECT_EQ(v.width, 16);

    // A gesture that ends where it began, or whose start was forgotten, leaves no step.
    edits.beginVisualTransform();
    // After the redo the offset is -40, its lower limit. Going +10 then -10 passes -30 and
    // returns; the other order would be held at -40 first and end at -30, a real change.
    edits.moveVisual(10, 0);
    edits.moveVisual(-10, 0);
    EXPECT_FALSE(edits.commitVisualTransform());
    edits.beginVisualTransform();
    edits.moveVisual(10, 0);
    edits.endGestures();
    EXPECT_FALSE(edits.commitVisualTransform());
    EXPECT_EQ(pipeline.undoStack().size(), 1u);
}

TEST(WordPictureEditsTest, KeyboardCropsPullOrPushTheEdgesAndKindChangesUndo) {
    PictureAdjust crop;
    crop.cropLeft = 0.1;
    crop.cropTop = 0.1;
    struct Case {
        double dx, dy;
        double left, top, right, bottom;
    };
    // A nudge of 8 shifts the crop by 0.02. Rightwards, left goes from 0.1 to 0.08 and right from
    // 0 to 0.02; leftwards, left grows to 0.12 while right would be -0.02 and is held at 0.
    for (const Case c : {Case{8, 0, 0.08, 0.1, 0.02, 0}, Case{-8, 0, 0.12, 0.1, 0, 0}, Case{0, 8, 0.1, 0.08, 0, 0.02},
                         Case{0, -8, 0.1, 0.12, 0, 0}}) {
        SCOPED_TRACE(::testing::Message() << c.dx << "," << c.dy);
        const PictureAdjust p = WordPictureEdits::nudgedCrop(crop, c.dx, c.dy);
        EXPECT_DOUBLE_EQ(p.cropLeft, c.left);
        EXPECT_DOUBLE_EQ(p.cropTop, c.top);
        EXPECT_DOUBLE_EQ(p.cropRight, c.right);
        EXPECT_DOUBLE_EQ(p.cropBottom, c.bottom);
    }

    CommandPipeline pipeline;
    WordPictureEdits edits(pipeline);
    EXPECT_FALSE(edits.changeVisualKind(OfficeVisualKind::chartBar));
    const auto chart = visualOf(OfficeVisualKind::chartColumn);
    chart->visual->title = u"Sales";
    edits.selectVisual(chart);
    ASSERT_TRUE(edits.changeVisualKind(OfficeVisualKind::chartBar));
    EXPECT_EQ(chart->visual->kind, OfficeVisualKind::chartBar);
    // This change bypasses the pipeline. Undo still brings back "Sales", so the step must hold its
    // own copy of the visual from before the kind change.
    chart->visual->title = u"changed afterwards";
    pipeline.undo();
    EXPECT_EQ(chart->visual->kind, OfficeVisualKind::chartColumn);
    EXPECT_EQ(chart->visual->title, u"Sales");
}

TEST(WordPictureEditsTest, TextBoxGesturesKeepTheirLimitsAndMakeOneStep) {
    CommandPipeline pipeline;
    WordPictureEdits edits(pipeline);
    EXPECT_FALSE(edits.resizeFrame(10, 10));
    const auto frame = frameOf();
    edits.selectFrame(frame);
    edits.beginFrameTransform();
    // From 10, 20 the move would reach -990 and 5020; the box is held at -80 and 2400, limits that
    // differ from those of a picture.
    EXPECT_TRUE(edits.moveFrame(-1000, 5000));
    EXPECT_EQ(frame->x, -80);
    EXPECT_EQ(frame->y, 2400);
    EXPECT_TRUE(edits.resizeFrame(1, 1));
    EXPECT_EQ(frame->width, 36);
    EXPECT_EQ(frame->height, 28);
    EXPECT_TRUE(edits.commitFrameTransform());
    // The first commit used up the remembered start, so a second one has nothing to compare and
    // adds no step.
    EXPECT_FALSE(edits.commitFrameTransform());
    pipeline.undo();
    EXPECT_EQ(frame->x, 10);
    EXPECT_EQ(frame->y, 20);
    EXPECT_EQ(frame->width, 100);
    EXPECT_EQ(frame->height, 40);
}
