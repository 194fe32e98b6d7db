#include "app/features/auth/auth_layout.h"

#include "app/ui/platform_look.h"
#include "tests/app/ui/ui_test_support.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <cmath>

namespace vudozor {
namespace {

class AuthLayoutTest : public test::UiTest {
protected:
    // A layout with a form of the given height in a window of the given size.
    void open(QSize size, int formHeight = 300) {
        form = new QWidget;
        form->setFixedHeight(formHeight);
        back = new QPushButton(QStringLiteral("Home"));
        window = std::make_unique<QWidget>();
        auto* box = new QVBoxLayout(window.get());
        box->setContentsMargins(0, 0, 0, 0);
        layout = new AuthLayout(motion(), QStringLiteral("Headline"), QStringLiteral("Body"), form, back);
        box->addWidget(layout);
        window->resize(size);
        window->show();
        test::VirtualClock::flush();
    }

    std::unique_ptr<QWidget> window;
    AuthLayout* layout = nullptr;
    QWidget* form = nullptr;
    QWidget* back = nullptr;
};

TEST_F(AuthLayoutTest, TheBrandPanelNeedsAWindowOf1024Pixels) {
    struct Case {
        int width;
        bool brand;
    };
    for (const Case c : {Case{1024, true}, Case{1023, false}, Case{1600, true}, Case{390, false}}) {
        SCOPED_TRACE(c.width);
        open(QSize(c.width, 800));
        EXPECT_EQ(layout->brandPanel()->isVisible(), c.brand);
        EXPECT_EQ(layout->wordmark()->isVisible(), !c.brand);
        const QWidget* area = layout->formArea();
        EXPECT_EQ(area->width(), c.brand ? c.width / 2 : c.width);
        if (c.brand) {
            EXPECT_EQ(layout->brandPanel()->width(), c.width / 2);
        }
        // The column: at most 360 wide, centred in the form area.
        const QWidget* column = layout->findChild<QWidget*>(QStringLiteral("auth-column"));
        const QRect inArea(column->mapTo(area, QPoint(0, 0)), column->size());
        EXPECT_LE(inArea.width(), AuthLayout::kColumnWidth);
        EXPECT_NEAR(inArea.center().x(), area->width() / 2, 2);
        // The back link over the scroll area.
        EXPECT_EQ(back->parentWidget(), area);
        EXPECT_EQ(back->pos(), QPoint(20, 52));
        window.reset();
    }
}

TEST_F(AuthLayoutTest, TheFormIsCentredInTheHeightLeftOrScrolls) {
    open(QSize(800, 800), 300);
    const QWidget* area = layout->formArea();
    const QWidget* column = layout->findChild<QWidget*>(QStringLiteral("auth-column"));
    const QPoint top = column->mapTo(area, QPoint(0, 0));
    // The column (word mark, gap, form) is centred within 106 … 800 − 32.
    EXPECT_EQ(column->height(), layout->wordmark()->height() + 32 + 300);
    EXPECT_NEAR(top.y() + column->height() / 2.0, 106 + (800 - 138) / 2.0, 1);
    EXPECT_EQ(layout->scrollArea()->verticalScrollBar()->maximum(), 0);
    window.reset();

    open(QSize(800, 500), 900);
    EXPECT_GT(layout->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(form->mapTo(layout->formArea(), QPoint(0, 0)).y(), 106 + layout->wordmark()->height() + 32);
}

TEST(FlowPathsTest, SeventyTwoLinesGrowWiderAndStrongerAndBreathe) {
    const auto lines = flow_paths::lines(0);
    ASSERT_EQ(lines.size(), 72u);
    // Side 1, index 0: starts at (−380, −189), ends at (684, 875).
    EXPECT_EQ(lines[0].path.elementAt(0), QPointF(-380, -189));
    EXPECT_EQ(lines[0].path.currentPosition(), QPointF(684, 875));
    // Side −1, index 35: d = −175, k = 210.
    EXPECT_EQ(lines[71].path.elementAt(0), QPointF(-175 - 380, -189 - 210));
    EXPECT_EQ(lines[71].path.currentPosition(), QPointF(684 + 175, 875 - 210));
    EXPECT_DOUBLE_EQ(lines[0].width, 0.5);
    EXPECT_DOUBLE_EQ(lines[35].width, 0.5 + 0.03 * 35);
    // At t = 0 line 0 is at the bottom of its breath: 0.1 × 0.12.
    EXPECT_NEAR(lines[0].opacity, 0.1 * 0.12, 1e-12);
    const double phase = 0.08 * 10;
    EXPECT_NEAR(lines[10].opacity, (0.1 + 0.18) * (0.12 + 0.06 * (1 - std::cos(phase))), 1e-12);
    // Half a cycle later line 0 is at its strongest.
    EXPECT_NEAR(flow_paths::lines(0.5)[0].opacity, 0.1 * 0.24, 1e-12);
}

TEST(FlowPathsTest, TheDesignSquareCoversThePanelAndCropsTheShorterSide) {
    struct Case {
        QSizeF size;
        double scale;
        QPointF origin;
    };
    const Case cases[] = {
        {QSizeF(1000, 1000), 1.0, QPointF(240, 60)},
        // Wide and short: scaled by the width, cropped at top and bottom.
        {QSizeF(2000, 500), 2.0, QPointF(480, (500 - 2000) / 2.0 + 120)},
        {QSizeF(512, 800), 0.8, QPointF((512 - 800) / 2.0 + 192, 48)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width());
        const QTransform m = flow_paths::transform(c.size);
        EXPECT_DOUBLE_EQ(m.m11(), c.scale);
        EXPECT_DOUBLE_EQ(m.m22(), c.scale);
        EXPECT_NEAR(m.map(QPointF(0, 0)).x(), c.origin.x(), 1e-9);
        EXPECT_NEAR(m.map(QPointF(0, 0)).y(), c.origin.y(), 1e-9);
    }
}

TEST_F(AuthLayoutTest, TheLinesFlowOnlyWithMotion) {
    open(QSize(1200, 800));
    BrandPanel* panel = layout->brandPanel();
    EXPECT_FALSE(panel->flowing());
    clock.advance(7000);
    EXPECT_EQ(panel->flowValue(), 0);

    withMotion();
    EXPECT_TRUE(panel->flowing());
    clock.advance(7000);
    EXPECT_NEAR(panel->flowValue(), 0.25, 0.01);
    // A change of the platform's settings does not restart a running cycle.
    look.forceHighContrast(true);
    EXPECT_NEAR(panel->flowValue(), 0.25, 0.01);
    look.forceHighContrast(std::nullopt);
    clock.advance(21'000 + 1000);
    EXPECT_NEAR(panel->flowValue(), 1.0 / 28, 0.01);
    // Reduced motion stops the lines at their first phase.
    look.forceReducedMotion(true);
    EXPECT_FALSE(panel->flowing());
    EXPECT_EQ(panel->flowValue(), 0);
    // A narrow window hides the panel and its animation with it.
    withMotion();
    window->resize(900, 800);
    test::VirtualClock::flush();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->flowing());
}

TEST_F(AuthLayoutTest, ThePanelPaintsItsLinesAndAHairlineEdge) {
    open(QSize(1200, 800));
    QImage image(layout->brandPanel()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    layout->brandPanel()->render(&image);
    const Tone& tone = toneOf(layout->brandPanel());
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() / 2), tone.hairline);
    // Near the bottom the gradient hides the lines entirely.
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 5), tone.sidebar);
    // Higher up some pixels carry the lines.
    int differing = 0;
    for (int x = 0; x < image.width() - 1; x += 3)
        if (image.pixelColor(x, 40) != tone.sidebar) ++differing;
    EXPECT_GT(differing, 0);
}

} // namespace
} // namespace vudozor
