// Transition frames by pixel probes on rendered frames, and the canvas an animation sample leaves.
#include "office_editor/editor_slide/paint_slide_motion.h"

#include "tests/office_editor/support/recording_paint_device.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace kivo;
using namespace kivo::test;
using slide::PmlAnimSample;
using slide::PmlSlideTransition;
using slide::PmlTransitionDir;
using slide::PmlTransitionKind;

namespace {

// A 100 × 60 point slide drawn one pixel per point: the outgoing slide red, the incoming green.
const QSizeF kSize(100, 60);
constexpr QRgb kOut = 0xFFFF0000;
constexpr QRgb kIn = 0xFF00FF00;

struct Frame {
    QImage image;
    int incomingCalls = 0;
    int outgoingCalls = 0;
    QTransform incomingTransform;

    QRgb at(int x, int y) const { return image.pixel(x, y); }
};

PmlSlideTransition transition(PmlTransitionKind kind, PmlTransitionDir dir) {
    PmlSlideTransition t;
    t.kind = kind;
    t.direction = dir;
    return t;
}

Frame render(PmlTransitionKind kind, double p, PmlTransitionDir dir = PmlTransitionDir::left) {
    Frame f;
    f.image = QImage(kSize.toSize(), QImage::Format_ARGB32_Premultiplied);
    f.image.fill(Qt::black); // the show's backdrop
    {
        QPainter painter(&f.image);
        SlideCanvas canvas(painter);
        const auto incoming = [&](SlideCanvas& c) {
            ++f.incomingCalls;
            f.incomingTransform = c.painter().worldTransform();
            c.painter().fillRect(QRectF(QPointF(), kSize), QColor::fromRgba(kIn));
        };
        const auto outgoing = [&](SlideCanvas& c) {
            ++f.outgoingCalls;
            c.painter().fillRect(QRectF(QPointF(), kSize), QColor::fromRgba(kOut));
        };
        PaintSlideMotion::paintTransition(canvas, incoming, outgoing, kSize, transition(kind, dir), p);
        EXPECT_EQ(canvas.depth(), 0);
    }
    return f;
}

void expectColor(QRgb actual, int r, int g, int b, int tolerance = 3) {
    EXPECT_NEAR(qRed(actual), r, tolerance);
    EXPECT_NEAR(qGreen(actual), g, tolerance);
    EXPECT_NEAR(qBlue(actual), b, tolerance);
}

} // namespace

