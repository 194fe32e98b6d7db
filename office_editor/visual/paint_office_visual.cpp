/*
 * Draws one office visual, a picture, chart or diagram, into a rectangle. The entry point picks a
 * drawing function by the visual's kind; pictures are drawn in full here, through shadow, rotation
 * and flip, crop, colour adjustment, transparency and border, in that order. Decoded images come
 * from a cache: on a miss the picture asks for the decoding, draws nothing, and relies on the
 * repaint callback to be painted again. Text goes through a label helper that builds a font in
 * canvas units and shortens the string to the width.
 */
#include "office_editor/visual/paint_office_visual.h"

#include "office_editor/visual/visual_image_cache.h"
#include "office_engine/base/checked.h"
#include "office_engine/word/office_typeface.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace kivo {

namespace {

constexpr QRgb kFallbackColor = 0xFF4472C4;
constexpr QRgb kPlaceholderFill = 0xFFF3F6FB;
constexpr QRgb kShadow = 0x66000000;

// Cropped pictures and colour-adjusted pictures are prepared at no more pixels than this before
// drawing, whatever the zoom (a 4K screen is 8.3 million).
constexpr int64_t kMaxFilteredPixels = int64_t(1) << 24;

// The view borrows the string's own buffer, so the string must outlive it and stay unchanged
// meanwhile.
std::u16string_view u16(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())};
}

// Replaces NaN and infinities before they reach std::clamp, which lets a NaN through, or the
// painter's geometry.
double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

int hexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The image with its colour channels scaled by the contrast and shifted by the brightness (in
// 0..255 steps), on straight (not premultiplied) colours; alpha is left to the painter's opacity.
QImage colourAdjusted(const QImage& source, double contrast, double brightness) {
    // The conversion also gives every pixel 32 bits, which the QRgb cast of the scan lines below
    // depends on. The source keeps its pixels, since writing to the copy detaches it.
    QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const double shift = brightness * 255;
    uint8_t table[256];
    // The result depends on the channel value alone, so 256 entries serve the whole image. With
    // contrast 1.5 and brightness 0.2 the shift is 51: 100 becomes 201, and 200 gives 351, which
    // is cut to 255.
    for (int v = 0; v < 256; ++v) table[v] = uint8_t(std::clamp(std::lround(contrast * v + shift), 0L, 255L));
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgba(table[qRed(p)], table[qGreen(p)], table[qBlue(p)], qAlpha(p));
        }
    }
    return image;
}

// The longest start of the text, cut between grapheme clusters, that fits the width with "…"
// after it; the whole text when it fits, nothing when not even "…" does. Qt's own eliding puts
// three dots instead where the font lacks the ellipsis character.
QString elided(const QFontMetricsF& metrics, const QString& text, double width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis(QChar(0x2026));
    std::vector<int> cuts;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The end of the text is left out as a cut, because the whole text has just proved too wide.
    // The finder returns -1 when it runs out, which also ends the loop.
    for (qsizetype at = finder.toNextBoundary(); at > 0 && at < text.size(); at = finder.toNextBoundary())
        cuts.push_back(int(at));
    // Binary search over the cuts: the advance grows with the length.
    size_t lo = 0, hi = cuts.size();
    // lo counts the cuts known to fit, hi those that still may. Rounding mid up is what ends the
    // loop: with lo 3 and hi 4, rounding down would test 3 forever. With five cuts, 3 fits and 4
    // does not, so lo stays 3 and cuts[2] is used.
    while (lo < hi) {
        const size_t mid = (lo + hi + 1) / 2;
        if (metrics.horizontalAdvance(text.left(cuts[mid - 1]) + ellipsis) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo > 0) return text.left(cuts[lo - 1]) + ellipsis;
    return metrics.horizontalAdvance(ellipsis) <= width ? ellipsis : QString();
}

} // namespace

