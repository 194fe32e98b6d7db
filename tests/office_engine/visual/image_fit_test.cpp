#include "office_engine/visual/image_fit.h"

#include <gtest/gtest.h>

#include <vector>

namespace kivo {
namespace {

std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
    return b;
}

// SOI, an APP0 segment, optional extra segments, then a frame header with the given marker.
std::vector<uint8_t> jpeg(uint8_t frameMarker, uint16_t width, uint16_t height) {
    std::vector<uint8_t> b = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    // A restart marker without a length and a comment segment before the frame.
    b.insert(b.end(), {0xFF, 0xD0, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i'});
    b.insert(b.end(), {0xFF, frameMarker, 0x00, 0x11, 0x08, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                       uint8_t(width), 0x03, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

TEST(ImageFit, PngAndJpegSizes) {
    EXPECT_EQ(ImageFit::readSize(pngHeader(640, 480)), (ImageSize{640, 480}));
    EXPECT_EQ(ImageFit::readSize(pngHeader(0, 480)), std::nullopt);
    EXPECT_EQ(ImageFit::readSize(pngHeader(0xFFFFFFFF, 1)), (ImageSize{0xFFFFFFFFll, 1}));
    auto shortPng = pngHeader(640, 480);
    shortPng.pop_back();
    EXPECT_EQ(ImageFit::readPngSize(shortPng), std::nullopt);

    EXPECT_EQ(ImageFit::readSize(jpeg(0xC0, 1024, 768)), (ImageSize{1024, 768})); // baseline
    EXPECT_EQ(ImageFit::readSize(jpeg(0xC2, 300, 200)), (ImageSize{300, 200}));   // progressive
    EXPECT_EQ(ImageFit::readSize(jpeg(0xC5, 300, 200)), std::nullopt);            // differential only
    EXPECT_EQ(ImageFit::readSize(jpeg(0xC0, 0, 200)), std::nullopt);

    EXPECT_EQ(ImageFit::readSize(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}), std::nullopt);
    EXPECT_EQ(ImageFit::readSize(std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}), std::nullopt);
    EXPECT_EQ(ImageFit::readSize(std::vector<uint8_t>{}), std::nullopt);
    // A segment length below 2 stops the scan instead of looping.
    EXPECT_EQ(ImageFit::readSize(std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
              std::nullopt);
}

} // namespace
} // namespace kivo
