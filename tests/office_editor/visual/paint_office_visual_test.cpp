// The entry, colour texts, labels and pictures of the visual painter: calls on a recording
// device, and pixels of offscreen images where the colour maths is the behaviour.
#include "office_editor/visual/paint_office_visual.h"

#include "office_editor/visual/visual_image_cache.h"
#include "tests/office_editor/support/recording_paint_device.h"
#include "tests/office_editor/support/visual_fixtures.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;
using Kind = RecordedOp::Kind;

namespace {

// Reaches the painter only through the entry call. The label tests call _label with a default or
// adjusted style instead, so the font they see does not come from here.
const QString kFamily = QStringLiteral("Noto Naskh Arabic");

// One recording device and one image cache kept together across paints, so a second paint finds
// what the first one started. A fresh Picture means an empty cache and a repaint count of zero.
struct Picture {
    RecordingPaintDevice device;
    VisualImageCache cache;
    int repaints = 0;

    void paint(const OfficeVisual& visual, QRectF rect = QRectF(10, 10, 100, 50), bool cropPreview = false) {
        QPainter painter(&device);
        // The callback holds this and runs later, when a decode arrives, not during the paint. A
        // Picture must therefore stay alive and in place until its decodes have settled.
        PaintOfficeVisual::paint(painter, rect, visual, kFamily, cache, [this] { ++repaints; }, cropPreview);
    }
    // Paints once to start the decode, lets it arrive, then records a second paint alone.
    void paintDecoded(const OfficeVisual& visual, QRectF rect = QRectF(10, 10, 100, 50), bool cropPreview = false) {
        paint(visual, rect, cropPreview);
        // Without this wait the second paint would still find no decoded image and would record
        // nothing.
        settleDecodes(cache);
        device.clear();
        paint(visual, rect, cropPreview);
    }
    RecordedOp image() const {
        // A non-fatal check, because the ASSERT macros return void and cannot be used in a
        // function that returns a value. The empty operation returned below keeps front() off an
        // empty list.
        const auto images = device.ops(Kind::image);
        EXPECT_EQ(images.size(), 1u);
        return images.empty() ? RecordedOp() : images.front();
    }
};

// A picture painted onto white through the painter, as the screen would show it.
QImage onWhite(const OfficeVisual& visual, QSize size = QSize(40, 40)) {
    // A new cache for each call, so changing a visual between calls cannot pick up an earlier
    // result.
    VisualImageCache cache;
    QImage canvas(size, QImage::Format_ARGB32);
    const auto paint = [&] {
        // Refilled on each pass, so translucent pixels blend with plain white and never with an
        // earlier pass. The painter below ends with the lambda, before the canvas is painted again
        // or returned.
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        // The repaint callback does nothing because the second pass is made by hand after the
        // decode settles.
        PaintOfficeVisual::paint(painter, QRectF(QPointF(0, 0), size), visual, kFamily, cache, [] {});
    };
    paint();
    settleDecodes(cache);
    paint();
    return canvas;
}

} // namespace

// Short text is padded with zeros on the left, not doubled digit by digit: FFF gives 0x000FFF.
// Longer text keeps its low 24 bits, so 12FF0000 gives FF0000. Text that does not read falls back
// to 4472C4, while empty text, with or without the hash, is black. Alpha is FF in every row.
TEST(PaintOfficeVisual, HexReadsSixDigitsPaddedWithOrWithoutHash) {
    const struct {
        std::u16string text;
        QRgb expected;
    } cases[] = {
        {u"4472c4", 0xFF4472C4}, {u"#4472c4", 0xFF4472C4}, {u"FFF", 0xFF000FFF},   {u"xyz", 0xFF4472C4},
        {u"", 0xFF000000},       {u"FF0000", 0xFFFF0000},  {u"12FF0000", 0xFFFF0000}, // higher bits ignored
        {u"-1", 0xFF4472C4},     {u"+4472C4", 0xFF4472C4}, {u"#", 0xFF000000},
        {u"FFFFFFFFFFFFFFFFFF", 0xFF4472C4}, // beyond 64 bits does not read
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
        EXPECT_EQ(PaintOfficeVisual::_hex(c.text), c.expected);
    }
}

