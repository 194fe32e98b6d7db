// CCITT fax decoding: the cases that pin the row rules down, parameters, limits, and bitmaps coded
// by libtiff's fax encoders (tiffcp, G3 one-dimensional and G4) decoding to their pixels, among
// them an A4 page at 300 dpi whose runs need the extended make-up codes.

#include "office_engine/pdf/file/cos/pdf_cos_reader.h"
#include "office_engine/pdf/file/decode/pdf_ccitt.h"
#include "office_engine/pdf/file/decode/pdf_filters.h"
#include "office_engine/pdf/file/model/pdf_file.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/fax_fixtures.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/python_tool.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Feeds fax-coded data to the decoder and compares the result with known pixels. Small cases start
// as text: the bits become bytes, the parameters become a parsed dictionary, and either the pixels
// in hex or the refusal comes back as one string, so one table can hold both outcomes. Decoded
// pixels take one byte each, 0 for black and 0xFF for white unless the parameters invert them. The
// larger cases put images in a PDF or read them from one, go through the object store and the
// filter chain, and count differing pixels. Cases that need an outside tool or the corpus are
// skipped when it is absent.
std::shared_ptr<const PdfCosDict> dictOf(const std::string& text) {
    PdfCosReader reader(shareText(text));
    return pdfShare<PdfCosDict>(reader.parseValue());
}

