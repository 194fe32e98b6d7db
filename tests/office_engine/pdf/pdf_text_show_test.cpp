// Text showing on small one-page documents: positions, sizes and advances of draws and runs,
// spacing and scaling, rotated and invisible text, ActualText, Type 3 glyph procedures, and the
// font resources behind them (widths, names and style, code decoding, embedded programs).

#include "office_engine/pdf/file/pdf_cos_store.h"
#include "office_engine/pdf/interp/pdf_interpreter.h"
#include "office_engine/pdf/text/pdf_font_res.h"
#include "tests/office_engine/support/corpus_zip.h"
#include "tests/office_engine/support/limited_run.h"
#include "tests/office_engine/support/pdf_page_fixture.h"
#include "tests/office_engine/support/test_bytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

using namespace kivo;
using namespace kivo::pdf;
using namespace kivo::testing;

namespace {

// Feeds short content streams and font dictionaries through a one-page document and checks the
// resulting display list. Draws, filled paths and text runs are looked at separately, because text
// can be drawn without matching runs or leave runs without being drawn. The font tests skip the
// page content and load the font object directly. Both kinds rely on fixed numbers: the page's /F1
// is object 5, and extra objects follow from 6 in the order given.
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

PdfPageFixture textPage(const std::string& content, const std::string& font = kHelvetica,
                        std::vector<std::string> more = {}) {
    PdfPageFixture page{content, "/Font << /F1 5 0 R >>", {font}};
    for (auto& object : more) page.objects.push_back(std::move(object));
    return page;
}

// Joins the draws with a bar so that their division shows: AB is one draw, A|B is two. An empty
// text at the start leaves no bar behind.
std::string displayedTexts(const PdfDisplayList& list) {
    std::string out;
    for (const auto* d : opsOf<PdfDrawText>(list)) out += (out.empty() ? "" : "|") + d->text;
    return out;
}

std::string runs(const PdfDisplayList& list) {
    std::string out;
    for (const auto& r : list.textRuns) out += (out.empty() ? "" : "|") + r.text;
    return out;
}

// The font resource of the page's /F1, built as Tf builds it.
std::shared_ptr<const PdfFontRes> fontOf(const PdfPageFixture& page) {
    // Keeps the file open after the return, since the font was loaded from its store. The next
    // call replaces it and closes the earlier file, so finish with one font before loading
    // another.
    static std::unique_ptr<PdfFile> keep;
    keep = page.open();
    return PdfFontRes::load(keep->store(), keep->store().get(5, 0));
}

// Writes the high half of each byte first, as ASCIIHexDecode expects when a font program is
// embedded below.
std::string hexOf(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

TEST(PdfTextShowTest, HelveticaDrawAndAdvance) {
    auto list = textPage("BT /F1 12 Tf 100 700 Td (A) Tj (A) Tj ET").list();
    auto draws = opsOf<PdfDrawText>(list);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_DOUBLE_EQ(draws[0]->x, 100);
    // Draw positions count down from the top of the page. The baseline at 700 lies at 792 - 700 =
    // 92, and y is one font size above it: 92 - 12 = 80.
    EXPECT_DOUBLE_EQ(draws[0]->y, 80);
    EXPECT_DOUBLE_EQ(draws[0]->size, 12);
    EXPECT_EQ(draws[0]->text, "A");
    EXPECT_EQ(draws[0]->family, "Helvetica");
    EXPECT_FALSE(draws[0]->fontBytes);
    // Helvetica's A is 667 thousandths wide: 0.667 × 12 = 8.004.
    EXPECT_NEAR(draws[1]->x - draws[0]->x, 8.004, 1e-9);
    EXPECT_EQ(runs(list), "A|A");
}

TEST(PdfTextShowTest, SizesScalesAndSpacing) {
    // Each case shows its strings after 100 700 Td; x of every draw, and the size of the first.
    const struct {
        const char* content;
        // A font size of 0 is expected to draw at size 1. With 50 Tz the size 12 becomes 6, and a
        // text matrix scaled by 12 turns 10 into 120.
        double size;
        // In the TJ case A advances 6.67 and -500 adds 500 / 1000 × 10 = 5, so B starts at 111.67.
        // In the Tw case a takes 5.56, then the space takes 2.78 plus 2 of word spacing, which
        // gives 110.34. Size 0 advances by character spacing alone. With no usable font a
        // character is 500 thousandths wide, 6 at size 12.
        std::vector<double> xs;
    } cases[] = {
        {"/F1 0 Tf (AB) Tj", 1, {100, 100}},
        {"/F1 0 Tf 2 Tc (AB) Tj", 1, {100, 102}},
        {"/F1 12 Tf 50 Tz (AA) Tj", 6, {100, 104.002}},
        {"/F1 10 Tf [(A) -500 (B)] TJ", 10, {100, 111.67}},
        {"/F1 10 Tf (AB) Tj", 10, {100, 106.67}},
        {"/F1 10 Tf 2 Tw (a b) Tj", 10, {100, 105.56, 110.34}},
        {"/F1 10 Tf 12 0 0 12 100 700 Tm (A) Tj", 120, {100}},
        {"(AB) Tj", 12, {100, 106}},
        {"/Missing 12 Tf (AB) Tj", 12, {100, 106}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        // The position is set before the case's own operators, so a Tm in a case replaces it and
        // has to name 100 700 again.
        auto list = textPage(std::string("BT 100 700 Td ") + c.content + " ET").list();
        auto draws = opsOf<PdfDrawText>(list);
        ASSERT_EQ(draws.size(), c.xs.size());
        EXPECT_NEAR(draws[0]->size, c.size, 1e-9);
        for (size_t i = 0; i < draws.size(); ++i) EXPECT_NEAR(draws[i]->x, c.xs[i], 1e-9) << i;
    }
    // Word spacing on code 32 of a two-byte font.
    const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [6 0 R] >>";
    const std::string cid = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /DW 500 >>";
    auto list = textPage("BT /F1 10 Tf 5 Tw 100 700 Td <00200041> Tj ET", type0, {cid}).list();
    auto draws = opsOf<PdfDrawText>(list);
    ASSERT_EQ(draws.size(), 2u);
    // Code 0x0020 advances 500 / 1000 × 10 = 5 from /DW, and the word spacing adds another 5.
    EXPECT_NEAR(draws[1]->x - draws[0]->x, 10, 1e-9);
}

TEST(PdfTextShowTest, RotationAndRenderModes) {
    const struct {
        const char* content;
        // A string turned by 90 degrees comes out as one draw, while upright text gets one draw
        // per character. The second case is turned by about 0.57 degrees and still counts as
        // upright.
        const char* draws;
        // Mode 3 draws nothing, but its text stays in the runs.
        const char* runs;
        // Mode 1 takes the stroke colour, here red, and mode 7 the fill colour, here blue. Zero
        // marks a case without draws, where there is no colour to check.
        uint32_t argb;
    } cases[] = {
        {"0 1 -1 0 100 100 Tm (AB) Tj", "AB", "AB", 0xFF000000},
        {"0.99995 0.0099998 -0.0099998 0.99995 100 100 Tm (AB) Tj", "A|B", "AB", 0xFF000000},
        {"3 Tr (AB) Tj", "", "AB", 0},
        {"1 0 0 RG 0 0 1 rg 1 Tr (A) Tj", "A", "A", 0xFFFF0000},
        {"1 0 0 RG 0 0 1 rg 7 Tr (A) Tj", "A", "A", 0xFF0000FF},
        {"0 1 -1 0 100 100 Tm 3 Tr (AB) Tj", "", "AB", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto list = textPage(std::string("BT /F1 12 Tf ") + c.content + " ET").list();
        EXPECT_EQ(displayedTexts(list), c.draws);
        EXPECT_EQ(runs(list), c.runs);
        if (c.argb) {
            EXPECT_EQ(opsOf<PdfDrawText>(list).at(0)->argb, c.argb);
        }
    }
}

TEST(PdfTextShowTest, ActualTextAndHiddenContent) {
    const struct {
        const char* content;
        // Upright glyphs are drawn from the shown string. In the rotated case, however, each Tj
        // draws the replacement text.
        const char* draws;
        // Upright text gives the replacement once for the whole marked span, even when it covers
        // two Tj operators or an empty string. The rotated case repeats it for each Tj, and a
        // hidden layer suppresses it.
        const char* runs;
    } cases[] = {
        {"/Span << /ActualText (Hello) >> BDC (He) Tj (llo) Tj EMC", "H|e|l|l|o", "Hello"},
        {"/Span << /ActualText <FEFF00480069> >> BDC () Tj EMC", "", "Hi"},
        {"0 1 -1 0 100 100 Tm /Span << /ActualText (X) >> BDC (a) Tj (b) Tj EMC", "X|X", "X|X"},
        {"/Span << /ActualText (Y) >> BDC [/n] TJ (a) Tj EMC", "a", "Y"},
        {"/OC /L BDC (a) Tj EMC (b) Tj", "b", "b"},
        {"/Span << /ActualText (Z) >> BDC /OC /L BDC () Tj EMC EMC", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        PdfPageFixture page = textPage(std::string("BT /F1 12 Tf 100 700 Td ") + c.content + " ET");
        // /L must point at object 6, which is the group added on the next line; the catalog then
        // lists that same object as switched off.
        page.resources += " /Properties << /L 6 0 R >>";
        page.objects.push_back("<< /Type /OCG /Name (Off) >>");
        page.catalogExtra = "/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>";
        auto list = page.list();
        EXPECT_EQ(displayedTexts(list), c.draws);
        EXPECT_EQ(runs(list), c.runs);
    }
    // Hidden text still advances: the b after it sits where it would without the layer.
    PdfPageFixture hidden = textPage("BT /F1 10 Tf 100 700 Td /OC /L BDC (A) Tj EMC (B) Tj ET");
    hidden.resources += " /Properties << /L 6 0 R >>";
    hidden.objects.push_back("<< /Type /OCG /Name (Off) >>");
    hidden.catalogExtra = "/OCProperties << /OCGs [6 0 R] /D << /OFF [6 0 R] >> >>";
    auto list = hidden.list();
    ASSERT_EQ(opsOf<PdfDrawText>(list).size(), 1u);
    // The hidden A moves the position by 0.667 × 10 = 6.67.
    EXPECT_NEAR(opsOf<PdfDrawText>(list)[0]->x, 106.67, 1e-9);
}

// Describes a font in which code 65 alone has a width and a glyph name. Its procedure is expected
// as object 6, so it must be the first extra object of the page. The resources text is placed in
// the dictionary as it stands.
std::string type3Font(const std::string& matrix, int width, const std::string& resources = "") {
    return "<< /Type /Font /Subtype /Type3 /FontMatrix " + matrix +
           " /FontBBox [0 0 1000 1000] /FirstChar 65 /LastChar 65"
           " /Widths [" +
           std::to_string(width) + "] /Encoding << /Differences [65 /sq] >> /CharProcs << /sq 6 0 R >> " + resources +
           " >>";
}

TEST(PdfTextShowTest, Type3GlyphsRunThroughTheTextRenderingMatrix) {
    const struct {
        const char* matrix;
        // Width and matrix belong together: 1000 × 0.001 and 100 × 0.01 both give 1, so both fonts
        // advance 12 at size 12 and must paint the same squares.
        int width;
        const char* proc;
    } cases[] = {
        {"[0.001 0 0 0.001 0 0]", 1000, "1000 0 d0 0 0 1000 1000 re f"},
        {"[0.01 0 0 0.01 0 0]", 100, "100 0 d0 0 0 100 100 re f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.matrix);
        auto list = textPage("BT /F1 12 Tf 100 700 Td (AA) Tj ET", type3Font(c.matrix, c.width),
                             {PdfBuilder::stream("", c.proc)})
                        .list();
        auto fills = opsOf<PdfFillPath>(list);
        ASSERT_EQ(fills.size(), 2u);
        // The glyph's unit square becomes 12 by 12 with its foot on the baseline at 92 and its top
        // at 80; the second starts one advance further right.
        EXPECT_EQ(pathText(fills[0]->path), "M100 92 L112 92 L112 80 L100 80 Z");
        EXPECT_EQ(pathText(fills[1]->path), "M112 92 L124 92 L124 80 L112 80 Z");
        // Type 3 glyphs leave only what their procedures paint, with neither text draws nor runs.
        EXPECT_TRUE(opsOf<PdfDrawText>(list).empty());
        EXPECT_TRUE(list.textRuns.empty());
    }
    // A code without a glyph name only advances (here by the fallback width 667 of code 66).
    auto list = textPage("BT /F1 12 Tf 100 700 Td (BA) Tj ET", type3Font("[0.001 0 0 0.001 0 0]", 1000),
                         {PdfBuilder::stream("", "0 0 1000 1000 re f")})
                    .list();
    ASSERT_EQ(opsOf<PdfFillPath>(list).size(), 1u);
    // Code 66 paints nothing and moves on by 0.667 × 12 = 8.004, which is where the square of code
    // 65 begins.
    EXPECT_EQ(pathText(opsOf<PdfFillPath>(list)[0]->path), "M108.004 92 L120.004 92 L120.004 80 L108.004 80 Z");
}

TEST(PdfTextShowTest, SelfShowingType3GlyphEndsAtTheDepthLimit) {
    // The glyph shows itself twice: without the depth cap this never ends.
    const std::string font = type3Font("[0.001 0 0 0.001 0 0]", 1000, "/Resources << /Font << /F1 5 0 R >> >>");
    PdfPageFixture page =
        textPage("BT /F1 12 Tf (A) Tj ET", font, {PdfBuilder::stream("", "0 0 10 10 re f BT /F1 1000 Tf (AA) Tj ET")});
    // The processor-time limit is a hang guard only; the verdict is that the depth cap was met and
    // the operation budget, not the clock, ended the page.
    LimitedRun run = runLimited(
        [&] {
            auto list = page.list();
            // The outcome is boiled down to a short text inside the limited run. Any further
            // remark added here, such as passing the budget, breaks the exact comparison below.
            std::string out = list.failed ? "failed" : !opsOf<PdfFillPath>(list).empty() ? "painted" : "empty";
            if (list.truncated) out += ", truncated";
            if (list.diagnostics.countOf(PdfDiagnosticCode::nestingTooDeep) > 0) out += ", depth limit met";
            // The budget is checked between operators: one operator's glyphs may pass it by a few.
            if (list.ops.size() > PdfInterpreter::kMaxOps + 1000) out += ", over the operation budget";
            return out;
        },
        600, size_t(1) << 30);
    EXPECT_EQ(run.describe(), "painted, truncated, depth limit met");
}

TEST(PdfTextShowTest, FontWidthsAndNames) {
    auto arial =
        fontOf(textPage("", "<< /Type /Font /Subtype /TrueType /BaseFont /Arial /FirstChar 32 /Widths [250 333] >>"));
    EXPECT_EQ(arial->advance(32) * 1000, 250);
    EXPECT_EQ(arial->advance(33) * 1000, 333);
    // Code 65 lies past the two /Widths entries and takes Helvetica's standard width; code 200
    // falls back to 500.
    EXPECT_EQ(arial->advance(65) * 1000, 667);
    EXPECT_EQ(arial->advance(200) * 1000, 500);
    auto timesBold = fontOf(textPage("", "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Bold >>"));
    EXPECT_EQ(timesBold->advance(65) * 1000, 722);
    EXPECT_EQ(timesBold->advance(200) * 1000, 500);
    EXPECT_TRUE(timesBold->bold);

    const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [6 0 R] >>";
    // Codes 1 and 2 take 500 and 600 from the inner list, and 10 to 20 take 1000 with both ends
    // included. Codes 21 and 3 are not listed and get the default of 1000, as there is no /DW.
    auto w1 = fontOf(textPage("", type0, {"<< /Subtype /CIDFontType0 /W [1 [500 600] 10 20 1000] >>"}));
    EXPECT_EQ(w1->widthOfCodes(std::vector<uint32_t>{1, 2, 10, 20, 21, 3}, 1000),
              500 + 600 + 1000 + 1000 + 1000 + 1000);
    // 5 7 1 is read as a range of width 1, which leaves the list [10] without a starting code; it
    // is ignored. Code 8 is outside the range and uses /DW.
    auto w2 = fontOf(textPage("", type0, {"<< /Subtype /CIDFontType0 /W [5 7 1 [10]] /DW 300 >>"}));
    EXPECT_EQ(w2->widthOfCodes(std::vector<uint32_t>{5, 7, 8}, 1000), 1 + 1 + 300);
    // The range ends at the largest 32-bit number. It must still load, and codes 0 and 0xFFFF each
    // get 500.
    auto huge = fontOf(textPage("", type0, {"<< /Subtype /CIDFontType0 /W [0 4294967295 500] >>"}));
    EXPECT_EQ(huge->widthOfCodes(std::vector<uint32_t>{0, 0xFFFF}, 1000), 1000);

    // Flag value 64 is the italic bit, and the name Plain gives no hint of it, so the style can
    // come from the descriptor alone.
    const std::string descriptor = "<< /Type /FontDescriptor /Flags 64 >>";
    auto calibri = fontOf(textPage("", "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+Calibri-Bold >>"));
    // The subset tag before the plus sign is dropped, while the style suffix stays in the family
    // and also sets bold.
    EXPECT_EQ(calibri->family, "Calibri-Bold");
    EXPECT_TRUE(calibri->bold);
    EXPECT_FALSE(calibri->italic);
    auto flagged = fontOf(
        textPage("", "<< /Type /Font /Subtype /TrueType /BaseFont /Plain /FontDescriptor 6 0 R >>", {descriptor}));
    EXPECT_TRUE(flagged->italic);
    auto unnamed = fontOf(textPage("", "<< /Type /Font /Subtype /TrueType >>"));
    // Without a /BaseFont the family falls back to Helvetica.
    EXPECT_EQ(unnamed->family, "Helvetica");
}

TEST(PdfTextShowTest, CodesAndTheirTexts) {
    const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /X /DescendantFonts [6 0 R] >>";
    const std::string toUnicode = PdfBuilder::stream("", "beginbfchar <0001> <0041> endbfchar");
    const struct {
        const char* name;
        std::string font;
        std::vector<std::string> more;
        std::string bytes;
        // Simple fonts give one code per byte, composite fonts one per two bytes. The five bytes
        // 4E 2D 00 00 41 give 0x4E2D, 0 and then 0x41 from the odd byte left at the end.
        std::vector<uint32_t> codes;
        // Byte 8E reads differently under each base encoding, which shows that the right table was
        // used. Byte 81 has no WinAnsi character and becomes a space. Without a map, composite
        // codes are taken as Unicode, and code 0 adds no text.
        std::string text;
    } cases[] = {
        {"hex in a simple font", kHelvetica, {}, "ABCD", {0x41, 0x42, 0x43, 0x44}, "ABCD"},
        {"MacRoman", "<< /Subtype /Type1 /BaseFont /X /Encoding /MacRomanEncoding >>", {}, "\x8E", {0x8E}, "\u00E9"},
        {"WinAnsi",
         "<< /Subtype /Type1 /BaseFont /X /Encoding /WinAnsiEncoding >>",
         {},
         "\x8E\x81",
         {0x8E, 0x81},
         "\u017D "},
        {"PDFDoc",
         "<< /Subtype /Type1 /BaseFont /X /Encoding << /BaseEncoding /PDFDocEncoding >> >>",
         {},
         "\x8E",
         {0x8E},
         "\u201D"},
        {"composite without a map",
         type0,
         {"<< /Subtype /CIDFontType2 >>"},
         std::string("\x4E\x2D\x00\x00\x41", 5),
         {0x4E2D, 0, 0x41},
         "\u4E2D"
         "A"},
        {"descendant's map",
         type0,
         {"<< /Subtype /CIDFontType2 /ToUnicode 7 0 R >>", toUnicode},
         std::string("\x00\x01", 2),
         {1},
         "A"},
        {"map dropping U+0000",
         "<< /Subtype /Type1 /BaseFont /X /ToUnicode 6 0 R >>",
         {PdfBuilder::stream("", "beginbfchar <41> <00420000> endbfchar")},
         "A",
         {0x41},
         "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto font = fontOf(textPage("", c.font, c.more));
        ASSERT_TRUE(font);
        auto decoded = PdfFontRes::decode(font.get(), bytesOf(c.bytes));
        EXPECT_EQ(decoded.codes, c.codes);
        EXPECT_EQ(decoded.text, c.text);
    }
    // A hex string in a simple font is read one byte per code, through the same decoding.
    auto list = textPage("BT /F1 12 Tf <41424344> Tj ET").list();
    EXPECT_EQ(displayedTexts(list), "A|B|C|D");
}

TEST(PdfTextShowTest, EmbeddedTrueTypeAdvancesWin) {
    const std::filesystem::path ttf = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
    if (!std::filesystem::exists(ttf)) GTEST_SKIP() << "fonts-liberation2 is not installed";
    // Hex keeps the binary font program readable inside a text object, at two characters per byte;
    // the > marks the end of the data.
    const std::string program = PdfBuilder::stream("/Filter /ASCIIHexDecode", hexOf(readFile(ttf)) + ">");
    auto font =
        fontOf(textPage("",
                        "<< /Type /Font /Subtype /TrueType /BaseFont /ABCDEF+LiberationSans /FirstChar 97 /Widths [100]"
                        " /FontDescriptor 6 0 R >>",
                        {"<< /Type /FontDescriptor /FontFile2 7 0 R >>", program}));
    ASSERT_TRUE(font->sfnt);
    // The program gives the letter a 1139 of 2048 units, about 5.56 at size 10. The /Widths entry
    // of 100 would give 1, so the two sources cannot be confused.
    EXPECT_NEAR(font->widthOfCodes(std::vector<uint32_t>{'a'}, 10), 1139.0 / 2048 * 10, 1e-9);
    ASSERT_TRUE(font->fontBytes);
    EXPECT_GT(font->fontBytes->size(), 1000u);
}

} // namespace