TEST(PaintSlideMotion, FinishedOrKindNoneDrawsOnlyTheIncomingSlide) {
    struct Case {
        PmlTransitionKind kind;
        double p;
    };
    const Case cases[] = {{PmlTransitionKind::fade, 1}, {PmlTransitionKind::push, 1.5}, {PmlTransitionKind::none, 0.3},
                          {PmlTransitionKind::dissolve, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(slide::toString(c.kind));
        const Frame f = render(c.kind, c.p);
        EXPECT_EQ(f.outgoingCalls, 0);
        EXPECT_EQ(f.incomingCalls, 1);
        EXPECT_TRUE(f.incomingTransform.isIdentity());
        EXPECT_EQ(f.at(99, 59), kIn);
    }
}

TEST(PaintSlideMotion, ProgressBelowZeroCountsAsZero) {
    for (PmlTransitionKind kind : {PmlTransitionKind::wipe, PmlTransitionKind::fade, PmlTransitionKind::push}) {
        SCOPED_TRACE(slide::toString(kind));
        const Frame below = render(kind, -0.7), zero = render(kind, 0);
        EXPECT_EQ(below.image, zero.image);
        EXPECT_EQ(zero.at(50, 30), kOut);
    }
}

TEST(PaintSlideMotion, FadesThroughBlackOrWhite) {
    struct Case {
        PmlTransitionKind kind;
        double p;
        int r, g, b;
    };
    const Case cases[] = {
        // Outgoing at half opacity over the backdrop, under black at 0.5.
        {PmlTransitionKind::fadeThroughBlack, 0.25, 64, 0, 0},
        {PmlTransitionKind::fadeThroughBlack, 0.5, 0, 0, 0},
        // Incoming at half opacity over black.
        {PmlTransitionKind::fadeThroughBlack, 0.75, 0, 128, 0},
        {PmlTransitionKind::flash, 0.25, 191, 128, 128},
        {PmlTransitionKind::flash, 0.5, 255, 255, 255},
        {PmlTransitionKind::flash, 0.75, 128, 255, 128},
        {PmlTransitionKind::fade, 0.5, 128, 128, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << slide::toString(c.kind) << " at " << c.p);
        const Frame f = render(c.kind, c.p);
        expectColor(f.at(10, 10), c.r, c.g, c.b);
        expectColor(f.at(90, 50), c.r, c.g, c.b);
    }
}

TEST(PaintSlideMotion, ZoomAndNewsflashStartSmallAndTurned) {
    const Frame zoom = render(PmlTransitionKind::zoom, 0);
    EXPECT_NEAR(zoom.incomingTransform.m11(), 0.01, 1e-9);
    EXPECT_NEAR(zoom.incomingTransform.m22(), 0.01, 1e-9);
    EXPECT_EQ(zoom.at(50, 30), kOut); // opacity 0: nothing of the incoming slide

    const Frame news = render(PmlTransitionKind::newsflash, 0);
    const QTransform& t = news.incomingTransform;
    EXPECT_NEAR(std::hypot(t.m11(), t.m12()), 0.4, 1e-9);
    EXPECT_NEAR(std::atan2(t.m12(), t.m11()), 0.45, 1e-9);
    // About the centre: half-way, the turned slide covers the middle but not the corners yet.
    const Frame halfNews = render(PmlTransitionKind::newsflash, 0.5);
    expectColor(halfNews.at(50, 30), 128, 128, 0);
    EXPECT_EQ(halfNews.at(1, 1), kOut);

    const Frame half = render(PmlTransitionKind::zoom, 0.5);
    expectColor(half.at(50, 30), 128, 128, 0); // scaled by 0.5 at opacity 0.5 in the middle
    EXPECT_EQ(half.at(5, 5), kOut);            // and not yet at the corners
}

TEST(PaintSlideMotion, CellsRevealInTheirOrder) {
    // Cells are 10 × 10 pixels here; probe their centres.
    const auto revealed = [](const Frame& f) {
        std::set<std::pair<int, int>> out;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 10; ++j)
                if (f.at(j * 10 + 5, i * 10 + 5) == kIn) out.insert({i, j});
        return out;
    };
    EXPECT_EQ(revealed(render(PmlTransitionKind::checkerboard, 0)), (std::set<std::pair<int, int>>{{0, 0}}));
    const auto nearlyAll = revealed(render(PmlTransitionKind::checkerboard, 0.9999));
    EXPECT_EQ(nearlyAll.size(), 59u);
    EXPECT_FALSE(nearlyAll.count({5, 9}));
    EXPECT_EQ(revealed(render(PmlTransitionKind::dissolve, 0)), (std::set<std::pair<int, int>>{{0, 0}, {1, 3}, {2, 6}, {3, 9}}));
    // Neighbouring cells overlap by half a point: no seam where two revealed cells meet.
    const QPainterPath cells = PaintSlideMotion::cellsPath(QRectF(QPointF(), kSize), false, 1);
    EXPECT_TRUE(cells.contains(QPointF(10, 5)));
    EXPECT_TRUE(cells.contains(QPointF(99.9, 59.9)));
}

TEST(PaintSlideMotion, BarsAndStripsReachTheirLengths) {
    std::set<double> reaches;
    for (int i = 0; i < 12; ++i) {
        const double d = PaintSlideMotion::barReach(PmlTransitionKind::randomBars, i, 0.9999);
        EXPECT_GE(d, 0.599);
        EXPECT_LE(d, 0.96);
        reaches.insert(std::round(d * 100));
    }
    EXPECT_EQ(*reaches.begin(), 60);
    EXPECT_EQ(*reaches.rbegin(), 96);
    EXPECT_EQ(PaintSlideMotion::barReach(PmlTransitionKind::blinds, 3, 0.3), 0.3);

    // Strips at 0 already reveal strip 9 to 45 % and strip 0 not at all.
    const Frame strips = render(PmlTransitionKind::strips, 0);
    EXPECT_EQ(strips.at(44, 57), kIn);
    EXPECT_EQ(strips.at(46, 57), kOut);
    EXPECT_EQ(strips.at(1, 2), kOut);

    // Comb: odd bars come from the far edge. Vertical bars for a left direction, from the top.
    const Frame comb = render(PmlTransitionKind::comb, 0.5);
    EXPECT_EQ(comb.at(4, 10), kIn);  // bar 0, top half
    EXPECT_EQ(comb.at(4, 50), kOut);
    EXPECT_EQ(comb.at(12, 10), kOut); // bar 1 from the bottom
    EXPECT_EQ(comb.at(12, 50), kIn);
}

