// Drags on the Word canvas: pictures, frames, table edges and bands, and the scroll bar. The
// callbacks apply the controller's limits to the shared records as the controller does.
#include "tests/office_editor/editor_word/word_canvas_fixture.h"

#include <algorithm>

using namespace kivo;
using namespace kivo::test;

// Holds one picture and one frame that the page's boxes, the selection and the callbacks share. A
// drag goes through the canvas into the callbacks, which change these records or note what they
// were given, and the tests then read both.
class WordCanvasDragTest : public WordCanvasTest {
protected:
    std::shared_ptr<OfficeVisual> visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    std::shared_ptr<WmlFrame> frame;
    // Moves arrive as steps, so they are added up. A test with more than one drag resets them in
    // between.
    QPointF visualMoved, frameMoved;
    std::optional<double> rotated;
    std::vector<std::pair<int, double>> columnWidths, rowHeights;
    std::vector<std::pair<int, int>> bands;
    // Counts the commits of pictures, frames and tables alike.
    int commits = 0;

    void SetUp() override {
        WordCanvasTest::SetUp();
        viewport.scale = 0.75; // one pixel per point
        canvas->setClock(clock); // clicks are counted in the test's time
        setMode(OfficeInteractionMode::editing);
        visual->width = 200;
        visual->height = 100;
        frame = std::make_shared<WmlFrame>(100, 500, 200, 100, WmlFrameAnchor{}, WmlFrameWrap{}, std::nullopt,
                                           std::nullopt, WmlBlockList{});
        props.onChanged = [] {};
        props.onSelectVisual = [](std::shared_ptr<OfficeVisual>) {};
        props.onSelectFrame = [](std::shared_ptr<WmlFrame>) {};
        props.onSelectComment = [](std::optional<int>) {};
        // The callback returns nothing; the size that was really applied shows only in the shared
        // record. It must therefore be written there, limits included.
        props.onPreviewVisualResize = [this](double w, double h) {
            visual->width = std::clamp(w, 16.0, 2400.0);
            visual->height = std::clamp(h, 16.0, 2400.0);
        };
        props.onPreviewVisualMove = [this](double dx, double dy) { visualMoved += QPointF(dx, dy); };
        // Rotation arrives as a whole angle, not as a step, so the last value replaces the one
        // before.
        props.onPreviewVisualRotate = [this](double degrees) { rotated = degrees; };
        props.onPreviewVisualCrop = [this](double l, double t, double r, double b) {
            auto& a = visual->picture;
            // At 0.45 for each side, two opposite edges together still leave a tenth of the
            // picture.
            a.cropLeft = std::clamp(l, 0.0, 0.45);
            a.cropTop = std::clamp(t, 0.0, 0.45);
            a.cropRight = std::clamp(r, 0.0, 0.45);
            a.cropBottom = std::clamp(b, 0.0, 0.45);
        };
        props.onPreviewFrameResize = [this](double w, double h) {
            frame->width = std::clamp(w, 36.0, 2400.0);
            frame->height = std::clamp(h, 28.0, 1800.0);
        };
        props.onPreviewFrameMove = [this](double dx, double dy) { frameMoved += QPointF(dx, dy); };
        props.onCommitVisualTransform = [this] { ++commits; };
        props.onCommitFrameTransform = [this] { ++commits; };
        props.onBeginTableResize = [](std::shared_ptr<WmlTable>) {};
        // Table callbacks only note the values and apply no limits, so a limit seen in the lists
        // was set by the canvas.
        props.onPreviewTableColumnWidth = [this](std::shared_ptr<WmlTable>, int i, double w) { columnWidths.push_back({i, w}); };
        props.onPreviewTableRowHeight = [this](std::shared_ptr<WmlTable>, int i, double h) { rowHeights.push_back({i, h}); };
        props.onCommitTableResize = [this](std::shared_ptr<WmlTable>) { ++commits; };
        // The flag for columns or rows is not kept, so a test has to know from its press which of
        // the two it selected.
        props.onSelectTableBand = [this](std::shared_ptr<WmlTable>, bool, int from, int to) { bands.push_back({from, to}); };
    }

    // A page with the selected picture at (100, 300) 200 × 100 and the frame at (100, 500).
    void objectsPage(bool selectFrame) {
        LaidOutPage& p = addPage(600, 800);
        // The picture's box is always 200 × 100, whatever the record says, while the frame's box
        // copies the frame's size. A test that changes a record must set the box to match.
        LaidOutBox picture = boxOf(LaidOutBoxKind::picture, 100, 300, 200, 100);
        picture.visual = visual;
        LaidOutBox box = boxOf(LaidOutBoxKind::frame, 100, 500, frame->width, frame->height);
        box.frame = frame;
        p.boxes = {picture, box};
        // Only one of the two is selected, and the handles belong to the selected one.
        if (selectFrame) props.selectedFrame = frame;
        else props.selectedVisual = std::make_shared<WmlVisual>(visual);
        // The page is laid out last, once its boxes and the selection are in place.
        lay(1000, 900);
    }

