#include "app/screen/screen_picture.h"

#include <QByteArray>

namespace vudozor {

namespace {

void releaseBuffer(void* info) {
    delete static_cast<QByteArray*>(info);
}

} // namespace

QImage screenPicture(const ScreenFrame& frame) {
    if (frame.isClose() || frame.width == 0 || frame.height == 0 ||
        uint64_t(frame.pixels.size()) != uint64_t(frame.width) * frame.height * 4 || frame.width > 16384 ||
        frame.height > 16384)
        return {};
    // Blue, green, red and a fourth byte per pixel read as RGB32 on a little-endian machine: the
    // fourth byte is ignored, so the picture paints opaque, the fastest path.
    auto* keep = new QByteArray(frame.pixels);
    return QImage(reinterpret_cast<const uchar*>(keep->constData()), int(frame.width), int(frame.height),
                  int(frame.width) * 4, QImage::Format_RGB32, &releaseBuffer, keep);
}

} // namespace vudozor
