// The two slides of a running transition, each rendered once at its size on the device and drawn
// from that picture on every frame of the transition: neither slide changes while it runs, only how
// the two are combined does.
#include "office_editor/editor_slide/render_slide_stage.h"
#include "office_editor/editor_slide/slide_canvas.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kivo {

using slide::PmlShape;
using slide::PmlSlide;

namespace {

// Pictures are never larger than this on either side (the largest layer the canvas opens).
constexpr int kMaxPictureSide = 8192;

struct Fingerprint {
    uint64_t h = 0xcbf29ce484222325ull;
    void add(uint64_t v) {
        h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
        h *= 0x100000001b3ull;
    }
    void add(double v) { add(std::bit_cast<uint64_t>(v)); }
    void add(bool v) { add(uint64_t(v)); }
    void add(int64_t v) { add(uint64_t(v)); }
    void add(int v) { add(uint64_t(int64_t(v))); }
    void add(const void* p) { add(uint64_t(reinterpret_cast<uintptr_t>(p))); }
    void add(std::u16string_view text) {
        add(uint64_t(text.size()));
        uint64_t word = 0;
        int n = 0;
        for (char16_t c : text) {
            word = (word << 16) | c;
            if (++n == 4) add(word), word = 0, n = 0;
        }
        if (n) add(word);
    }
};

} // namespace

uint64_t RenderSlideStage::slideFingerprint(const PmlSlide& slide, const SlideSampleMap* samples,
                                            const std::set<int64_t>* skipIds) {
    // Everything the slide body's painting reads of the model, by value; a shared picture or chart
    // by identity. A change to any of it paints the slide anew.
    Fingerprint f;
    f.add(std::u16string_view(slide.background));
    f.add(uint64_t(slide.shapes.size()));
    for (const auto& shared : slide.shapes) {
        const PmlShape& s = *shared;
        f.add(shared.get());
        f.add(s.id);
        f.add(s.transform.x), f.add(s.transform.y), f.add(s.transform.cx), f.add(s.transform.cy),
            f.add(s.transform.rot);
        f.add(std::u16string_view(s.text));
        f.add(std::u16string_view(s.fillColor));
        f.add(std::u16string_view(s.textColor));
        f.add(s.fontSizePt), f.add(s.fontBold), f.add(int(s.textAlign));
        f.add(s.rightToLeft ? int(*s.rightToLeft) : -1);
        f.add(s.placeholder), f.add(uint64_t(s.mediaBytes.size()));
        f.add(static_cast<const void*>(s.table.get()));
        if (s.table) {
            f.add(s.table->rightToLeft), f.add(uint64_t(s.table->rows.size()));
            for (const auto& row : s.table->rows) {
                f.add(uint64_t(row.size()));
                for (const auto& cell : row) {
                    f.add(std::u16string_view(cell.text));
                    f.add(std::u16string_view(cell.fillColor));
                    f.add(std::u16string_view(cell.textColor));
                }
            }
        }
        f.add(static_cast<const void*>(s.visual.get()));
        if (s.visual) {
            const OfficeVisual& v = *s.visual;
            const PictureAdjust& a = v.picture;
            f.add(int(v.kind)), f.add(static_cast<const void*>(v.imageBytes.get()));
            f.add(a.cropLeft), f.add(a.cropTop), f.add(a.cropRight), f.add(a.cropBottom), f.add(a.rotation);
            f.add(a.brightness), f.add(a.contrast), f.add(a.transparency), f.add(a.lineWidth);
            f.add(std::u16string_view(a.lineColor)), f.add(a.flipH), f.add(a.flipV), f.add(a.shadow);
        }
    }
    f.add(uint64_t(samples ? samples->size() : 0));
    if (samples)
        for (const auto& shared : slide.shapes)
            if (const auto it = samples->find(shared->id); it != samples->end()) {
                const slide::PmlAnimSample& m = it->second;
                f.add(shared->id), f.add(m.visible), f.add(m.opacity), f.add(m.dx), f.add(m.dy), f.add(m.scale);
                f.add(m.rotation), f.add(m.reveal), f.add(m.wipe), f.add(m.split), f.add(int(m.direction));
            }
    f.add(uint64_t(skipIds ? skipIds->size() : 0));
    if (skipIds)
        for (int64_t id : *skipIds) f.add(id);
    return f.h;
}

