// Charts and diagrams on the recording device, and one chart's pixels.
#include "office_editor/visual/paint_office_visual.h"

#include "office_editor/visual/visual_image_cache.h"
#include "tests/office_editor/support/recording_paint_device.h"
#include "tests/office_editor/support/visual_fixtures.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

using namespace kivo;
using namespace kivo::test;
using Kind = RecordedOp::Kind;

namespace {

const QRectF kRect(0, 0, 400, 240);

// Returns a copy of the recorded calls, since the device dies with this function. The inner block
// ends the painter before the calls are read and before the device goes away, as a paint device
// must outlive its painter.
std::vector<RecordedOp> paintOps(const OfficeVisual& visual, QRectF rect = kRect) {
    RecordingPaintDevice device;
    VisualImageCache cache;
    {
        QPainter painter(&device);
        PaintOfficeVisual::paint(painter, rect, visual, QStringLiteral("Noto Naskh Arabic"), cache, [] {});
    }
    return device.ops();
}

std::vector<QString> textsOf(const std::vector<RecordedOp>& ops) {
    std::vector<QString> out;
    for (const RecordedOp& op : ops)
        if (op.kind == Kind::text) out.push_back(op.text);
    return out;
}

// The painter may hand a label over in several runs (digits and letters in different fonts).
QString joinedText(const std::vector<RecordedOp>& ops) {
    // Runs are appended in drawing order, so a label split into runs comes back whole. That is why
    // hasText searches this string and not the single runs.
    QString out;
    for (const QString& t : textsOf(ops)) out += t;
    return out;
}

// Labels are joined without a separator, so pass a text that two neighbouring labels cannot form
// between them.
bool hasText(const std::vector<RecordedOp>& ops, const QString& text) { return joinedText(ops).contains(text); }

// Filled shapes (no outline) in a point colour, in drawing order: columns, bars, wedges, boxes,
// dots and legend squares.
std::vector<RecordedOp> marksIn(const std::vector<RecordedOp>& ops, QRgb color) {
    std::vector<RecordedOp> out;
    for (const RecordedOp& op : ops)
        if (op.kind != Kind::text && op.filled() && !op.stroked() && op.fillColor() == color) out.push_back(op);
    return out;
}

// The rounded columns, bars, wedges and boxes in a colour (legend squares are plain rectangles).
std::vector<RecordedOp> shapesIn(const std::vector<RecordedOp>& ops, QRgb color) {
    std::vector<RecordedOp> out;
    for (const RecordedOp& op : marksIn(ops, color))
        if (op.kind == Kind::path) out.push_back(op);
    return out;
}

std::vector<RecordedOp> strokesIn(const std::vector<RecordedOp>& ops, QRgb color) {
    std::vector<RecordedOp> out;
    for (const RecordedOp& op : ops)
        if (op.kind != Kind::text && op.stroked() && op.strokeColor() == color) out.push_back(op);
    return out;
}

// Both have to equal the first two colours in chartOf, as the tests find the marks of points 0 and
// 1 by them.
constexpr QRgb kBlue = 0xFF4472C4;   // the first point's colour in chartOf
constexpr QRgb kOrange = 0xFFED7D31; // the second

} // namespace

// Halves go away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3. NaN and very large
// values still give a text, and 1234.49 is written without a thousands separator.
TEST(PaintOfficeVisualCharts, WholeValuesRoundHalvesAwayFromZero) {
    const struct {
        double value;
        const char* text;
    } cases[] = {{2.5, "3"}, {-2.5, "-3"}, {0.4, "0"}, {1234.49, "1234"}, {NAN, "NaN"}, {1e21, "1e+21"}};
    for (const auto& c : cases) EXPECT_EQ(PaintOfficeVisual::wholeValueText(c.value), QString::fromLatin1(c.text)) << c.value;

    auto visual = chartOf(OfficeVisualKind::chartColumn, {2.5, -2.5});
    visual->chart.showValues = true;
    const auto ops = paintOps(*visual);
    EXPECT_TRUE(hasText(ops, QStringLiteral("3")));
    EXPECT_TRUE(hasText(ops, QStringLiteral("-3")));
}

