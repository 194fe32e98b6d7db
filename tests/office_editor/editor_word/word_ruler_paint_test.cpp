/*
 * Checks what WordRuler::paint draws by painting into a device that records the operations, then
 * reading back colours, lines, rectangles and text instead of comparing pixels. baseInputs gives a
 * fixed page, a test changes a few inputs, and painted runs the paint and hands back the
 * recording. The helpers recognise parts by exact colour, pen width and coordinates, so a new
 * palette or geometry in the ruler has to be matched here. The page sits at canvas x 40 and its
 * content starts at 72, hence the sums of the form 40 + 72 + offset.
 */
#include "office_editor/editor_word/word_ruler.h"

#include "tests/office_editor/support/recording_paint_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace kivo;
using namespace kivo::test;

namespace {

// Opaque accent; checks for the translucent guide mask off the alpha byte and test it apart.
constexpr QRgb kAccent = 0xFF2E75B6;

// Page 612 × 792 at 1 px per point, its left edge at canvas x 40 and top at 30; content 72 .. 540.
WordRulerPaintInputs baseInputs() {
    WordRulerPaintInputs in;
    in.canvasSize = QSizeF(700, 900);
    in.frame.contentLeft = 72;
    in.frame.contentRight = 540;
    in.frame.pageWidth = 612;
    in.frame.pageHeight = 792;
    in.frame.pageLeft = 40;
    in.frame.pageTop = 30;
    in.frame.scale = 1;
    // The first line starts 36 − 18 = 18 from the content edge and the other lines at 36, which
    // puts the two markers at canvas x 130 and 148.
    in.indent = WmlIndent{.left = 36, .right = 0, .firstLine = 0, .hanging = 18};
    return in;
}

std::unique_ptr<RecordingPaintDevice> painted(const WordRulerPaintInputs& in) {
    // On the heap because the painter keeps a raw pointer to it: returning hands over the
    // unique_ptr while the device itself stays put until the painter ends at scope exit.
    auto device = std::make_unique<RecordingPaintDevice>(in.canvasSize.toSize());
    QPainter painter(device.get());
    WordRuler::paint(painter, in);
    return device;
}

// Listed in the expected paint order, save that wells and ticks interleave; other marks operations
// the order test skips.
enum class Part { band, well, tick, corner, border, shadow, marker, guide, readout, other };

// Classifies one operation by its look, and the first match wins. Gradients are taken before solid
// fills, and accent strokes are told apart by pen and alpha: 1.6 px is a marker, a translucent
// line is the guide.
Part partOf(const RecordedOp& op, const QString& readout) {
    // The readout passed in must differ from the ruler's own labels, or such a label would count
    // as the readout and upset the order.
    if (op.kind == RecordedOp::Kind::text) return op.text == readout ? Part::readout : Part::tick;
    if (op.filled() && op.brush.gradient()) return Part::shadow;
    if (op.filled() && op.fillColor() == 0xFFEEEEEE) return Part::band;
    if (op.filled() && (op.fillColor() == 0xFFD0D0D0 || op.fillColor() == 0xFFFAFAFA)) return Part::well;
    if (op.filled() && op.fillColor() == 0xFFE4E4E4) return Part::corner;
    if (op.stroked() && op.strokeColor() == 0xFFC0C0C0) return Part::corner;
    if (op.filled() && op.fillColor() == 0xFFB0B0B0) return Part::border;
    if (op.filled() && op.fillColor() == 0xF2FFFFFF) return Part::readout;
    // Alpha is dropped, so ticks painted at different opacities still count.
    if (op.stroked() && qRgb(qRed(op.strokeColor()), qGreen(op.strokeColor()), qBlue(op.strokeColor())) ==
                            qRgb(0x5C, 0x5C, 0x5C))
        return Part::tick;
    if (op.filled() && (op.fillColor() == 0xFFFBFBFB || op.fillColor() == 0xFFD6E8F8 || op.fillColor() == 0x33000000))
        return Part::marker;
    if (op.stroked() && (op.strokeColor() == 0xFF2B579A || op.strokeColor() == kAccent) && op.pen.widthF() == 1.6)
        return Part::marker;
    if (op.stroked() && op.kind == RecordedOp::Kind::line && op.strokeColor() == 0xFFB8B8B8) return Part::marker;
    // The guide's dashes land here; its filled 3 px band matches no check and ends up as other.
    if (op.stroked() && op.kind == RecordedOp::Kind::line && qAlpha(op.strokeColor()) < 255 &&
        (op.strokeColor() & 0xFFFFFF) == (kAccent & 0xFFFFFF))
        return Part::guide;
    return Part::other;
}

// The default tab ticks: 1 px lines from y 19 to 22 in the light grey.
std::vector<double> defaultTabXs(const RecordingPaintDevice& device) {
    std::vector<double> xs;
    for (const RecordedOp& op : device.ops(RecordedOp::Kind::line))
        if (op.strokeColor() == 0xFFB8B8B8 && op.line.y1() == 19 && op.line.y2() == 22) xs.push_back(op.line.x1());
    return xs;
}

// The guide's faint 3 px band: accent at 16 % opacity, filled in pieces along the guide.
bool hasGuide(const RecordingPaintDevice& device) {
    return std::any_of(device.ops().begin(), device.ops().end(), [](const RecordedOp& op) {
        // Testing the shorter side lets a vertical and a horizontal guide both match. Alpha 41 is
        // 0.16 × 255 = 40.8, rounded.
        const QRectF r = op.deviceBounds();
        return op.filled() && (op.fillColor() & 0xFFFFFF) == (kAccent & 0xFFFFFF) && qAlpha(op.fillColor()) == 41 &&
               std::min(r.width(), r.height()) == 3;
    });
}

} // namespace

