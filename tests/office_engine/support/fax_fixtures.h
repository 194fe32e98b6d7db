#pragma once

// Bilevel test images coded by libtiff's fax encoders: an uncompressed one-strip TIFF written here
// for tiffcp to recode, and the strip read back out of tiffcp's output.

#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kivo::testing {

// A bilevel image: true is black.
struct Bitmap {
    int width, height;
    std::vector<bool> black;
};

// An uncompressed one-strip TIFF, 0 for white (the fax convention).
inline std::vector<uint8_t> tiffOf(const Bitmap& image) {
    const size_t rowBytes = size_t(image.width + 7) / 8;
    std::vector<uint8_t> pixels(rowBytes * size_t(image.height), 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.black[size_t(y) * size_t(image.width) + size_t(x)])
                pixels[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    const uint32_t entries[][3] = {{256, 4, uint32_t(image.width)},
                                   {257, 4, uint32_t(image.height)},
                                   {258, 3, 1},
                                   {259, 3, 1},
                                   {262, 3, 0},
                                   {273, 4, 0},
                                   {278, 4, uint32_t(image.height)},
                                   {279, 4, uint32_t(pixels.size())}};
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    put32(out, 8);
    put16(out, 8);
    const uint32_t dataAt = 8 + 2 + 8 * 12 + 4;
    for (const auto& e : entries) {
        put16(out, e[0]);
        put16(out, e[1]);
        put32(out, 1);
        const uint32_t value = e[0] == 273 ? dataAt : e[2];
        if (e[1] == 3)
            put16(out, value), put16(out, 0);
        else
            put32(out, value);
    }
    put32(out, 0);
    putBytes(out, pixels);
    return out;
}

// The strips of a little-endian TIFF, joined (tiffcp is asked for one strip).
inline std::vector<uint8_t> stripOf(const std::vector<uint8_t>& tiff) {
    auto u16 = [&](size_t at) { return uint32_t(tiff[at]) | uint32_t(tiff[at + 1]) << 8; };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    const size_t ifd = u32(4);
    uint32_t offset = 0, count = 0;
    for (uint32_t i = 0; i < u16(ifd); ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const uint32_t value = u16(e + 2) == 3 ? u16(e + 8) : u32(e + 8);
        if (u16(e) == 273) offset = value;
        if (u16(e) == 279) count = value;
    }
    return std::vector<uint8_t>(tiff.begin() + offset, tiff.begin() + offset + count);
}

// The bitmap coded by `tiffcp -c <coding>` ("g3:1d" or "g4"), as one strip of fax data; empty when
// tiffcp fails.
inline std::vector<uint8_t> faxCoded(const Bitmap& image, const std::string& coding) {
    const auto dir = std::filesystem::temp_directory_path();
    const auto in = dir / "kivo_fax_in.tif", out = dir / "kivo_fax_out.tif";
    writeFile(in, tiffOf(image));
    const bool ok =
        runCommand("tiffcp -c " + coding + " -r 100000 " + shellQuote(in.string()) + " " + shellQuote(out.string()))
            .status == 0;
    std::vector<uint8_t> strip = ok ? stripOf(readFile(out)) : std::vector<uint8_t>();
    std::filesystem::remove(in);
    std::filesystem::remove(out);
    return strip;
}

inline bool haveTiffcp() {
    return runCommand("command -v tiffcp >/dev/null && echo ok").output.find("ok") != std::string::npos;
}

} // namespace kivo::testing
