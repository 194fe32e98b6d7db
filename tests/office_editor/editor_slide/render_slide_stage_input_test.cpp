// The stage's pointer input and drag arithmetic: what each press, move and release calls, the
// multi-click series, pan and zoom, and what move, resize and rotate drags hand over at release.
#include "office_editor/editor_slide/render_slide_stage.h"
#include "office_engine/base/monotonic_clock.h"
#include "tests/office_editor/editor_slide/slide_stage_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace kivo;
using namespace kivo::test;
using slide::PmlShape;
using slide::PmlTransform;

namespace {

// A stage whose slide is drawn at one pixel per point from (24, 24): local = slide point + 24.
// Every callback writes a line to `log`; the stage keeps its own selection until the next update.
class StageInputTest : public ::testing::Test {
protected:
    // With a margin of 24 on each side, 768 × 453 leaves exactly 720 × 405, the slide's own size,
    // so the fit is 1 and the tests can state positions and distances in slide points.
    StageScene scene{QSizeF(768, 453)};
    // Time stands still until a test advances it, so the limit between two presses of one series
    // can be met or missed to the millisecond.
    ManualMonotonicClock clock;
    std::vector<std::string> log;
    // One map for each drag that handed something over; its size tells a drag that made a step
    // from one that did not.
    std::vector<SlideTransformMap> applied;
    std::vector<SlideContextHit> contexts;
    std::shared_ptr<PmlShape> a = shapeAt(1, 100, 100, 200, 100, u"4472C4", u"one two\nthree");
    std::shared_ptr<PmlShape> b = shapeAt(2, 400, 50, 100, 50), c = shapeAt(3, 400, 150, 100, 50);

    RenderSlideStage& stage() { return scene.stage; }

    void SetUp() override {
        // b and c form one group while a stays alone, so a press on b is expected to take c into
        // the selection as well.
        b->groupId = 7;
        c->groupId = 7;
        scene.props.slide->shapes = {a, b, c};
        auto& p = scene.props;
        // The callbacks only record and leave the props as they are. A test that needs the
        // controller's answer to a selection gives it through select().
        p.onSelectShape = [this](std::shared_ptr<PmlShape> s, bool additive) {
            log.push_back(std::string("select ") + (s ? std::to_string(s->id) : "none") +
                          (additive ? " additive" : ""));
        };
        p.onSelectTableCell = [this](std::shared_ptr<PmlShape> s, int r, int col) {
            log.push_back("cell " + std::to_string(s->id) + " " + std::to_string(r) + "," + std::to_string(col));
        };
        p.onBeginTextEdit = [this](std::optional<int>, std::optional<std::u16string>, bool) { log.push_back("edit"); };
        p.onPlaceCaret = [this](int i, bool extend) {
            log.push_back("caret " + std::to_string(i) + (extend ? " extend" : ""));
        };
        p.onSelectWordAt = [this](int i) { log.push_back("word " + std::to_string(i)); };
        p.onSelectParagraphAt = [this](int i) { log.push_back("paragraph " + std::to_string(i)); };
        p.onCommitTextEdit = [this] { log.push_back("commit"); };
        p.onApplyTransforms = [this](const SlideTransformMap& m) { applied.push_back(m); };
        p.onShowTap = [this] { log.push_back("tap"); };
        p.onContextMenu = [this](const SlideContextHit& hit) { contexts.push_back(hit); };
        // apply() hands the props to the stage, so it has to follow the shapes and callbacks set
        // above.
        scene.apply();
        stage().setClock(clock);
        // Every position made by at() rests on this scale. A fatal failure in SetUp keeps the test
        // body from running, so a changed fit shows here and not as many wrong positions.
        ASSERT_DOUBLE_EQ(stage().fitScale(), 1);
    }

    static QPointF at(double x, double y) { return QPointF(x + 24, y + 24); }
    // The global position is kept 1000 away from the local one on both axes, so a callback given
    // the wrong one of the two is noticed.
    void press(QPointF local, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButtons buttons = Qt::LeftButton) {
        stage().handlePress(local, local + QPointF(1000, 1000), buttons, mods);
    }
    // Presses at `from`, sends `steps` evenly spaced moves and releases at `to`. The last move has
    // the factor 1, so it lands exactly on `to`; a drag of 90 points in 9 steps moves 10 points at
    // a time.
    void drag(QPointF from, QPointF to, int steps = 1) {
        press(from);
        for (int i = 1; i <= steps; ++i) stage().handleMove(from + (to - from) * (double(i) / steps));
        stage().handleRelease(to);
    }
    // Plays the controller: the list and the single selected shape are set together, the last
    // shape of the list being the single one, and an empty list clears both.
    void select(SlideShapeList shapes) {
        scene.props.selectedShapes = shapes;
        scene.props.selectedShape = shapes.empty() ? nullptr : shapes.back();
        scene.apply();
    }
    void setMode(OfficeInteractionMode mode, bool handles = true) {
        scene.props.config = slideConfig(mode, handles);
        scene.apply();
    }
};

} // namespace

