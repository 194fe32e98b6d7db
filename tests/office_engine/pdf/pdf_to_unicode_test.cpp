// Standard 14 widths and ToUnicode maps: the width tables at sample codes, name matching, and the
// CMap reader on small maps, including entries that must be skipped without failing the map.

#include "office_engine/pdf/text/pdf_single_byte_encoding.h"
#include "office_engine/pdf/text/pdf_std14.h"
#include "office_engine/pdf/text/pdf_to_unicode.h"
#include "tests/office_engine/support/limited_run.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// The tests pass bare bfchar and bfrange sections, so parse has to find them without a begincmap
// wrapper or codespace range.
PdfToUnicode cmapOf(const std::string& text) {
    return PdfToUnicode::parse(bytesOf(text));
}

TEST(PdfStd14Test, TablesAtSampleCodes) {
    const struct {
        const char* font;
        int w32, w39, w65, w97, w126;
    } rows[] = {
        {"Helvetica", 278, 191, 667, 556, 584},   {"Helvetica-Bold", 278, 238, 722, 556, 584},
        {"Times-Roman", 250, 180, 722, 444, 541}, {"Times-Bold", 250, 278, 722, 500, 520},
        {"Symbol", 250, 439, 722, 631, 549},      {"ZapfDingbats", 278, 790, 692, 789, 668},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.font);
        EXPECT_EQ(PdfStd14::width(r.font, 32), r.w32);
        EXPECT_EQ(PdfStd14::width(r.font, 39), r.w39);
        EXPECT_EQ(PdfStd14::width(r.font, 65), r.w65);
        EXPECT_EQ(PdfStd14::width(r.font, 97), r.w97);
        EXPECT_EQ(PdfStd14::width(r.font, 126), r.w126);
    }
    // Codes 31 and 127 lie just outside 32 to 126 and give 500, while Courier-Bold gives 600 even
    // at code 10. Italic names take upright figures: Times-Italic expects 444 at code 97, as
    // Times-Roman does. Times New Roman expects 667 at code 65, Helvetica's figure and not the 722
    // of Times-Roman.
    const struct {
        const char* font;
        int code, width;
    } names[] = {
        {"Helvetica", 65, 667},    {"ABCDEF+Helvetica-Bold", 65, 722}, {"Times New Roman", 65, 667},
        {"Times-Italic", 97, 444}, {"Courier-Bold", 10, 600},          {"Symbol", 31, 500},
        {"Helvetica", 127, 500},   {"times-bolditalic", 65, 722},      {"ArialMT", 65, 667},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.font);
        EXPECT_EQ(PdfStd14::width(n.font, n.code), n.width);
    }
    // The prefix is cut after the last plus sign, not the first; then the space goes and the
    // letters become lower case.
    EXPECT_EQ(PdfStd14::canon("AB+X+Times Roman"), "timesroman");
}

TEST(PdfSingleByteEncodingTest, HighBytesFollowTheBaseEncoding) {
    EXPECT_EQ(PdfSingleByteEncoding::unicode("MacRomanEncoding", 0x8E), u'\u00E9');
    EXPECT_EQ(PdfSingleByteEncoding::unicode("WinAnsiEncoding", 0x8E), u'\u017D');
    EXPECT_EQ(PdfSingleByteEncoding::unicode("PDFDocEncoding", 0x8E), u'\u201D');
    // Windows-1252 leaves 0x81 undefined, and such a byte is expected to read as a space.
    EXPECT_EQ(PdfSingleByteEncoding::unicode("WinAnsiEncoding", 0x81), u' ');
    EXPECT_EQ(PdfSingleByteEncoding::unicode("StandardEncoding", 0x80), u'\u20AC');
    EXPECT_EQ(PdfSingleByteEncoding::unicode("MacRomanEncoding", 0xDB), u'\u20AC');
    EXPECT_EQ(PdfSingleByteEncoding::unicode("PDFDocEncoding", 0xA0), u'\u20AC');
    EXPECT_EQ(PdfSingleByteEncoding::unicode("MacRomanEncoding", 0x41), u'A');
}