// The legend row takes 16 at the bottom: with it the plot ends at 208, without it at 224. The plot
// is therefore 380 wide and 184 or 200 high, the sizes that the later tests calculate with.
TEST(PaintOfficeVisualCharts, PlotEndsAboveTheLegendRowOrCloserWithout) {
    auto visual = chartOf(OfficeVisualKind::chartColumn, {1});
    EXPECT_EQ(PaintOfficeVisual::_plot(kRect, *visual), QRectF(QPointF(10, 24), QPointF(390, 208)));
    visual->chart.showLegend = false;
    EXPECT_EQ(PaintOfficeVisual::_plot(kRect, *visual), QRectF(QPointF(10, 24), QPointF(390, 224)));
    // Pies and diagrams have no legend row.
    EXPECT_EQ(PaintOfficeVisual::_plot(kRect, *chartOf(OfficeVisualKind::chartPie, {1})).bottom(), 224);
    EXPECT_EQ(PaintOfficeVisual::_plot(kRect, *chartOf(OfficeVisualKind::diagramCycle, {1})).bottom(), 224);
}

// With a largest value of 0 there is nothing to scale by, yet painting has to work: columns and
// bars shrink to nothing, the line lies on the baseline, and the pie leaves out wedges and legend.
TEST(PaintOfficeVisualCharts, AllZeroValuesGiveEmptyMarks) {
    const std::vector<double> zeros = {0, 0, 0};
    const QRectF plot = PaintOfficeVisual::_plot(kRect, *chartOf(OfficeVisualKind::chartColumn, zeros));
    for (OfficeVisualKind kind : {OfficeVisualKind::chartColumn, OfficeVisualKind::chartBar}) {
        SCOPED_TRACE(toString(kind));
        const auto ops = paintOps(*chartOf(kind, zeros));
        // Only the legend square has an area.
        int withArea = 0;
        // A column of zero height or a bar of zero width may still be recorded, so the area
        // decides. What remains is the legend square of the first point.
        for (const RecordedOp& mark : marksIn(ops, kBlue))
            if (!mark.deviceBounds().isEmpty()) {
                ++withArea;
                EXPECT_EQ(mark.deviceBounds().size(), QSizeF(8, 8));
            }
        EXPECT_EQ(withArea, 1);
    }

    const auto line = paintOps(*chartOf(OfficeVisualKind::chartLine, zeros));
    const auto strokes = strokesIn(line, 0xFF2B579A);
    ASSERT_EQ(strokes.size(), 1u);
    const QRectF bounds = strokes[0].path.boundingRect();
    EXPECT_DOUBLE_EQ(bounds.top(), plot.bottom());
    EXPECT_DOUBLE_EQ(bounds.bottom(), plot.bottom());

    const auto pie = paintOps(*chartOf(OfficeVisualKind::chartPie, zeros));
    EXPECT_TRUE(marksIn(pie, kBlue).empty());
    EXPECT_TRUE(textsOf(pie).empty());
}

// The scale comes from the largest value, 10, and negative results are not cut off. The plot is
// 184 high, so -5 gives a column of 92 from 208 down to 300; the bar likewise runs from 10 left to
// -180.
TEST(PaintOfficeVisualCharts, NegativeValuesReachBelowAndLeftOfThePlot) {
    const auto visual = chartOf(OfficeVisualKind::chartColumn, {10, -5});
    const QRectF plot = PaintOfficeVisual::_plot(kRect, *visual);
    const auto column = shapesIn(paintOps(*visual), kOrange).front().deviceBounds();
    EXPECT_DOUBLE_EQ(column.top(), plot.bottom());
    EXPECT_NEAR(column.bottom(), plot.bottom() + plot.height() / 2, 1e-9);

    const auto bars = chartOf(OfficeVisualKind::chartBar, {10, -5});
    const auto bar = shapesIn(paintOps(*bars), kOrange).front().deviceBounds();
    EXPECT_NEAR(bar.left(), plot.left() - plot.width() / 2, 1e-9);
    EXPECT_DOUBLE_EQ(bar.right(), plot.left());
}