TEST(PaintSlideMotion, RevealShapesGrowFromTheirEdgesOrCentre) {
    struct Case {
        PmlTransitionKind kind;
        PmlTransitionDir dir;
        QPoint shown, hidden;
    };
    const Case cases[] = {
        {PmlTransitionKind::wipe, PmlTransitionDir::left, {20, 30}, {80, 30}},
        {PmlTransitionKind::wipe, PmlTransitionDir::right, {80, 30}, {20, 30}},
        {PmlTransitionKind::wipe, PmlTransitionDir::up, {50, 10}, {50, 50}},
        {PmlTransitionKind::wipe, PmlTransitionDir::down, {50, 50}, {50, 10}},
        {PmlTransitionKind::split, PmlTransitionDir::horizontal, {5, 30}, {50, 30}},
        {PmlTransitionKind::split, PmlTransitionDir::vertical, {50, 5}, {50, 30}},
        {PmlTransitionKind::shapeCircle, PmlTransitionDir::left, {50, 30}, {2, 2}},
        {PmlTransitionKind::shapeDiamond, PmlTransitionDir::left, {50, 30}, {2, 2}},
        {PmlTransitionKind::shapePlus, PmlTransitionDir::left, {50, 30}, {2, 2}},
        {PmlTransitionKind::clock, PmlTransitionDir::left, {60, 10}, {40, 10}}, // a quarter past: first quadrant
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << slide::toString(c.kind) << " " << slide::toString(c.dir));
        const Frame f = render(c.kind, c.kind == PmlTransitionKind::clock ? 0.25 : 0.4, c.dir);
        EXPECT_EQ(f.at(c.shown.x(), c.shown.y()), kIn);
        EXPECT_EQ(f.at(c.hidden.x(), c.hidden.y()), kOut);
    }
}

TEST(PaintSlideMotion, PushFamilyMovesTheSlides) {
    EXPECT_EQ(PaintSlideMotion::dirDelta(PmlTransitionDir::down, kSize), QPointF(0, -60));
    EXPECT_EQ(PaintSlideMotion::dirDelta(PmlTransitionDir::left, kSize), QPointF(100, 0));
    EXPECT_EQ(PaintSlideMotion::dirDelta(PmlTransitionDir::right, kSize), QPointF(-100, 0));
    EXPECT_EQ(PaintSlideMotion::dirDelta(PmlTransitionDir::vertical, kSize), QPointF(0, 60));

    // Push left half-way: the outgoing slide has moved out to the left, the incoming in from the right.
    const Frame left = render(PmlTransitionKind::push, 0.5, PmlTransitionDir::left);
    EXPECT_EQ(left.at(20, 30), kOut);
    EXPECT_EQ(left.at(80, 30), kIn);
    EXPECT_EQ(left.incomingTransform.dx(), 50);
    // Push down: the incoming slide comes from above.
    const Frame down = render(PmlTransitionKind::push, 0.25, PmlTransitionDir::down);
    EXPECT_EQ(down.incomingTransform.dy(), -45);
    EXPECT_EQ(down.at(50, 5), kIn);
    EXPECT_EQ(down.at(50, 50), kOut);
    // Cover leaves the outgoing slide in place; uncover moves it away over the incoming one.
    const Frame cover = render(PmlTransitionKind::cover, 0.5, PmlTransitionDir::left);
    EXPECT_EQ(cover.at(20, 30), kOut);
    EXPECT_EQ(cover.at(80, 30), kIn);
    const Frame uncover = render(PmlTransitionKind::uncover, 0.5, PmlTransitionDir::left);
    EXPECT_EQ(uncover.at(20, 30), kOut);
    EXPECT_EQ(uncover.at(80, 30), kIn);
    EXPECT_TRUE(uncover.incomingTransform.isIdentity());
    // Reveal: the incoming slide in place at the progress's opacity.
    const Frame reveal = render(PmlTransitionKind::reveal, 0.5, PmlTransitionDir::left);
    expectColor(reveal.at(80, 30), 0, 128, 0);
}

