// The stage's paint cache: laid-out texts reused by style, pictures drawn from device-size copies
// that look like the pictures drawn directly.
#include "office_editor/editor_slide/slide_paint_cache.h"

#include "office_editor/visual/paint_office_visual.h"
#include "office_editor/visual/visual_image_cache.h"
#include "tests/office_editor/editor_slide/slide_stage_fixture.h"
#include "tests/office_editor/support/visual_fixtures.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::test;

namespace {

// A picture whose colour changes in both directions, so that a wrong scale or offset shows while
// whole-pixel placement (under half a pixel) stays within a level or two.
std::shared_ptr<OfficeVisual> checkedPicture() {
    QImage image(240, 160, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x, y + 40, 255 - x / 2));
    return pictureOf(encodedImage(image));
}

QImage drawn(const std::function<void(QPainter&)>& paint) {
    QImage image(300, 240, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    paint(painter);
    return image;
}

// The largest channel difference between two images, ignoring a band at the picture's edges
// where whole-pixel placement may shift antialiased edges.
int maxDifference(const QImage& a, const QImage& b, const QRect& inner) {
    int worst = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return worst;
}

} // namespace

TEST(SlidePaintCache, TextsAreLaidOutOncePerStyleAndWidth) {
    SlidePaintCache cache;
    PaintRunText::PlainOptions options;
    options.maxLines = 3;
    const RunTextPainter& a = cache.text(slideRunText(), 0xFF000000, QStringLiteral("Hello there"), 16, options, 100);
    EXPECT_TRUE(a.laidOut());
    EXPECT_EQ(&cache.text(slideRunText(), 0xFF000000, QStringLiteral("Hello there"), 16, options, 100), &a);
    // Any difference of style or width is another painter.
    EXPECT_NE(&cache.text(slideRunText(), 0xFF000000, QStringLiteral("Hello there"), 16, options, 60), &a);
    EXPECT_NE(&cache.text(slideRunText(), 0xFFFF0000, QStringLiteral("Hello there"), 16, options, 100), &a);
    options.bold = true;
    EXPECT_NE(&cache.text(slideRunText(), 0xFF000000, QStringLiteral("Hello there"), 16, options, 100), &a);
    EXPECT_EQ(cache.textCount(), 4u);
    // Bounded: the least recently used half goes when it is full.
    for (size_t i = 0; i < SlidePaintCache::kMaxTexts + 10; ++i)
        cache.text(slideRunText(), 0xFF000000, QString::number(i), 12, options, 50);
    EXPECT_LE(cache.textCount(), SlidePaintCache::kMaxTexts);
}

TEST(SlidePaintCache, PicturesFromTheCopyMatchPicturesDrawnDirectly) {
    VisualImageCache images;
    const auto picture = checkedPicture();
    // The first direct paint starts the decode.
    drawn([&](QPainter& p) { PaintOfficeVisual::paint(p, QRectF(10, 10, 100, 80), *picture, {}, images, [] {}); });
    settleDecodes(images);

    struct Case {
        const char* name;
        QTransform transform;
        QRect inner;
    };
    const Case cases[] = {
        {"upright, scaled", QTransform::fromScale(1.5, 1.5), QRect(20, 20, 120, 90)},
        {"upright, fractional place", QTransform::fromTranslate(0.3, 0.6), QRect(14, 14, 90, 70)},
        {"turned", QTransform().translate(150, 20).rotate(30), QRect(160, 80, 30, 25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlidePaintCache cache;
        const QRectF rect(10, 10, 100, 80);
        const QImage direct = drawn([&](QPainter& p) {
            p.setTransform(c.transform);
            PaintOfficeVisual::paint(p, rect, *picture, {}, images, [] {});
        });
        bool fromCache = false;
        const QImage cached = drawn([&](QPainter& p) {
            p.setTransform(c.transform);
            fromCache = cache.drawPicture(p, rect, *picture, {}, images, [] {});
        });
        EXPECT_TRUE(fromCache);
        EXPECT_LE(maxDifference(direct, cached, c.inner), 8);
        // Painted again: the same copy.
        drawn([&](QPainter& p) {
            p.setTransform(c.transform);
            cache.drawPicture(p, rect, *picture, {}, images, [] {});
        });
        EXPECT_EQ(cache.pictureCount(), 1u);
    }
}

TEST(SlidePaintCache, PicturesItCannotCopyAreLeftToTheDirectPainter) {
    VisualImageCache images;
    SlidePaintCache cache;
    const auto picture = checkedPicture();
    const QRectF rect(0, 0, 100, 80);
    QImage target(200, 200, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&target);
    // Not decoded yet.
    EXPECT_FALSE(cache.drawPicture(painter, rect, *picture, {}, images, [] {}));
    PaintOfficeVisual::paint(painter, rect, *picture, {}, images, [] {});
    settleDecodes(images);
    // Sheared canvas, a picture turned by its own adjustment, a chart.
    painter.setTransform(QTransform().shear(0.3, 0));
    EXPECT_FALSE(cache.drawPicture(painter, rect, *picture, {}, images, [] {}));
    painter.resetTransform();
    auto turned = std::make_shared<OfficeVisual>(*picture);
    turned->picture.rotation = 15;
    EXPECT_FALSE(cache.drawPicture(painter, rect, *turned, {}, images, [] {}));
    EXPECT_FALSE(cache.drawPicture(painter, rect, *chartOf(OfficeVisualKind::chartColumn, {1, 2}), {}, images, [] {}));
    EXPECT_EQ(cache.pictureCount(), 0u);
    // A changed adjustment is another copy.
    EXPECT_TRUE(cache.drawPicture(painter, rect, *picture, {}, images, [] {}));
    auto brighter = std::make_shared<OfficeVisual>(*picture);
    brighter->picture.brightness = 0.3;
    EXPECT_TRUE(cache.drawPicture(painter, rect, *brighter, {}, images, [] {}));
    EXPECT_EQ(cache.pictureCount(), 2u);
    EXPECT_GT(cache.pictureBytes(), 0);
    cache.clear();
    EXPECT_EQ(cache.pictureBytes(), 0);
}