// ---- Clicks --------------------------------------------------------------------------------------

TEST_F(StageInputTest, ThreeQuickPressesSelectThenEditWithTheWordThenTheParagraph) {
    press(at(120, 110));
    EXPECT_EQ(log, (std::vector<std::string>{"select 1"}));
    // The first press already starts a move drag, before it is known whether the pointer will
    // travel.
    EXPECT_EQ(stage().dragKind, SlideDrag::move);
    stage().handleRelease(at(120, 110));
    log.clear();
    clock.advanceMillis(100);
    press(at(120, 110));
    // The second press logs four calls. Editing has to begin before the word is selected, because
    // the word is chosen within the text being edited; entries 0 and 2 are not pinned down.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "edit");
    EXPECT_EQ(log[3].rfind("word ", 0), 0u);
    // From the second press on, dragging extends a text selection and no longer moves the shape.
    EXPECT_EQ(stage().dragKind, SlideDrag::select);
    stage().handleRelease(at(120, 110));
    log.clear();
    clock.advanceMillis(100);
    press(at(120, 110));
    EXPECT_EQ(log.back().rfind("paragraph ", 0), 0u);
    clock.advanceMillis(100);
    EXPECT_EQ(stage().countTap(at(120, 110)), 1); // a fourth press starts again
}

TEST_F(StageInputTest, APressTooFarOrTooLateCountsOne) {
    // Both limits are inclusive: 100 px after 300 ms still counts two, while 101 px or 301 ms
    // alone is enough to start again at one.
    const struct {
        double dx;
        int ms;
        int want;
    } cases[] = {{100, 300, 2}, {101, 10, 1}, {0, 301, 1}, {60, 200, 2}};
    for (const auto& t : cases) {
        SCOPED_TRACE(::testing::Message() << t.dx << " px, " << t.ms << " ms");
        // The clock does not advance between cases. Without this reset the first tap of the second
        // case would come 0 ms after, and 100 px away from, the last tap of the first, and would
        // carry that series on.
        stage().lastTapTime.reset();
        EXPECT_EQ(stage().countTap(QPointF(10, 10)), 1);
        clock.advanceMillis(t.ms);
        EXPECT_EQ(stage().countTap(QPointF(10 + t.dx, 10)), t.want);
    }
}

TEST_F(StageInputTest, CtrlClickTogglesAWholeGroupAndNeverEdits) {
    press(at(420, 60), Qt::ControlModifier);
    // The press landed on b alone. The stage widens its own selection to the group at once, while
    // the callback names only the pressed shape.
    EXPECT_EQ(stage().props().selectedShapes, (SlideShapeList{b, c}));
    stage().handleRelease(at(420, 60));
    clock.advanceMillis(50);
    select({b, c});
    // Only 50 ms have passed at the same spot, which would be a second press of a series without
    // Ctrl. With Ctrl it takes the whole group out again and logs no "edit".
    press(at(420, 60), Qt::ControlModifier);
    EXPECT_TRUE(stage().props().selectedShapes.empty());
    EXPECT_EQ(log, (std::vector<std::string>{"select 2 additive", "select 2 additive"}));

    // A table shape is selected whole by a Ctrl-click; a plain click picks its cell.
    b->table = std::make_shared<slide::PmlTable>();
    // One row of two cells across 400 to 500, so x 480 falls in the second cell, row 0 and column
    // 1.
    b->table->rows = {{{u"x", u"", u""}, {u"y", u"", u""}}};
    log.clear();
    select({});
    // 500 ms is past the limit of 300, so the next press counts as a first one.
    clock.advanceMillis(500);
    press(at(480, 60), Qt::ControlModifier);
    stage().handleRelease(at(480, 60));
    clock.advanceMillis(500);
    select({});
    press(at(480, 60));
    EXPECT_EQ(log, (std::vector<std::string>{"select 2 additive", "cell 2 0,1"}));
}

