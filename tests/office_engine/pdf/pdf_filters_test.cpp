// The stream filter chain: each filter on the cases that pin it down, predictors, damaged and
// unsupported data reported by name, and the output cap on bombs. Flate data is made with zlib.

#include "office_engine/pdf/file/cos/pdf_cos_reader.h"
#include "office_engine/pdf/file/decode/pdf_filters.h"
#include "tests/office_engine/support/pdf_builder.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

std::shared_ptr<const PdfCosDict> dictOf(std::string_view text) {
    PdfCosReader reader(shareText(text));
    return pdfShare<PdfCosDict>(reader.parseValue());
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, data.data(), uLong(data.size()), 9);
    out.resize(size);
    return out;
}

std::string decoded(const PdfFilterResult& result) {
    return result.bytes ? hexOf(*result.bytes) : "unsupported " + result.unsupported;
}

TEST(PdfFiltersTest, DecodesTheChainByName) {
    const std::vector<uint8_t> text = bytesOf("Hello, Hello, Hello PDF");
    const std::vector<uint8_t> zlib = zlibCompress(text);
    const std::vector<uint8_t> raw(zlib.begin() + 2, zlib.end() - 4);
    std::vector<uint8_t> badAdler = zlib;
    badAdler.back() ^= 0xFF;
    std::vector<uint8_t> jpegAfterFlate = zlibCompress(fromHex("ffd8ffe0"));
    struct Case {
        std::string name;
        std::string dict;
        std::vector<uint8_t> data;
        std::string expected;
    };
    const Case cases[] = {
        {"no filter", "<< >>", bytesOf("as is"), hexOf(bytesOf("as is"))},
        {"ASCIIHex", "<< /Filter /ASCIIHexDecode >>", bytesOf("4a6>"), "4a60"},
        {"ASCIIHex abbreviated, junk skipped", "<< /Filter /AHx >>", bytesOf("4 1x4>42"), "4140"},
        {"ASCII85", "<< /Filter /ASCII85Decode >>", bytesOf(":ddb~>"), hexOf(bytesOf("PDF"))},
        {"ASCII85 z", "<< /Filter /A85 >>", bytesOf("z~>"), "00000000"},
        {"ASCII85 single leftover digit", "<< /Filter /A85 >>", bytesOf("z!~>"), "00000000"},
        {"RunLength", "<< /Filter /RunLengthDecode >>", fromHex("02616263fe7880"), "616263787878"},
        {"RunLength cut short", "<< /Filter /RL >>", fromHex("0561"), ""},
        {"zlib", "<< /Filter /FlateDecode >>", zlib, hexOf(text)},
        {"raw DEFLATE", "<< /Filter /Fl >>", raw, hexOf(text)},
        {"damaged Adler trailer", "<< /Filter /FlateDecode >>", badAdler, hexOf(text)},
        {"Flate then DCT", "<< /Filter [/FlateDecode /DCTDecode] >>", jpegAfterFlate, "ffd8ffe0"},
        {"Crypt", "<< /Filter /Crypt >>", bytesOf("x"), "78"},
        {"names only from an array", "<< /Filter [1 /AHx] >>", bytesOf("41>"), "41"},
        {"not a name", "<< /Filter 5 >>", bytesOf("41>"), hexOf(bytesOf("41>"))},
        {"JPX", "<< /Filter /JPXDecode >>", bytesOf("x"), "unsupported JPXDecode"},
        {"unknown after a good one", "<< /Filter [/AHx /Foo] >>", bytesOf("41>"), "unsupported Foo"},
        {"CCITT by abbreviation", "<< /Filter /CCF /DecodeParms << /Columns 0 >> >>", bytesOf("x"),
         "unsupported CCITTFaxDecode"},
        {"CCITT", "<< /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 2 /Rows 1 >> >>", bytesOf("\x80"), "ffff"},
        {"JBIG2", "<< /Filter /JBIG2Decode >>", bytesOf("x"), "unsupported JBIG2Decode"},
        {"damaged Flate", "<< /Filter /FlateDecode >>", fromHex("789cffffffffffff"), "unsupported FlateDecode"},
        {"one byte of Flate", "<< /Filter /Fl >>", fromHex("78"), "unsupported Fl"},
        {"zlib dictionary cut short", "<< /Filter /FlateDecode >>", fromHex("78bb0102"), "unsupported FlateDecode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decoded(PdfFilters::decodeResult(c.data, *dictOf(c.dict))), c.expected);
    }
    EXPECT_EQ(failure([] { PdfFilters::decode(bytesOf("x"), *dictOf("<< /Filter /JPXDecode >>")); }),
              "PdfFilterUnsupported(JPXDecode)");
}

TEST(PdfFiltersTest, Lzw) {
    // 9-bit codes, MSB first: 'A' 'B' 258(AB) 257(end), the classic example from the format's
    // description, then the same without the end code.
    auto pack = [](std::vector<int> codes, int width = 9) {
        std::vector<uint8_t> out;
        uint32_t buffer = 0;
        int bits = 0;
        for (int code : codes) {
            buffer = buffer << width | uint32_t(code);
            bits += width;
            while (bits >= 8) {
                out.push_back(uint8_t(buffer >> (bits - 8)));
                bits -= 8;
            }
        }
        if (bits > 0) out.push_back(uint8_t(buffer << (8 - bits)));
        return out;
    };
    EXPECT_EQ(hexOf(PdfFilters::lzw(pack({256, 'A', 'B', 258, 257}), true)), "41424142");
    EXPECT_EQ(hexOf(PdfFilters::lzw(pack({'A', 'B', 258}), true)), "41424142");
    // The code being defined (previous string plus its own first byte).
    EXPECT_EQ(hexOf(PdfFilters::lzw(pack({'A', 258, 257}), true)), "414141");
    // A code past the next free one ends decoding, keeping what came before.
    EXPECT_EQ(hexOf(PdfFilters::lzw(pack({'A', 300, 'B'}), true)), "41");
    // The published example: 45 45 45 45 45 65 45 45 45 66 with EarlyChange.
    EXPECT_EQ(hexOf(PdfFilters::lzw(fromHex("800b6050220c0c8501"), true)), "2d2d2d2d2d412d2d2d42");
    auto dict = dictOf("<< /Filter /LZWDecode >>");
    EXPECT_EQ(decoded(PdfFilters::decodeResult(pack({'A', 'B', 258}), *dict)), "41424142");
}

TEST(PdfFiltersTest, Predictors) {
    struct Case {
        std::string params;
        std::vector<uint8_t> data;
        std::string expected;
    };
    const Case cases[] = {
        {"<< /Predictor 12 /Columns 3 >>",
         fromHex("02010203"
                 "02010101"),
         "010203020304"},
        {"<< /Predictor 11 /Columns 3 >>", fromHex("01010101"), "010203"},
        {"<< /Predictor 13 /Columns 2 >>",
         fromHex("000a14"
                 "030202"),
         "0a14070f"},
        {"<< /Predictor 14 /Columns 2 >>",
         fromHex("000a14"
                 "04010101"),
         "0a140b15"},
        {"<< /Predictor 15 /Columns 2 >>",
         fromHex("000102"
                 "070304"),
         "01020304"},
        {"<< /Predictor 12 /Columns 3 >>", fromHex("0201"), "0201"},
        {"<< /Predictor 12 /Columns 2 >>",
         fromHex("020102"
                 "0201"),
         "0102"},
        {"<< /Predictor 12 /Columns 0 >>", fromHex("020102"), "020102"},
        {"<< /Predictor 12 /Columns 9223372036854775807 /Colors 9 >>", fromHex("020102"), "020102"},
        {"<< /Predictor 2 /Columns 3 /Colors 1 >>",
         fromHex("010101"
                 "0202"),
         "0102030202"},
        {"<< /Predictor 2 /Columns 2 /BitsPerComponent 4 >>", fromHex("0101"), "0101"},
        {"<< /Predictor 1 /Columns 3 >>", fromHex("0201"), "0201"},
        {"<< /Predictor 5 /Columns 3 >>", fromHex("0201"), "0201"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(hexOf(PdfFilters::predict(c.data, *dictOf(c.params))), c.expected);
    }
    // Through the chain, with the parameters of the filter's own position.
    auto rows =
        zlibCompress(fromHex("02010203"
                             "02010101"));
    auto dict = dictOf("<< /Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 3 >>] >>");
    EXPECT_EQ(decoded(PdfFilters::decodeResult(rows, *dict)), "010203020304");
}

TEST(PdfFiltersTest, BombsStopAtTheCap) {
    // 1 GiB of zeros in about a megabyte of Flate data: decoding stops at the cap and the stream
    // counts as unsupported under its filter's name.
    z_stream z{};
    deflateInit(&z, Z_BEST_SPEED);
    std::vector<uint8_t> zeros(1 << 20, 0), out(2 << 20);
    std::vector<uint8_t> bomb;
    for (int i = 0; i < 1024; ++i) {
        z.next_in = zeros.data();
        z.avail_in = uInt(zeros.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, i == 1023 ? Z_FINISH : Z_NO_FLUSH);
            bomb.insert(bomb.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    EXPECT_EQ(decoded(PdfFilters::decodeResult(bomb, *dictOf("<< /Filter /FlateDecode >>"))),
              "unsupported FlateDecode");

    // The same cap holds for the filters that multiply their input without compression.
    std::vector<uint8_t> runs;
    for (int i = 0; i < 1000; ++i) runs.insert(runs.end(), {0x81, 0x00});
    EXPECT_EQ(decoded(PdfFilters::decodeResult(runs, *dictOf("<< /Filter /RL >>"), 64'000)), "unsupported RL");
    EXPECT_EQ(PdfFilters::runLength(runs, 128'000).size(), 128'000u);
}

TEST(PdfFiltersTest, ProxyInflatesFlateOnly) {
    auto zlib = zlibCompress(bytesOf("globals"));
    EXPECT_EQ(PdfFiltersProxy::decode(zlib, *dictOf("<< /Filter [/Fl /Foo] >>")), bytesOf("globals"));
    EXPECT_EQ(PdfFiltersProxy::decode(bytesOf("41>"), *dictOf("<< /Filter /AHx >>")), bytesOf("41>"));
}

} // namespace
