#pragma once

#include "office_editor/core/paint_run_text.h"
#include "office_editor/core/run_text_painter.h"
#include "office_engine/visual/office_visual.h"

#include <QImage>
#include <QRectF>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

class QPainter;

namespace kivo {

class VisualImageCache;

// What one slide stage keeps between paints so that a frame does not shape every text and
// resample every picture again: laid-out text painters by their text and style, and pictures
// already drawn at the size they have on the device. Both are bounded and forget the least
// recently painted first; neither changes what is drawn.
class SlidePaintCache {
public:
    static constexpr size_t kMaxTexts = 2048;
    static constexpr int64_t kPictureBytes = int64_t(64) << 20;
    // Pictures larger than this on the device are drawn directly: resampling them each frame is
    // no dearer than keeping a copy of that size.
    static constexpr int kMaxPictureSide = 2048;

    // The painter for a plain text in that style, laid out to `width`; `extent`, when given, gets
    // the box its lines' advances cover from the painter's origin, a line that overflows the width
    // included.
    const RunTextPainter& text(const PaintRunText& runs, QRgb color, const QString& text, double size,
                               const PaintRunText::PlainOptions& options, double width, QRectF* extent = nullptr);

    // Draws a decoded picture from its copy at device size, making the copy when needed: on an
    // upright canvas in whole device pixels, on a turned one turned but not resampled in size.
    // False when the picture must be drawn directly: not decoded yet (the direct path starts its
    // decode), a sheared or projected canvas, turned by its own adjustments, or too large.
    bool drawPicture(QPainter& painter, const QRectF& rect, const OfficeVisual& visual, const QString& family,
                     VisualImageCache& images, const std::function<void()>& repaint);

    void clear();
    size_t textCount() const { return texts_.size(); }
    size_t pictureCount() const { return pictures_.size(); }
    int64_t pictureBytes() const { return pictureBytes_; }

private:
    struct TextKey {
        QString text;
        QRgb color;
        double size;
        bool bold;
        int maxLines;
        int align; // -1 without one
        int rtl;   // -1 unset
        double width;
        friend bool operator==(const TextKey&, const TextKey&) = default;
    };
    struct TextKeyHash {
        size_t operator()(const TextKey& key) const noexcept;
    };
    struct TextEntry {
        std::unique_ptr<RunTextPainter> painter;
        QRectF extent;
        uint64_t lastUse = 0;
    };

    struct PictureKey {
        std::weak_ptr<const ByteBuffer> bytes;
        int width = 0;
        int height = 0;
        int margin = 0;
        // The adjustments that change the pixels, by value.
        double crop[4] = {0, 0, 0, 0};
        double brightness = 0, contrast = 1, transparency = 0, lineWidth = 0;
        std::u16string lineColor;
        bool flipH = false, flipV = false, shadow = false;
    };
    struct PictureKeyLess {
        bool operator()(const PictureKey& a, const PictureKey& b) const;
    };
    struct PictureEntry {
        QImage image;
        uint64_t lastUse = 0;
    };

    void trimTexts();
    void trimPictures(int64_t incoming);

    std::unordered_map<TextKey, TextEntry, TextKeyHash> texts_;
    std::map<PictureKey, PictureEntry, PictureKeyLess> pictures_;
    int64_t pictureBytes_ = 0;
    uint64_t clock_ = 0;
};

} // namespace kivo