TEST_F(StageInputTest, EmptyCanvasClearsTheSelectionAndPansOnlyViewingPans) {
    select({a});
    press(at(700, 380));
    EXPECT_EQ(log, (std::vector<std::string>{"select none"}));
    EXPECT_EQ(stage().dragKind, SlideDrag::pan);
    // The stage empties its own selection without waiting for new props; the props of the scene
    // still hold a.
    EXPECT_TRUE(stage().props().selectedShapes.empty());
    stage().handleRelease(at(700, 380));

    setMode(OfficeInteractionMode::viewing);
    log.clear();
    // The press is over a, yet viewing mode neither selects nor logs anything and starts a pan.
    press(at(120, 110));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(stage().dragKind, SlideDrag::pan);
}

TEST_F(StageInputTest, ARightClickReportsTheHitAndKeepsTheSelection) {
    select({b});
    // The first right press hits a while b is selected, the second hits nothing. Both are
    // reported, and b stays selected through both.
    press(at(120, 110), Qt::NoModifier, Qt::RightButton);
    press(at(700, 20), Qt::NoModifier, Qt::RightButton);
    ASSERT_EQ(contexts.size(), 2u);
    EXPECT_TRUE(contexts[0].onShape);
    EXPECT_EQ(contexts[0].globalPosition, at(120, 110) + QPointF(1000, 1000));
    EXPECT_FALSE(contexts[1].onShape);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(stage().props().selectedShapes, SlideShapeList{b});
}

TEST_F(StageInputTest, DuringAShowEveryPressTapsAndTheWheelDoesNotZoom) {
    scene.props.showRunning = true;
    scene.apply();
    press(at(120, 110));
    // The right button taps too, so no context menu is asked for during a show.
    press(at(120, 110), Qt::NoModifier, Qt::RightButton);
    EXPECT_EQ(log, (std::vector<std::string>{"tap", "tap"}));
    EXPECT_TRUE(contexts.empty());
    stage().handleScroll(QPointF(0, 10));
    EXPECT_EQ(scene.viewport.scale, 1);

    scene.props.showRunning = false;
    scene.apply();
    stage().handleScroll(QPointF(0, 10));
    EXPECT_DOUBLE_EQ(scene.viewport.scale, 0.95);
    stage().handleScroll(QPointF(0, -10));
    // Each wheel event multiplies the scale by 0.95 or 1.05 whatever its distance, so one step out
    // and one step in end at 0.9975 and not at 1.
    EXPECT_DOUBLE_EQ(scene.viewport.scale, 0.95 * 1.05);
}

TEST_F(StageInputTest, HandlesAreHitOnlyWithTheFlagInTheEditingMode) {
    select({a});
    const QPointF corner = at(300, 200); // knob 4 of a
    const struct {
        OfficeInteractionMode mode;
        bool handles;
        SlideDrag want;
    } cases[] = {{OfficeInteractionMode::editing, true, SlideDrag::resize},
                 {OfficeInteractionMode::editing, false, SlideDrag::move},
                 {OfficeInteractionMode::selecting, true, SlideDrag::none}};
    for (const auto& t : cases) {
        SCOPED_TRACE(int(t.mode));
        setMode(t.mode, t.handles);
        select({a});
        // A full second keeps this press from joining the series of the round before, which could
        // turn it into a text edit.
        clock.advanceMillis(1000);
        // One point inside the corner the press is within reach of knob 4 and also inside a. With
        // the handles off it therefore falls through to the shape and starts a move.
        press(corner - QPointF(1, 1));
        EXPECT_EQ(stage().dragKind, t.want);
        stage().handleRelease(corner);
    }
}

TEST_F(StageInputTest, APressOutsideTheEditedShapeCommitsAndSelectsWithoutDragging) {
    select({a});
    scene.props.editingText = true;
    scene.apply();
    press(at(420, 60));
    // The order matters: the text is committed before the selection leaves the shape it belongs
    // to.
    EXPECT_EQ(log, (std::vector<std::string>{"commit", "select 2"}));
    EXPECT_EQ(stage().props().selectedShapes, (SlideShapeList{b, c}));
    EXPECT_EQ(stage().dragKind, SlideDrag::none);
    // No drag was started, so a move that follows the press must leave the shapes alone.
    stage().handleMove(at(450, 90));
    EXPECT_TRUE(applied.empty());

    // Inside it: the caret; Shift extends and never counts as a second press.
    select({a});
    log.clear();
    press(at(110, 110));
    clock.advanceMillis(10);
    press(at(150, 110), Qt::ShiftModifier);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find(" extend"), std::string::npos);
    // The second press came 10 ms later and 40 px away, near enough to count two. Shift leaves the
    // count at one, so extending a selection never selects a word by accident.
    EXPECT_EQ(stage().tapCount, 1);
}