QFont PaintOfficeVisual::canvasFont(const QPaintDevice* device, const QStringList& families, double size, int weight,
                                    bool italic) {
    QFont font;
    font.setFamilies(families);
    // Qt turns point sizes into pixels by the device's resolution; canvas units are that device's
    // logical pixels (before the painter's scale), so the em comes out `size` units tall.
    const double dpi = device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96.0;
    // NaN, zero and negative sizes become 0.01, since Qt refuses point sizes that are not
    // positive; huge ones stop at 4096.
    const double safeSize = std::isfinite(size) && size > 0.01 ? std::min(size, 4096.0) : 0.01;
    // At 96 dpi a size of 16 gives 12 points, which Qt turns back into 16 pixels.
    font.setPointSizeF(safeSize * 72.0 / dpi);
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    font.setItalic(italic);
    return font;
}

// Reads a hexadecimal colour and returns it opaque. Text that is not a number gives the fallback
// blue; eight digits lose their top two, so "80FF0000" comes out as 0xFFFF0000.
QRgb PaintOfficeVisual::_hex(std::u16string_view text) {
    std::u16string s(text);
    if (const size_t hash = s.find(u'#'); hash != std::u16string::npos) s.erase(hash, 1);
    // Short text is filled with zeros on the left: "F0" becomes "0000F0", a blue. It also
    // guarantees that s[0] exists for the sign test, even for empty input.
    if (s.size() < 6) s.insert(0, 6 - s.size(), u'0');
    // A signed hexadecimal integer that fits 64 bits; only its low 24 bits make the colour.
    size_t i = 0;
    bool negative = false;
    if (s[i] == u'+' || s[i] == u'-') negative = s[i++] == u'-';
    if (i == s.size()) return kFallbackColor;
    uint64_t value = 0;
    for (; i < s.size(); ++i) {
        const int d = hexDigit(s[i]);
        // Tested before the shift, so no digit can push bits out of the 63 available.
        if (d < 0 || value > (uint64_t(INT64_MAX) >> 4)) return kFallbackColor;
        value = value << 4 | uint64_t(d);
    }
    if (value > uint64_t(INT64_MAX)) return kFallbackColor;
    if (negative) value = ~value + 1;
    return 0xFF000000u | QRgb(value & 0xFFFFFF);
}

void PaintOfficeVisual::_label(QPainter& painter, const QRectF& rect, const QString& text, const LabelStyle& style) {
    // Written as a negation so that a NaN width is turned away too.
    if (text.isEmpty() || !(rect.width() > 2)) return;
    static const QStringList kFallbacks{QStringLiteral("Noto Naskh Arabic"),
                                        QStringLiteral("Noto Sans Arabic"),
                                        QStringLiteral("Tajawal"),
                                        QStringLiteral("DejaVu Sans"),
                                        QStringLiteral("Segoe UI"),
                                        QStringLiteral("Tahoma"),
                                        QStringLiteral("Arial")};
    QStringList families = kFallbacks;
    // The wanted family goes first and its later duplicate goes away; the fallbacks then serve
    // characters it lacks.
    if (!style.fontFamily.isEmpty() && style.fontFamily != kFallbacks.front()) {
        families.removeAll(style.fontFamily);
        families.prepend(style.fontFamily);
    }
    const QFont font = canvasFont(painter.device(), families, style.fontSize, style.bold ? 700 : 500);
    // Measured for the same device that is painted on, so the width used for shortening and
    // centring agrees with the drawn text.
    const QFontMetricsF metrics(font, painter.device());
    const QString shown = elided(metrics, text, rect.width());
    if (shown.isEmpty()) return;
    const double paintedWidth = metrics.horizontalAdvance(shown);
    const double paintedHeight = metrics.ascent() + metrics.descent();

    double x = rect.left();
    if (style.align == VisualLabelAlign::center) x += (rect.width() - paintedWidth) / 2;
    // Centres the font's ascent plus descent, not the ink. In a height of 40 with ascent 11 and
    // descent 3, the text's top is 13 down and the baseline, which drawText takes, is 24 down.
    const double y = rect.top() + (rect.height() - paintedHeight) / 2;
    painter.save();
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(style.color));
    // The painter shapes one line in its layout direction; a right-to-left label runs from its
    // right end, still inside the painted width.
    painter.setLayoutDirection(OfficeTypeface::isRtlText(u16(text)) ? Qt::RightToLeft : Qt::LeftToRight);
    painter.drawText(QPointF(x, y + metrics.ascent()), shown);
    painter.restore();
}

