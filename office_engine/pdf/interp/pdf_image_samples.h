#pragma once

#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <span>

namespace kivo::pdf {

// Conversions of decoded image samples into the display list's RGB and RGBA. Callers have checked
// width × height against the pixel budget before calling.
class PdfImageSamples {
public:
    // One sample; bits below 8 read one bit per sample (rows padded to whole bytes), 8 and more
    // one byte per sample. Outside the data: 0.
    static int sampleAt(std::span<const uint8_t> bytes, int width, size_t index, int bits);
    // 8-bit gray to RGB, or 1-bit gray (1 white) to RGB; other depths come back unchanged.
    static ByteBuffer expandGray(std::span<const uint8_t> bytes, int width, int height, int bits, bool invert = false);
    // Palette lookups into RGB; a palette of fewer than three bytes raises FormatException.
    static ByteBuffer expandIndexed(std::span<const uint8_t> bytes, int width, int height, int bits,
                                    std::span<const uint8_t> palette);
    static ByteBuffer cmykToRgb(std::span<const uint8_t> bytes);
    // RGBA in the colour's red, green and blue, opaque where the sample is 0 (not 0 when inverting).
    static ByteBuffer stencilRgba(std::span<const uint8_t> bytes, int width, int height, int bits, uint32_t argb,
                                  bool inverts);
    static ByteBuffer composeSMask(std::span<const uint8_t> rgb, std::span<const uint8_t> alpha, size_t pixels);
};

} // namespace kivo::pdf