TEST(PaintOfficeVisualCharts, ColumnsBarsAndLinePointsSitWhereTheScaleSays) {
    const auto visual = chartOf(OfficeVisualKind::chartColumn, {4, 8});
    const QRectF plot = PaintOfficeVisual::_plot(kRect, *visual);
    // Two columns with a gap of 8 before, between and after them: (380 − 24) / 2 = 178 each, the
    // first starting at 18. Its value is half of the largest, so it is 92 high.
    const double w = (plot.width() - 3 * 8) / 2;
    const auto first = shapesIn(paintOps(*visual), kBlue).front().deviceBounds();
    EXPECT_NEAR(first.left(), plot.left() + 8, 1e-9);
    EXPECT_NEAR(first.width(), w, 1e-9);
    EXPECT_NEAR(first.height(), plot.height() / 2, 1e-9);

    const auto line = paintOps(*chartOf(OfficeVisualKind::chartLine, {4, 8}));
    // The dots are recorded as ellipses, so their centres give the points: (10, 116) for 4 and
    // (390, 24) for 8. The first and last points lie on the plot's side edges, without the gap
    // that columns have.
    std::vector<QPointF> centres;
    for (const RecordedOp& op : line)
        if (op.kind == Kind::ellipse) centres.push_back(op.rect.center());
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_EQ(centres[0], QPointF(plot.left(), plot.bottom() - plot.height() / 2));
    EXPECT_EQ(centres[1], QPointF(plot.right(), plot.top()));
    // The line is stroked last, over the dots.
    EXPECT_EQ(line.back().strokeColor(), 0xFF2B579Au);
}

// A line needs two points. With one, neither the dot nor the stroke is drawn.
TEST(PaintOfficeVisualCharts, OneLinePointPaintsOnlyThePanel) {
    const auto ops = paintOps(*chartOf(OfficeVisualKind::chartLine, {5}));
    for (const RecordedOp& op : ops) EXPECT_NE(op.kind, Kind::ellipse);
    EXPECT_TRUE(strokesIn(ops, 0xFF2B579A).empty());
    EXPECT_TRUE(hasText(ops, QStringLiteral("P0"))); // its legend entry stays
}

// The row below a column chart shows six entries and drops the rest, while the pie's own legend
// lists all seven.
TEST(PaintOfficeVisualCharts, SevenPointsShowSixInTheBottomLegendAndSevenInThePieLegend) {
    const std::vector<double> seven = {1, 2, 3, 4, 5, 6, 7};
    const auto columns = paintOps(*chartOf(OfficeVisualKind::chartColumn, seven));
    // The squares begin 3 below the top of the 16 high legend row, at 227.
    const double legendTop = kRect.bottom() - 16 + 3;
    int squares = 0;
    for (const RecordedOp& op : columns)
        if (op.kind == Kind::rect && op.filled() && op.deviceBounds().top() == legendTop && op.deviceBounds().width() == 8) ++squares;
    EXPECT_EQ(squares, 6);

    const auto pie = paintOps(*chartOf(OfficeVisualKind::chartPie, seven));
    int pieSquares = 0;
    for (const RecordedOp& op : pie)
        if (op.kind == Kind::rect && op.filled() && op.deviceBounds().width() == 8 && op.deviceBounds().height() == 8) ++pieSquares;
    EXPECT_EQ(pieSquares, 7);
    EXPECT_TRUE(hasText(pie, QStringLiteral("P6")));
}

TEST(PaintOfficeVisualCharts, PieLegendAddsValuesWithTheValueFlag) {
    auto visual = chartOf(OfficeVisualKind::chartPie, {1.5, 2});
    visual->chart.showValues = true;
    const auto ops = paintOps(*visual);
    // 1.5 is rounded as in wholeValueText, so both entries show 2 after their label.
    EXPECT_TRUE(hasText(ops, QStringLiteral("P0 2")));
    EXPECT_TRUE(hasText(ops, QStringLiteral("P1 2")));
}

TEST(PaintOfficeVisualCharts, TitleFollowsTheFlagForChartsAndAlwaysShowsOnDiagrams) {
    for (OfficeVisualKind kind : {OfficeVisualKind::chartColumn, OfficeVisualKind::chartPie, OfficeVisualKind::diagramProcess}) {
        SCOPED_TRACE(toString(kind));
        auto visual = chartOf(kind, {1, 2}, u"Revenue");
        visual->chart.showTitle = false;
        const bool diagram = kind == OfficeVisualKind::diagramProcess;
        EXPECT_EQ(hasText(paintOps(*visual), QStringLiteral("Revenue")), diagram);
        visual->chart.showTitle = true;
        EXPECT_TRUE(hasText(paintOps(*visual), QStringLiteral("Revenue")));
    }
}

