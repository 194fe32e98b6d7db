/*
 * Reads a picture's width and height straight from its header bytes: the PNG check runs first, and
 * whatever it rejects goes to the JPEG marker scan.
 */
#include "office_engine/visual/image_fit.h"

#include "office_engine/io/byte_order.h"

namespace kivo {

namespace {} // namespace

std::optional<ImageSize> ImageFit::readSize(std::span<const uint8_t> bytes) {
    if (auto size = readPngSize(bytes)) return size;
    return readJpegSize(bytes);
}

std::optional<ImageSize> ImageFit::readPngSize(std::span<const uint8_t> bytes) {
    if (bytes.size() < 24 || bytes[0] != 0x89 || bytes[1] != 'P' || bytes[2] != 'N' || bytes[3] != 'G')
        return std::nullopt;
    // An 8-byte signature, then the first chunk's 4-byte length and 4-byte type, put the width at
    // 16 and the height at 20, hence the 24-byte minimum.
    uint32_t width = loadU32be(bytes.data() + 16), height = loadU32be(bytes.data() + 20);
    if (width == 0 || height == 0) return std::nullopt;
    return ImageSize{width, height};
}

std::optional<ImageSize> ImageFit::readJpegSize(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size();
    if (n < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    size_t p = 2;
    while (p + 9 < n) {
        if (bytes[p] != 0xFF) {
            ++p;
            continue;
        }
        uint8_t marker = bytes[p + 1];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9)) {
            p += 2; // markers without a length
            continue;
        }
        uint32_t length = loadU16be(bytes.data() + p + 2);
        if (length < 2) break;
        if (marker >= 0xC0 && marker <= 0xC3 && p + 8 < n) {
            uint32_t height = loadU16be(bytes.data() + p + 5), width = loadU16be(bytes.data() + p + 7);
            if (width && height) return ImageSize{width, height};
        }
        // The length counts its own two bytes but not the marker's two, so a length of 16 moves
        // the scan on by 18.
        p += length + 2;
    }
    return std::nullopt;
}

} // namespace kivo
