// The stage's fit, origin, paint order, cursor and accessible node.
#include "office_editor/editor_slide/slide_stage.h"

#include "tests/office_editor/editor_slide/slide_stage_fixture.h"

#include <QAccessible>
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using Kind = RecordedOp::Kind;

namespace {

constexpr QRgb kWhite = 0xFFFFFFFF;

// Knobs are 7 × 7 slide points filled white; on this 400 × 300 stage one point is s pixels.
size_t knobCount(const std::vector<RecordedOp>& ops) {
    // The slide background is white as well, so colour alone would count it; the size of 7 × 7
    // tells the knobs apart. The rectangles are recorded before the stage's scale is applied,
    // which keeps them at 7 whatever the fit.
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
    // The width decides the fit: (400 - 48) / 720 is less than (300 - 48) / 405. At zoom 1 the
    // slide is 352 × 198, centred at (24, 51). At zoom 2 it is 704 × 396, and centring gives (400
    // - 704) / 2 = -152 and (300 - 396) / 2 = -48. In a show it is 400 × 225, which leaves 37.5
    // above it.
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
        // The pan belongs to the stage and not to the props, so it is set on the stage directly.
        // The last case sets it too, to show that a show ignores it.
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
    // The margin takes 48 of each side, so 40 would leave a negative size; the fit falls back to
    // 1.
    StageScene small(QSizeF(40, 40)); // not larger than the margin
    EXPECT_EQ(small.stage.fitScale(), 1);
    StageScene empty;
    // A slide without extent would mean dividing by zero, and the same fallback applies.
    empty.props.slideSize = QSizeF(0, 0);
    empty.apply();
    EXPECT_EQ(empty.stage.fitScale(), 1);
    // Unbounded constraints give 960 × 540, which the viewport learns.
    StageScene unbounded;
    EXPECT_EQ(unbounded.stage.performLayout(std::nullopt), QSizeF(960, 540));
    EXPECT_EQ(unbounded.viewport.size, QSizeF(960, 540));
    // One infinite side is enough for the default size; the finite height of 300 is not kept.
    EXPECT_EQ(unbounded.stage.performLayout(QSizeF(std::numeric_limits<double>::infinity(), 300)), QSizeF(960, 540));
}

TEST(RenderSlideStage, PaintsBackdropSlideFocusAndGuidesInOrder) {
    StageScene scene;
    scene.props.hasFocus = true;
    // Drag and guide are set by hand, so the painting is tested without any pointer input or
    // snapping.
    scene.stage.dragKind = SlideDrag::move;
    scene.stage.snapGuidelines.activeX = {100};
    const auto ops = scene.paint();
    ASSERT_GE(ops.size(), 4u);
    EXPECT_EQ(ops[0].fillColor(), OfficeTheme().background);
    EXPECT_EQ(ops[0].rect, QRectF(0, 0, 400, 300));
    EXPECT_EQ(ops[1].fillColor(), kWhite); // the slide background, in slide points
    EXPECT_EQ(ops[1].rect, QRectF(0, 0, 720, 405));
    // The clip keeps shapes that reach beyond the slide from painting over the backdrop.
    EXPECT_TRUE(ops[1].clipped);
    EXPECT_EQ(strokedWith(ops, SnapGuidelines::kGuideColor).size(), 1u);
    // The focus outline comes last, in stage pixels, over the slide.
    const RecordedOp& last = ops.back();
    EXPECT_TRUE(last.stroked());
    EXPECT_EQ(last.strokeColor(), RenderSlideStage::kAccent);
    // An identity transform shows that the slide's translation and scale have been undone before
    // the outline is drawn, so its width does not change with the zoom.
    EXPECT_TRUE(last.transform.isIdentity());
    // Nothing is selected, so the focus outline is the only stroke in the accent colour.
    EXPECT_EQ(strokedWith(ops, RenderSlideStage::kAccent).size(), 1u);
}

TEST(RenderSlideStage, AShowPaintsBlackWithoutChrome) {
    StageScene scene;
    auto a = shapeAt(1, 100, 100, 100, 50);
    scene.props.slide->shapes = {a};
    // Selection, focus, drag and guide are all set here, so each missing piece of chrome below is
    // held back by the show and not by a lack of something to draw.
    scene.props.selectedShape = a;
    scene.props.hasFocus = true;
    scene.props.showRunning = true;
    scene.stage.dragKind = SlideDrag::move;
    scene.stage.snapGuidelines.activeX = {100};
    const auto ops = scene.paint();
    // A show's backdrop is opaque black in place of the theme's background.
    EXPECT_EQ(ops[0].fillColor(), 0xFF000000u);
    EXPECT_TRUE(strokedWith(ops, RenderSlideStage::kAccent).empty()); // no focus outline, no selection
    EXPECT_EQ(knobCount(ops), 0u);
    EXPECT_TRUE(strokedWith(ops, SnapGuidelines::kGuideColor).empty());
}

TEST(RenderSlideStage, OneSelectedShapeGetsItsHandlesTwoGetUnionHandles) {
    StageScene scene;
    auto a = shapeAt(1, 100, 100, 100, 50), b = shapeAt(2, 300, 200, 100, 50);
    scene.props.slide->shapes = {a, b};
    // Only the single selected shape is set here, and the list stays empty; that alone has to be
    // enough for handles.
    scene.props.selectedShape = a;
    auto ops = scene.paint();
    EXPECT_EQ(knobCount(ops), 8u);
    EXPECT_FALSE(scene.stage.usesUnionHandles());

    scene.props.selectedShapes = {a, b};
    ops = scene.paint();
    EXPECT_TRUE(scene.stage.usesUnionHandles());
    EXPECT_EQ(knobCount(ops), 8u); // one set, on the union
    // The shapes span 100 to 400 across and 100 to 250 down, which gives 300 × 150 from (100,
    // 100). No shapes give a null rectangle.
    EXPECT_EQ(RenderSlideStage::unionRect({a, b}), QRectF(100, 100, 300, 150));
    EXPECT_EQ(RenderSlideStage::unionRect({}), QRectF());
}

TEST(RenderSlideStage, LeavingHidesTheDrawnRotateCursor) {
    StageScene scene;
    scene.stage.rotateCursorShown = true;
    // The result is dropped. The call is made because it leaves the stage with a pointer position,
    // the place where the rotate cursor is drawn.
    scene.stage.hitTestSelf(QPointF(50, 50));
    const size_t withCursor = scene.paint().size();
    // onExit returns whether something drawn has to go, which is what the caller needs to decide
    // on a repaint.
    EXPECT_TRUE(scene.stage.onExit());
    EXPECT_FALSE(scene.stage.rotateCursorShown);
    EXPECT_FALSE(scene.stage.pointerPosition);
    // The rest of the scene is unchanged, so fewer recorded operations can only mean that the
    // cursor is no longer painted.
    EXPECT_LT(scene.paint().size(), withCursor);
    EXPECT_FALSE(scene.stage.onExit()); // nothing left to hide: no repaint
}

TEST(RenderSlideStage, CursorFollowsModeDragHandlesAndShapes) {
    StageScene scene(QSizeF(768, 453)); // fit 1, origin (24, 24): slide point q is at q + 24
    auto a = shapeAt(1, 100, 100, 100, 50), b = shapeAt(2, 400, 100, 100, 50);
    // b is a picture, so during a text edit it offers a shape to grab and no text to place a caret
    // in.
    b->visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    scene.props.slide->shapes = {a, b};
    // In slide points these are the centres of a and b, the empty spot (26, 376) and the top left
    // corner of a, where knob 0 sits.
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
    // The rows also fix which rule wins. No position and viewing mode come before everything else,
    // a running drag comes before what lies under the pointer, and a knob comes before the shape
    // beneath it unless text is being edited. Handle 2 is the top right corner and takes the other
    // diagonal; rotating hides the system cursor because the stage draws its own.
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
    // One scene serves every case, so each round sets the mode, the selection, the editing flag,
    // the drag and the handle anew; a field left out would keep its value from the row before.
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
    // The point is turned back by 90 degrees about the centre before the test. (200, 30) lies 80
    // above the centre and becomes (120, 110), inside 100 to 300 by 100 to 120. The point (120,
    // 110) of the next line becomes (200, 190), which is outside, although the unturned box
    // contains it.
    EXPECT_TRUE(RenderSlideStage::shapeContains(*s, QPointF(200, 30)));
    EXPECT_FALSE(RenderSlideStage::shapeContains(*s, QPointF(120, 110)));
    // Left and top edges inside, right and bottom outside.
    auto flat = shapeAt(2, 10, 10, 10, 10);
    // With the right and bottom edges excluded, a point on the border between two touching shapes
    // belongs to just one of them.
    EXPECT_TRUE(RenderSlideStage::shapeContains(*flat, QPointF(10, 10)));
    EXPECT_FALSE(RenderSlideStage::shapeContains(*flat, QPointF(20, 15)));
    EXPECT_FALSE(RenderSlideStage::shapeContains(*flat, QPointF(15, 20)));
}

TEST(RenderSlideStage, WidgetReportsItsAccessibleNode) {
    // This test needs the widget itself and not just the render object, because Qt's accessibility
    // looks up the node by the QObject.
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
    // Only editing mode makes the node writable; selecting counts as read-only although shapes can
    // be picked in it.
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
    // The viewport got the widget's size without a paint being asked for here.
    EXPECT_EQ(viewport.size, QSizeF(400, 300));
    // Viewing mode: the arrow, wherever the pointer is.
    EXPECT_EQ(stage.cursor().shape(), Qt::ArrowCursor);
}

TEST(RenderSlideStage, EnumerationsPrintTheirTypeAndMember) {
    // The text is compared in full: the drag's type name prints with a leading underscore, the
    // stage kind's without one.
    EXPECT_EQ(toString(SlideDrag::none), "_SlideDrag.none");
    EXPECT_EQ(toString(SlideDrag::select), "_SlideDrag.select");
    EXPECT_EQ(toString(SlideStageKind::slide), "SlideStageKind.slide");
}

TEST(RenderSlideStage, PictureDecodesRepaintOnlyAStageThatIsStillThere) {
    // The PNG is encoded in memory, so the stage gets real bytes to decode and the test needs no
    // image file.
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    auto shape = shapeAt(1, 10, 10, 100, 80);
    shape->visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    shape->visual->imageBytes = std::make_shared<ByteBuffer>(data.begin(), data.end());

    // The two rounds differ only in what happens to the stage while its decode may still be under
    // way.
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep);
        int repaints = 0;
        VirtualViewport viewport;
        // The stage is declared after the counter and the viewport it refers to, so at the end of
        // a round it is destroyed before them.
        auto stage = std::make_unique<RenderSlideStage>(slideRunText(), [&] { ++repaints; });
        SlideStageProps props;
        props.slide = std::make_shared<slide::PmlSlide>();
        props.slide->shapes = {shape};
        props.viewport = &viewport;
        stage->update(props);
        stage->performLayout(QSizeF(400, 300));
        QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
        {
            // Painting is what asks for the decode. The inner scope ends the painter before the
            // image goes on to be left behind or the stage is destroyed.
            QPainter painter(&target);
            stage->paint(painter, QPointF());
        }
        if (keep) {
            stage->imageCache().waitForDecodes();
        } else {
            // The stage goes without waiting for the decode, so its completion may arrive when
            // there is no stage left to repaint.
            stage->dispose();
            stage.reset();
        }
        // A decode that finishes on another thread reaches the stage through the event queue.
        // Without running the queue the first round would count no repaint, and the second would
        // prove nothing.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        // The counter runs from the stage's creation, so exactly 1 also shows that update, layout
        // and paint ask for no repaint of their own.
        EXPECT_EQ(repaints, keep ? 1 : 0);
    }
}

