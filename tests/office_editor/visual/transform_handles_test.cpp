#include "office_editor/visual/transform_handles.h"

#include "tests/office_editor/support/recording_paint_device.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;
using namespace kivo::test;
using Kind = RecordedOp::Kind;

namespace {

constexpr QRgb kBlue = 0xFF2E75B6;

std::vector<RecordedOp> paintOps(const TransformHandles& handles, const TransformHandles::PaintOptions& options) {
    RecordingPaintDevice device;
    {
        QPainter painter(&device);
        handles.paint(painter, kBlue, options);
    }
    return device.ops();
}

int count(const std::vector<RecordedOp>& ops, Kind kind) {
    return int(std::count_if(ops.begin(), ops.end(), [&](const RecordedOp& op) { return op.kind == kind; }));
}

} // namespace

TEST(TransformHandles, KnobsRunClockwiseFromTheTopLeftAndTheRotateHandleSitsAbove) {
    const TransformHandles handles(QRectF(10, 20, 100, 60));
    const std::array<QPointF, 8> expected = {QPointF(10, 20), QPointF(60, 20), QPointF(110, 20), QPointF(110, 50),
                                             QPointF(110, 80), QPointF(60, 80), QPointF(10, 80),  QPointF(10, 50)};
    EXPECT_EQ(handles.points(), expected);
    EXPECT_EQ(handles.rotateHandle(), QPointF(60, 2));
}

TEST(TransformHandles, HitTakesTheFirstKnobInReachThenTheRotateHandle) {
    const TransformHandles handles(QRectF(0, 0, 100, 60));
    const struct {
        QPointF point;
        double radius;
        bool showRotate;
        std::optional<int> expected;
    } cases[] = {
        {{10, 0}, 10, true, 0},              // exactly the radius away from knob 0
        {{10.01, 0}, 10, true, std::nullopt}, // just beyond it
        {{3, 3}, 10, true, 0},
        {{100, 30}, 10, true, 3},
        {{50, -18}, 10, true, 8},
        {{50, -18}, 10, false, std::nullopt}, // the rotate handle off never gives 8
        {{50, -9}, 10, true, 1},              // within reach of knob 1 and the handle: the knob wins
        {{50, 60}, 12, true, 5},
        {{200, 200}, 10, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x() << "," << c.point.y() << " r" << c.radius);
        EXPECT_EQ(handles.hit(c.point, c.radius, c.showRotate), c.expected);
    }
    // Two knobs in reach (a narrow rectangle): the lower index wins.
    const TransformHandles narrow(QRectF(0, 0, 10, 40));
    EXPECT_EQ(narrow.hit(QPointF(6, 2), 10), 0);
    EXPECT_EQ(narrow.hit(QPointF(9, 2), 10), 0);
    // A rectangle of no size: every knob coincides and the first wins.
    const TransformHandles point(QRectF(5, 5, 0, 0));
    EXPECT_EQ(point.hit(QPointF(6, 6)), 0);
}

TEST(TransformHandles, DashesAreFiveLongWithGapsOfFourFromEachCorner) {
    using Dashes = std::vector<std::pair<double, double>>;
    EXPECT_EQ(TransformHandles::dashes(0), Dashes{});
    EXPECT_EQ(TransformHandles::dashes(3), (Dashes{{0, 3}}));
    EXPECT_EQ(TransformHandles::dashes(12), (Dashes{{0, 5}, {9, 12}}));
    EXPECT_EQ(TransformHandles::dashes(18), (Dashes{{0, 5}, {9, 14}}));
    EXPECT_EQ(TransformHandles::dashes(NAN), Dashes{});
    EXPECT_LE(TransformHandles::dashes(1e12).size(), 100000u);
}

TEST(TransformHandles, WithoutKnobsOnlyTheDashedFrameIsDrawnEdgeByEdge) {
    TransformHandles::PaintOptions options;
    options.showKnobs = false;
    const auto ops = paintOps(TransformHandles(QRectF(0, 0, 12, 3)), options);
    // Top 0–5 and 9–12 left to right, right one dash downwards, bottom right to left, left upwards.
    const std::vector<QLineF> expected = {QLineF(0, 0, 5, 0),   QLineF(9, 0, 12, 0), QLineF(12, 0, 12, 3),
                                          QLineF(12, 3, 7, 3), QLineF(3, 3, 0, 3),  QLineF(0, 3, 0, 0)};
    ASSERT_EQ(ops.size(), expected.size());
    for (size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ(ops[i].kind, Kind::line);
        EXPECT_EQ(ops[i].line, expected[i]) << i;
        EXPECT_EQ(ops[i].strokeColor(), kBlue);
    }
    // An edge of no length draws nothing.
    EXPECT_EQ(paintOps(TransformHandles(QRectF(0, 0, 12, 0)), options).size(), 4u);
}