TEST(PaintSlideMotion, ShapeSamplesMoveScaleTurnClipAndFade) {
    const QRectF frame(100, 100, 200, 100);
    struct Case {
        const char* name;
        PmlAnimSample sample;
        QTransform expected;
        bool clip;
        bool layer;
    };
    PmlAnimSample moved;
    moved.dx = 0.5;
    moved.dy = -1;
    PmlAnimSample tiny;
    tiny.scale = 1.0005;
    tiny.rotation = 0.04;
    PmlAnimSample scaled;
    scaled.scale = 2;
    PmlAnimSample faded;
    faded.opacity = 0.5;
    PmlAnimSample wiped;
    wiped.wipe = true;
    wiped.reveal = 0.5;
    const Case cases[] = {
        {"moved", moved, QTransform::fromTranslate(100, -100), false, false},
        {"below thresholds", tiny, QTransform(), false, false},
        {"scaled about the centre", scaled, QTransform(2, 0, 0, 2, -200, -150), false, false},
        {"faded", faded, QTransform(), false, true},
        {"wiped", wiped, QTransform(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        SlideCanvas canvas(painter);
        const auto saves = PaintSlideMotion::applyShapeSample(canvas, frame, c.sample);
        EXPECT_EQ(saves.clip, c.clip);
        EXPECT_EQ(saves.layer, c.layer);
        EXPECT_EQ(canvas.depth(), saves.count());
        EXPECT_EQ(canvas.painter().worldTransform(), c.expected);
    }
    // Hidden or nearly transparent samples leave the canvas alone.
    PmlAnimSample hidden = PmlAnimSample::hiddenSample();
    PmlAnimSample faint;
    faint.opacity = 0.01;
    for (const PmlAnimSample& s : {hidden, faint}) {
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        SlideCanvas canvas(painter);
        EXPECT_EQ(PaintSlideMotion::applyShapeSample(canvas, frame, s).count(), 0);
    }
}

TEST(PaintSlideMotion, ASampleThatSplitsAndWipesClipsToTheSplitBands) {
    const QRectF frame(0, 0, 100, 60);
    PmlAnimSample both;
    both.split = both.wipe = true;
    both.reveal = 0.5; // split: bands 25 wide at the left and right; a wipe would show the left half
    QImage image(100, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        SlideCanvas canvas(painter);
        PaintSlideMotion::applyShapeSample(canvas, frame, both);
        canvas.painter().fillRect(frame, Qt::blue);
    }
    EXPECT_EQ(image.pixel(10, 30), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(35, 30), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(90, 30), qRgb(0, 0, 255));
}

TEST(PaintSlideMotion, AFadedShapeIsCompositedOnceAtItsOpacity) {
    RecordingPaintDevice device(QSize(400, 300));
    {
        QPainter painter(&device);
        SlideCanvas canvas(painter);
        PmlAnimSample half;
        half.opacity = 0.5;
        PaintSlideMotion::applyShapeSample(canvas, QRectF(100, 100, 50, 50), half);
        // Two overlapping fills inside the layer reach the device as one picture.
        canvas.painter().fillRect(QRectF(100, 100, 50, 50), Qt::red);
        canvas.painter().fillRect(QRectF(110, 110, 20, 20), Qt::blue);
    }
    ASSERT_EQ(device.ops().size(), 1u);
    const RecordedOp& op = device.ops().front();
    EXPECT_EQ(op.kind, RecordedOp::Kind::image);
    EXPECT_DOUBLE_EQ(op.opacity, 0.5);
    // The layer is the frame grown by its longer side, cut to the device.
    EXPECT_EQ(op.rect, QRectF(50, 50, 150, 150));
}