TEST(PaintOfficeVisualCharts, AxesAndGridlinesFollowTheirFlags) {
    auto visual = chartOf(OfficeVisualKind::chartBar, {1});
    // Both flags are on by default, which gives two axis lines and three gridlines.
    EXPECT_EQ(strokesIn(paintOps(*visual), 0xFF888888).size(), 2u);
    EXPECT_EQ(strokesIn(paintOps(*visual), 0xFFD0D0D0).size(), 3u);
    visual->chart.showGridlines = false;
    EXPECT_TRUE(strokesIn(paintOps(*visual), 0xFFD0D0D0).empty());
    visual->chart.showAxes = false;
    visual->chart.showGridlines = true;
    EXPECT_TRUE(strokesIn(paintOps(*visual), 0xFF888888).empty());
    EXPECT_TRUE(strokesIn(paintOps(*visual), 0xFFD0D0D0).empty()); // gridlines come with the axes
}

TEST(PaintOfficeVisualCharts, WedgesRunClockwiseFromTwelveOClock) {
    // A quarter, then three quarters: the first wedge fills the top-right quadrant.
    const auto visual = chartOf(OfficeVisualKind::chartPie, {1, 3});
    const auto ops = paintOps(*visual);
    const QRectF plot = PaintOfficeVisual::_plot(kRect, *visual);
    // Without a legend row the plot is 200 high, so d = min(380 × 0.55, 200) = min(209, 200) = 200
    // and the centre is (118, 124). The quarter then covers x 118 to 218 and y 24 to 124.
    const double d = std::min(plot.width() * 0.55, plot.height());
    const QPointF centre(plot.left() + d / 2 + 8, plot.center().y());
    const QRectF first = shapesIn(ops, kBlue).front().deviceBounds();
    EXPECT_NEAR(first.left(), centre.x(), 1e-6);
    EXPECT_NEAR(first.bottom(), centre.y(), 1e-6);
    EXPECT_NEAR(first.top(), centre.y() - d / 2, 1e-6);
    EXPECT_NEAR(first.right(), centre.x() + d / 2, 1e-6);
    // Three quarters of the circle reach its left and lower extremes, so this wedge's bounds begin
    // at x 18 and end at y 224.
    const QRectF second = shapesIn(ops, kOrange).front().deviceBounds();
    EXPECT_NEAR(second.left(), centre.x() - d / 2, 1e-6);
    EXPECT_NEAR(second.bottom(), centre.y() + d / 2, 1e-6);
}

TEST(PaintOfficeVisualCharts, AColumnChartShowsItsColumnsInPixels) {
    const auto visual = chartOf(OfficeVisualKind::chartColumn, {10, 5});
    QImage canvas(400, 240, QImage::Format_ARGB32);
    // Black, so that an unpainted pixel can be told from the white panel.
    canvas.fill(Qt::black);
    VisualImageCache cache;
    {
        QPainter painter(&canvas);
        PaintOfficeVisual::paint(painter, kRect, *visual, QStringLiteral("DejaVu Sans"), cache, [] {});
    }
    const QRectF plot = PaintOfficeVisual::_plot(kRect, *visual);
    const double w = (plot.width() - 3 * 8) / 2;
    // With columns 178 wide, x 107 and 293 are the column middles, and y 198 is 10 above the
    // baseline. The second column is half as high and starts at y 116, so the probe at y 47 hits
    // the panel.
    EXPECT_EQ(canvas.pixel(int(plot.left() + 8 + w / 2), int(plot.bottom() - 10)), kBlue);
    EXPECT_EQ(canvas.pixel(int(plot.left() + 16 + w * 1.5), int(plot.bottom() - 10)), kOrange);
    // Above the half-height column lies the white panel.
    EXPECT_EQ(canvas.pixel(int(plot.left() + 16 + w * 1.5), int(plot.top() + plot.height() / 8)), 0xFFFFFFFFu);
    EXPECT_EQ(canvas.pixel(int(kRect.left()), int(kRect.top())), 0xFF000000u); // rounded corner
}