namespace {

// A show of two slides on a 400 × 300 stage (s = 400 / 720, the slide from y = 37.5): the slide
// being left holds a red box, the one coming in a blue box and a table.
struct TransitionScene {
    StageScene scene;
    std::shared_ptr<slide::PmlSlide> from = std::make_shared<slide::PmlSlide>();
    std::shared_ptr<slide::PmlSlide> to = std::make_shared<slide::PmlSlide>();

    explicit TransitionScene(slide::PmlTransitionKind kind) {
        // The red box has the same rectangle as the blue one below, so a single probe point tells
        // how far the change from one slide to the other has come.
        from->shapes = {shapeAt(1, 100, 100, 200, 150, u"FF0000", u"Leaving")};
        auto table = shapeAt(3, 400, 100, 200, 150);
        table->table = std::make_shared<slide::PmlTable>();
        table->table->rows = {{{u"a", u"", u""}, {u"b", u"", u""}}};
        to->shapes = {shapeAt(2, 100, 100, 200, 150, u"0000FF", u"Coming"), table};
        // The slide coming in is the current one, and the slide being left travels beside it as
        // the outgoing slide. Nothing reaches the stage until frame() calls apply().
        scene.props.slide = to;
        scene.props.outgoingSlide = from;
        scene.props.showRunning = true;
        slide::PmlSlideTransition t;
        t.kind = kind;
        scene.props.transition = t;
    }

