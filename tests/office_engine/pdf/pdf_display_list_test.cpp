// Opacity scaling of recorded operations and of image pixels.

#include "office_engine/pdf/interp/pdf_display_list.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Scales the opacity of a fixed list of recorded operations and compares the colours and pixel
// bytes that come out. sampleOps returns a fresh list for each scaling, because scaleOpsOpacity
// changes its argument in place. The tests address the operations by position, so the order of the
// returned list is part of what they rely on. A second test calls mulImageOpacity directly on
// single images, mainly on ones whose size and bytes do not fit together.
std::vector<PdfPaintOp> sampleOps() {
    PdfDrawImage rgb;
    rgb.pixelWidth = 2;
    rgb.pixelHeight = 1;
    rgb.pixels = {1, 2, 3, 4, 5, 6};
    PdfDrawImage jpeg;
    jpeg.isJpeg = true;
    jpeg.pixelWidth = jpeg.pixelHeight = 1;
    jpeg.pixels = {0xFF, 0xD8};
    PdfDrawImage rgba = rgb;
    rgba.hasAlpha = true;
    rgba.pixels = {1, 2, 3, 200, 4, 5, 6, 100};
    PdfDrawText text;
    text.argb = 0xFF112233;
    PdfStrokePath stroke;
    stroke.argb = 0x80405060;
    return {PdfSaveGState{},
            PdfClipPath{{{PdfPathKind::move, 1, 2}}, true},
            PdfFillPath{{}, 0xFF102030},
            stroke,
            text,
            rgb,
            jpeg,
            rgba,
            PdfRestoreGState{}};
}

TEST(PdfDisplayListTest, OpacityScaling) {
    auto ops = sampleOps();
    PdfDisplayList::scaleOpsOpacity(ops, 0, 0.5);
    EXPECT_EQ(ops[0].index(), 0u);
    EXPECT_EQ(std::get<PdfClipPath>(ops[1]).path.size(), 1u);
    EXPECT_EQ(std::get<PdfFillPath>(ops[2]).argb, 0x80102030u); // 127.5 rounds up
    // The new factor multiplies the alpha already there: 0x80 is 128, and half of it is 64, or
    // 0x40.
    EXPECT_EQ(std::get<PdfStrokePath>(ops[3]).argb, 0x40405060u);
    EXPECT_EQ(std::get<PdfDrawText>(ops[4]).argb, 0x80112233u);
    // Each RGB pixel gains a fourth byte, 0x80, so six bytes become eight.
    EXPECT_EQ(hexOf(std::get<PdfDrawImage>(ops[5]).pixels), "0102038004050680");
    EXPECT_TRUE(std::get<PdfDrawImage>(ops[5]).hasAlpha);
    // JPEG bytes stay encoded; of the image, only the alpha flag is seen to change.
    EXPECT_EQ(hexOf(std::get<PdfDrawImage>(ops[6]).pixels), "ffd8");
    EXPECT_TRUE(std::get<PdfDrawImage>(ops[6]).hasAlpha);
    // Existing alpha bytes are scaled: 200 becomes 100 (0x64) and 100 becomes 50 (0x32).
    EXPECT_EQ(hexOf(std::get<PdfDrawImage>(ops[7]).pixels), "0102036404050632");

    // Factors this close to 1 count as opaque, so even the JPEG keeps its flag unset.
    for (double unchanged : {1.0, 0.9995, 0.999}) {
        SCOPED_TRACE(unchanged);
        auto same = sampleOps();
        PdfDisplayList::scaleOpsOpacity(same, 0, unchanged);
        EXPECT_EQ(std::get<PdfFillPath>(same[2]).argb, 0xFF102030u);
        EXPECT_FALSE(std::get<PdfDrawImage>(same[6]).hasAlpha);
    }
    // Scaling starts at the given index: the fill at 2 stays as it was, and a start past the end
    // is accepted.
    auto tail = sampleOps();
    PdfDisplayList::scaleOpsOpacity(tail, 3, 0.5);
    EXPECT_EQ(std::get<PdfFillPath>(tail[2]).argb, 0xFF102030u);
    PdfDisplayList::scaleOpsOpacity(tail, 99, 0.5);
}

TEST(PdfDisplayListTest, ImageOpacityLeavesUnusablePixels) {
    PdfDrawImage image;
    image.pixels = {1, 2, 3};
    image.pixelWidth = 2; // fewer bytes than pixels
    image.pixelHeight = 1;
    EXPECT_EQ(hexOf(PdfDisplayList::mulImageOpacity(image, 0.5)), "010203");
    image.pixelWidth = 0;
    EXPECT_EQ(hexOf(PdfDisplayList::mulImageOpacity(image, 0.5)), "010203");
    image.pixelWidth = 1;
    image.missingData = true;
    EXPECT_EQ(hexOf(PdfDisplayList::mulImageOpacity(image, 0.5)), "010203");
    image.missingData = false;
    // One pixel now matches its three bytes, so an alpha of 0 is appended and the colour bytes are
    // kept.
    EXPECT_EQ(hexOf(PdfDisplayList::mulImageOpacity(image, 0)), "01020300");
    EXPECT_EQ(pdfBlendModeName(PdfBlendMode::screen), "PdfBlendMode.screen");
    EXPECT_EQ(pdfPathKindName(PdfPathKind::cubic), "PdfPathKind.cubic");
}

} // namespace
