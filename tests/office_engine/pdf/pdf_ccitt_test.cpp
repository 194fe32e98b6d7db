// CCITT fax decoding: the cases that pin the row rules down, parameters, limits, and bitmaps coded
// by libtiff's fax encoders (tiffcp, G3 one-dimensional and G4) decoding to their pixels, among
// them an A4 page at 300 dpi whose runs need the extended make-up codes.

#include "office_engine/pdf/file/cos/pdf_cos_reader.h"
#include "office_engine/pdf/file/decode/pdf_ccitt.h"
#include "office_engine/pdf/file/decode/pdf_filters.h"
#include "office_engine/pdf/file/model/pdf_file.h"
#include "tests/office_engine/support/corpus_zip.h"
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

std::shared_ptr<const PdfCosDict> dictOf(const std::string& text) {
    PdfCosReader reader(shareText(text));
    return pdfShare<PdfCosDict>(reader.parseValue());
}

// Bits written most significant first, the last byte padded with zeros.
std::vector<uint8_t> bits(const std::string& text) {
    std::vector<uint8_t> out;
    int n = 0;
    for (char c : text) {
        if (c != '0' && c != '1') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
        ++n;
    }
    return out;
}

std::string decoded(const std::vector<uint8_t>& data, const std::string& params) {
    try {
        return hexOf(PdfCcitt::decode(data, *dictOf(params)));
    } catch (const PdfFilterUnsupported& e) {
        return e.toString();
    }
}