TEST(TransformHandles, KnobsAndRotateHandleFollowTheirFlags) {
    const TransformHandles handles(QRectF(0, 0, 100, 60));
    TransformHandles::PaintOptions options;
    options.knobSize = 9;
    const auto all = paintOps(handles, options);
    // The frame, eight knobs filled white then stroked, the stem and the round handle.
    EXPECT_EQ(count(all, Kind::rect), 1 + 8 * 2);
    EXPECT_EQ(count(all, Kind::line), 1);
    EXPECT_EQ(count(all, Kind::ellipse), 1);
    EXPECT_EQ(all[1].rect, QRectF(-4.5, -4.5, 9, 9));
    EXPECT_EQ(all[1].fillColor(), 0xFFFFFFFFu);
    EXPECT_EQ(all.back().rect, QRectF(46, -22, 8, 8));
    EXPECT_EQ(all.back().fillColor(), kBlue);

    options.showRotate = false;
    const auto noRotate = paintOps(handles, options);
    EXPECT_EQ(count(noRotate, Kind::line), 0);
    EXPECT_EQ(count(noRotate, Kind::ellipse), 0);
}

TEST(TransformHandles, CropModeDrawsOnlyTheOverlay) {
    TransformHandles::PaintOptions options;
    options.cropMode = true;
    options.showKnobs = false; // ignored
    const auto ops = paintOps(TransformHandles(QRectF(0, 0, 90, 60)), options);
    ASSERT_FALSE(ops.empty());
    // The veil: the ring between the rectangle grown by 80 and the rectangle.
    EXPECT_EQ(ops[0].kind, Kind::path);
    EXPECT_EQ(ops[0].fillColor(), 0x66000000u);
    EXPECT_EQ(ops[0].path.boundingRect(), QRectF(-80, -80, 250, 220));
    EXPECT_FALSE(ops[0].path.contains(QPointF(45, 30)));
    EXPECT_TRUE(ops[0].path.contains(QPointF(-40, 30)));
    // Thirds grid at 0.55 opacity.
    EXPECT_EQ(ops[1].line, QLineF(30, 0, 30, 60));
    EXPECT_EQ(qAlpha(ops[1].strokeColor()), 140);
    EXPECT_EQ(ops[2].line, QLineF(0, 20, 90, 20));
    // Frame 2.4 wide, brackets 4.2 wide with square caps, four white knobs of 12.
    EXPECT_EQ(ops[5].kind, Kind::rect);
    EXPECT_DOUBLE_EQ(ops[5].pen.widthF(), 2.4);
    EXPECT_EQ(ops[6].line, QLineF(0, 0, 18, 0));
    EXPECT_EQ(ops[6].pen.capStyle(), Qt::SquareCap);
    EXPECT_DOUBLE_EQ(ops[6].pen.widthF(), 4.2);
    EXPECT_EQ(ops[9].line, QLineF(90, 0, 90, 18));
    EXPECT_EQ(count(ops, Kind::line), 4 + 8);
    EXPECT_EQ(count(ops, Kind::rect), 1 + 4 * 2);
    EXPECT_EQ(ops.back().rect, QRectF(-6, 24, 12, 12));
    EXPECT_DOUBLE_EQ(ops.back().pen.widthF(), 1.6);
}

TEST(TransformHandles, RotateCursorIsAnArcAndArrowheadOutlinedInWhite) {
    RecordingPaintDevice device;
    {
        QPainter painter(&device);
        TransformHandles::paintRotateCursor(painter, QPointF(100, 50), 0xFF222222);
    }
    const auto& ops = device.ops();
    ASSERT_EQ(ops.size(), 4u);
    const double widths[] = {3.4, 1.7, 3.2, 1.6};
    const QRgb colours[] = {0xFFFFFFFF, 0xFF222222, 0xFFFFFFFF, 0xFF222222};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ops[i].kind, Kind::path);
        EXPECT_DOUBLE_EQ(ops[i].pen.widthF(), widths[i]);
        EXPECT_EQ(ops[i].strokeColor(), colours[i]);
        EXPECT_EQ(ops[i].pen.capStyle(), Qt::RoundCap);
        EXPECT_EQ(ops[i].transform, QTransform::fromTranslate(100, 50));
    }
    // The arc starts at −2.15 rad (upper left) and ends at +2.15 rad (lower left), open on the left.
    const QPainterPath& arc = ops[0].path;
    const QPointF start = arc.elementAt(0), end = arc.elementAt(arc.elementCount() - 1);
    EXPECT_NEAR(start.x(), 7.5 * std::cos(-2.15), 2e-3); // Qt places arc ends within a thousandth
    EXPECT_NEAR(start.y(), 7.5 * std::sin(-2.15), 2e-3);
    EXPECT_NEAR(end.x(), 7.5 * std::cos(2.15), 2e-3);
    EXPECT_NEAR(end.y(), 7.5 * std::sin(2.15), 2e-3);
    EXPECT_NEAR(arc.boundingRect().right(), 7.5, 1e-3); // clockwise through three o'clock
    EXPECT_GT(arc.boundingRect().left(), -7.5 + 1);     // open on the left
    EXPECT_EQ(ops[2].pen.joinStyle(), Qt::RoundJoin);
    EXPECT_EQ(ops[2].path.elementCount(), 3);
    EXPECT_NEAR(ops[2].path.elementAt(1).x, 7.5 * std::cos(2.15), 1e-9);
}