    // Paints the whole stage at the given progress into a new image. The stage is kept between
    // calls, so pictures made for one frame can serve the next.
    QImage frame(double progress) {
        scene.props.transitionProgress = progress;
        scene.apply();
        QImage target(400, 300, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it is cleared before painting.
        target.fill(Qt::transparent);
        QPainter painter(&target);
        // The directly painted frame further down uses the same hints; different smoothing would
        // make the two differ without any fault in the pictures.
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        scene.stage.paint(painter, QPointF());
        return target;
    }

    // The pixel at a slide point.
    static QRgb at(const QImage& image, QPointF slidePoint) {
        // The slide point (150, 150) lands at 83.3 across and 37.5 + 83.3 = 120.8 down, which is
        // pixel (83, 120).
        const double s = 400.0 / 720;
        return image.pixel(QPoint(int(slidePoint.x() * s), int(37.5 + slidePoint.y() * s)));
    }
};

bool near(QRgb a, QRgb b) {
    // Drawing through a picture may round a channel differently from drawing directly, so a
    // difference of up to 3 in 255 passes. Alpha is not compared.
    constexpr int tolerance = 3;
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

// The two slides of a transition are rendered once for all its frames, and what the frames show is
// what painting both slides on every frame shows.
TEST(RenderSlideStage, TransitionFramesDrawBothSlidesFromPicturesMadeOnce) {
    using K = slide::PmlTransitionKind;
    for (const K kind : {K::fade, K::fadeThroughBlack, K::dissolve, K::wipe, K::cut, K::morph}) {
        SCOPED_TRACE(slide::toString(kind));
        // One scene serves all four frames of a kind, so the count at the end shows whether a
        // later frame rendered a slide again.
        TransitionScene pictured(kind);
        for (double p : {0.1, 0.3, 0.6, 0.9}) {
            SCOPED_TRACE(p);
            const QImage frame = pictured.frame(p);
            // The same frame from both bodies painted directly onto the stage.
            QImage direct(400, 300, QImage::Format_ARGB32_Premultiplied);
            direct.fill(Qt::transparent);
            {
                QPainter painter(&direct);
                painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
                // Repeats by hand what the stage does around the bodies in a show: black backdrop,
                // clip to the stage, the slide's origin and scale, then the clip to the slide. The
                // steps must stay in this order, since the last clip is given in slide points.
                painter.fillRect(direct.rect(), Qt::black);
                SlideCanvas canvas(painter);
                painter.setClipRect(direct.rect());
                painter.translate(pictured.scene.stage.slideOrigin());
                painter.scale(pictured.scene.stage.fitScale(), pictured.scene.stage.fitScale());
                painter.setClipRect(QRectF(0, 0, 720, 405), Qt::IntersectClip);
                RenderSlideStage& stage = pictured.scene.stage;
                // A morph needs the shapes of both slides at once, so it takes the slides
                // themselves; the other kinds only need two functions that each paint one whole
                // body.
                if (kind == K::morph) {
                    stage.paintMorph(canvas, *pictured.from, *pictured.to, p);
                } else {
                    PaintSlideMotion::paintTransition(
                        canvas, [&](SlideCanvas& c) { stage.paintSlideBody(c, *pictured.to); },
                        [&](SlideCanvas& c) { stage.paintSlideBody(c, *pictured.from); }, QSizeF(720, 405),
                        *pictured.scene.props.transition, p);
                }
            }
            // Inside the shapes, away from the reveal's edges.
            for (const QPointF probe : {QPointF(130, 130), QPointF(250, 220), QPointF(420, 110), QPointF(20, 20)}) {
                SCOPED_TRACE(probe.x());
                // The first two probes lie in the box that both slides have, the third in the
                // table that only the incoming slide has, and the last on bare background.
                EXPECT_PRED2(near, TransitionScene::at(frame, probe), TransitionScene::at(direct, probe));
            }
        }
        // Each slide rendered once; a cut shows only the slide coming in.
        EXPECT_EQ(pictured.scene.stage.slidePicturesRendered(), kind == K::cut ? 1 : 2);
    }
}

// What changes between two frames of a transition renders that slide's picture again, and the
// frame shows the change; a frame without a transition lets both go.
TEST(RenderSlideStage, SlidePicturesAreRenderedAgainWhenWhatTheyShowChanges) {
    struct Case {
        const char* name;
        // Changes the slides, the props or the stage in place. The slide pointers mostly stay the
        // same, so comparing pointers would not reveal that a picture is out of date.
        std::function<void(TransitionScene&)> change;
        int rendered; // pictures rendered by the next frame
        QRgb after;   // at (150, 150) of the incoming slide, fully in at progress 0.9999
    };
    const QRgb blue = 0xFF0000FF;
    // A change to one slide costs one picture, the other being reused. The move takes the box to
    // 400 and the hidden sample removes it, so both leave white at the probe. A stage one pixel
    // taller keeps the scale of 400 / 720 and still renders both again. The last row paints one
    // frame without a transition, which drops both pictures, so the next fade starts anew.
    const Case cases[] = {
        {"nothing", [](TransitionScene&) {}, 0, blue},
        {"a fill", [](TransitionScene& t) { t.to->shapes[0]->fillColor = u"00FF00"; }, 1, 0xFF00FF00},
        {"a move", [](TransitionScene& t) { t.to->shapes[0]->transform.x += 300 * kEmu; }, 1, 0xFFFFFFFF},
        {"the background", [](TransitionScene& t) { t.to->background = u"FFFF00"; }, 1, blue},
        {"a shape added to the slide being left", [](TransitionScene& t) { t.from->shapes.push_back(shapeAt(9, 0, 0, 10, 10)); }, 1, blue},
        {"a table cell's fill", [](TransitionScene& t) { t.to->shapes[1]->table->rows[0][0].fillColor = u"00FF00"; }, 1, blue},
        {"the samples", [](TransitionScene& t) { t.scene.props.showSamples = SlideSampleMap{{2, slide::PmlAnimSample::hiddenSample()}}; }, 1, 0xFFFFFFFF},
        {"the stage's size", [](TransitionScene& t) { t.scene.stage.performLayout(QSizeF(400, 301)); }, 2, blue},
        {"a frame without the transition", [](TransitionScene& t) {
             t.scene.props.transition.reset();
             t.frame(1);
             t.scene.props.transition = slide::PmlSlideTransition{};
             t.scene.props.transition->kind = slide::PmlTransitionKind::fade;
         }, 2, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransitionScene t(slide::PmlTransitionKind::fade);
        // The first frame fills both pictures, so whatever the next one renders is due to the
        // change.
        t.frame(0.3);
        ASSERT_EQ(t.scene.stage.slidePicturesRendered(), 2);
        c.change(t);
        // Progress stops short of 1 so that the transition, and with it the use of pictures, is
        // still running. The slide being left adds at most 0.0001 × 255, about 0.03 of a level,
        // far below the tolerance.
        const QImage frame = t.frame(0.9999);
        // The counter is never reset, so the two pictures of the first frame are part of the
        // total.
        EXPECT_EQ(t.scene.stage.slidePicturesRendered(), 2 + c.rendered);
        EXPECT_PRED2(near, TransitionScene::at(frame, QPointF(150, 150)), c.after);
    }
}

TEST(RenderSlideStage, ADecodeArrivingDuringATransitionRendersItsSlideAgain) {
    QImage photo(64, 48, QImage::Format_RGB32);
    // A single flat colour gives the same value wherever the picture is probed, and PNG keeps it
    // exactly.
    photo.fill(QColor(0, 200, 0));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    TransitionScene t(slide::PmlTransitionKind::fade);
    t.to->shapes[0]->visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    t.to->shapes[0]->visual->imageBytes = std::make_shared<ByteBuffer>(data.begin(), data.end());
    // This frame asks for the decode and is drawn before its result has been delivered, so the
    // pictures made here do not show the photo yet.
    t.frame(0.5);
    EXPECT_EQ(t.scene.stage.slidePicturesRendered(), 2);
    t.scene.stage.imageCache().waitForDecodes();
    // Delivers the finished decode to the stage. Without it the next frame would go on using
    // pictures made before the photo was there.
    QCoreApplication::sendPostedEvents();
    // The stage does not know which slide the picture belongs to: both are rendered again.
    const QImage frame = t.frame(0.9999);
    EXPECT_EQ(t.scene.stage.slidePicturesRendered(), 4);
    // The photo's green of 200 is C8 in hex. Seeing it proves that the new pictures were drawn
    // from the decoded image and not merely counted.
    EXPECT_PRED2(near, TransitionScene::at(frame, QPointF(150, 150)), 0xFF00C800);
}