// The cache, the repaint callback and the crop preview concern pictures alone; charts and diagrams
// get the font family for their labels instead.
void PaintOfficeVisual::paint(QPainter& painter, const QRectF& rect, const OfficeVisual& visual,
                              const QString& fontFamily, VisualImageCache& cache, const Repaint& repaint,
                              bool cropPreview) {
    switch (visual.kind) {
    case OfficeVisualKind::picture: return _picture(painter, rect, visual, cache, repaint, cropPreview);
    case OfficeVisualKind::chartColumn: return _column(painter, rect, visual, fontFamily);
    case OfficeVisualKind::chartBar: return _bar(painter, rect, visual, fontFamily);
    case OfficeVisualKind::chartPie: return _pie(painter, rect, visual, fontFamily);
    case OfficeVisualKind::chartLine: return _line(painter, rect, visual, fontFamily);
    case OfficeVisualKind::diagramProcess: return _process(painter, rect, visual, fontFamily);
    case OfficeVisualKind::diagramCycle: return _cycle(painter, rect, visual, fontFamily);
    case OfficeVisualKind::diagramHierarchy: return _hierarchy(painter, rect, visual, fontFamily);
    }
}

void PaintOfficeVisual::_picture(QPainter& painter, const QRectF& rect, const OfficeVisual& visual,
                                 VisualImageCache& cache, const Repaint& repaint, bool cropPreview) {
    const std::shared_ptr<const ByteBuffer> bytes = visual.imageBytes;
    if (!bytes || bytes->empty()) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kPlaceholderFill));
        painter.drawRoundedRect(rect, 4, 4);
        painter.restore();
        LabelStyle style;
        style.fontSize = 12;
        _label(painter, rect,
               visual.title.empty() ? QStringLiteral("Picture") : QString::fromStdU16String(visual.title), style);
        return;
    }
    // Until a decoded image is there, the shadow and border are held back as well.
    const QImage image = cache.get(bytes);
    if (image.isNull()) {
        // Drawn on the repaint that follows the decoding.
        cache.load(bytes, repaint);
        return;
    }

    const PictureAdjust& adjust = visual.picture;
    const double lineWidth = finiteOr(adjust.lineWidth, 0);
    QRectF box = rect;
    // Makes room for the border inside the given rectangle. With a rectangle 0..100 and a line of
    // 4, the picture takes 4..96 and the border, stroked along 2..98, fills 0..4 and 96..100.
    if (lineWidth > 0) box = rect.adjusted(lineWidth, lineWidth, -lineWidth, -lineWidth);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Painted before the transform below, so the offset points down and right whatever the
    // rotation or flip.
    if (adjust.shadow) painter.fillRect(box.translated(3, 3), QColor::fromRgba(kShadow));

    const double rotation = finiteOr(adjust.rotation, 0);
    const bool rotate = std::abs(rotation) > 0.05;
    if (rotate || adjust.flipH || adjust.flipV) {
        const QPointF centre = box.center();
        // Qt applies the last call to the points first: the centre moves to the origin, the
        // picture is flipped along its own axes, then turned, then moved back. The border is drawn
        // under the same transform and turns along.
        painter.translate(centre);
        if (rotate) painter.rotate(rotation);
        painter.scale(adjust.flipH ? -1 : 1, adjust.flipV ? -1 : 1);
        painter.translate(-centre);
    }

    const double transparency = std::clamp(finiteOr(adjust.transparency, 0), 0.0, 1.0);
    const double brightness = finiteOr(adjust.brightness, 0);
    const double contrast = finiteOr(adjust.contrast, 1);
    const double w = image.width();
    const double h = image.height();
    const double cropLeft = finiteOr(adjust.cropLeft, 0);
    const double cropTop = finiteOr(adjust.cropTop, 0);
    const double cropRight = finiteOr(adjust.cropRight, 0);
    const double cropBottom = finiteOr(adjust.cropBottom, 0);
    // Crops are fractions of the image, each held to at most half of it. For a width of 800, a
    // left crop of 0.25 and a right one of 0.1 cut 200 and 80 pixels and leave 520. Two halves
    // would leave nothing, so the source keeps at least one pixel.
    const double cl = clampSafe(cropLeft * w, 0.0, w / 2);
    const double cr = clampSafe(cropRight * w, 0.0, w / 2);
    const double ct = clampSafe(cropTop * h, 0.0, h / 2);
    const double cb = clampSafe(cropBottom * h, 0.0, h / 2);
    const QRectF source(cl, ct, clampSafe(w - cl - cr, 1.0, w), clampSafe(h - ct - cb, 1.0, h));

    if (cropPreview && box.width() > 0 && box.height() > 0) {
        // Lays the whole picture out so that its kept part falls on the box. With a box 300 wide
        // and a left crop of 0.25, fx is 0.75, the whole is 400 wide and starts 100 left of the
        // box. The floor of 0.12 limits the enlargement to about 8.3 times. It is drawn fainter
        // and first, so the cropped picture covers its middle.
        const double fx = clampSafe(1 - cropLeft - cropRight, 0.12, 1.0);
        const double fy = clampSafe(1 - cropTop - cropBottom, 0.12, 1.0);
        const QRectF whole(box.left() - cropLeft * box.width() / fx, box.top() - cropTop * box.height() / fy,
                           box.width() / fx, box.height() / fy);
        painter.save();
        painter.setOpacity(painter.opacity() * 0.6);
        painter.drawImage(whole, image);
        painter.restore();
    }

    if (box.width() > 0 && box.height() > 0) {
        QImage drawn = image;
        QRectF drawnSource = source;
        // Near-neutral settings skip the filter and draw the decoded image directly.
        if (std::abs(brightness) > 0.01 || std::abs(contrast - 1) > 0.01) {
            // Filter only what is shown, at no more pixels than it covers on the device.
            const QRect cut = source.toAlignedRect().intersected(image.rect());
            QImage part = image.copy(cut);
            const QSizeF onDevice = painter.combinedTransform().mapRect(box).size();
            // At least one pixel each way, so scaling cannot yield an empty image.
            QSize target(std::max(1, int(std::ceil(onDevice.width()))), std::max(1, int(std::ceil(onDevice.height()))));
            if (int64_t(target.width()) * target.height() > kMaxFilteredPixels)
                target.scale(4096, 4096, Qt::KeepAspectRatio);
            // boundedTo lets the part shrink but not grow. Its two sides may shrink by different
            // factors, which the separate sx and sy account for.
            if (target.width() < part.width() || target.height() < part.height())
                part = part.scaled(target.boundedTo(part.size()), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            drawn = colourAdjusted(part, contrast, brightness);
            // Moves the fractional source rectangle into the pixels of the prepared part. A source
            // from 10.5 to 110 is cut as 10..110; scaled to 50 pixels, sx is 0.5 and the source
            // becomes 0.25 with a width of 49.75.
            const double sx = drawn.width() / double(cut.width());
            const double sy = drawn.height() / double(cut.height());
            drawnSource = QRectF((source.left() - cut.left()) * sx, (source.top() - cut.top()) * sy,
                                 source.width() * sx, source.height() * sy);
        }
        painter.save();
        // Multiplied into the caller's opacity, not set over it: 0.8 with a transparency of 0.25
        // gives 0.6. The restore below ends it, so the border is not faded.
        if (transparency > 0.01) painter.setOpacity(painter.opacity() * (1 - transparency));
        painter.drawImage(box, drawn, drawnSource);
        painter.restore();
    }

    if (lineWidth > 0 && !adjust.lineColor.empty()) {
        QPen pen(QColor::fromRgba(_hex(adjust.lineColor)), lineWidth);
        // The miter join keeps the border's corners square.
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(box.adjusted(-lineWidth / 2, -lineWidth / 2, lineWidth / 2, lineWidth / 2));
    }
    painter.restore();
}

} // namespace kivo