// ---- Drags ----------------------------------------------------------------------------------------

TEST_F(StageInputTest, AMoveReleasedWhereItStartedMakesNoStep) {
    drag(at(120, 110), at(160, 150), 3);
    ASSERT_EQ(applied.size(), 1u);
    // The left edge goes from 100 to 140, the full 40 points of travel, although the three steps
    // on the way are not whole points.
    EXPECT_EQ(applied[0].at(a).x, 140 * kEmu);
    EXPECT_EQ(a->transform.x, 100 * kEmu); // the start comes back; the controller applies the rest
    clock.advanceMillis(1000);
    select({});
    press(at(120, 110));
    // The shape travels 50 by 40 and comes back. The count of one below is still the step from the
    // first drag.
    stage().handleMove(at(170, 150));
    stage().handleMove(at(120, 110));
    stage().handleRelease(at(120, 110));
    EXPECT_EQ(applied.size(), 1u);
}

TEST_F(StageInputTest, DraggingOneOfTwoSelectedShapesMovesBoth) {
    select({a, b});
    drag(at(450, 70), at(430, 90));
    ASSERT_EQ(applied.size(), 1u);
    // b shares its group with c, but the selection given is a and b, and just these two are handed
    // over.
    ASSERT_EQ(applied[0].size(), 2u);
    // a and b are back at their starts by now, so each difference is the distance travelled.
    // Comparing the two, and not fixed numbers, leaves room for a snap that shifts both alike.
    EXPECT_EQ(applied[0].at(a).x - a->transform.x, applied[0].at(b).x - b->transform.x);
    EXPECT_EQ(applied[0].at(a).y - a->transform.y, applied[0].at(b).y - b->transform.y);
}

TEST_F(StageInputTest, AMoveSnapsToTheCentreLineAndLeavesAGuideInSmallSteps) {
    // a is 200 wide: its centre on the slide's centre (360) puts its left at 260.
    press(at(120, 110));
    stage().handleMove(at(120 + 158, 110)); // left 258: within 4 of 260
    // During the drag the shape itself carries the snapped position, which is why it is read here
    // before the release.
    EXPECT_EQ(a->transform.x, 260 * kEmu);
    EXPECT_FALSE(stage().snapGuidelines.activeX.empty());
    // One point at a time away from the guide: the shape leaves it once the travel passes the
    // threshold, however small each step.
    for (int i = 1; i <= 8; ++i) stage().handleMove(at(120 + 158 + i, 110));
    // The unsnapped left edge is 258 + 8 = 266, 6 away from the guide. Were each step measured
    // from the snapped 260, every move of one point would snap back and the shape could never
    // leave.
    EXPECT_EQ(a->transform.x, 266 * kEmu);
    stage().handleRelease(at(286, 110));
    EXPECT_TRUE(stage().snapGuidelines.activeX.empty());
    EXPECT_TRUE(stage().snapGuidelines.activeY.empty());
}

TEST_F(StageInputTest, AResizeStopsAboveEightPointsAndAGroupResizeToEightIsNotApplied) {
    select({b});
    // The width goes 90, 80 and so on down to 10, while the height keeps its 50 because the
    // pointer stays at y 100.
    drag(at(500, 100), at(410, 100), 9); // knob 4 of b pulled left in 10 pt steps
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].at(b).cx, 10 * kEmu); // 10 is the last width above 8
    applied.clear();

    select({b, c}); // union 400..500 × 50..200
    press(at(500, 200));
    stage().handleMove(at(408, 200)); // union width 8: not applied
    EXPECT_EQ(b->transform.cx, 100 * kEmu);
    // The corner now gives 50 of 100 across and 75 of 150 down. Both are taken from the rectangles
    // at the press, so the refused move before it has no effect.
    stage().handleMove(at(450, 125)); // half size
    EXPECT_EQ(b->transform.cx, 50 * kEmu);
    // c began 100 below the top of the union at 50; half of that puts it at 50 + 50 = 100.
    EXPECT_EQ(c->transform.y, 100 * kEmu);
    stage().handleRelease(at(450, 125));
    EXPECT_EQ(applied.size(), 1u);
}