TEST(PaintOfficeVisual, LabelSkipsNarrowRectanglesAndEllipsisesLongText) {
    RecordingPaintDevice device;
    {
        // The braces end this painter before the next one begins, since a device takes only one
        // active painter at a time.
        QPainter painter(&device);
        PaintOfficeVisual::_label(painter, QRectF(0, 0, 2, 20), QStringLiteral("Sales"), {});
        // Wide enough to draw in, so here it is the empty text alone that leaves the device
        // untouched.
        PaintOfficeVisual::_label(painter, QRectF(0, 0, 200, 20), QString(), {});
    }
    EXPECT_TRUE(device.ops().empty());

    {
        QPainter painter(&device);
        PaintOfficeVisual::_label(painter, QRectF(0, 0, 60, 20), QStringLiteral("Quarterly revenue by region and product line"), {});
    }
    const QString shown = device.allText();
    ASSERT_FALSE(shown.isEmpty());
    // The cut falls at the end: the first letter survives and the ellipsis character closes the
    // text.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Q")));
}

TEST(PaintOfficeVisual, LabelCentresInTheRectangleUnlessLeftAligned) {
    RecordingPaintDevice device;
    PaintOfficeVisual::LabelStyle left;
    left.align = VisualLabelAlign::left;
    left.color = 0xFF112233;
    {
        QPainter painter(&device);
        PaintOfficeVisual::_label(painter, QRectF(100, 0, 200, 40), QStringLiteral("Hi"), {});
        PaintOfficeVisual::_label(painter, QRectF(100, 0, 200, 40), QStringLiteral("Hi"), left);
    }
    const auto texts = device.ops(Kind::text);
    ASSERT_EQ(texts.size(), 2u);
    // Recorded rectangles are in the painter's coordinates, so the transform is applied before
    // comparing with device positions. The centre of the label rectangle is x = 100 + 200 / 2 =
    // 200 and y = 20; the tolerances leave room for font metrics.
    const QRectF centred = texts[0].transform.mapRect(texts[0].rect);
    const QRectF atLeft = texts[1].transform.mapRect(texts[1].rect);
    EXPECT_NEAR(centred.center().x(), 200, 2);
    EXPECT_NEAR(centred.center().y(), 20, 3);
    EXPECT_NEAR(atLeft.left(), 100, 1);
    EXPECT_EQ(texts[1].strokeColor(), 0xFF112233u);
    // The colour of a default style.
    EXPECT_EQ(texts[0].strokeColor(), 0xFF222222u);
}

TEST(PaintOfficeVisual, LabelRunsRightToLeftForRightToLeftText) {
    const struct {
        QString text;
        bool rightToLeft;
    } cases[] = {{QStringLiteral("Sales"), false}, {QString::fromUtf16(u"\u0645\u0628\u064a\u0639\u0627\u062a"), true}};
    for (const auto& c : cases) {
        RecordingPaintDevice device;
        {
            QPainter painter(&device);
            // No direction is passed in, so it has to come from the text itself.
            PaintOfficeVisual::_label(painter, QRectF(0, 0, 200, 20), c.text, {});
        }
        const auto texts = device.ops(Kind::text);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front().rightToLeft, c.rightToLeft) << c.text.toStdString();
        // Asks only that the family is in the list, which leaves room for others beside it.
        EXPECT_TRUE(texts.front().font.families().contains(QStringLiteral("Noto Naskh Arabic")));
    }
}