    // Press at a page point, move by `delta` pixels in two steps, release.
    void drag(QPointF from, QPointF delta) {
        WordPointerPress at;
        at.point = canvasPoint(0, from);
        // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
        ASSERT_TRUE(canvas->handlePress(at));
        // Each update takes the step since the last one and the absolute position. Two steps show
        // whether changes add up correctly over a drag.
        canvas->panUpdate(delta / 2, at.point + delta / 2);
        canvas->panUpdate(delta / 2, at.point + delta);
        canvas->panEnd();
    }
};

TEST_F(WordCanvasDragTest, PictureHandlesResizeAndTheLeftOnesMove) {
    objectsPage(false);
    drag({100, 350}, {20, 0}); // left-middle, 20 pt to the right
    EXPECT_DOUBLE_EQ(visual->width, 180);
    EXPECT_DOUBLE_EQ(visual->height, 100);
    // The width falls by 20 and the picture moves right by 20, so its right edge stays at 300.
    EXPECT_EQ(visualMoved, QPointF(20, 0));
    EXPECT_EQ(commits, 1);
    EXPECT_FALSE(canvas->draggingVisual);

    // The top-centre handle makes it shorter without moving it down.
    visualMoved = {};
    // A second press soon after the first could count as a double click, so time moves on between
    // drags.
    clock.advanceMillis(1000);
    drag({200, 300}, {0, 20});
    EXPECT_DOUBLE_EQ(visual->height, 80);
    EXPECT_EQ(visualMoved, QPointF());
}

TEST_F(WordCanvasDragTest, ALeftHandleAtTheSizeLimitMovesOnlyByWhatWasApplied) {
    visual->width = 30;
    objectsPage(false);
    LaidOutPage& p = *layout->pages[0];
    // The box was built 200 wide, so it is narrowed to agree with the record.
    p.boxes[0].width = 30;
    drag({100, 350}, {20, 0}); // would be 10 wide; the controller stops at 16
    EXPECT_DOUBLE_EQ(visual->width, 16);
    // Only 30 - 16 = 14 could be taken off, so the picture moves by 14, not 20, and its right edge
    // stays at 100 + 30 = 130.
    EXPECT_EQ(visualMoved, QPointF(14, 0));
}

TEST_F(WordCanvasDragTest, FrameHandlesMoveTheTopAndLeftEdges) {
    objectsPage(true);
    drag({200, 500}, {0, 20}); // top centre
    EXPECT_DOUBLE_EQ(frame->height, 80);
    // Unlike a picture, a frame does move down with its top handle: 20 less height and 20 lower
    // keep its bottom edge at 600.
    EXPECT_EQ(frameMoved, QPointF(0, 20));

    // At its minimum width a frame dragged by its left handle keeps its right edge.
    frame->width = 36;
    layout->pages[0]->boxes[1].width = 36;
    frameMoved = {};
    clock.advanceMillis(1000);
    drag({100, 540}, {20, 0});
    EXPECT_DOUBLE_EQ(frame->width, 36);
    // Nothing could be taken off the width, so nothing may be added to the position; otherwise the
    // frame would slide to the right.
    EXPECT_EQ(frameMoved, QPointF());

    // The body moves it.
    clock.advanceMillis(1000);
    drag({120, 560}, {10, 6});
    EXPECT_EQ(frameMoved, QPointF(10, 6));
}

TEST_F(WordCanvasDragTest, CropMovesTheEdgesByFractionsUpToTheLimit) {
    props.pictureCropMode = true;
    objectsPage(false);
    drag({300, 400}, {-20, -10}); // bottom-right, up-left by a tenth of the box
    // The box is 200 × 100, so 20 and 10 are a tenth each. The comparison allows for rounding
    // because the fraction is built up in two steps.
    EXPECT_NEAR(visual->picture.cropRight, 0.1, 1e-12);
    EXPECT_NEAR(visual->picture.cropBottom, 0.1, 1e-12);
    EXPECT_EQ(visual->picture.cropLeft, 0);
    clock.advanceMillis(1000);
    // The drag spans the whole box, far more than the 0.45 allowed, so both edges stop at the
    // limit.
    drag({300, 400}, {-200, -100});
    EXPECT_DOUBLE_EQ(visual->picture.cropRight, 0.45);
    EXPECT_DOUBLE_EQ(visual->picture.cropBottom, 0.45);
}

