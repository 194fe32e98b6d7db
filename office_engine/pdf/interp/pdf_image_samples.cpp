/*
 * Converts decoded image samples to three-byte RGB or four-byte RGBA, one pixel after another from
 * the top row. Gray, indexed and CMYK samples become RGB first; a soft mask is then joined to that
 * RGB, while a stencil goes straight to RGBA in a single colour. The indexed and stencil
 * conversions read through sampleAt, which answers 0 outside the data, so short data still fills a
 * whole picture. The functions keep no state.
 */
#include "office_engine/pdf/interp/pdf_image_samples.h"

#include "office_engine/base/engine_exception.h"

#include <algorithm>

namespace kivo::pdf {

// The index counts pixels, not bytes. For one-bit data of width 10, index 13 is row 1, column 3;
// rows take 2 bytes, so the sample is bit 4 of byte 2.
int PdfImageSamples::sampleAt(std::span<const uint8_t> bytes, int width, size_t index, int bits) {
    if (width <= 0 || bytes.empty()) return 0;
    if (bits < 8) {
        const size_t x = index % size_t(width), row = index / size_t(width);
        const size_t at = row * ((size_t(width) + 7) / 8) + x / 8;
        if (at >= bytes.size()) return 0;
        return (bytes[at] >> (7 - x % 8)) & 1;
    }
    return index < bytes.size() ? bytes[index] : 0;
}

// Input that cannot be converted comes back as it was, so callers compare the size with three
// bytes per pixel to learn whether it worked.
ByteBuffer PdfImageSamples::expandGray(std::span<const uint8_t> bytes, int width, int height, int bits, bool invert) {
    if (width < 0 || height < 0) return ByteBuffer(bytes.begin(), bytes.end());
    const size_t n = size_t(width) * size_t(height);
    if (bits == 8 && bytes.size() >= n) {
        ByteBuffer out(3 * n);
        for (size_t i = 0; i < n; ++i) {
            const uint8_t v = invert ? uint8_t(255 - bytes[i]) : bytes[i];
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = v;
        }
        return out;
    }
    const size_t rowBytes = (size_t(width) + 7) / 8;
    // Dividing the size instead of multiplying the height avoids overflow. The width test stands
    // earlier in the condition, so the divisor is at least 1 when it is used.
    if (bits != 1 || width < 1 || height < 1 || bytes.size() / rowBytes < size_t(height))
        return ByteBuffer(bytes.begin(), bytes.end());
    ByteBuffer out(3 * n);
    for (size_t y = 0; y < size_t(height); ++y)
        for (size_t x = 0; x < size_t(width); ++x) {
            const bool one = (bytes[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
            const uint8_t v = one != invert ? 255 : 0;
            const size_t at = 3 * (y * size_t(width) + x);
            out[at] = out[at + 1] = out[at + 2] = v;
        }
    return out;
}

ByteBuffer PdfImageSamples::expandIndexed(std::span<const uint8_t> bytes, int width, int height, int bits,
                                          std::span<const uint8_t> palette) {
    if (palette.size() < 3) throw FormatException("Palette too short");
    const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    const size_t last = palette.size() - 3;
    ByteBuffer out(3 * n);
    for (size_t i = 0; i < n; ++i) {
        // An index past the palette takes its last three bytes: with 6 palette bytes, sample 5
        // gives min(15, 3) = 3, the second colour.
        const size_t at = std::min(size_t(sampleAt(bytes, width, i, bits)) * 3, last);
        out[3 * i] = palette[at];
        out[3 * i + 1] = palette[at + 1];
        out[3 * i + 2] = palette[at + 2];
    }
    return out;
}

// Black scales the other three down: the bytes 0, 255, 0, 0 give 255, 0, 255, and a black of 255
// gives 0, 0, 0. Up to three bytes left over at the end are dropped.
ByteBuffer PdfImageSamples::cmykToRgb(std::span<const uint8_t> bytes) {
    const size_t n = bytes.size() / 4;
    ByteBuffer out(3 * n);
    for (size_t i = 0; i < n; ++i) {
        const double k = 1 - bytes[4 * i + 3] / 255.0;
        for (int c = 0; c < 3; ++c) {
            const double v = (1 - bytes[4 * i + size_t(c)] / 255.0) * k * 255;
            out[3 * i + size_t(c)] = uint8_t(std::clamp(int(v + 0.5), 0, 255));
        }
    }
    return out;
}

ByteBuffer PdfImageSamples::stencilRgba(std::span<const uint8_t> bytes, int width, int height, int bits, uint32_t argb,
                                        bool inverts) {
    const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    // Bytes are read as whole samples only when there is one for every pixel; otherwise the data
    // is read as packed bits.
    const int readBits = bits == 8 && bytes.size() >= n ? 8 : 1;
    ByteBuffer out(4 * n);
    for (size_t i = 0; i < n; ++i) {
        const bool zero = sampleAt(bytes, width, i, readBits) == 0;
        out[4 * i] = uint8_t(argb >> 16);
        out[4 * i + 1] = uint8_t(argb >> 8);
        out[4 * i + 2] = uint8_t(argb);
        // Pixels beyond the data read as 0, so they are painted unless the stencil is inverted.
        // The alpha of the given colour is not used here.
        out[4 * i + 3] = zero != inverts ? 255 : 0;
    }
    return out;
}

// Reads without range checks: rgb must hold three bytes per pixel and alpha one.
ByteBuffer PdfImageSamples::composeSMask(std::span<const uint8_t> rgb, std::span<const uint8_t> alpha, size_t pixels) {
    ByteBuffer out(4 * pixels);
    for (size_t i = 0; i < pixels; ++i) {
        out[4 * i] = rgb[3 * i];
        out[4 * i + 1] = rgb[3 * i + 1];
        out[4 * i + 2] = rgb[3 * i + 2];
        out[4 * i + 3] = alpha[i];
    }
    return out;
}

} // namespace kivo::pdf