TEST_F(StageInputTest, ApplyRectKeepsExtentsWithinBounds) {
    const struct {
        QRectF rect;
        int64_t cx, cy;
    } cases[] = {{QRectF(0, 0, 0.2, 0.4), 12700, 12700},
                 {QRectF(0, 0, 1e6, 50), 100000000, 50 * 12700},
                 {QRectF(-5, -5, 10.5, 10), 133350, 127000}};
    for (const auto& t : cases) {
        PmlShape s(1, u"s");
        RenderSlideStage::applyRect(s, t.rect);
        // Only the extents are held within bounds. The position may be negative: -5 points become
        // -63500.
        EXPECT_EQ(s.transform.cx, t.cx);
        EXPECT_EQ(s.transform.cy, t.cy);
        EXPECT_EQ(s.transform.x, int64_t(std::llround(t.rect.x() * 12700)));
    }
    // Handles run clockwise from 0 at the top left to 7, so 9 names none and the rectangle comes
    // back unchanged.
    EXPECT_EQ(RenderSlideStage::applyHandleDelta(QRectF(0, 0, 10, 10), QPointF(3, 4), 9), QRectF(0, 0, 10, 10));
    EXPECT_EQ(RenderSlideStage::applyHandleDelta(QRectF(0, 0, 10, 10), QPointF(3, 4), 0), QRectF(3, 4, 7, 6));
    // Handle 6 is the bottom left corner: the left edge moves 3 in, leaving a width of 7, and the
    // bottom moves 4 down, giving a height of 14.
    EXPECT_EQ(RenderSlideStage::applyHandleDelta(QRectF(0, 0, 10, 10), QPointF(3, 4), 6), QRectF(3, 0, 7, 14));
}

TEST_F(StageInputTest, RotatingTurnsTheTopTowardThePointerAndAStillClickMakesNoStep) {
    select({a}); // centre (200, 150); rotate handle at (200, 82)
    const struct {
        QPointF to;
        int64_t rot;
    } cases[] = {{at(300, 150), 90 * 60000}, {at(100, 150), -90 * 60000}, {at(200, 250), 180 * 60000}};
    // Each round presses the same spot. That works because the release puts a back upright, so its
    // rotate handle is again at (200, 82).
    for (const auto& t : cases) {
        applied.clear();
        clock.advanceMillis(1000);
        drag(at(200, 82), t.to);
        ASSERT_EQ(applied.size(), 1u);
        EXPECT_EQ(applied[0].at(a).rot, t.rot);
        EXPECT_EQ(applied[0].at(a).cx, a->transform.cx);
    }
    applied.clear();
    select({b, c});
    clock.advanceMillis(1000);
    // The union of b and c has its top at 50 and its middle at 450; the handle stands 18 above, as
    // it does for a single shape.
    press(at(450, 32)); // the union's rotate handle
    EXPECT_EQ(stage().dragKind, SlideDrag::rotate);
    stage().handleRelease(at(450, 32));
    EXPECT_TRUE(applied.empty());
}

TEST_F(StageInputTest, TextHitTestsReadTableCellsWithoutAddingAny) {
    // A short second row: the cell right of "z" does not exist.
    b->table = std::make_shared<slide::PmlTable>();
    b->table->rows = {{{u"x", u"", u""}, {u"y", u"", u""}}, {{u"z", u"", u""}}};
    // hitTextIndex takes slide points, so at() is not used here. The point lies in the second
    // column of the second row, which has one cell only.
    EXPECT_EQ(stage().hitTextIndex(*b, QPointF(480, 90)), 0);
    EXPECT_EQ(b->table->rows[1].size(), 1u);
    // Outside every cell the selected cell is read, here one past the short row, again not made.
    scene.props.selectedRow = 1;
    scene.props.selectedColumn = 1;
    scene.apply();
    EXPECT_EQ(stage().hitTextIndex(*b, QPointF(700, 300)), 0);
    EXPECT_EQ(b->table->rows[1].size(), 1u);
    // A plain shape's text: the index of the character under the point, the end past the text.
    EXPECT_EQ(stage().hitTextIndex(*a, QPointF(108.5, 110)), 0);
    // The point is just inside the bottom right corner, past both paragraphs, so the index is the
    // length of the text, 13 with the line break counted.
    EXPECT_EQ(stage().hitTextIndex(*a, QPointF(299, 199)), int(a->text.size()));
}
