#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace kivo {

struct ImageSize {
    int64_t width = 0;
    int64_t height = 0;

    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The pixel size of PNG and JPEG pictures from their headers, without decoding them; used to size
// a picture whose drawing gives no extent.
class ImageFit {
public:
    // The PNG size, else the JPEG size, else none.
    static std::optional<ImageSize> readSize(std::span<const uint8_t> bytes);
    // The IHDR width and height; none unless both are above zero.
    static std::optional<ImageSize> readPngSize(std::span<const uint8_t> bytes);
    // The size in the first start-of-frame segment (baseline, extended, progressive or lossless
    // Huffman: C0 to C3); none when the scan finds no such frame.
    static std::optional<ImageSize> readJpegSize(std::span<const uint8_t> bytes);
};

} // namespace kivo