TEST(WordRulerPaint, PaintsBandsWellsTicksCornerBordersShadowMarkersGuideReadoutInOrder) {
    WordRulerPaintInputs in = baseInputs();
    in.tabs = {{.position = 100}};
    in.dragged = RulerHit{RulerHitKind::tab, 0};
    in.readout = QStringLiteral("2.39\"");
    const auto device = painted(in);
    std::vector<Part> parts;
    for (const RecordedOp& op : device->ops()) {
        const Part part = partOf(op, *in.readout);
        if (part != Part::other) parts.push_back(part);
    }
    // Presence comes first, since the order loop below would also pass if a part were never
    // painted.
    for (Part part : {Part::band, Part::well, Part::tick, Part::corner, Part::border, Part::shadow, Part::marker,
                      Part::guide, Part::readout})
        EXPECT_NE(std::find(parts.begin(), parts.end(), part), parts.end()) << static_cast<int>(part);
    // Ticks of the two rulers follow their wells, so wells and ticks interleave by ruler.
    const auto rank = [](Part p) {
        switch (p) {
        case Part::band: return 0;
        case Part::well:
        case Part::tick: return 1;
        case Part::corner: return 2;
        case Part::border: return 3;
        case Part::shadow: return 4;
        case Part::marker: return 5;
        case Part::guide: return 6;
        case Part::readout: return 7;
        default: return -1;
        }
    };
    // Comparing neighbours is enough: if the ranks never fall from one step to the next, the whole
    // list is in order.
    for (std::size_t i = 1; i < parts.size(); ++i)
        EXPECT_LE(rank(parts[i - 1]), rank(parts[i])) << "step " << i;
}

TEST(WordRulerPaint, TicksEveryEighthInchWithSignedInchLabels) {
    WordRulerPaintInputs in = baseInputs();
    in.frame.contentLeft = 144; // two inches in: labels −2 and −1 before the origin
    in.canvasSize = QSizeF(1000, 200);
    const auto device = painted(in);
    std::vector<double> tickXs;
    // Ticks of the horizontal ruler stand on y 21, and equal x ends keep vertical lines only.
    for (const RecordedOp& op : device->ops(RecordedOp::Kind::line))
        if (op.line.y2() == 21 && op.line.x1() == op.line.x2() && (op.strokeColor() & 0xFFFFFF) == 0x5C5C5C)
            tickXs.push_back(op.line.x1());
    // Positions 0 .. 612 every 9 pt, anchored at the content origin 144 (a multiple of 9).
    ASSERT_EQ(tickXs.size(), 612 / 9 + 1u);
    // The absolute value accepts a sweep in either direction, but it has to be one sweep: two
    // passes outwards from the origin would leave a jump far above 9.
    for (std::size_t i = 1; i < tickXs.size(); ++i) EXPECT_NEAR(std::abs(tickXs[i] - tickXs[i - 1]), 9, 1e-9);
    const QString text = device->allText();
    // The page ends (612 − 144) / 72 = 6.5 inches past the origin, so 6 is the last whole inch
    // across.
    for (const char* label : {"-2", "-1", "0", "1", "6"}) EXPECT_TRUE(text.contains(label)) << label;
    EXPECT_FALSE(text.contains("-3"));
    // The whole inch at the content origin reaches up to y 6, a half inch to 9, an eighth to 12.
    const auto startAt = [&](double x) {
        for (const RecordedOp& op : device->ops(RecordedOp::Kind::line))
            if (op.line.y2() == 21 && op.line.x1() == x && (op.strokeColor() & 0xFFFFFF) == 0x5C5C5C) return op.line.y1();
        // Stands for no tick at that x; it equals none of the expected heights, so a missing tick
        // fails.
        return -1.0;
    };
    EXPECT_EQ(startAt(40 + 144), 6);
    EXPECT_EQ(startAt(40 + 144 + 36), 9);
    EXPECT_EQ(startAt(40 + 144 + 9), 12);
    EXPECT_EQ(startAt(40 + 144 - 9), 12);
}