// A single point has nothing to connect to, so the strokes for connectors and arrows are absent.
// Diagrams have no legend, so the one blue mark is the box itself.
TEST(PaintOfficeVisualDiagrams, OnePointPaintsItsSingleBox) {
    {
        const auto ops = paintOps(*chartOf(OfficeVisualKind::diagramHierarchy, {1}));
        EXPECT_EQ(marksIn(ops, kBlue).size(), 1u);
        EXPECT_TRUE(strokesIn(ops, 0xFF888888).empty());
        EXPECT_EQ(joinedText(ops), QStringLiteral("P0"));
    }
    {
        const auto ops = paintOps(*chartOf(OfficeVisualKind::diagramProcess, {1}));
        EXPECT_EQ(marksIn(ops, kBlue).size(), 1u);
        EXPECT_TRUE(strokesIn(ops, 0xFF555555).empty());
    }
    {
        const auto visual = chartOf(OfficeVisualKind::diagramCycle, {1});
        const auto ops = paintOps(*visual);
        const QRectF plot = PaintOfficeVisual::_plot(kRect, *visual);
        // r = min(380, 200) / 2 − 28 = 72, which puts the pill's centre at (200, 52), at twelve
        // o'clock.
        const double r = std::min(plot.width(), plot.height()) / 2 - 28;
        const auto pills = marksIn(ops, kBlue);
        ASSERT_EQ(pills.size(), 1u);
        EXPECT_NEAR(pills[0].deviceBounds().center().x(), plot.center().x(), 1e-9);
        EXPECT_NEAR(pills[0].deviceBounds().center().y(), plot.center().y() - r, 1e-9);
        // The ring is painted last.
        EXPECT_EQ(ops.back().kind, Kind::ellipse);
        EXPECT_EQ(ops.back().rect, QRectF(plot.center() - QPointF(18, 18), QSizeF(36, 36)));
    }
}

// Three boxes in a row have two gaps, and in the hierarchy the first point is the parent of the
// other two, so each diagram has two links.
TEST(PaintOfficeVisualDiagrams, ProcessArrowsJoinNeighboursAndHierarchyConnectsChildren) {
    const auto process = paintOps(*chartOf(OfficeVisualKind::diagramProcess, {1, 2, 3}));
    EXPECT_EQ(strokesIn(process, 0xFF555555).size(), 6u); // two arrows of three strokes
    const auto hierarchy = paintOps(*chartOf(OfficeVisualKind::diagramHierarchy, {1, 2, 3}));
    const auto connectors = strokesIn(hierarchy, 0xFF888888);
    ASSERT_EQ(connectors.size(), 2u);
    // A pen width of 0 is cosmetic in Qt: the line stays one pixel wide under any scaling.
    EXPECT_DOUBLE_EQ(connectors[0].pen.widthF(), 0); // hairline
}

TEST(PaintOfficeVisualDiagrams, BoxesTwoUnitsWideAreFilledWithoutLabels) {
    // Plot width 260 with ten boxes: (260 − 10 × 24) / 10 = 2.
    const auto visual = chartOf(OfficeVisualKind::diagramProcess, std::vector<double>(10, 1));
    // The rectangle is 280 wide because the plot loses 10 on each side. The default rectangle
    // would give boxes of (380 − 240) / 10 = 14.
    const auto ops = paintOps(*visual, QRectF(0, 0, 280, 200));
    int boxes = 0;
    // White is skipped because the panel is also a filled path.
    for (const RecordedOp& op : ops)
        if (op.kind == Kind::path && op.filled() && op.fillColor() != 0xFFFFFFFF) ++boxes;
    EXPECT_EQ(boxes, 10);
    EXPECT_TRUE(textsOf(ops).empty());
}

// Diagrams use the labels, the colours and the number of points, so zero, negative, NaN and huge
// values have to yield the same calls.
TEST(PaintOfficeVisualDiagrams, ValuesNeverMatter) {
    for (OfficeVisualKind kind : {OfficeVisualKind::diagramProcess, OfficeVisualKind::diagramCycle, OfficeVisualKind::diagramHierarchy}) {
        SCOPED_TRACE(toString(kind));
        const auto a = paintOps(*chartOf(kind, {1, 2, 3, 4}));
        const auto b = paintOps(*chartOf(kind, {-7, 0, NAN, 1e300}));
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].kind, b[i].kind);
            EXPECT_EQ(a[i].path, b[i].path);
            EXPECT_EQ(a[i].text, b[i].text);
            EXPECT_EQ(a[i].brush, b[i].brush);
        }
    }
}