TEST_F(WordCanvasDragTest, RotationFollowsThePointerAroundTheCentre) {
    objectsPage(false);
    // The picture's centre is (200, 350). Angles count clockwise from straight up, so a pointer to
    // the right gives 90, to the left -90 and above 0.
    const struct {
        QPointF to;
        double degrees;
    } cases[] = {{{400, 350}, 90}, {{0, 350}, -90}, {{200, 100}, 0}};
    for (const auto& c : cases) {
        WordPointerPress at;
        at.point = canvasPoint(0, {200, 300 - 18}); // the rotate handle
        clock.advanceMillis(1000);
        ASSERT_TRUE(canvas->handlePress(at));
        EXPECT_EQ(canvas->visualHandle, 8);
        // The step is arbitrary: the angle depends on where the pointer is, not on how far it
        // moved.
        canvas->panUpdate({1, 1}, canvasPoint(0, c.to));
        canvas->panEnd();
        ASSERT_TRUE(rotated);
        EXPECT_NEAR(*rotated, c.degrees, 1e-9);
    }
}

TEST_F(WordCanvasDragTest, TableEdgesStopAtTheirLimits) {
    LaidOutPage& p = addPage(600, 800);
    auto table = std::make_shared<WmlTable>(std::vector<double>{100, 100});
    table->rows = {std::make_shared<WmlTableRow>(), std::make_shared<WmlTableRow>()};
    p.boxes = {cellOf(table, 0, 0, QRectF(72, 300, 100, 40)), cellOf(table, 0, 1, QRectF(172, 300, 100, 40)),
               cellOf(table, 1, 0, QRectF(72, 340, 100, 40)), cellOf(table, 1, 1, QRectF(172, 340, 100, 40))};
    lay(1000, 900);
    // The edge at 172 belongs to the column on its left, so index 0 is reported. 100 + 2000 would
    // be 2100 and is held at 900.
    drag({172, 320}, {2000, 0});
    ASSERT_FALSE(columnWidths.empty());
    EXPECT_EQ(columnWidths.back(), std::make_pair(0, 900.0));
    EXPECT_EQ(commits, 1);
    drag({120, 340}, {0, -200});
    // The row above the edge is the one resized: 40 - 200 would be negative and is held at 16.
    ASSERT_FALSE(rowHeights.empty());
    EXPECT_EQ(rowHeights.back(), std::make_pair(0, 16.0));
}

TEST_F(WordCanvasDragTest, ABandGrowsOnItsPageOnly) {
    LaidOutPage& p = addPage(600, 800);
    addPage(600, 800);
    auto table = std::make_shared<WmlTable>(std::vector<double>{100, 100, 100});
    // `p` is still valid after the second page was added, because the layout holds its pages by
    // pointer.
    for (int c = 0; c < 3; ++c) p.boxes.push_back(cellOf(table, 0, c, QRectF(72 + 100 * c, 300, 100, 40)));
    lay(1000, 2000);
    WordPointerPress at;
    at.point = canvasPoint(0, {120, 300 - 10}); // the column band zone above the first column
    ASSERT_TRUE(canvas->handlePress(at));
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0], std::make_pair(0, 0));
    // The columns start at 72, 172 and 272, so a pointer at 320 is over the third and the band
    // grows to 0 … 2.
    canvas->panUpdate({200, 0}, canvasPoint(0, {320, 290}));
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[1], std::make_pair(0, 2));
    // On the next page, where the table is not, nothing changes.
    canvas->panUpdate({0, 900}, canvasPoint(1, {120, 290}));
    EXPECT_EQ(bands.size(), 2u);
    canvas->panEnd();
    EXPECT_FALSE(canvas->bandDrag);
}

TEST_F(WordCanvasDragTest, ATrackPressCentresTheThumbUnderThePointer) {
    // Ten pages are far taller than the view, so there is something to scroll.
    for (int i = 0; i < 10; ++i) addPage(600, 800);
    lay(1000, 600);
    const QRectF track = canvas->vTrack();
    // The thumb's height is needed below: its free travel is the track's height less its own.
    const double thumb = canvas->vThumb().height();
    WordPointerPress at;
    at.point = QPointF(track.center().x(), track.top() + track.height() / 2);
    ASSERT_TRUE(canvas->handlePress(at));
    EXPECT_NEAR(canvas->vThumb().center().y(), at.point.y(), 1e-6);
    EXPECT_TRUE(canvas->scrollPageHint.has_value());
    // Dragging moves the content by the track's ratio.
    const double before = viewport.offset.y();
    canvas->panUpdate({0, 10}, at.point + QPointF(0, 10));
    // The thumb's travel stands for the whole scroll range. With a track of 600 and a thumb of
    // 100, for example, 10 pixels scroll a fiftieth of it.
    EXPECT_NEAR(viewport.offset.y() - before, 10 * canvas->maxScrollY() / (track.height() - thumb), 1e-6);
    canvas->panEnd();
    EXPECT_FALSE(canvas->scrollPageHint.has_value());
    // Near the bottom the thumb stops at the track's end.
    at.point = QPointF(track.center().x(), track.bottom() - 1);
    canvas->handlePress(at);
    canvas->panEnd();
    // The thumb cannot be centred 1 pixel above the track's end, so the offset stops exactly at
    // the maximum.
    EXPECT_NEAR(viewport.offset.y(), canvas->maxScrollY(), 1e-6);
}