TEST(WordRulerPaint, TabStopNearADefaultPositionHidesItsTick) {
    WordRulerPaintInputs in = baseInputs();
    // Default stops lie every 36 pt from the content edge. The thirteenth, 13 × 36 = 468, falls on
    // the far edge and gets no tick, which leaves 12.
    const auto plain = defaultTabXs(*painted(in));
    // Content 468 pt wide: defaults at 36 .. 432.
    ASSERT_EQ(plain.size(), 12u);
    EXPECT_EQ(plain.front(), 40 + 72 + 36);
    struct Case {
        double tab;
        std::size_t ticks;
    };
    // The stops surround the default at 72: 2 pt away on either side (74, 70) hides its tick, 3 pt
    // away (75, 69) leaves it.
    for (const Case& c : {Case{74, 11}, Case{70, 11}, Case{75, 12}, Case{69, 12}}) {
        in.tabs = {{.position = c.tab}};
        EXPECT_EQ(defaultTabXs(*painted(in)).size(), c.ticks) << c.tab;
    }
}

TEST(WordRulerPaint, TabFeetByAlignment) {
    struct Case {
        WmlTabAlignment alignment;
        double footFrom, footTo; // relative to the stem
        bool dot;
    };
    // Feet are given in drawing direction, since QLineF equality compares start with start and end
    // with end; the right tab's foot runs from the stem back to x − 5.5.
    const Case cases[] = {
        {WmlTabAlignment::left, 0, 5.5, false},
        {WmlTabAlignment::center, -4.5, 4.5, false},
        {WmlTabAlignment::right, 0, -5.5, false},
        {WmlTabAlignment::decimal, -4.5, 4.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.alignment));
        WordRulerPaintInputs in = baseInputs();
        in.tabs = {{.position = 100, .alignment = c.alignment}};
        const auto device = painted(in);
        const double x = 40 + 72 + 100;
        bool stem = false, foot = false, dot = false;
        for (const RecordedOp& op : device->ops()) {
            if (op.kind == RecordedOp::Kind::line && op.strokeColor() == 0xFF2B579A) {
                if (op.line == QLineF(x, 11.5, x, 20)) stem = true;
                if (op.line == QLineF(x + c.footFrom, 20, x + c.footTo, 20)) foot = true;
            }
            // The decimal dot sits 5 px right of the stem, at (217, 17.5) for the stem at 212.
            if (op.kind == RecordedOp::Kind::ellipse && op.fillColor() == 0xFF2B579A)
                dot = std::abs(op.rect.center().x() - (x + 5)) < 1e-9 && std::abs(op.rect.center().y() - 17.5) < 1e-9;
        }
        EXPECT_TRUE(stem);
        EXPECT_TRUE(foot);
        EXPECT_EQ(dot, c.dot);
    }
}