// A picture with no bytes takes a path of its own: a panel filling the whole target, then the
// title, or the word Picture when the title is empty. The cache is never asked to decode.
TEST(PaintOfficeVisual, PictureWithoutBytesShowsItsTitleOrPictureOnAPanel) {
    for (const std::u16string& title : {std::u16string(), std::u16string(u"Logo")}) {
        Picture p;
        OfficeVisual visual(OfficeVisualKind::picture);
        visual.title = title;
        p.paint(visual);
        ASSERT_FALSE(p.device.ops().empty());
        const RecordedOp& panel = p.device.ops().front();
        EXPECT_EQ(panel.fillColor(), 0xFFF3F6FBu);
        EXPECT_EQ(panel.deviceBounds(), QRectF(10, 10, 100, 50));
        EXPECT_EQ(p.device.allText(), title.empty() ? QStringLiteral("Picture") : QStringLiteral("Logo"));
        EXPECT_EQ(p.cache.decodesStarted(), 0);
    }
}

// Follows one image through the cache: a miss starts the decode and draws nothing, a paint while
// it is pending neither draws nor starts another, and once it has arrived a paint draws from the
// cache.
TEST(PaintOfficeVisual, FirstPaintStartsOneDecodeAndTheResultRepaints) {
    Picture p;
    const auto visual = pictureOf(encodedImage(solidImage(8, 8, 0xFFFF0000)));
    p.paint(*visual);
    EXPECT_TRUE(p.device.ops().empty());
    EXPECT_EQ(p.cache.decodesStarted(), 1);
    p.paint(*visual); // before the result: no second decode
    EXPECT_EQ(p.cache.decodesStarted(), 1);
    EXPECT_TRUE(p.device.ops().empty());
    EXPECT_EQ(p.repaints, 0);

    settleDecodes(p.cache);
    // Two paints each handed over a callback, yet the one finished decode asks for one repaint.
    EXPECT_EQ(p.repaints, 1);
    p.paint(*visual);
    const RecordedOp image = p.image();
    // The target is in painter units and the source in image pixels. The square image is stretched
    // to fill 100 by 50; its proportions are not kept.
    EXPECT_EQ(image.rect, QRectF(10, 10, 100, 50));
    EXPECT_EQ(image.sourceRect, QRectF(0, 0, 8, 8));
    EXPECT_EQ(p.cache.decodesStarted(), 1);
}

TEST(PaintOfficeVisual, SmallRotationIsIgnoredAndFlipsMirrorAboutTheCentre) {
    const auto visual = pictureOf(encodedImage(solidImage(8, 8, 0xFF00FF00)));
    {
        visual->picture.rotation = 0.04;
        Picture p;
        p.paintDecoded(*visual);
        EXPECT_TRUE(p.image().transform.isIdentity());
    }
    {
        visual->picture.rotation = 30;
        Picture p;
        p.paintDecoded(*visual);
        const QTransform t = p.image().transform;
        // For a turn, m12 is the sine of the angle, here 0.5, and moving the centre does not alter
        // it. The positive sign means clockwise on screen, where y grows downwards.
        EXPECT_NEAR(t.m12(), std::sin(30 * M_PI / 180), 1e-9);
        // Turned about the rectangle's centre, which stays in place.
        EXPECT_NEAR(t.map(QPointF(60, 35)).x(), 60, 1e-9);
        EXPECT_NEAR(t.map(QPointF(60, 35)).y(), 35, 1e-9);
    }
    {
        // The blocks share one visual, so the turn of the block before must be undone to see the
        // flip alone.
        visual->picture.rotation = 0;
        visual->picture.flipH = true;
        Picture p;
        p.paintDecoded(*visual);
        const QTransform t = p.image().transform;
        // Mirroring about the centre x = 60 sends x to 120 − x: 10 becomes 110, 60 stays, and y is
        // untouched.
        EXPECT_EQ(t.map(QPointF(10, 10)), QPointF(110, 10));
        EXPECT_EQ(t.map(QPointF(60, 20)), QPointF(60, 20));
    }

    // Pixels: red on the left and blue on the right come out the other way round.
    QImage halves(20, 20, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the whole image is filled before the right half
    // is overwritten.
    halves.fill(0xFFFF0000);
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x) halves.setPixel(x, y, 0xFF0000FF);
    const auto flipped = pictureOf(encodedImage(halves));
    flipped->picture.flipH = true;
    const QImage shown = onWhite(*flipped);
    // The 20-pixel image is drawn at 40, which puts the colour seam at x = 20. Samples at 5 and 35
    // stay well away from any smoothing there.
    EXPECT_EQ(shown.pixel(5, 20), 0xFF0000FFu);
    EXPECT_EQ(shown.pixel(35, 20), 0xFFFF0000u);
}