TEST(PdfCcittTest, RowRules) {
    struct Case {
        std::string name;
        std::string data;
        std::string params;
        std::string expected;
    };
    const std::string white8 = "ffffffffffffffff";
    std::string sevenRows;
    for (int i = 0; i < 7; ++i) sevenRows += white8;
    const Case cases[] = {
        {"V0 on an empty reference line", "1", "<< /K -1 /Columns 8 /Rows 1 >>", white8},
        {"zero bits after it are white rows until the byte is used", "1", "<< /K -1 /Columns 8 >>", sevenRows},
        {"one-dimensional white 0, black 3, white 5", "00110101 10 1100", "<< /K 0 /Columns 8 /Rows 1 >>", "000000ffffffffff"},
        {"BlackIs1 inverts", "00110101 10 1100", "<< /K 0 /Columns 8 /Rows 1 /BlackIs1 true >>", "ffffff0000000000"},
        {"K above 0 reads one-dimensional rows", "00110101 10 1100", "<< /K 4 /Columns 8 /Rows 1 >>", "000000ffffffffff"},
        {"EOL before a one-dimensional row", "000000000001 0111 11 1000", "<< /Columns 7 /Rows 1 >>", "ffff0000ffffff"},
        {"byte-aligned rows", "0111 11 1000 000000 0111 11 1000", "<< /Columns 7 /Rows 2 /EncodedByteAlign true >>",
         "ffff0000ffffffffff0000ffffff"},
        {"horizontal mode then V0 under it", "001 0111 11 1 1 1", "<< /K -1 /Columns 8 /Rows 2 >>", "ffff0000ffffffff" "ffff0000ffffffff"},
        {"pass mode", "001 0111 11 1 0001 1", "<< /K -1 /Columns 8 /Rows 2 >>", "ffff0000ffffffff" "ffffffffffffffff"},
        {"vertical right 1 twice", "001 0111 11 1 011 011", "<< /K -1 /Columns 8 /Rows 2 >>", "ffff0000ffffffff" "ffffff0000ffffff"},
        {"vertical left 1 meeting the element before", "001 0111 11 1 011 010", "<< /K -1 /Columns 8 /Rows 2 >>",
         "ffff0000ffffffff" "ffffffffffffffff"},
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
    EXPECT_EQ(PdfCcitt::decode(allV0, *dictOf("<< /K -1 /Columns 8 >>")).size(), 4096u * 8);
    // 64 MiB of zero bits: a white row per bit, stopped at the output cap instead of 4 GiB.
    const std::vector<uint8_t> zeros(size_t(64) << 20, 0);
    EXPECT_EQ(failure([&] { PdfCcitt::decode(zeros, *dictOf("<< /K -1 /Columns 8192 /Rows 1000000000 >>")); }),
              "PdfFilterUnsupported(CCITTFaxDecode)");
    // Through the chain, under any of its names.
    auto result = PdfFilters::decodeResult(zeros, *dictOf("<< /Filter /CCF /DecodeParms << /K -1 /Columns 8192 /Rows 1000000000 >> >>"));
    EXPECT_EQ(result.unsupported, "CCITTFaxDecode");
}

// A bilevel image: true is black.
struct Bitmap {
    int width, height;
    std::vector<bool> black;
};

// An uncompressed one-strip TIFF, 0 for white (the fax convention).
std::vector<uint8_t> tiffOf(const Bitmap& image) {
    const size_t rowBytes = size_t(image.width + 7) / 8;
    std::vector<uint8_t> pixels(rowBytes * size_t(image.height), 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.black[size_t(y) * size_t(image.width) + size_t(x)]) pixels[size_t(y) * rowBytes + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    const uint32_t entries[][3] = {{256, 4, uint32_t(image.width)}, {257, 4, uint32_t(image.height)}, {258, 3, 1}, {259, 3, 1},
                                   {262, 3, 0}, {273, 4, 0}, {278, 4, uint32_t(image.height)}, {279, 4, uint32_t(pixels.size())}};
    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    put32(out, 8);
    put16(out, 8);
    const uint32_t dataAt = 8 + 2 + 8 * 12 + 4;
    for (const auto& e : entries) {
        put16(out, e[0]);
        put16(out, e[1]);
        put32(out, 1);
        const uint32_t value = e[0] == 273 ? dataAt : e[2];
        if (e[1] == 3) put16(out, value), put16(out, 0);
        else put32(out, value);
    }
    put32(out, 0);
    putBytes(out, pixels);
    return out;
}

// The strips of a little-endian TIFF, joined (tiffcp is asked for one strip).
std::vector<uint8_t> stripOf(const std::vector<uint8_t>& tiff) {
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

Bitmap pattern(int width, int height, uint32_t seed) {
    Bitmap image{width, height, std::vector<bool>(size_t(width) * size_t(height))};
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y) {
        // Mostly white rows with a few black strokes of random length, some rows all white and a
        // few all black: long runs of both colours.
        const int kind = int(rng() % 10);
        for (int x = 0; x < width; ++x) {
            bool black = kind == 0 ? true : kind == 1 ? false : ((x / (3 + y % 17)) % 7 == 0) != (x > int(rng() % uint32_t(width)) + width / 2);
            image.black[size_t(y) * size_t(width) + size_t(x)] = black;
        }
    }
    return image;
}

TEST(PdfCcittTest, LibtiffFaxCodingsDecodeToTheirPixels) {
    if (runCommand("command -v tiffcp >/dev/null && echo ok").output.find("ok") == std::string::npos)
        GTEST_SKIP() << "tiffcp (libtiff-tools) is not installed";
    const auto dir = std::filesystem::temp_directory_path();
    struct Case {
        std::string name;
        Bitmap image;
    };
    const Case cases[] = {
        {"small", pattern(40, 6, 1)},
        {"odd width", pattern(1001, 40, 2)},
        {"A4 at 300 dpi", pattern(2480, 3508, 3)},
        {"widest", pattern(8192, 16, 4)},
    };
    for (const auto& c : cases) {
        for (const std::string coding : {"g3:1d", "g4"}) {
            SCOPED_TRACE(c.name + " " + coding);
            const auto in = dir / "kivo_ccitt_in.tif", out = dir / "kivo_ccitt_out.tif";
            writeFile(in, tiffOf(c.image));
            ASSERT_EQ(runCommand("tiffcp -c " + coding + " -r 100000 " + shellQuote(in.string()) + " " + shellQuote(out.string())).status, 0);
            const std::string params = "<< /K " + std::string(coding == "g4" ? "-1" : "0") + " /Columns " + std::to_string(c.image.width) +
                                       " /Rows " + std::to_string(c.image.height) + " >>";
            // Put into a PDF image and read back through the object store and the filter chain.
            const std::vector<uint8_t> strip = stripOf(readFile(out));
            PdfBuilder pdf;
            pdf.pageDocument(1);
            const int image = pdf.add(PdfBuilder::stream("/Type /XObject /Subtype /Image /Filter /CCITTFaxDecode /DecodeParms " + params,
                                                         std::string(strip.begin(), strip.end())));
            auto file = PdfFile::open(shareBytes(pdf.build()));
            auto decoded = file->store().streamBytes(file->store().get(image, 0));
            ASSERT_TRUE(decoded);
            const ByteBuffer& pixels = *decoded;
            ASSERT_EQ(pixels.size(), c.image.black.size());
            size_t wrong = 0;
            for (size_t i = 0; i < pixels.size(); ++i) wrong += (pixels[i] == 0) != c.image.black[i];
            EXPECT_EQ(wrong, 0u);
            std::filesystem::remove(in);
            std::filesystem::remove(out);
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
    ASSERT_EQ(runCommand("pdfimages " + shellQuote(file.string()) + " " + shellQuote(prefix.string())).status, 0);
    // "page num type width height color comp bpc enc interp object ..." per image.
    std::istringstream list(runCommand("pdfimages -list " + shellQuote(file.string())).output);
    std::string line;
    int compared = 0;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string page, num, type, width, height, color, comp, bpc, enc, interp, object;
        fields >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc >> interp >> object;
        if (enc != "ccitt") continue;
        SCOPED_TRACE("object " + object);
        auto ours = pdf->store().streamBytes(pdf->store().get(std::stoll(object), 0));
        ASSERT_TRUE(ours);
        char name[16];
        std::snprintf(name, sizeof name, "-%03d.pbm", std::stoi(num));
        const std::vector<uint8_t> pbm = readFile(prefix.string() + name);
        std::filesystem::remove(prefix.string() + name);
        // "P4\n<w> <h>\n" then packed rows, 1 for black.
        int w = 0, h = 0, consumed = 0;
        ASSERT_EQ(std::sscanf(std::string(pbm.begin(), pbm.begin() + 32).c_str(), "P4 %d %d%n", &w, &h, &consumed), 2);
        const size_t data = size_t(consumed) + 1, rowBytes = size_t(w + 7) / 8;
        ASSERT_EQ(ours->size(), size_t(w) * size_t(h));
        size_t wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool black = pbm[data + size_t(y) * rowBytes + size_t(x) / 8] & (0x80 >> (x % 8));
                wrong += ((*ours)[size_t(y) * size_t(w) + size_t(x)] == 0) != black;
            }
        EXPECT_EQ(wrong, 0u);
        ++compared;
    }
    for (const auto& entry : std::filesystem::directory_iterator(prefix.parent_path()))
        if (entry.path().filename().string().rfind("kivo_fax-", 0) == 0) std::filesystem::remove(entry.path());
    EXPECT_EQ(compared, 2);
}

} // namespace