bool RenderSlideStage::paintSlidePicture(SlideCanvas& canvas, int slot, const PmlSlide& slide,
                                         const SlideSampleMap* samples, const std::set<int64_t>* skipIds,
                                         double opacity) {
    QPainter& painter = canvas.painter();
    const QTransform world = painter.worldTransform();
    // Only where the slide stands as it did when the transition began: a moved, scaled or turned
    // slide would be resampled from the picture instead of drawn.
    if (!pictureWorld_ || world != *pictureWorld_ || slot < 0 || slot > 1) return false;

    // The picture covers the slide on the device, cut to the device and to the clip the stage set
    // around the slide, in whole device pixels. A transition's own clips (a wipe, cells) change
    // from frame to frame and only cut what is drawn of the picture.
    const QRectF bounds(QPointF(0, 0), props_.slideSize);
    const DeviceArea area = DeviceArea::of(world, bounds, painter.device(), kMaxPictureSide);
    QRectF device = area.rect;
    const double dpr = area.dpr;
    if (pictureClip_) device = device.intersected(*pictureClip_);
    const QRect pixels = device.isValid() ? device.toAlignedRect() : QRect();
    if (pixels.isEmpty()) return true; // nothing of the slide can show

    // Only the slides the stage is showing are kept, and held while kept, so that a freed slide's
    // address taken by another never matches.
    std::shared_ptr<const PmlSlide> owner;
    if (&slide == props_.slide.get())
        owner = props_.slide;
    else if (&slide == props_.outgoingSlide.get())
        owner = props_.outgoingSlide;
    else
        return false;

    SlidePicture& picture = slidePictures_[slot];
    const uint64_t content = slideFingerprint(slide, samples, skipIds);
    const int hints = int(painter.renderHints());
    const bool kept = !picture.image.isNull() && picture.slide == owner && picture.content == content &&
                      picture.pixels == pixels && picture.dpr == dpr && picture.hints == hints &&
                      picture.decodes == *decodesArrived_ && picture.world == world;
    if (!kept) {
        picture = SlidePicture{};
        picture.image = QImage(int(std::ceil(pixels.width() * dpr)), int(std::ceil(pixels.height() * dpr)),
                               QImage::Format_ARGB32_Premultiplied);
        if (picture.image.isNull()) return false;
        picture.image.setDevicePixelRatio(dpr);
        picture.image.fill(Qt::transparent);
        {
            QPainter p(&picture.image);
            p.setRenderHints(painter.renderHints());
            p.setWorldTransform(world * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
            SlideCanvas pictureCanvas(p);
            paintSlideBody(pictureCanvas, slide, samples, skipIds);
        }
        picture.slide = owner;
        picture.content = content;
        picture.pixels = pixels;
        picture.dpr = dpr;
        picture.hints = hints;
        picture.decodes = *decodesArrived_;
        picture.world = world;
        ++picturesRendered_;
    }

    const double alpha = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 0.0;
    if (alpha <= 0) return true;
    painter.save();
    painter.resetTransform();
    // Whole pixels onto whole pixels: nothing is resampled.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.setOpacity(painter.opacity() * alpha);
    painter.drawImage(QPointF(pixels.topLeft()), picture.image);
    painter.restore();
    return true;
}

void RenderSlideStage::releaseSlidePictures() {
    pictureWorld_.reset();
    pictureClip_.reset();
    for (SlidePicture& picture : slidePictures_) picture = SlidePicture{};
}

} // namespace kivo
