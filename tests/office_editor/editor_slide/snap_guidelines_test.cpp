// Snapping a moving rectangle onto slide and shape lines.
#include "office_editor/editor_slide/snap_guidelines.h"

#include "tests/office_editor/support/recording_paint_device.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

const QSizeF kSlide(720, 405);

SnapGuidelines slideOnly() {
    SnapGuidelines g;
    g.addSlide(kSlide);
    return g;
}

} // namespace

TEST(SnapGuidelines, SlideLinesPullAnEdgeWithinFourPointsInclusive) {
    // A 100 × 50 frame far from every slide line but x = 0; only its left edge can snap.
    struct Case {
        double left;
        double dx;
        bool snaps;
    };
    const Case cases[] = {{3.9, -3.9, true}, {4.0, -4.0, true}, {4.1, 0, false}, {-2.5, 2.5, true}, {0, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        SnapGuidelines g = slideOnly();
        const QPointF d = g.snap(QRectF(c.left, 100, 100, 50));
        EXPECT_NEAR(d.x(), c.dx, 1e-9);
        EXPECT_EQ(d.y(), 0); // nothing on the y axis
        EXPECT_TRUE(g.activeY.empty());
        if (c.snaps) {
            ASSERT_EQ(g.activeX.size(), 1u);
            EXPECT_EQ(g.activeX[0], 0); // the aligned frame also shows its guide
        } else {
            EXPECT_TRUE(g.activeX.empty());
        }
    }
}

TEST(SnapGuidelines, EqualDistancesGoToTheCandidateMetFirst) {
    // Left edge 3 right of x = 100 (delta −3), right edge 3 left of x = 303 (delta +3).
    EXPECT_EQ(SnapGuidelines::bestDelta({103, 153, 200}, {100, 203}), -3);
    EXPECT_EQ(SnapGuidelines::bestDelta({103, 153, 200}, {203, 100}), -3);
    // A strictly nearer pair wins whatever its order.
    EXPECT_EQ(SnapGuidelines::bestDelta({103, 153, 200}, {100, 201}), 1);
    EXPECT_EQ(SnapGuidelines::bestDelta({10}, {}), std::nullopt);
}

TEST(SnapGuidelines, SeveralLinesOfOneAxisCanBeActive) {
    SnapGuidelines g;
    g.addTarget(QRectF(100, 300, 200, 50)); // x: 100, 200, 300
    // Left edge 2 off 100; the 200 wide frame's centre lands on 200 and its right edge on 300.
    g.snap(QRectF(102, 10, 200, 20));
    EXPECT_EQ(g.activeX, (std::vector<double>{100, 200, 300}));
}

TEST(SnapGuidelines, TargetsCloserThanHalfAPointAreNotAddedTwice) {
    SnapGuidelines g = slideOnly();
    // Centred on the slide within 0.4 point: its centre lines are already there.
    g.addTarget(QRectF(310.4, 152.3, 100, 100));
    EXPECT_EQ(g.targetsX, (std::vector<double>{0, 360, 720, 310.4, 410.4}));
    EXPECT_EQ(g.targetsY, (std::vector<double>{0, 202.5, 405, 152.3, 252.3}));
    g.clear();
    EXPECT_TRUE(g.targetsX.empty() && g.targetsY.empty() && g.activeX.empty() && g.activeY.empty());
}

TEST(SnapGuidelines, PaintsEachActiveLineAcrossTheSlide) {
    SnapGuidelines g = slideOnly();
    g.snap(QRectF(2, 1, 50, 50)); // left onto 0, top onto 0
    RecordingPaintDevice device;
    {
        QPainter painter(&device);
        g.paint(painter, kSlide);
    }
    const auto lines = device.ops(RecordedOp::Kind::line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].line, QLineF(0, 0, 0, 405));
    EXPECT_EQ(lines[1].line, QLineF(0, 0, 720, 0));
    for (const auto& op : lines) {
        EXPECT_EQ(op.strokeColor(), SnapGuidelines::kGuideColor);
        EXPECT_EQ(op.pen.widthF(), 1);
    }
}
