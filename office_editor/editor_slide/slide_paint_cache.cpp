/*
 * Answers repeated paint requests from two stores: shaped texts found by hash, and pictures
 * rendered once into an image and found by an ordered key. `text` and `drawPicture` both look up
 * first, make the entry on a miss after trimming their store, then stamp it from the shared
 * `clock_`. The trims compare those stamps to find what was used least recently. A `false` from
 * `drawPicture` means that nothing was drawn and the caller has to paint the picture itself.
 */
#include "office_editor/editor_slide/slide_paint_cache.h"

#include "office_editor/visual/paint_office_visual.h"
#include "office_editor/visual/visual_image_cache.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace kivo {

namespace {

size_t mix(size_t seed, size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

} // namespace

size_t SlidePaintCache::TextKeyHash::operator()(const TextKey& key) const noexcept {
    size_t h = qHash(key.text);
    h = mix(h, key.color);
    h = mix(h, std::hash<double>()(key.size));
    h = mix(h, std::hash<double>()(key.width));
    // Packs three fields into separate bits: `rtl + 1` is 0 to 2, bold adds 4 and the line count
    // starts at 8. Two lines, bold and an unset direction give 16 + 4 + 0 = 20.
    h = mix(h, size_t(key.maxLines) * 8 + size_t(key.bold) * 4 + size_t(key.rtl + 1));
    return mix(h, size_t(key.align + 1));
}

// The reference stays valid only until its entry is dropped, which a later miss or `clear` can do,
// so use it before asking for further texts.
const RunTextPainter& SlidePaintCache::text(const PaintRunText& runs, QRgb color, const QString& text, double size,
                                            const PaintRunText::PlainOptions& options, double width, QRectF* extent) {
    TextKey key{text,
                color,
                size,
                options.bold,
                options.maxLines,
                options.align ? int(*options.align) : -1,
                options.rtl ? int(*options.rtl) : -1,
                width};
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        // Trimmed before the insertion: the new entry starts with stamp 0 and would otherwise be
        // the first to go.
        if (texts_.size() >= kMaxTexts) trimTexts();
        auto painter = runs.plain(QColor::fromRgba(color), text, size, options);
        painter->layout(width);
        QRectF box(0, 0, painter->width(), painter->height());
        for (const QRectF& advance : painter->boxesForRange(0, int(text.size()))) box = box.united(advance);
        it = texts_.emplace(std::move(key), TextEntry{std::move(painter), box, 0}).first;
    }
    it->second.lastUse = ++clock_;
    if (extent) *extent = it->second.extent;
    return *it->second.painter;
}

// Needs a non-empty store, as `*middle` is read; the caller trims only at the limit. Stamps are
// unique, so with 2048 entries the cut is the 1025th smallest: 1025 entries go and 1023 stay.
void SlidePaintCache::trimTexts() {
    // Forget the older half, so that trimming runs once per many misses.
    std::vector<uint64_t> uses;
    uses.reserve(texts_.size());
    for (const auto& [key, entry] : texts_) uses.push_back(entry.lastUse);
    auto middle = uses.begin() + std::ptrdiff_t(uses.size() / 2);
    std::nth_element(uses.begin(), middle, uses.end());
    const uint64_t cut = *middle;
    std::erase_if(texts_, [cut](const auto& item) { return item.second.lastUse <= cut; });
}

// Compares buffers by ownership, not content, which keeps the map's order intact after a buffer is
// freed and its weak pointer expires. The other fields decide only between keys of the same
// buffer.
bool SlidePaintCache::PictureKeyLess::operator()(const PictureKey& a, const PictureKey& b) const {
    if (a.bytes.owner_before(b.bytes)) return true;
    if (b.bytes.owner_before(a.bytes)) return false;
    return std::tie(a.width, a.height, a.margin, a.crop[0], a.crop[1], a.crop[2], a.crop[3], a.brightness, a.contrast,
                    a.transparency, a.lineWidth, a.lineColor, a.flipH, a.flipV, a.shadow) <
           std::tie(b.width, b.height, b.margin, b.crop[0], b.crop[1], b.crop[2], b.crop[3], b.brightness, b.contrast,
                    b.transparency, b.lineWidth, b.lineColor, b.flipH, b.flipV, b.shadow);
}

