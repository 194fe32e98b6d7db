/*
 * Builds encoded pictures and small charts for painting tests, and brings asynchronous image
 * decoding to a known end. A test fills an image, encodes it and wraps the bytes in a picture
 * visual, or turns a list of numbers straight into a chart. Once painting has started decodes,
 * settling the cache waits for them and then runs the events that deliver their results.
 */
#pragma once

#include "office_editor/visual/visual_image_cache.h"
#include "office_engine/visual/office_visual.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <memory>
#include <string>
#include <vector>

namespace kivo::test {

// The picture encoded in a format Qt writes ("PNG", "JPG").
inline std::shared_ptr<ByteBuffer> encodedImage(const QImage& image, const char* format = "PNG", int quality = -1) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return std::make_shared<ByteBuffer>(data.begin(), data.end());
}

inline QImage solidImage(int width, int height, QRgb color) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

inline std::shared_ptr<OfficeVisual> pictureOf(std::shared_ptr<ByteBuffer> bytes) {
    auto visual = std::make_shared<OfficeVisual>(OfficeVisualKind::picture);
    visual->imageBytes = std::move(bytes);
    return visual;
}

inline std::shared_ptr<OfficeVisual> chartOf(OfficeVisualKind kind, const std::vector<double>& values, std::u16string title = u"") {
    static const char16_t* colours[] = {u"4472C4", u"ED7D31", u"A5A5A5", u"FFC000", u"5B9BD5", u"70AD47", u"264478", u"9E480E"};
    auto visual = std::make_shared<OfficeVisual>(kind);
    visual->title = std::move(title);
    // Labels repeat after ten points and colours after eight: index 8 is P8 in the first colour
    // again, and index 10 is another P0.
    for (size_t i = 0; i < values.size(); ++i)
        visual->points.push_back({u"P" + std::u16string(1, char16_t(u'0' + i % 10)), values[i], colours[i % 8]});
    return visual;
}

// Lets every decode started so far finish and deliver its result on this thread.
inline void settleDecodes(VisualImageCache& cache) {
    cache.waitForDecodes();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace kivo::test