TEST(PaintOfficeVisual, CropSidesAreClampedToHalfLeavingOnePixel) {
    const struct {
        double left, top, right, bottom;
        QRectF source;
    } cases[] = {
        {0.7, 0, 0.7, 0, QRectF(5, 0, 1, 10)},   // each side clamped to half: one pixel at the middle
        {0.1, 0.2, 0.3, 0.4, QRectF(1, 2, 6, 4)}, // plain fractions
        {-1, 0, 0, 0, QRectF(0, 0, 10, 10)},      // negative crops cut nothing
        {NAN, 0, 0, NAN, QRectF(0, 0, 10, 10)},   // unreadable crops cut nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        // Ten pixels a side turn each tenth of crop into one pixel. The second row starts at (1,
        // 2) and keeps 10 − 1 − 3 = 6 by 10 − 2 − 4 = 4. In the first row both sides clamp to 5,
        // and the width of 0 is raised to 1.
        const auto visual = pictureOf(encodedImage(solidImage(10, 10, 0xFF808080)));
        visual->picture.cropLeft = c.left;
        visual->picture.cropTop = c.top;
        visual->picture.cropRight = c.right;
        visual->picture.cropBottom = c.bottom;
        Picture p;
        p.paintDecoded(*visual);
        EXPECT_EQ(p.image().sourceRect, c.source);
    }
}

TEST(PaintOfficeVisual, CropPreviewShowsTheWholeImageFadedAroundTheCut) {
    const auto visual = pictureOf(encodedImage(solidImage(10, 10, 0xFF808080)));
    visual->picture.cropLeft = 0.25;
    visual->picture.cropRight = 0.25;
    Picture p;
    p.paintDecoded(*visual, QRectF(0, 0, 100, 50), true);
    const auto images = p.device.ops(Kind::image);
    ASSERT_EQ(images.size(), 2u);
    // The uncut half must still fill the 100-wide target, so the whole image is 100 / (1 − 0.25 −
    // 0.25) = 200 wide and starts 0.25 × 200 = 50 to the left. Height is not cropped and stays 50.
    EXPECT_EQ(images[0].rect, QRectF(-50, 0, 200, 50));
    EXPECT_DOUBLE_EQ(images[0].opacity, 0.6);
    EXPECT_EQ(images[0].sourceRect, QRectF(0, 0, 10, 10));
    EXPECT_EQ(images[1].rect, QRectF(0, 0, 100, 50));
    // The cut part is drawn second, over the faded image, with the opacity back at full.
    EXPECT_DOUBLE_EQ(images[1].opacity, 1);
}