bool SlidePaintCache::drawPicture(QPainter& painter, const QRectF& rect, const OfficeVisual& visual,
                                  const QString& family, VisualImageCache& images,
                                  const std::function<void()>& repaint) {
    if (visual.kind != OfficeVisualKind::picture || !visual.imageBytes || visual.imageBytes->empty()) return false;
    const QTransform world = painter.worldTransform();
    if (world.type() > QTransform::TxRotate) return false;
    const PictureAdjust& adjust = visual.picture;
    if (!std::isfinite(adjust.rotation) || std::abs(adjust.rotation) > 0.05) return false;
    // Checked before the cache is used, so that no copy is kept of a picture that is still
    // undecoded.
    if (images.get(visual.imageBytes).isNull()) return false;

    // The picture's size on the device; an upright canvas also gives its place in whole pixels.
    const double sx = std::hypot(world.m11(), world.m12()), sy = std::hypot(world.m21(), world.m22());
    // A mirrored canvas has a negative factor and takes the turned path below, though its
    // transform is only a scale.
    const bool upright = world.type() <= QTransform::TxScale && world.m11() > 0 && world.m22() > 0;
    const QRectF device = upright ? world.mapRect(rect) : QRectF(0, 0, rect.width() * sx, rect.height() * sy);
    if (!device.isValid() || !std::isfinite(device.width()) || !std::isfinite(device.height())) return false;
    const QRect pixels(int(std::lround(device.x())), int(std::lround(device.y())), int(std::lround(device.width())),
                       int(std::lround(device.height())));
    if (pixels.width() < 1 || pixels.height() < 1 || pixels.width() > kMaxPictureSide ||
        pixels.height() > kMaxPictureSide)
        return false;
    // Room for what the picture draws outside its rectangle: the shadow's offset and half its line.
    const double scale = std::max(sx, sy);
    const double line = std::isfinite(adjust.lineWidth) ? std::max(0.0, adjust.lineWidth) : 0;
    // At scale 2, with a shadow and a line of 1.5, this is 6 + 3 = 9, plus 1 makes 10; a plain
    // picture still gets 1.
    const int margin = int(std::ceil((adjust.shadow ? 3 : 0) * scale + line * scale)) + 1;
    if (margin > kMaxPictureSide) return false;

    // The key holds the size on the device but not the position, so a picture that only moves
    // keeps using its copy.
    PictureKey key;
    key.bytes = visual.imageBytes;
    key.width = pixels.width();
    key.height = pixels.height();
    key.margin = margin;
    key.crop[0] = adjust.cropLeft;
    key.crop[1] = adjust.cropTop;
    key.crop[2] = adjust.cropRight;
    key.crop[3] = adjust.cropBottom;
    key.brightness = adjust.brightness;
    key.contrast = adjust.contrast;
    key.transparency = adjust.transparency;
    key.lineWidth = adjust.lineWidth;
    key.lineColor = adjust.lineColor;
    key.flipH = adjust.flipH;
    key.flipV = adjust.flipV;
    key.shadow = adjust.shadow;

    auto it = pictures_.find(key);
    if (it == pictures_.end()) {
        const QPaintDevice* target = painter.device();
        const double dpr = target ? std::max(1.0, target->devicePixelRatioF()) : 1.0;
        QImage image(int(std::ceil((pixels.width() + 2 * margin) * dpr)),
                     int(std::ceil((pixels.height() + 2 * margin) * dpr)), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.setRenderHints(painter.renderHints());
            // The picture's rectangle onto the rounded device rectangle, inside the margin.
            p.translate(margin, margin);
            // Points pass through these calls from last to first: moved to the origin, scaled,
            // then shifted by the margin. A rectangle 50 wide on 100 pixels is scaled by 2.
            p.scale(pixels.width() / rect.width(), pixels.height() / rect.height());
            p.translate(-rect.topLeft());
            PaintOfficeVisual::paint(p, rect, visual, family, images, repaint);
        }
        const int64_t bytes = int64_t(image.sizeInBytes());
        trimPictures(bytes);
        pictureBytes_ += bytes;
        it = pictures_.emplace(std::move(key), PictureEntry{std::move(image), 0}).first;
    }
    it->second.lastUse = ++clock_;
    painter.save();
    if (upright) {
        painter.resetTransform();
        // Whole pixels onto whole pixels: nothing is resampled, and without the smoothing hint the
        // raster engine blends the copy straight in instead of through its generic span path.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(QPoint(pixels.x() - margin, pixels.y() - margin), it->second.image);
    } else {
        // Turned: the copy has the device's pixel density, so it is only turned, not shrunk.
        const double mx = margin * rect.width() / pixels.width(), my = margin * rect.height() / pixels.height();
        // `mx` and `my` are the margin in the rectangle's own units: 10 pixels around a rectangle
        // 50 wide shown at 100 become 5.
        painter.drawImage(rect.adjusted(-mx, -my, mx, my), it->second.image);
    }
    painter.restore();
    return true;
}

// With 60 MiB kept and 6 MiB incoming, 66 exceeds the 64 allowed, so the oldest copies go until at
// most 58 remain. The loop also ends on an empty store, so a copy larger than the limit is still
// accepted.
void SlidePaintCache::trimPictures(int64_t incoming) {
    // Entries of freed pictures go first; then the least recently painted until the newcomer fits.
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        // No lookup can match a freed buffer again, as keys compare by owner and a new lookup
        // holds a live one.
        if (it->first.bytes.expired()) {
            pictureBytes_ -= int64_t(it->second.image.sizeInBytes());
            it = pictures_.erase(it);
        } else {
            ++it;
        }
    }
    while (!pictures_.empty() && pictureBytes_ + incoming > kPictureBytes) {
        auto oldest = std::min_element(pictures_.begin(), pictures_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        pictureBytes_ -= int64_t(oldest->second.image.sizeInBytes());
        pictures_.erase(oldest);
    }
}

// `clock_` runs on, since only the order of the stamps matters. Painters returned earlier by
// `text` are destroyed here.
void SlidePaintCache::clear() {
    texts_.clear();
    pictures_.clear();
    pictureBytes_ = 0;
}

} // namespace kivo
