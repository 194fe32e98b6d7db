#include "app/screen/bridge/native_records.h"

#include <QHash>

namespace vudozor {

namespace {

size_t boolHash(bool v) {
    return v ? 1231 : 1237;
}

void releaseBuffer(void* info) {
    delete static_cast<QByteArray*>(info);
}

} // namespace

QImage ScreenFrame::toImage() const {
    if (isClose() || width == 0 || height == 0 || uint64_t(pixels.size()) != uint64_t(width) * height * 4) return {};
    // Blue, green, red, alpha bytes are ARGB32 on a little-endian machine; the image borrows the
    // frame's buffer and holds one reference to it while it lives.
    auto* keep = new QByteArray(pixels);
    return QImage(reinterpret_cast<const uchar*>(keep->constData()), int(width), int(height), int(width) * 4,
                  QImage::Format_ARGB32, &releaseBuffer, keep);
}

bool ScreenFrame::operator==(const ScreenFrame& other) const {
    return width == other.width && height == other.height && pixels.constData() == other.pixels.constData() &&
           message == other.message && closeCode == other.closeCode;
}

size_t ScreenFrame::hash() const {
    return qHash(width) ^ qHash(height) ^ qHash(quintptr(pixels.constData())) ^ qHash(message) ^ qHash(closeCode);
}

size_t ScreenInput::hash() const {
    return qHash(kind) ^ qHash(x) ^ qHash(y) ^ qHash(mask) ^ qHash(key) ^ boolHash(down) ^ qHash(text);
}

size_t OwnedEvent::hash() const {
    return qHash(kind) ^ qHash(text) ^ qHash(code);
}

} // namespace vudozor
