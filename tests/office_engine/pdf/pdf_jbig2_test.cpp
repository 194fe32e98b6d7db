// JBIG2 generic regions: segments built by hand around MMR data, combination operators, clipping,
// unsupported content, and the pixels jbig2dec gives for the same stream.

#include "office_engine/pdf/file/decode/pdf_filters.h"
#include "office_engine/pdf/file/decode/pdf_jbig2.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/fax_fixtures.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <random>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Appends the value most significant byte first, the order JBIG2 uses for its integers: 333, or
// 0x14D, goes out as 00 00 01 4D.
void putBe32(std::vector<uint8_t>& out, uint32_t v) {
    // The shift count has to be signed: after 24, 16, 8 and 0 it becomes -8, which ends the loop.
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Builds an 11-byte header (number, type, referred-to count, page, data length) followed by the
// data. The length is taken from the data itself, so the two cannot disagree. The type byte
// doubles as the flags byte; types below 64 leave its two top bits clear, which also means that
// the page number takes one byte.
std::vector<uint8_t> segment(uint32_t number, int type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    putBe32(out, number);
    out.push_back(uint8_t(type));
    out.push_back(0); // no referred-to segments
    out.push_back(1); // page 1
    putBe32(out, uint32_t(data.size()));
    putBytes(out, data);
    return out;
}

// The 19 bytes of a page information segment: size, two zero resolutions, a flags byte and two
// striping bytes. Zero flags mean that the page starts out white, which the blank results below
// rely on.
std::vector<uint8_t> pageInformation(uint32_t width, uint32_t height) {
    std::vector<uint8_t> data;
    putBe32(data, width);
    putBe32(data, height);
    putBe32(data, 0);
    putBe32(data, 0);
    data.push_back(0);
    data.insert(data.end(), {0, 0});
    return data;
}

// Region size, position and operator (0 is OR, 1 is AND, 2 is XOR), then the generic region flags,
// where bit 0 selects MMR, then the coded data. Nothing is checked against the page, so cases can
// place a region partly outside it.
std::vector<uint8_t> region(uint32_t width, uint32_t height, uint32_t x, uint32_t y, int op, bool mmr,
                            const std::vector<uint8_t>& coded) {
    std::vector<uint8_t> data;
    for (uint32_t v : {width, height, x, y}) putBe32(data, v);
    data.push_back(uint8_t(op));
    data.push_back(mmr ? 1 : 0);
    putBytes(data, coded);
    return data;
}

// 8 × 2 all black, coded with T.6: horizontal white 0 black 8, then V0 V0.
std::vector<uint8_t> blackBlock() {
    // The codes fill 19 bits and five zero bits pad the third byte. In the second row the first V0
    // starts black at column 0, as in the row above, and the second ends it at column 8.
    return {0x26, 0xA2, 0xE0};
} // 001 00110101 000101 1 1

// Returns the pixels as hex, one byte per pixel with ff for white and 00 for black, or the text of
// the exception. One expected string per case thus covers both outcomes.
std::string decodedSegments(const std::vector<std::vector<uint8_t>>& segments) {
    std::vector<uint8_t> stream;
    for (const auto& s : segments) putBytes(stream, s);
    try {
        // The empty dictionary names no global segments, so the decoder has only the stream to
        // work from.
        return hexOf(PdfJbig2::decode(stream, PdfCosDict()));
    } catch (const PdfFilterUnsupported& e) {
        return e.toString();
    }
}

TEST(PdfJbig2Test, Segments) {
    const std::string blank10x2(40, 'f');
    // The region covers columns 4 to 11 and the page ends after column 9, so each row has four
    // white pixels and six black ones.
    const std::string clipped =
        "ffffffff000000000000"
        "ffffffff000000000000";
    struct Case {
        std::string name;
        std::vector<std::vector<uint8_t>> segments;
        std::string expected;
    };
    // An arithmetic region is an error only while there is no page; with one, it is passed over
    // and the page stays blank. Without a page an MMR region gives a bitmap of its own size, 8 × 2
    // or 32 hex digits. On white, XOR gives the same pixels as OR, and AND changes nothing. The
    // cut header has 6 of its 11 bytes.
    const Case cases[] = {
        {"page information alone", {segment(0, 48, pageInformation(10, 5))}, std::string(100, 'f')},
        {"page too wide", {segment(0, 48, pageInformation(9000, 5))}, "PdfFilterUnsupported(JBIG2Decode)"},
        {"arithmetic region alone",
         {segment(0, 38, region(8, 2, 0, 0, 0, false, {0}))},
         "PdfFilterUnsupported(JBIG2Decode)"},
        {"arithmetic region on a page",
         {segment(0, 48, pageInformation(10, 2)), segment(1, 38, region(8, 2, 0, 0, 0, false, {0}))},
         blank10x2},
        {"MMR region clipped to the page",
         {segment(0, 48, pageInformation(10, 2)), segment(1, 38, region(8, 2, 4, 0, 0, true, blackBlock()))},
         clipped},
        {"XOR onto a blank page",
         {segment(0, 48, pageInformation(10, 2)), segment(1, 38, region(8, 2, 4, 0, 2, true, blackBlock()))},
         clipped},
        {"AND onto a blank page",
         {segment(0, 48, pageInformation(10, 2)), segment(1, 38, region(8, 2, 4, 0, 1, true, blackBlock()))},
         blank10x2},
        {"symbol dictionary first",
         {segment(0, 0, {1, 2, 3}), segment(1, 48, pageInformation(10, 2)),
          segment(2, 36, region(8, 2, 4, 0, 0, true, blackBlock()))},
         clipped},
        {"region without a page", {segment(0, 38, region(8, 2, 0, 0, 0, true, blackBlock()))}, std::string(32, '0')},
        {"region too large",
         {segment(0, 38, region(9000, 2, 0, 0, 0, true, blackBlock()))},
         "PdfFilterUnsupported(JBIG2Decode)"},
        {"nothing after a cut header", {segment(0, 48, pageInformation(10, 2)), {0, 0, 0, 1, 38, 0}}, blank10x2},
        {"end of file stops reading",
         {segment(0, 48, pageInformation(10, 2)), segment(1, 51, {}),
          segment(2, 38, region(8, 2, 4, 0, 0, true, blackBlock()))},
         blank10x2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodedSegments(c.segments), c.expected);
    }
}

TEST(PdfJbig2Test, FileHeaderAndChain) {
    // The eight signature bytes of a standalone file, then flags of 1 for sequential order with a
    // known page count, which is why four count bytes follow. The first segment therefore begins
    // at offset 13.
    std::vector<uint8_t> file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
    putBe32(file, 1); // page count
    putBytes(file, segment(0, 48, pageInformation(10, 2)));
    putBytes(file, segment(1, 38, region(8, 2, 4, 0, 0, true, blackBlock())));
    EXPECT_EQ(hexOf(PdfJbig2::decode(file, PdfCosDict())),
              "ffffffff000000000000"
              "ffffffff000000000000");
    PdfCosDict dict;
    dict.set("Filter", std::make_shared<const PdfCosName>("JBIG2Decode"));
    // Through the filter chain the same file gives 20 bytes, one for each pixel of the 10 × 2
    // page.
    EXPECT_EQ(PdfFilters::decodeResult(file, dict).bytes->size(), 20u);
    // Three bytes are too short for a segment header. Here the failure comes back as the name of
    // the filter in the result, not as an exception.
    EXPECT_EQ(PdfFilters::decodeResult(std::vector<uint8_t>{1, 2, 3}, dict).unsupported, "JBIG2Decode");
}

TEST(PdfJbig2Test, MatchesJbig2dec) {
    if (!haveTiffcp() || runCommand("command -v jbig2dec >/dev/null && echo ok").output.find("ok") == std::string::npos)
        GTEST_SKIP() << "jbig2dec or tiffcp is not installed";
    // A G4-coded bitmap from libtiff, wrapped as an MMR generic region on a page of its size.
    const int width = 333, height = 47;
    // A fixed seed gives the same image on every run, so a mismatch can be reproduced.
    std::mt19937 rng(5);
    Bitmap image{width, height, std::vector<bool>(size_t(width) * height)};
    // Stripes whose width follows the row, plus about one stray black pixel in 29 elsewhere, so
    // that neighbouring rows differ. In row 0 the stripes are two wide: columns 0 and 1 black, 2
    // to 5 white, 6 and 7 black.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.black[size_t(y) * width + size_t(x)] = (x / (2 + y % 9) + y / 5) % 3 == 0 || rng() % 29 == 0;
    const std::vector<uint8_t> mmr = faxCoded(image, "g4");
    ASSERT_FALSE(mmr.empty());
    const auto dir = std::filesystem::temp_directory_path();
    const auto jb2 = dir / "kivo_jbig2.jb2", out = dir / "kivo_jbig2_out.pbm";
    // PBM pads each row to whole bytes: 333 pixels take 42 bytes, with three bits unused.
    const size_t rowBytes = (width + 7) / 8;

    std::vector<uint8_t> stream;
    putBytes(stream, segment(0, 48, pageInformation(width, height)));
    putBytes(stream, segment(1, 38, region(width, height, 0, 0, 0, true, mmr)));
    // jbig2dec gets a complete file, with the header and the end-of-page (49) and end-of-file (51)
    // segments, while the decoder under test gets the bare segments, as a PDF embeds them.
    std::vector<uint8_t> file = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A, 0x01};
    putBe32(file, 1);
    putBytes(file, stream);
    putBytes(file, segment(2, 49, {}));
    putBytes(file, segment(3, 51, {}));
    writeFile(jb2, file);
    ASSERT_EQ(runCommand("jbig2dec -q -t pbm -o " + shellQuote(out.string()) + " " + shellQuote(jb2.string())).status,
              0);
    const auto reference = readFile(out);
    const ByteBuffer ours = PdfJbig2::decode(stream, PdfCosDict());
    ASSERT_EQ(ours.size(), size_t(width) * height);
    // The text header of a PBM varies in length, so the raster is found from the end: the last 42
    // × 47 = 1974 bytes.
    const size_t data = reference.size() - rowBytes * height;
    size_t wrong = 0, black = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // In PBM a set bit is black and the leftmost pixel is the top bit: column 10 is mask
            // 0x20 of byte 1.
            const bool refBlack = reference[data + size_t(y) * rowBytes + size_t(x) / 8] & (0x80 >> (x % 8));
            wrong += (ours[size_t(y) * width + size_t(x)] == 0) != refBlack;
            black += refBlack;
        }
    EXPECT_EQ(wrong, 0u);
    // Two blank images would agree as well, so the reference must hold a fair amount of black.
    EXPECT_GT(black, 100u);
    for (const auto& p : {jb2, out}) std::filesystem::remove(p);
}

} // namespace
