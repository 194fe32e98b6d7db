// The stage's fit, origin, paint order, cursor and accessible node.
#include "office_editor/editor_slide/slide_stage.h"

#include "tests/office_editor/editor_slide/slide_stage_fixture.h"

#include <QAccessible>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using Kind = RecordedOp::Kind;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// Knobs are 7 × 7 slide points filled white; on this 400 × 300 stage one point is s pixels.
size_t knobCount(const std::vector<RecordedOp>& ops) {
    size_t n = 0;
    for (const auto& op : filledWith(ops, kWhite))
        if (op.kind == Kind::rect && std::abs(op.rect.width() - 7) < 1e-9 && std::abs(op.rect.height() - 7) < 1e-9) ++n;
    return n;
}

} // namespace

TEST(RenderSlideStage, FitsTheSlideWithAMarginOutsideAShow) {
    struct Case {
        const char* name;
        double zoom;
        QPointF pan;
        bool show;
        double scale;
        QPointF origin;
    };
    const Case cases[] = {
        {"zoom 1", 1, {}, false, 352.0 / 720, {24, 51}},
        {"zoom 2 overflows, centred", 2, {}, false, 704.0 / 720, {-152, -48}},
        {"pan moves it", 1, {10, -5}, false, 352.0 / 720, {34, 46}},
        {"show: no margin, zoom or pan", 2, {10, -5}, true, 400.0 / 720, {0, 37.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageScene scene;
        scene.viewport.setScale(c.zoom);
        scene.props.showRunning = c.show;
        scene.apply();
        scene.stage.panOffset = c.pan;
        EXPECT_NEAR(scene.stage.fitScale(), c.scale, 1e-9);
        EXPECT_NEAR(scene.stage.slideOrigin().x(), c.origin.x(), 1e-9);
        EXPECT_NEAR(scene.stage.slideOrigin().y(), c.origin.y(), 1e-9);
        // A stage point maps back to the slide point drawn there.
        const QPointF q(100, 50);
        const QPointF drawn = scene.stage.slideOrigin() + q * scene.stage.fitScale();
        EXPECT_NEAR(scene.stage.toSlide(drawn).x(), 100, 1e-9);
    }
}

TEST(RenderSlideStage, DegenerateStagesFitAtScaleOne) {
    StageScene small(QSizeF(40, 40)); // not larger than the margin
    EXPECT_EQ(small.stage.fitScale(), 1);
    StageScene empty;
    empty.props.slideSize = QSizeF(0, 0);
    empty.apply();
    EXPECT_EQ(empty.stage.fitScale(), 1);
    // Unbounded constraints give 960 × 540, which the viewport learns.
    StageScene unbounded;
    EXPECT_EQ(unbounded.stage.performLayout(std::nullopt), QSizeF(960, 540));
    EXPECT_EQ(unbounded.viewport.size, QSizeF(960, 540));
    EXPECT_EQ(unbounded.stage.performLayout(QSizeF(std::numeric_limits<double>::infinity(), 300)), QSizeF(960, 540));
}

TEST(RenderSlideStage, PaintsBackdropSlideFocusAndGuidesInOrder) {
    StageScene scene;
    scene.props.hasFocus = true;
    scene.stage.dragKind = SlideDrag::move;
    scene.stage.snapGuidelines.activeX = {100};
    const auto ops = scene.paint();
    ASSERT_GE(ops.size(), 4u);
    EXPECT_EQ(ops[0].fillColor(), OfficeTheme().background);
    EXPECT_EQ(ops[0].rect, QRectF(0, 0, 400, 300));
    EXPECT_EQ(ops[1].fillColor(), kWhite); // the slide background, in slide points
    EXPECT_EQ(ops[1].rect, QRectF(0, 0, 720, 405));
    EXPECT_TRUE(ops[1].clipped);
    EXPECT_EQ(strokedWith(ops, SnapGuidelines::kGuideColor).size(), 1u);
    // The focus outline comes last, in stage pixels, over the slide.
    const RecordedOp& last = ops.back();
    EXPECT_TRUE(last.stroked());
    EXPECT_EQ(last.strokeColor(), RenderSlideStage::kAccent);
    EXPECT_TRUE(last.transform.isIdentity());
    EXPECT_EQ(strokedWith(ops, RenderSlideStage::kAccent).size(), 1u);
}

TEST(RenderSlideStage, AShowPaintsBlackWithoutChrome) {
    StageScene scene;
    auto a = shapeAt(1, 100, 100, 100, 50);
    scene.props.slide->shapes = {a};
    scene.props.selectedShape = a;
    scene.props.hasFocus = true;
    scene.props.showRunning = true;
    scene.stage.dragKind = SlideDrag::move;
    scene.stage.snapGuidelines.activeX = {100};
    const auto ops = scene.paint();
    EXPECT_EQ(ops[0].fillColor(), 0xFF000000u);
    EXPECT_TRUE(strokedWith(ops, RenderSlideStage::kAccent).empty()); // no focus outline, no selection
    EXPECT_EQ(knobCount(ops), 0u);
    EXPECT_TRUE(strokedWith(ops, SnapGuidelines::kGuideColor).empty());
}

TEST(RenderSlideStage, OneSelectedShapeGetsItsHandlesTwoGetUnionHandles) {
    StageScene scene;
    auto a = shapeAt(1, 100, 100, 100, 50), b = shapeAt(2, 300, 200, 100, 50);
    scene.props.slide->shapes = {a, b};
    scene.props.selectedShape = a;
    auto ops = scene.paint();
    EXPECT_EQ(knobCount(ops), 8u);
    EXPECT_FALSE(scene.stage.usesUnionHandles());

    scene.props.selectedShapes = {a, b};
    ops = scene.paint();
    EXPECT_TRUE(scene.stage.usesUnionHandles());
    EXPECT_EQ(knobCount(ops), 8u); // one set, on the union
    EXPECT_EQ(RenderSlideStage::unionRect({a, b}), QRectF(100, 100, 300, 150));
    EXPECT_EQ(RenderSlideStage::unionRect({}), QRectF());
}

TEST(RenderSlideStage, LeavingHidesTheDrawnRotateCursor) {
    StageScene scene;
    scene.stage.rotateCursorShown = true;
    scene.stage.hitTestSelf(QPointF(50, 50));
    const size_t withCursor = scene.paint().size();
    EXPECT_TRUE(scene.stage.onExit());
    EXPECT_FALSE(scene.stage.rotateCursorShown);
    EXPECT_FALSE(scene.stage.pointerPosition);
    EXPECT_LT(scene.paint().size(), withCursor);
    EXPECT_FALSE(scene.stage.onExit()); // nothing left to hide: no repaint
}

TEST(RenderSlideStage, CursorFollowsModeDragHandlesAndShapes) {
    StageScene scene(QSizeF(768, 453)); // fit 1, origin (24, 24): slide point q is at q + 24
    auto a = shapeAt(1, 100, 100, 100, 50), b = shapeAt(2, 400, 100, 100, 50);
    b->visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    scene.props.slide->shapes = {a, b};
    const QPointF overA(174, 149), overB(474, 149), nothing(50, 400), knob0(124, 124);
    struct Case {
        const char* name;
        OfficeInteractionMode mode;
        bool selectA;
        bool editing;
        SlideDrag drag;
        std::optional<int> handle;
        std::optional<QPointF> at;
        Qt::CursorShape cursor;
    };
    using M = OfficeInteractionMode;
    const Case cases[] = {
        {"no position", M::editing, false, false, SlideDrag::none, {}, std::nullopt, Qt::ArrowCursor},
        {"viewing", M::viewing, true, false, SlideDrag::move, {}, overA, Qt::ArrowCursor},
        {"moving", M::editing, true, false, SlideDrag::move, {}, overA, Qt::ClosedHandCursor},
        {"resizing by 2", M::editing, true, false, SlideDrag::resize, 2, overA, Qt::SizeBDiagCursor},
        {"resizing without a handle", M::editing, true, false, SlideDrag::resize, {}, overA, Qt::SizeFDiagCursor},
        {"rotating", M::editing, true, false, SlideDrag::rotate, {}, overA, Qt::BlankCursor},
        {"over a knob", M::editing, true, false, SlideDrag::none, {}, knob0, Qt::SizeFDiagCursor},
        {"knob while editing text", M::editing, true, true, SlideDrag::none, {}, knob0, Qt::IBeamCursor},
        {"over a shape, editing", M::editing, false, false, SlideDrag::none, {}, overA, Qt::OpenHandCursor},
        {"over a shape, selecting", M::selecting, false, false, SlideDrag::none, {}, overA, Qt::ArrowCursor},
        {"text of the edited shape", M::editing, true, true, SlideDrag::none, {}, overA, Qt::IBeamCursor},
        {"another shape during a text edit", M::editing, false, true, SlideDrag::none, {}, overB, Qt::OpenHandCursor},
        {"nothing under it", M::editing, true, false, SlideDrag::none, {}, nothing, Qt::ArrowCursor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.props.config = slideConfig(c.mode);
        scene.props.selectedShape = c.selectA ? a : nullptr;
        scene.props.editingText = c.editing;
        scene.apply();
        scene.stage.dragKind = c.drag;
        scene.stage.dragHandle = c.handle;
        EXPECT_EQ(scene.stage.cursorFor(c.at), c.cursor);
    }
}

TEST(RenderSlideStage, RotatedShapesAreHitInTheirOwnFrame) {
    auto s = shapeAt(1, 100, 100, 200, 20);
    s->transform.rot = 90 * 60000; // stands upright about its centre (200, 110)
    EXPECT_TRUE(RenderSlideStage::shapeContains(*s, QPointF(200, 30)));
    EXPECT_FALSE(RenderSlideStage::shapeContains(*s, QPointF(120, 110)));
    // Left and top edges inside, right and bottom outside.
    auto flat = shapeAt(2, 10, 10, 10, 10);
    EXPECT_TRUE(RenderSlideStage::shapeContains(*flat, QPointF(10, 10)));
    EXPECT_FALSE(RenderSlideStage::shapeContains(*flat, QPointF(20, 15)));
    EXPECT_FALSE(RenderSlideStage::shapeContains(*flat, QPointF(15, 20)));
}

TEST(RenderSlideStage, WidgetReportsItsAccessibleNode) {
    SlideStage stage(slideRunText());
    stage.resize(400, 300);
    VirtualViewport viewport;
    SlideStageProps props;
    props.slide = std::make_shared<slide::PmlSlide>();
    props.viewport = &viewport;
    props.semanticsValue = QStringLiteral("Page 1");
    struct Case {
        OfficeInteractionMode mode;
        bool readOnly;
    };
    for (const Case c : {Case{OfficeInteractionMode::viewing, true}, Case{OfficeInteractionMode::selecting, true},
                         Case{OfficeInteractionMode::editing, false}}) {
        SCOPED_TRACE(int(c.mode));
        props.config = slideConfig(c.mode);
        stage.update(props);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&stage);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("Slide"));
        EXPECT_EQ(node->text(QAccessible::Value), QStringLiteral("Page 1"));
        EXPECT_EQ(bool(node->state().readOnly), c.readOnly);
    }
    EXPECT_EQ(stage.objectName(), QStringLiteral("slide-stage"));
    EXPECT_EQ(viewport.size, QSizeF(400, 300));
    // Viewing mode: the arrow, wherever the pointer is.
    EXPECT_EQ(stage.cursor().shape(), Qt::ArrowCursor);
}

TEST(RenderSlideStage, EnumerationsPrintTheirTypeAndMember) {
    EXPECT_EQ(toString(SlideDrag::none), "_SlideDrag.none");
    EXPECT_EQ(toString(SlideDrag::select), "_SlideDrag.select");
    EXPECT_EQ(toString(SlideStageKind::slide), "SlideStageKind.slide");
}