TEST(PdfToUnicodeTest, BfcharDestinations) {
    // Destinations are big-endian UTF-16: D835 DC00 is 0x10000 + (0x35 << 10) = U+1D400. The
    // leading zeros of <00000041> vanish, yet <0000> keeps its single zero unit. In the last row
    // the blank inside the hex string spoils the entry, so its code reads as unmapped.
    const struct {
        const char* entry;
        uint32_t code;
        std::u16string text;
    } cases[] = {
        {"<01> <0041>", 1, u"A"},
        {"<0003> <00660069>", 3, u"fi"},
        {"<0004> <D835DC00>", 4, u"\U0001D400"},
        {"<05> <00000041>", 5, u"A"},
        {"<06> <0000>", 6, std::u16string(1, u'\0')},
        {"<07> /A <0042>", 7, u"B"},
        {"<08> <00 41>", 8, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        auto map = cmapOf(std::string("1 beginbfchar\n") + c.entry + "\nendbfchar");
        EXPECT_EQ(map.mapCid(c.code), c.text);
    }
    EXPECT_EQ(cmapOf("beginbfchar <01> <0041> endbfchar").mapCid(2), u"");
}

TEST(PdfToUnicodeTest, BfrangeLines) {
    // The count says 2 though more entries follow, so it must not end the reading. A range adds
    // the code's offset to the last character: 0x22 gives 0x41 + 2 = C, and fi becomes fj. The
    // entry for 30 to 31 has its destination on the next line and maps nothing.
    auto map = cmapOf(
        "2 beginbfrange\n<20> <22> <0041>\n<05> <06> <00660069>\n<10> <11> [<0061> <0078>]\n"
        "<30> <31>\n<0042>\n<40> <41> <D835DC00>\nendbfrange");
    const std::pair<uint32_t, std::u16string> expected[] = {
        {0x20, u"A"}, {0x21, u"B"}, {0x22, u"C"}, {0x05, u"fi"},         {0x06, u"fj"},         {0x10, u"a"},
        {0x11, u"x"}, {0x30, u""},  {0x31, u""},  {0x40, u"\U0001D400"}, {0x41, u"\U0001D401"}, {0x23, u""},
    };
    for (const auto& [code, text] : expected) {
        SCOPED_TRACE(code);
        EXPECT_EQ(map.mapCid(code), text);
    }
    // A single value stepping past the basic plane becomes a surrogate pair.
    EXPECT_EQ(cmapOf("beginbfrange\n<00> <01> <FFFF>\nendbfrange").mapCid(1), u"\U00010000");
}

TEST(PdfToUnicodeTest, LaterDefinitionsWinAndInversionKeepsTheFirst) {
    // Codes 1 and 2 both give A, so the inverse keeps 1. The range moves code 5 from Z to a, which
    // is why Z is missing from the inverse.
    auto map =
        cmapOf("beginbfchar <01> <0041> <02> <0041> <05> <005A> endbfchar\nbeginbfrange\n<05> <06> <0061>\nendbfrange");
    EXPECT_EQ(map.mapCid(5), u"a");
    EXPECT_EQ(map.mapCid(6), u"b");
    const auto inverse = map.invertCodeUnits();
    const std::vector<std::pair<char16_t, uint32_t>> expected = {{u'A', 1}, {u'a', 5}, {u'b', 6}};
    EXPECT_EQ(inverse, expected);
}

TEST(PdfToUnicodeTest, OverlongTokensAreSkipped) {
    // Five bytes don't fit a 32-bit code, and 2000 hex digits make a 1000-byte destination. Both
    // entries are dropped and reading goes on to code 2.
    auto map = cmapOf("beginbfchar <0123456789> <0041> <01> <" + std::string(2000, '4') + "> <02> <0042> endbfchar");
    EXPECT_EQ(map.mapCid(2), u"B");
    EXPECT_EQ(map.mapCid(1), u"");
}

TEST(PdfToUnicodeTest, HugeRangesStayRanges) {
    LimitedRun run = runLimited(
        [] {
            auto map =
                cmapOf("beginbfrange\n<00000000> <FFFFFFFF> <0041>\n<00000010> <FFFFFFF0> <00660069>\nendbfrange");
            const auto inverse = map.invertCodeUnits();
            // Code 0x10 lies in both ranges and takes the later one. 0xFFFFFFFF lies past the
            // second, and 0x41 + 0xFFFFFFFF is beyond U+10FFFF, so it has no text.
            return std::string(map.mapCid(0) == u"A" && map.mapCid(0x10) == u"fi" && map.mapCid(0xFFFFFFFF) == u"" &&
                                       !inverse.empty()
                                   ? "ok"
                                   : "wrong");
        },
        5, size_t(1) << 30);
    EXPECT_EQ(run.describe(), "ok");
}

} // namespace
