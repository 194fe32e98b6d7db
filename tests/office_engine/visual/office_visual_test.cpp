/*
 * Checks the in-memory visual model by itself, without any file format: the defaults of a new
 * visual, the independence of a copy, the cycle through the kinds, the reset of picture
 * adjustments and the printed enumeration names. Each test builds its own objects, so they can run
 * in any order.
 */
#include "office_engine/visual/office_visual.h"

#include <gtest/gtest.h>

namespace kivo {
namespace {

// These defaults matter to code that fills in only some fields, since whatever it leaves alone
// keeps the value checked here.
TEST(OfficeVisual, DefaultsOfAVisualMadeFromItsKindAlone) {
    OfficeVisual visual(OfficeVisualKind::chartPie);
    EXPECT_EQ(visual.title, u"");
    EXPECT_TRUE(visual.points.empty());
    EXPECT_EQ(visual.imageBytes, nullptr);
    EXPECT_EQ(visual.width, 360);
    EXPECT_EQ(visual.height, 180);
    EXPECT_EQ(visual.offsetX, 0);
    EXPECT_EQ(visual.offsetY, 0);
    EXPECT_EQ(visual.picture.distLeft, 9);
    EXPECT_TRUE(visual.picture.lockAspect);
    EXPECT_EQ(visual.picture.wrap, PictureWrap::inline_);
    EXPECT_TRUE(visual.chart.showLegend);
    EXPECT_FALSE(visual.chart.showValues);
    EXPECT_EQ(visual.chart.legendPos, ChartLegendPos::bottom);
    EXPECT_EQ(visual.chart.gapWidth, 120);
    EXPECT_EQ(visual.chart.holeSize, 50);
}

TEST(OfficeVisual, CopySharesNothingWithItsSource) {
    OfficeVisual source(OfficeVisualKind::picture);
    source.points.push_back({u"a", 1, u"FF0000"});
    source.imageBytes = std::make_shared<ByteBuffer>(ByteBuffer{1, 2, 3});
    source.picture.cropLeft = 0.1;
    source.picture.flipH = true;

    auto copy = source.copy();
    ASSERT_NE(copy->imageBytes, nullptr);
    // Comparing the pointers shows that the image buffer itself was duplicated; the next line
    // shows that its bytes are equal. A copied shared_ptr would pass the second check but fail the
    // first.
    EXPECT_NE(copy->imageBytes.get(), source.imageBytes.get());
    EXPECT_EQ(*copy->imageBytes, *source.imageBytes);
    EXPECT_EQ(copy->points.size(), 1u);
    EXPECT_TRUE(copy->picture.flipH);

    // Changes are made through the copy in each kind of storage (points, image bytes, picture and
    // chart settings), and the source is then checked for its old values.
    copy->points[0].value = 9;
    copy->points[0].color = u"00FF00";
    copy->points.push_back({u"b", 2, u"0000FF"});
    (*copy->imageBytes)[0] = 99;
    copy->picture.cropLeft = 0.4;
    copy->chart.showLegend = false;

    EXPECT_EQ(source.points.size(), 1u);
    EXPECT_EQ(source.points[0].value, 1);
    EXPECT_EQ(source.points[0].color, u"FF0000");
    EXPECT_EQ((*source.imageBytes)[0], 1);
    EXPECT_EQ(source.picture.cropLeft, 0.1);
    EXPECT_TRUE(source.chart.showLegend);

    OfficeVisual noImage(OfficeVisualKind::chartLine);
    // Copying a visual without an image must give a null pointer again, not an empty buffer.
    EXPECT_EQ(noImage.copy()->imageBytes, nullptr);
}

TEST(OfficeVisual, KindCycleWrapsAround) {
    // The pairs cover the steps from picture to charts, from charts to diagrams, and from the last
    // diagram back to picture.
    const std::pair<OfficeVisualKind, OfficeVisualKind> cases[] = {
        {OfficeVisualKind::picture, OfficeVisualKind::chartColumn},
        {OfficeVisualKind::chartLine, OfficeVisualKind::diagramProcess},
        {OfficeVisualKind::diagramHierarchy, OfficeVisualKind::picture},
    };
    for (auto [kind, next] : cases) {
        SCOPED_TRACE(toString(kind));
        EXPECT_EQ(OfficeVisual::nextKind(kind), next);
    }
    // Eight steps come back to the start.
    OfficeVisualKind kind = OfficeVisualKind::chartBar;
    // The count has to match the number of kinds in the cycle, so adding a kind means changing the
    // 8.
    for (int i = 0; i < 8; ++i) kind = OfficeVisual::nextKind(kind);
    EXPECT_EQ(kind, OfficeVisualKind::chartBar);
}

TEST(OfficeVisual, ResetRestoresEveryPictureDefault) {
    PictureAdjust adjust;
    adjust.cropLeft = adjust.cropTop = adjust.cropRight = adjust.cropBottom = 0.2;
    adjust.rotation = 90;
    adjust.contrast = 1.5;
    adjust.flipH = adjust.flipV = true;
    adjust.lockAspect = false;
    adjust.wrap = PictureWrap::square;
    // 4 differs from both defaults, which are 0 for top and bottom and 9 for left and right, so a
    // distance that reset misses will show.
    adjust.distTop = adjust.distBottom = adjust.distLeft = adjust.distRight = 4;
    adjust.name = u"Picture 1";
    adjust.shadow = true;
    adjust.reset();
    EXPECT_EQ(adjust.cropLeft + adjust.cropTop + adjust.cropRight + adjust.cropBottom, 0);
    EXPECT_EQ(adjust.rotation, 0);
    EXPECT_EQ(adjust.contrast, 1);
    EXPECT_FALSE(adjust.flipH || adjust.flipV || adjust.shadow);
    EXPECT_TRUE(adjust.lockAspect);
    EXPECT_EQ(adjust.wrap, PictureWrap::inline_);
    EXPECT_EQ(adjust.distTop, 0);
    EXPECT_EQ(adjust.distBottom, 0);
    EXPECT_EQ(adjust.distLeft, 9);
    EXPECT_EQ(adjust.distRight, 9);
    EXPECT_EQ(adjust.name, u"");
}

TEST(OfficeVisual, EnumerationsPrintTypeAndMember) {
    EXPECT_EQ(toString(OfficeVisualKind::diagramCycle), "OfficeVisualKind.diagramCycle");
    // The trailing underscore exists because `inline` is a C++ keyword, and the printed name
    // leaves it out.
    EXPECT_EQ(toString(PictureWrap::inline_), "PictureWrap.inline");
    EXPECT_EQ(toString(PictureWrap::inFront), "PictureWrap.inFront");
    EXPECT_EQ(toString(ChartLegendPos::topRight), "ChartLegendPos.topRight");
}

} // namespace
} // namespace kivo
