// The viewport: scale limits, clamping to the content, panning, and the visible rectangle with its
// overscan margin.
#include "office_editor/core/virtual_viewport.h"

#include <gtest/gtest.h>

using namespace kivo;

TEST(VirtualViewportTest, StartsAtScaleOneWithTheMarginAndLimits) {
    VirtualViewport viewport;
    EXPECT_EQ(viewport.margin, 64);
    EXPECT_EQ(viewport.offset, QPointF(0, 0));
    EXPECT_EQ(viewport.size, QSizeF(0, 0));
    EXPECT_EQ(viewport.scale, 1);
    EXPECT_EQ(viewport.minScale, 0.25);
    EXPECT_EQ(viewport.maxScale, 4);
}

TEST(VirtualViewportTest, SetScaleClampsToTheLimits) {
    // The last pair shows that a negative scale is not refused but raised to the lower limit, and
    // the two limits themselves pass through unchanged.
    const std::pair<double, double> cases[] = {{10, 4}, {0.1, 0.25}, {1.5, 1.5}, {4, 4}, {0.25, 0.25}, {-3, 0.25}};
    for (auto [given, stored] : cases) {
        VirtualViewport viewport;
        viewport.offset = {30, 40};
        viewport.setScale(given);
        EXPECT_EQ(viewport.scale, stored) << given;
        EXPECT_EQ(viewport.offset, QPointF(30, 40)); // zooming does not move the offset
    }
}

TEST(VirtualViewportTest, ClampToKeepsTheOffsetInsideTheContent) {
    struct Case {
        QSizeF content;
        QPointF offset;
        QPointF expected;
    };
    // The largest offset is content minus screen, here 2000 - 800 = 1200 and 1000 - 600 = 400.
    // Content smaller than the screen leaves no room to pan, so both axes go to 0.
    const Case cases[] = {
        {{2000, 1000}, {-20, 900}, {0, 400}},
        {{500, 300}, {120, 80}, {0, 0}},
        {{500, 300}, {-5, -5}, {0, 0}},
        {{2000, 1000}, {1300, 100}, {1200, 100}},
    };
    for (const Case& c : cases) {
        VirtualViewport viewport;
        viewport.offset = c.offset;
        // A size unlike the 800 x 600 passed to clampTo shows that the limit comes from the
        // argument and that the stored size is left alone.
        viewport.size = {10, 10};
        viewport.clampTo(c.content, {800, 600});
        EXPECT_EQ(viewport.offset, c.expected);
        EXPECT_EQ(viewport.size, QSizeF(10, 10));
    }
}

TEST(VirtualViewportTest, PanMovesFreelyUntilTheNextClamp) {
    VirtualViewport viewport;
    viewport.pan({-50, 70});
    EXPECT_EQ(viewport.offset, QPointF(-50, 70));
    viewport.clampTo({2000, 1000}, {800, 600});
    EXPECT_EQ(viewport.offset, QPointF(0, 70));
}

TEST(VirtualViewportTest, VisibleIsTheScreenGrownByTheMargin) {
    VirtualViewport viewport;
    viewport.offset = {100, 50};
    viewport.size = {800, 600};
    // Each side moves out by 64: 100 - 64 = 36, 50 - 64 = -14, and 800 + 128 = 928. The top may go
    // negative because the margin is not cut to the content.
    EXPECT_EQ(viewport.visible(), QRectF(36, -14, 928, 728));
}