TEST(PaintOfficeVisual, ShadowOutlineAndInsetFollowTheLine) {
    const auto visual = pictureOf(encodedImage(solidImage(8, 8, 0xFF808080)));
    visual->picture.shadow = true;
    visual->picture.lineWidth = 4;
    visual->picture.lineColor = u"#FF0000";
    visual->picture.rotation = 90;
    Picture p;
    p.paintDecoded(*visual, QRectF(0, 0, 100, 60));
    const auto& ops = p.device.ops();
    // Order matters as well as count: shadow beneath, then image, then outline on top. The check
    // is fatal because the lines below index all three.
    ASSERT_EQ(ops.size(), 3u);
    // The shadow: the inset rectangle moved by (3, 3), not turned with the picture.
    EXPECT_EQ(ops[0].kind, Kind::rect);
    EXPECT_EQ(ops[0].fillColor(), 0x66000000u);
    EXPECT_EQ(ops[0].deviceBounds(), QRectF(7, 7, 92, 52));
    EXPECT_EQ(ops[1].kind, Kind::image);
    // The image gives up the full line width of 4 on each side: 100 − 8 = 92 by 60 − 8 = 52.
    EXPECT_EQ(ops[1].rect, QRectF(4, 4, 92, 52));
    // The outline fills the band between the outer rectangle and the image, and turns with it.
    EXPECT_EQ(ops[2].strokeColor(), 0xFFFF0000u);
    EXPECT_DOUBLE_EQ(ops[2].pen.widthF(), 4);
    // A pen strokes half its width to either side of its path. Inset by 2, a pen of 4 covers 0 to
    // 4, meeting the image edge without overlapping it.
    EXPECT_EQ(ops[2].rect, QRectF(2, 2, 96, 56));
    EXPECT_EQ(ops[2].transform, ops[1].transform);
    EXPECT_FALSE(ops[2].transform.isIdentity());
}

// Contrast scales from zero, not from mid grey, so 100 × 1.5 is 150. Transparency is applied once
// at the end: fading twice in the last faded row would give 0.25 × 150 + 0.75 × 255, about 229,
// instead of 203.
TEST(PaintOfficeVisual, BrightnessContrastAndTransparencyAsTheColourMatrixSays) {
    const struct {
        double brightness, contrast, transparency;
        int expected; // each channel of a 100-grey picture over white
    } cases[] = {
        {0, 1, 0, 100},
        {0.2, 1, 0, 151},     // + 0.2 × 255
        {0, 1.5, 0, 150},     // × 1.5
        {-0.5, 1, 0, 0},      // clamped at 0
        {0, 3, 0, 255},       // clamped at 255
        {0, 1, 0.5, 178},     // half over white: 0.5 × 100 + 0.5 × 255
        {0, 1.5, 0.5, 203},   // faded once, not once per step: 0.5 × 150 + 0.5 × 255
        {0.005, 1.005, 0, 100}, // below the threshold: unchanged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.brightness << " " << c.contrast << " " << c.transparency);
        const auto visual = pictureOf(encodedImage(solidImage(4, 4, qRgb(100, 100, 100))));
        visual->picture.brightness = c.brightness;
        visual->picture.contrast = c.contrast;
        visual->picture.transparency = c.transparency;
        const QRgb pixel = onWhite(*visual).pixel(20, 20);
        // All three channels are checked, as a grey must remain grey; the tolerance of 2 takes up
        // rounding in the blend.
        EXPECT_NEAR(qRed(pixel), c.expected, 2);
        EXPECT_NEAR(qGreen(pixel), c.expected, 2);
        EXPECT_NEAR(qBlue(pixel), c.expected, 2);
    }
}

TEST(PaintOfficeVisual, DispatchesEveryKind) {
    for (OfficeVisualKind kind : {OfficeVisualKind::chartColumn, OfficeVisualKind::chartBar, OfficeVisualKind::chartPie,
                                  OfficeVisualKind::chartLine, OfficeVisualKind::diagramProcess, OfficeVisualKind::diagramCycle,
                                  OfficeVisualKind::diagramHierarchy}) {
        SCOPED_TRACE(toString(kind));
        const auto visual = chartOf(kind, {3, 1, 2}, u"Title");
        Picture p;
        // One paint is enough here, since charts and diagrams draw at once and wait for no decode.
        p.paint(*visual, QRectF(0, 0, 300, 200));
        ASSERT_FALSE(p.device.ops().empty());
        EXPECT_EQ(p.device.ops().front().fillColor(), 0xFFFFFFFFu); // the panel
        // Contains, not equals, because a chart or diagram may write other labels besides its
        // title.
        EXPECT_TRUE(p.device.allText().contains(QStringLiteral("Title")));
        EXPECT_EQ(p.cache.decodesStarted(), 0);
    }
}