// Bits written most significant first, the last byte padded with zeros.
std::vector<uint8_t> bits(const std::string& text) {
    // Stays empty when the text holds no digits, which is how the "no data" case gets zero bytes.
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : text) {
        // Anything but a digit is a separator, so codes can be spaced apart in the text without
        // adding bits.
        if (c != '0' && c != '1') continue;
        // A new byte starts at every eighth bit. For "0111 11 1000 000000 0111 11 1000" the result
        // is 7e 00 7e 00: ten bits of the first row, six zeros that fill its second byte, then the
        // second row from a byte boundary.
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

// Only the unsupported-filter exception becomes text. Any other exception leaves this function and
// fails the test, so a table row cannot expect it by accident.
std::string decoded(const std::vector<uint8_t>& data, const std::string& params) {
    try {
        return hexOf(PdfCcitt::decode(data, *dictOf(params)));
    } catch (const PdfFilterUnsupported& e) {
        return e.toString();
    }
}

// Expected strings hold two hex digits per pixel and no gap between rows, so a row of 8 columns
// takes 16 digits.
TEST(PdfCcittTest, RowRules) {
    struct Case {
        std::string name;
        std::string data;
        std::string params;
        std::string expected;
    };
    const std::string white8 = "ffffffffffffffff";
    // With no /Rows the input decides how many rows come out: the single byte 0x80 ends as seven
    // white rows, 56 pixels in all.
    std::string sevenRows;
    for (int i = 0; i < 7; ++i) sevenRows += white8;
    // In the two-dimensional cases "001 0111 11 1" is horizontal mode with white 2 and black 2,
    // then V0 to the end, so the colour changes at 2 and 4. Under that row, "0001" passes both
    // changes and leaves the row white, and "011 011" moves them to 3 and 5. "011 010" moves the
    // first right to 3 and the second left to 3, so the black run has no length and the row is
    // white.
    const Case cases[] = {
        {"V0 on an empty reference line", "1", "<< /K -1 /Columns 8 /Rows 1 >>", white8},
        {"zero bits after it are white rows until the byte is used", "1", "<< /K -1 /Columns 8 >>", sevenRows},
        {"one-dimensional white 0, black 3, white 5", "00110101 10 1100", "<< /K 0 /Columns 8 /Rows 1 >>",
         "000000ffffffffff"},
        {"BlackIs1 inverts", "00110101 10 1100", "<< /K 0 /Columns 8 /Rows 1 /BlackIs1 true >>", "ffffff0000000000"},
        {"K above 0 reads one-dimensional rows", "00110101 10 1100", "<< /K 4 /Columns 8 /Rows 1 >>",
         "000000ffffffffff"},
        {"EOL before a one-dimensional row", "000000000001 0111 11 1000", "<< /Columns 7 /Rows 1 >>", "ffff0000ffffff"},
        {"byte-aligned rows", "0111 11 1000 000000 0111 11 1000", "<< /Columns 7 /Rows 2 /EncodedByteAlign true >>",
         "ffff0000ffffffffff0000ffffff"},
        {"horizontal mode then V0 under it", "001 0111 11 1 1 1", "<< /K -1 /Columns 8 /Rows 2 >>",
         "ffff0000ffffffff"
         "ffff0000ffffffff"},
        {"pass mode", "001 0111 11 1 0001 1", "<< /K -1 /Columns 8 /Rows 2 >>",
         "ffff0000ffffffff"
         "ffffffffffffffff"},
        {"vertical right 1 twice", "001 0111 11 1 011 011", "<< /K -1 /Columns 8 /Rows 2 >>",
         "ffff0000ffffffff"
         "ffffff0000ffffff"},
        {"vertical left 1 meeting the element before", "001 0111 11 1 011 010", "<< /K -1 /Columns 8 /Rows 2 >>",
         "ffff0000ffffffff"
         "ffffffffffffffff"},
        {"Columns 0", "1", "<< /K -1 /Columns 0 >>", "PdfFilterUnsupported(CCITTFaxDecode)"},
        {"Columns 9000", "1", "<< /K -1 /Columns 9000 >>", "PdfFilterUnsupported(CCITTFaxDecode)"},
        {"no data", "", "<< /K -1 /Columns 8 >>", "PdfFilterUnsupported(CCITTFaxDecode)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(bits(c.data), c.params), c.expected);
    }
}

TEST(PdfCcittTest, Limits) {
    // Without Rows, 4,096 rows at most.
    const std::vector<uint8_t> allV0(1000, 0xFF);
    // The 1,000 bytes hold 8,000 one bits, each a complete V0 row, so the data would last well
    // past the row limit and only the limit can end the output here.
    EXPECT_EQ(PdfCcitt::decode(allV0, *dictOf("<< /K -1 /Columns 8 >>")).size(), 4096u * 8);
    // 64 MiB of zero bits: a white row per bit, stopped at the output cap instead of 4 GiB.
    const std::vector<uint8_t> zeros(size_t(64) << 20, 0);
    // /Rows is larger than the 536,870,912 bits in the input, so the declared height cannot be
    // what stops the decoder.
    EXPECT_EQ(failure([&] { PdfCcitt::decode(zeros, *dictOf("<< /K -1 /Columns 8192 /Rows 1000000000 >>")); }),
              "PdfFilterUnsupported(CCITTFaxDecode)");
    // Through the chain, under any of its names.
    auto result = PdfFilters::decodeResult(
        zeros, *dictOf("<< /Filter /CCF /DecodeParms << /K -1 /Columns 8192 /Rows 1000000000 >> >>"));
    // The chain reports the refusal in its result instead of throwing, and gives the full filter
    // name although the dictionary used the short one.
    EXPECT_EQ(result.unsupported, "CCITTFaxDecode");
}

// The generator starts from the given seed and mt19937 has a fixed sequence, so an image is the
// same on every run. Adding or dropping a draw changes all pixels after it.
Bitmap pattern(int width, int height, uint32_t seed) {
    // Pixels lie row by row, true for black. The sides are widened before they are multiplied so
    // that the product is not computed in int.
    Bitmap image{width, height, std::vector<bool>(size_t(width) * size_t(height))};
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        // Mostly white rows with a few black strokes of random length, some rows all white and a
        // few all black: long runs of both colours.
        const int kind = int(rng() % 10);
        for (int x = 0; x < width; ++x) {
            // The base is every seventh block black, with blocks 3 to 19 pixels wide depending on
            // y: at y 0, pixels 0 to 2 and 21 to 23. The second comparison flips pixels at random,
            // but only right of the middle and more often towards the edge. At width 40 nothing
            // flips up to x 20, while x 39 flips for 19 of the 40 possible draws. Only these mixed
            // rows draw a number per pixel.
            bool black = kind == 0   ? true
                         : kind == 1 ? false
                                     : ((x / (3 + y % 17)) % 7 == 0) != (x > int(rng() % uint32_t(width)) + width / 2);
            image.black[size_t(y) * size_t(width) + size_t(x)] = black;
        }
    }
    return image;
}

TEST(PdfCcittTest, LibtiffFaxCodingsDecodeToTheirPixels) {
    if (!haveTiffcp()) GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
    struct Case {
        std::string name;
        Bitmap image;
    };
    // Width 1001 leaves one pixel in the last byte of a packed row. Width 8192 is beyond the
    // longest single make-up code, 2560, so an all-white row there needs several in a row.
    const Case cases[] = {
        {"small", pattern(40, 6, 1)},
        {"odd width", pattern(1001, 40, 2)},
        {"A4 at 300 dpi", pattern(2480, 3508, 3)},
        {"widest", pattern(8192, 16, 4)},
    };
    for (const auto& c : cases) {
        for (const std::string coding : {"g3:1d", "g4"}) {
            SCOPED_TRACE(c.name + " " + coding);
            // /K is what tells the decoder the coding: -1 for G4, 0 for one-dimensional rows.
            const std::string params = "<< /K " + std::string(coding == "g4" ? "-1" : "0") + " /Columns " +
                                       std::to_string(c.image.width) + " /Rows " + std::to_string(c.image.height) +
                                       " >>";
            // Put into a PDF image and read back through the object store and the filter chain.
            const std::vector<uint8_t> strip = faxCoded(c.image, coding);
            ASSERT_FALSE(strip.empty());
            PdfBuilder pdf;
            pdf.pageDocument(1);
            // The builder returns the object number, which is the key for fetching the image again
            // below.
            const int image = pdf.add(
                PdfBuilder::stream("/Type /XObject /Subtype /Image /Filter /CCITTFaxDecode /DecodeParms " + params,
                                   std::string(strip.begin(), strip.end())));
            auto file = PdfFile::open(shareBytes(pdf.build()));
            auto decoded = file->store().streamBytes(file->store().get(image, 0));
            ASSERT_TRUE(decoded);
            const ByteBuffer& pixels = *decoded;
            // Must hold before the loop, which indexes the source bitmap by positions in the
            // decoded data.
            ASSERT_EQ(pixels.size(), c.image.black.size());
            size_t wrong = 0;
            // Differences are counted instead of asserted one by one, so a bad page of 8,699,840
            // pixels gives one failure.
            for (size_t i = 0; i < pixels.size(); ++i) wrong += (pixels[i] == 0) != c.image.black[i];
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST(PdfCcittTest, CorpusFaxImagesMatchPdfimages) {
    const auto file = corpusDir() / "pdf/qpdf/qtest/fax-decode-parms.pdf";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus";
    if (runCommand("command -v pdfimages >/dev/null && echo ok").output.find("ok") == std::string::npos)
        GTEST_SKIP() << "pdfimages (poppler-utils) is not installed";
    auto pdf = PdfFile::open(shareBytes(readFile(file)));
    const auto prefix = std::filesystem::temp_directory_path() / "kivo_fax";
    // Writes all images of the file as numbered files beginning with the prefix. The loop below
    // reads them, so this has to come first and succeed.
    ASSERT_EQ(runCommand("pdfimages " + shellQuote(file.string()) + " " + shellQuote(prefix.string())).status, 0);
    // "page num type width height color comp bpc enc interp object ..." per image.
    std::istringstream list(runCommand("pdfimages -list " + shellQuote(file.string())).output);
    std::string line;
    int compared = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string page, num, type, width, height, color, comp, bpc, enc, interp, object;
        fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object;
        // Also drops the heading and the dashed line of the listing, which would otherwise reach
        // the number conversions below and throw.
        if (enc != "ccitt") continue;
        SCOPED_TRACE("object " + object);
        auto ours = pdf->store().streamBytes(pdf->store().get(std::stoll(object), 0));
        ASSERT_TRUE(ours);
        char name[16];
        // Image 3 is in the file ending "-003.pbm".
        std::snprintf(name, sizeof name, "-%03d.pbm", std::stoi(num));
        const std::vector<uint8_t> pbm = readFile(prefix.string() + name);
        std::filesystem::remove(prefix.string() + name);
        // "P4\n<w> <h>\n" then packed rows, 1 for black.
        int w = 0, h = 0, consumed = 0;
        // %n is not counted in the return value, so a full match gives 2. It stores the offset
        // just after the height.
        ASSERT_EQ(std::sscanf(std::string(pbm.begin(), pbm.begin() + 32).c_str(), "P4 %d %d%n", &w, &h, &consumed), 2);
        // One whitespace byte follows the height, hence the 1: for "P4\n1728 2200\n" consumed is
        // 12 and the rows start at 13. Row length rounds up to whole bytes, so 1001 pixels take
        // 126.
        const size_t data = size_t(consumed) + 1, rowBytes = size_t(w + 7) / 8;
        ASSERT_EQ(ours->size(), size_t(w) * size_t(h));
        size_t wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel is the top bit: x 10 is in byte 1 of the row under mask 0x20.
                const bool black = pbm[data + size_t(y) * rowBytes + size_t(x) / 8] & (0x80 >> (x % 8));
                wrong += ((*ours)[size_t(y) * size_t(w) + size_t(x)] == 0) != black;
            }
        EXPECT_EQ(wrong, 0u);
        ++compared;
    }
    // The listing loop removes only the fax images it compared. This clears what was extracted for
    // the others.
    for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path()))
        if (entry.path().filename().string().rfind("kivo_fax-", 0) == 0) std::filesystem::remove(entry.path());
    // Keeps the test from passing with nothing compared, for instance if the listing's columns no
    // longer matched.
    EXPECT_EQ(compared, 2);
}

} // namespace