TEST(WordRulerPaint, HoverHighlightsWithoutGuideAndDragDrawsDashedGuide) {
    WordRulerPaintInputs in = baseInputs();
    in.hovered = RulerHit{RulerHitKind::leftIndent, {}};
    auto device = painted(in);
    const auto litFills = [](const RecordingPaintDevice& d) {
        std::vector<QRectF> out;
        for (const RecordedOp& op : d.ops())
            if (op.filled() && op.fillColor() == 0xFFD6E8F8) out.push_back(op.deviceBounds());
        return out;
    };
    const auto lit = litFills(*device);
    // The hanging marker shares x 148 with this box, so a single lit fill shows that the highlight
    // follows the hit kind and not the position.
    ASSERT_EQ(lit.size(), 1u);
    // The left-indent box: 9 × 5 centred at the hanging x (page 40 + content 72 + left 36), y 20.5.
    EXPECT_NEAR(lit[0].center().x(), 148, 0.6);
    EXPECT_NEAR(lit[0].center().y(), 20.5, 0.6);
    EXPECT_FALSE(hasGuide(*device));

    // Cleared so that the guide found below can come from the drag alone.
    in.hovered.reset();
    in.dragged = RulerHit{RulerHitKind::leftIndent, {}};
    in.canvasSize = QSizeF(700, 24 + 43); // the guide runs 43 px: dashes at 0, 8, .. 40, the last 3 px
    device = painted(in);
    EXPECT_TRUE(hasGuide(*device));
    std::vector<QLineF> dashes;
    // A 1 px pen and partial alpha pick out the dashes; marker strokes are 1.6 px wide.
    for (const RecordedOp& op : device->ops(RecordedOp::Kind::line))
        if (op.pen.widthF() == 1 && (op.strokeColor() & 0xFFFFFF) == (kAccent & 0xFFFFFF) && qAlpha(op.strokeColor()) < 255)
            dashes.push_back(op.line);
    ASSERT_EQ(dashes.size(), 6u);
    for (std::size_t i = 0; i < dashes.size(); ++i) {
        EXPECT_DOUBLE_EQ(dashes[i].x1(), 148);
        EXPECT_DOUBLE_EQ(dashes[i].y1(), 24 + 8.0 * i);
        // Dashes are 5 px with 3 px gaps, and 43 = 5 × 8 + 3, so the sixth starts at y 64 and is
        // cut off at the canvas bottom, 67.
        EXPECT_DOUBLE_EQ(dashes[i].length(), i + 1 < dashes.size() ? 5 : 3);
    }
}

// The expected anchors run from 130 to 580, within the 32 .. 628 that readoutAnchor gives on a 700
// px canvas, so clamping cannot mask a wrong anchor.
TEST(WordRulerPaint, ReadoutAnchorsAtTheMarkerItFollows) {
    struct Case {
        RulerHitKind kind;
        double anchor; // canvas x of the readout's centre
    };
    // First line at content + 18, hanging at content + 36, right indent at content right.
    const Case cases[] = {
        {RulerHitKind::firstLine, 40 + 72 + 18},
        {RulerHitKind::hanging, 40 + 72 + 36},
        {RulerHitKind::marginLeft, 40 + 72 + 36}, // not at the margin
        {RulerHitKind::marginTop, 40 + 72 + 36},
        {RulerHitKind::rightIndent, 40 + 540},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.kind));
        WordRulerPaintInputs in = baseInputs();
        in.dragged = RulerHit{c.kind, {}};
        in.readout = QStringLiteral("1.00\"");
        const auto device = painted(in);
        // Kept in a local because find_if needs both iterators from the same container.
        const auto texts = device->ops(RecordedOp::Kind::text);
        const auto readout = std::find_if(texts.begin(), texts.end(), [](const RecordedOp& op) { return op.text == "1.00\""; });
        ASSERT_NE(readout, texts.end());
        EXPECT_NEAR(readout->deviceBounds().center().x(), c.anchor, 6);
    }
    // No readout without a drag or with empty text.
    WordRulerPaintInputs in = baseInputs();
    in.readout = QStringLiteral("1.00\"");
    EXPECT_FALSE(painted(in)->allText().contains("1.00"));
    in.dragged = RulerHit{RulerHitKind::hanging, {}};
    // Set but empty: there is no text to search for, so the check counts fills in the readout
    // box's colour instead.
    in.readout = QString();
    const auto device = painted(in);
    EXPECT_EQ(std::count_if(device->ops().begin(), device->ops().end(),
                            [](const RecordedOp& op) { return op.filled() && op.fillColor() == 0xF2FFFFFF; }),
              0);
}

TEST(WordRulerPaint, ReadoutAnchorStaysOnNarrowCanvases) {
    EXPECT_DOUBLE_EQ(WordRuler::readoutAnchor(10, 700), 32);
    EXPECT_DOUBLE_EQ(WordRuler::readoutAnchor(300, 700), 300);
    EXPECT_DOUBLE_EQ(WordRuler::readoutAnchor(690, 700), 628);
    // On 700 px the upper limit is 628, 72 in from the edge. By the same distance 103 would give
    // 31, below the lower limit 32, and there the lower limit wins.
    for (double width : {0.0, 50.0, 103.0}) EXPECT_DOUBLE_EQ(WordRuler::readoutAnchor(80, width), 32) << width;
}
