/*
 * Checks how PdfCffHost prepares a font program from a PDF for painting: a bare CFF program is
 * wrapped in an SFNT container, an SFNT program gets a new cmap under certain conditions, and
 * other input comes back byte for byte. Some helpers assemble CFF and SFNT input from raw bytes,
 * others decode the table directory and the format 4 cmap of the result. Several results are also
 * read again through kivo::SfntFont or FreeType, so a wrong offset shows up as a wrong glyph
 * number too. The tests share no state.
 */
#include "office_engine/fonts/pdf_cff_host.h"

#include "office_engine/fonts/sfnt_font.h"
#include "tests/office_engine/support/cff_builder.h"
#include "tests/office_engine/support/sfnt_check.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <string>
#include <vector>

using kivo::ByteBuffer;
using kivo::CffFace;
using kivo::PdfCffHost;
using kivo::testing::CffBytes;
using kivo::testing::CffProgram;
using kivo::testing::sfntBe32;

namespace {

// A ToUnicode map as the PDF fonts keep it: codes in the order they were defined.
class FakeToUnicode : public kivo::ToUnicodeLookup {
public:
    FakeToUnicode(std::initializer_list<std::pair<uint32_t, std::u16string>> entries) : entries_(entries) {}
    // Scans in definition order, so the first entry wins if a code is listed twice. An unknown
    // code gives an empty string, the same answer as a code defined with empty text.
    std::u16string textOf(uint32_t code) const override {
        for (const auto& [c, text] : entries_)
            if (c == code) return text;
        return u"";
    }
    // Turns the map round to pairs of first UTF-16 unit and code. Only the first unit of a text
    // counts, so {1, "fi"} becomes ('f', 1); where two codes start with the same unit, the one
    // defined first keeps it.
    std::vector<std::pair<char16_t, uint32_t>> invertCodeUnits() const override {
        std::vector<std::pair<char16_t, uint32_t>> out;
        for (const auto& [code, text] : entries_) {
            // Without this check text[0] below would yield the string's terminator and invent an
            // entry for U+0000.
            if (text.empty()) continue;
            bool seen = false;
            for (const auto& [u, c] : out) seen = seen || u == text[0];
            if (!seen) out.emplace_back(text[0], code);
        }
        return out;
    }

private:
    std::vector<std::pair<uint32_t, std::u16string>> entries_;
};

// Big-endian read without a bounds check: the caller must make sure that at + 1 lies inside the
// span.
uint16_t be16(std::span<const uint8_t> b, size_t at) {
    return uint16_t((b[at] << 8) | b[at + 1]);
}

// One record of the table directory; the offset counts from the start of the font, not from the
// end of the directory.
struct TableEntry {
    std::string tag;
    uint32_t offset, length;
};

// Trusts the table count at byte 4 and steps through the 16-byte records that follow the 12-byte
// header. Within a record the tag is at 0, the offset at 8 and the length at 12; the checksum at 4
// is not kept.
std::vector<TableEntry> tablesOf(std::span<const uint8_t> font) {
    std::vector<TableEntry> out;
    for (size_t i = 0; i < be16(font, 4); ++i) {
        const size_t at = 12 + 16 * i;
        out.push_back({std::string(font.begin() + long(at), font.begin() + long(at) + 4), sfntBe32(font, at + 8),
                       sfntBe32(font, at + 12)});
    }
    return out;
}

// The result is a view into the font passed in, which must outlive it. A missing table and a table
// of length zero both come back as an empty span.
std::span<const uint8_t> tableOf(std::span<const uint8_t> font, const std::string& tag) {
    for (const auto& t : tablesOf(font))
        if (t.tag == tag) return font.subspan(t.offset, t.length);
    return {};
}

// The segments of the format 4 subtable of a cmap built here: (start, end, delta).
std::vector<std::array<uint16_t, 3>> segmentsOf(std::span<const uint8_t> cmap) {
    // The cmaps built here have one encoding record, so the subtable starts after 4 bytes of
    // header and 8 bytes of record.
    const auto sub = cmap.subspan(12);
    // The field at offset 6 holds twice the segment count, hence the division.
    const size_t n = be16(sub, 6) / 2;
    std::vector<std::array<uint16_t, 3>> out;
    // With n segments the end codes start at 14, two padding bytes follow them, the start codes
    // begin at 16 + 2n and the deltas at 16 + 4n.
    for (size_t i = 0; i < n; ++i)
        out.push_back({be16(sub, 16 + 2 * n + 2 * i), be16(sub, 14 + 2 * i), be16(sub, 16 + 4 * n + 2 * i)});
    return out;
}

// The smallest named program used here. A charset lists no entry for glyph 0, so SIDs 34 and 35
// belong to glyphs 1 and 2.
CffBytes threeGlyphs() {
    CffProgram program;
    program.glyphs = 3;
    program.charset = kivo::testing::cffCharset0({34, 35}); // .notdef, A, B
    return program.build();
}

// Glyph indexes FreeType finds for code points in a font held in memory; −1 when it cannot load
// the font at all.
std::map<uint32_t, int> freetypeGlyphs(const ByteBuffer& font, std::initializer_list<uint32_t> codePoints,
                                       long* glyphCount = nullptr) {
    std::map<uint32_t, int> out;
    FT_Library library;
    // An empty result differs from what the callers expect, so a failed FreeType start still fails
    // the test.
    if (FT_Init_FreeType(&library)) return out;
    FT_Face face;
    // FreeType reads from this buffer without copying it, so the font must stay alive until
    // FT_Done_Face.
    if (FT_New_Memory_Face(library, font.data(), FT_Long(font.size()), 0, &face) == 0) {
        // FreeType answers 0 for a code point without a glyph, which keeps "not mapped" apart from
        // the −1 for "not loaded".
        for (uint32_t cp : codePoints) out[cp] = int(FT_Get_Char_Index(face, cp));
        if (glyphCount) *glyphCount = face->num_glyphs;
        FT_Done_Face(face);
    } else {
        for (uint32_t cp : codePoints) out[cp] = -1;
    }
    FT_Done_FreeType(library);
    return out;
}

// An SFNT font from tables given in order, without checksums: enough for the preparation, which
// reads only the directory.
ByteBuffer plainSfnt(const std::string& version, const std::vector<std::pair<std::string, ByteBuffer>>& tables) {
    ByteBuffer out(version.begin(), version.end());
    auto u16 = [&out](uint32_t v) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    };
    u16(uint32_t(tables.size()));
    // The three binary search fields of the header stay zero.
    u16(0), u16(0), u16(0);
    // The first table lies directly behind the directory: with six tables that is 12 + 96 = 108.
    uint32_t offset = uint32_t(12 + 16 * tables.size());
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), tag.begin(), tag.end());
        u16(0), u16(0);
        u16(offset >> 16), u16(offset & 0xFFFF);
        u16(uint32_t(data.size()) >> 16), u16(uint32_t(data.size()) & 0xFFFF);
        // The record keeps the true length while the next offset is rounded up to a multiple of 4,
        // so a 6-byte table moves it by 8.
        offset += uint32_t((data.size() + 3) / 4 * 4);
    }
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), data.begin(), data.end());
        // Pads the file just as the offsets above were rounded. The two agree because header and
        // directory together are already a multiple of 4 long.
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

// The tables a TrueType loader needs besides the cmap: head, hhea, maxp and hmtx for n glyphs.
std::vector<std::pair<std::string, ByteBuffer>> trueTypeTables(int glyphs) {
    // The loca table has one 2-byte entry more than there are glyphs. Left at zero, it describes
    // glyphs without outlines, which fits the empty glyf table.
    ByteBuffer head(54, 0), hhea(36, 0), maxp(6, 0), hmtx(size_t(4 * glyphs), 0), loca(size_t(2 * glyphs + 2), 0);
    // Bytes 12 to 15 are the magic number 0x5F0F3CF5 of a head table; bytes 18 and 19 set 0x03E8 =
    // 1000 units per em.
    head[0] = 0, head[1] = 1, head[12] = 0x5F, head[13] = 0x0F, head[14] = 0x3C, head[15] = 0xF5;
    head[18] = 0x03, head[19] = 0xE8;
    // Only the low byte of the count is written, here and in maxp, so the helper is good for up to
    // 255 glyphs.
    hhea[1] = 1, hhea[35] = uint8_t(glyphs);
    maxp[2] = 0x50, maxp[5] = uint8_t(glyphs);
    // Sets the high byte of each advance: 2 × 256 = 512 units.
    for (int g = 0; g < glyphs; ++g) hmtx[size_t(4 * g)] = 2;
    return {{"glyf", {}}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"loca", loca}, {"maxp", maxp}};
}

// A cmap that maps just 'z' to glyph 1. Tests use it as a marker: if 'z' no longer finds a glyph,
// the table was replaced.
ByteBuffer ownCmap() {
    PdfCffHost::CharacterMap map;
    map.set(u'z', 1);
    return PdfCffHost::cmapTable(map);
}

} // namespace

// Follows one small program through the whole wrapping: directory, checksum, untouched CFF bytes,
// cmap, table sizes, and finally what two readers make of the font.
TEST(PdfCffHost, WrapsABareCffProgramIntoAnOpenTypeFont) {
    const CffBytes cff = threeGlyphs();
    const ByteBuffer font = PdfCffHost::forPainting(cff, false, "Ignored", nullptr);
    ASSERT_EQ(kivo::testing::sfntDirectoryProblem(font), "");
    EXPECT_EQ(std::string(font.begin(), font.begin() + 4), "OTTO");
    // Nine tables: the largest power of two not above 9 is 8, giving a search range of 8 × 16 =
    // 128, a selector of 3 because 2³ = 8, and a range shift of 9 × 16 − 128 = 16.
    EXPECT_EQ((std::vector<int>{be16(font, 4), be16(font, 6), be16(font, 8), be16(font, 10)}),
              (std::vector<int>{9, 128, 3, 16}));
    std::vector<std::string> tags;
    for (const auto& t : tablesOf(font)) tags.push_back(t.tag);
    // Tags are ordered by byte value, which puts the capitals of "CFF " and "OS/2" before the
    // lower-case tags.
    EXPECT_EQ(tags, (std::vector<std::string>{"CFF ", "OS/2", "cmap", "head", "hhea", "hmtx", "maxp", "name", "post"}));
    // 12 bytes of header and 9 × 16 bytes of directory come first.
    EXPECT_EQ(tablesOf(font).front().offset, 156u);
    // The adjustment in the head table is chosen so that the 32-bit words of the whole file add up
    // to this constant.
    EXPECT_EQ(kivo::testing::sfntSum(font), 0xB1B0AFBAu);

    const auto cffTable = tableOf(font, "CFF ");
    EXPECT_EQ(CffBytes(cffTable.begin(), cffTable.end()), cff);
    // A maps to glyph 1 and B to 2: one segment with delta 1 − 0x41, then the closing one.
    const auto cmap = tableOf(font, "cmap");
    // 12 bytes in front of the subtable, then 16 fixed bytes and 8 for each of the two segments.
    ASSERT_EQ(cmap.size(), 12u + 32u);
    EXPECT_EQ((std::vector<int>{be16(cmap, 0), be16(cmap, 2), be16(cmap, 4), be16(cmap, 6), int(sfntBe32(cmap, 8))}),
              (std::vector<int>{0, 1, 3, 1, 12}));
    EXPECT_EQ((std::vector<int>{be16(cmap, 12), be16(cmap, 14), be16(cmap, 16), be16(cmap, 18), be16(cmap, 20),
                                be16(cmap, 22), be16(cmap, 24)}),
              (std::vector<int>{4, 32, 0, 4, 4, 1, 0}));
    // 1 − 0x41 is −64, stored as 0xFFC0; adding it to 0x42 gives 0x10002, cut to glyph 2. In the
    // closing segment 0xFFFF + 1 wraps to glyph 0.
    EXPECT_EQ(segmentsOf(cmap), (std::vector<std::array<uint16_t, 3>>{{0x41, 0x42, 0xFFC0}, {0xFFFF, 0xFFFF, 1}}));

    std::map<std::string, size_t> sizes;
    for (const auto& t : tablesOf(font)) sizes[t.tag] = t.length;
    EXPECT_EQ(sizes, (std::map<std::string, size_t>{{"CFF ", cff.size()},
                                                    {"OS/2", 100},
                                                    {"cmap", 44},
                                                    {"head", 54},
                                                    {"hhea", 36},
                                                    {"hmtx", 12},
                                                    {"maxp", 6},
                                                    {"name", 21},
                                                    {"post", 32}}));

    // The engine's own reader and FreeType read it alike.
    const kivo::SfntFont parsed = kivo::SfntFont::parse(font);
    EXPECT_EQ(parsed.unitsPerEm, 1000);
    EXPECT_EQ(parsed.advanceWidths, (std::vector<int>{500, 500, 500}));
    // The name differs from the "Ignored" passed to forPainting: the argument does not replace the
    // name found for this program.
    EXPECT_EQ(parsed.familyName, u"Foo");
    EXPECT_EQ(parsed.cmap.glyphId(0x41), 1u);
    long glyphCount = 0;
    EXPECT_EQ(freetypeGlyphs(font, {0x41, 0x42, 0x43}, &glyphCount),
              (std::map<uint32_t, int>{{0x41, 1}, {0x42, 2}, {0x43, 0}}));
    EXPECT_EQ(glyphCount, 3);
}

TEST(PdfCffHost, WritesTheFontTablesFromTheFace) {
    CffProgram program;
    program.glyphs = 2;
    program.bbox = std::array<int, 4>{-20, -200, 900, 0};
    // The two operand bytes decode as (0xF8 − 247) × 256 + 0xEC + 108 = 600.
    program.privateDict = "\xF8\xEC\x14"; // defaultWidthX 600
    const ByteBuffer font = PdfCffHost::forPainting(program.build(), false, "", nullptr);
    const auto head = tableOf(font, "head");
    // The bounding box is signed, and be16 is not: without the cast −20 would read as 65516.
    EXPECT_EQ((std::vector<int>{int16_t(be16(head, 36)), int16_t(be16(head, 38)), int16_t(be16(head, 40)),
                                int16_t(be16(head, 42)), be16(head, 18), be16(head, 48)}),
              (std::vector<int>{-20, -200, 900, 0, 1000, 2}));
    const auto hhea = tableOf(font, "hhea");
    // No positive yMax: the ascender falls back to 800.
    EXPECT_EQ((std::vector<int>{int16_t(be16(hhea, 4)), int16_t(be16(hhea, 6)), be16(hhea, 10), be16(hhea, 18),
                                be16(hhea, 34)}),
              (std::vector<int>{800, -200, 600, 1, 2}));
    const auto hmtx = tableOf(font, "hmtx");
    // 0x0258 is 600: both glyphs take the default width, each followed by a left side bearing of
    // zero.
    EXPECT_EQ(CffBytes(hmtx.begin(), hmtx.end()), (CffBytes{2, 0x58, 0, 0, 2, 0x58, 0, 0}));
    const auto maxp = tableOf(font, "maxp");
    EXPECT_EQ(CffBytes(maxp.begin(), maxp.end()), (CffBytes{0, 0, 0x50, 0, 0, 2}));
    const auto os2 = tableOf(font, "OS/2");
    EXPECT_EQ(std::string(os2.begin() + 58, os2.begin() + 62), "CFF ");
    EXPECT_EQ((std::vector<int>{be16(os2, 0), be16(os2, 62), be16(os2, 64), be16(os2, 66), int16_t(be16(os2, 68)),
                                int16_t(be16(os2, 70)), int16_t(be16(os2, 74)), int16_t(be16(os2, 76)),
                                int(sfntBe32(os2, 80)), be16(os2, 96), be16(os2, 98)}),
              (std::vector<int>{3, 64, 32, 126, 800, -200, 800, -200, 1, 32, 126}));
    const auto post = tableOf(font, "post");
    // Version 3.0 of the post table carries no glyph names.
    EXPECT_EQ(sfntBe32(post, 0), 0x00030000u);
}

TEST(PdfCffHost, NameTableHoldsTheFamilyName) {
    const ByteBuffer name = PdfCffHost::nameTable("Foo");
    // The text starts at 18, after 6 bytes of header and one 12-byte record. That record says
    // platform 1, encoding 0, language 0, name id 1, length 3, offset 0.
    EXPECT_EQ(name, (ByteBuffer{0, 0, 0, 1, 0, 18, 0, 1, 0, 0, 0, 0, 0, 1, 0, 3, 0, 0, 'F', 'o', 'o'}));
}

// A result of 0 means the name gives no value. "uni" needs at least four hexadecimal digits and
// matches by case, and further digits are ignored, so "uni00410042" gives 0x41. A single character
// stands for its own byte. Some word names give their ASCII value, quoteright for instance the
// straight 0x27, while others such as "zero" and "eacute" give nothing.
TEST(PdfCffHost, ReadsUnicodeValuesFromGlyphNames) {
    struct Case {
        std::string name;
        char16_t unicode;
    } cases[] = {
        {"uni20AC", 0x20AC}, {"uni20", 0},         {"quoteright", 0x27},  {"zero", 0},     {"", 0},
        {".notdef", 0},      {"A", 0x41},          {"\xE9", 0xE9},        {"space", 0x20}, {"minus", 0x2D},
        {"quoteleft", 0x60}, {"asciitilde", 0x7E}, {"uni00410042", 0x41}, {"uniZZZZ", 0},  {"Uni0041", 0},
        {"eacute", 0},       {"at", 0x40},         {"backslash", 0x5C},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PdfCffHost::glyphNameUnicode(c.name), c.unicode);
    }
}

TEST(PdfCffHost, BuildsTheCharacterMapFromNamesEncodingAndToUnicode) {
    struct Case {
        const char* name;
        CffProgram program;
        bool composite;
        std::optional<FakeToUnicode> toUnicode;
        std::map<char16_t, int> expected;
    };
    CffProgram unnamed; // glyph names that give no value and an encoding that finds no glyph
    unnamed.glyphs = 3;
    // A program's own strings are numbered after the 391 standard ones, so "zero" is SID 391 and
    // "one" is SID 392.
    unnamed.strings = {"zero", "one"};
    unnamed.charset = kivo::testing::cffCharset0({391, 392});
    CffProgram coded = unnamed;                            // codes 1 and 2 for glyphs 1 and 2
    coded.charset = kivo::testing::cffCharset0({391, 96}); // glyph 2 is exclamdown
    // Encoding format 0 with two codes: code 1 belongs to glyph 1 and code 2 to glyph 2.
    coded.encoding = CffBytes{0, 2, 1, 2};
    CffProgram cid;
    cid.cid = true;
    cid.glyphs = 3;
    cid.strings = {"Adobe", "Identity"};
    cid.charset = kivo::testing::cffCharset0({0x4E2D, 0x6587}); // CIDs
    CffProgram named;
    named.glyphs = 4;
    named.strings = {"uni0041"};
    named.charset = kivo::testing::cffCharset0({34, 391, 35}); // A, uni0041 (later: wins), B
    // Format 0 with no codes at all, which leaves the glyph names as the source of the map.
    named.encoding = CffBytes{0, 0};

    // In the second case glyph 2 has no ToUnicode text and falls back to exclamdown, 0xA1. In the
    // third, code 7 is not in the encoding, so 'x' disappears, and the empty text of code 2 again
    // leads to 0xA1.
    Case cases[] = {
        {"nothing maps: ASCII on the first glyphs", unnamed, false, std::nullopt, {{0x20, 1}, {0x21, 2}}},
        {"encoding: ToUnicode first, then the SID's standard value",
         coded,
         false,
         FakeToUnicode{{1, u"fi"}},
         {{u'f', 1}, {0xA1, 2}}},
        {"inverted ToUnicode reaches encoded codes only",
         coded,
         false,
         FakeToUnicode{{7, u"x"}, {2, u""}, {1, u"q"}},
         {{u'q', 1}, {0xA1, 2}}},
        {"CID-keyed: charset values through ToUnicode",
         cid,
         false,
         FakeToUnicode{{0x4E2D, u"中"}, {0x6587, u"文"}},
         {{u'中', 1}, {u'文', 2}}},
        {"composite without ToUnicode: ASCII fallback", cid, true, std::nullopt, {{0x20, 1}, {0x21, 2}}},
        {"a later glyph name replaces an earlier one", named, false, std::nullopt, {{0x41, 2}, {0x42, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CffBytes bytes = c.program.build();
        const ByteBuffer font = PdfCffHost::forPainting(bytes, c.composite, "", c.toUnicode ? &*c.toUnicode : nullptr);
        ASSERT_EQ(kivo::testing::sfntDirectoryProblem(font), "");
        const kivo::SfntFont parsed = kivo::SfntFont::parse(font);
        std::map<char16_t, int> mapped;
        // Walks the whole 16-bit range except its two end values, so a mapping that should not be
        // there fails the comparison just like a missing one.
        for (uint32_t u = 1; u < 0xFFFF; ++u)
            if (uint32_t g = parsed.cmap.glyphId(u)) mapped[char16_t(u)] = int(g);
        EXPECT_EQ(mapped, c.expected);
    }
    // Without any name or code the ASCII fallback stops at the glyph count.
    EXPECT_EQ(PdfCffHost::characterMap(CffFace::parse(unnamed.build()), nullptr, false).size(), 0);
}

TEST(PdfCffHost, HandsOnWhatItCannotOrNeedNotChange) {
    FakeToUnicode toUnicode{{3, u"A"}, {4, u"B"}};
    CffBytes version2 = threeGlyphs();
    // The first byte of a CFF program is its major version.
    version2[0] = 2;
    CffBytes truncated = threeGlyphs();
    truncated.resize(20); // inside the Top DICT INDEX's header
    const std::string type1 = "%!PS-AdobeFont-1.0: Foo 001.000\n";
    auto withCmap = trueTypeTables(5);
    withCmap.insert(withCmap.begin(), {"cmap", ownCmap()});
    ByteBuffer collection = plainSfnt("ttcf", {});

    struct Case {
        const char* name;
        ByteBuffer bytes;
        bool damaged = false; // a program that fails to parse, which the host counts
    } cases[] = {
        {"CFF major version 2", ByteBuffer(version2.begin(), version2.end())}, // not taken for CFF at all
        {"CFF cut short", ByteBuffer(truncated.begin(), truncated.end()), true},
        {"Type 1 program", ByteBuffer(type1.begin(), type1.end())},
        {"three bytes", ByteBuffer{1, 0, 4}},
        {"empty", ByteBuffer{}},
        {"TrueType with a cmap", plainSfnt(std::string("\0\1\0\0", 4), withCmap)},
        {"OpenType tag alone", ByteBuffer{'O', 'T', 'T', 'O'}},
        // A collection's header is no table directory: rebuilding it as one font would lose it.
        {"font collection", collection},
    };
    // Runs every input as a simple font with a ToUnicode map and as a composite font without one.
    // The failure text must be filled for the damaged program and stay empty for input that is
    // merely passed on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PdfCffHost::forPainting(c.bytes, false, "F", &toUnicode), c.bytes);
        std::string failure;
        EXPECT_EQ(PdfCffHost::forPainting(c.bytes, true, "F", nullptr, &failure), c.bytes);
        EXPECT_EQ(failure.empty(), !c.damaged) << failure;
    }
}

TEST(PdfCffHost, GivesATrueTypeProgramWithoutCmapOneFromToUnicode) {
    // The explicit length is needed because the version begins with a zero byte, where a plain C
    // string would end.
    const ByteBuffer program = plainSfnt(std::string("\0\1\0\0", 4), trueTypeTables(5));
    // 0x10004 loses its upper bits and becomes glyph 4, so 'B' and 'C' share a glyph.
    FakeToUnicode toUnicode{{3, u"A"}, {4, u"B"}, {0x10004, u"C"}};
    const ByteBuffer font = PdfCffHost::forPainting(program, false, "F", &toUnicode);
    ASSERT_NE(font, program);
    ASSERT_EQ(kivo::testing::sfntDirectoryProblem(font), "");
    // The code is taken as the glyph number, cut to 16 bits.
    EXPECT_EQ(freetypeGlyphs(font, {'A', 'B', 'C', 'D'}),
              (std::map<uint32_t, int>{{'A', 3}, {'B', 4}, {'C', 4}, {'D', 0}}));
    for (const std::string tag : {"head", "hhea", "hmtx", "maxp"}) {
        SCOPED_TRACE(tag);
        const auto before = tableOf(program, tag), after = tableOf(font, tag);
        // The head table is compared by size alone, because rebuilding the font writes a new
        // checksum adjustment into it.
        if (tag == "head")
            EXPECT_EQ(before.size(), after.size());
        else
            EXPECT_EQ(ByteBuffer(before.begin(), before.end()), ByteBuffer(after.begin(), after.end()));
    }
    // Without a ToUnicode map there is nothing to add.
    EXPECT_EQ(PdfCffHost::forPainting(program, false, "F", nullptr), program);
}

// An OpenType program keeps its own cmap unless the map built from its CFF table reaches 40
// entries.
TEST(PdfCffHost, ReplacesTheCmapOfAnOpenTypeProgramOnlyWithARichMap) {
    // Tests both sides of the limit: 39 entries leave the font untouched, 40 replace its cmap.
    for (int named : {39, 40}) {
        SCOPED_TRACE(named);
        CffProgram program;
        program.glyphs = named + 1; // predefined charset: glyph i has SID i, a one-character name
        program.encoding = CffBytes{0, 0};
        const CffBytes cff = program.build();
        auto tables = trueTypeTables(named + 1);
        tables.insert(tables.begin(), {"CFF ", ByteBuffer(cff.begin(), cff.end())});
        tables.insert(tables.begin() + 1, {"cmap", ownCmap()});
        const ByteBuffer font = plainSfnt("OTTO", tables);
        const ByteBuffer prepared = PdfCffHost::forPainting(font, false, "F", nullptr);
        if (named < 40) {
            EXPECT_EQ(prepared, font);
            continue;
        }
        ASSERT_EQ(kivo::testing::sfntDirectoryProblem(prepared), "");
        // SID 1 is the space, 0x20, so SID 40 is 0x20 + 39 = 0x47, 'G'. The 0 for 'z' shows that
        // the font's own cmap is gone.
        EXPECT_EQ(freetypeGlyphs(prepared, {' ', '!', 'G', 'z'}),
                  (std::map<uint32_t, int>{{' ', 1}, {'!', 2}, {'G', 40}, {'z', 0}}));
    }
}

TEST(PdfCffHost, ReadsOnlyTheDirectoryItsHeaderAnnounces) {
    // One table in the directory; the 16 bytes after it, table data, happen to look like a
    // "CFF " entry over a program whose names would make a rich map.
    CffProgram program;
    // 49 glyphs besides glyph 0 get a name, enough to pass the limit of 40 if the false entry were
    // believed.
    program.glyphs = 50;
    program.encoding = CffBytes{0, 0};
    const CffBytes cff = program.build();
    ByteBuffer cmap = ownCmap();
    ByteBuffer font = plainSfnt("OTTO", {{"cmap", cmap}});
    while ((font.size() - 12) % 16 != 0) font.push_back(0); // where a 16-byte entry would start
    // The program follows directly after the 16 bytes of the false entry.
    const uint32_t cffAt = uint32_t(font.size() + 16);
    ByteBuffer fake = {'C', 'F', 'F', ' ', 0, 0, 0, 0};
    for (uint32_t v : {cffAt, uint32_t(cff.size())})
        for (int s = 24; s >= 0; s -= 8) fake.push_back(uint8_t(v >> s));
    font.insert(font.end(), fake.begin(), fake.end());
    font.insert(font.end(), cff.begin(), cff.end());
    // The header announces one table, so the entry behind it must not be read and the font stays
    // as it was.
    EXPECT_EQ(PdfCffHost::forPainting(font, false, "F", nullptr), font);
}

TEST(PdfCffHost, RebuildingNeverCopiesMoreThanTwiceTheProgram) {
    // Three thousand directory entries over one 64 KiB table: carried over one by one, they
    // would take almost 200 MB.
    const size_t entries = 3000;
    ByteBuffer font = {0, 1, 0, 0, uint8_t(entries >> 8), uint8_t(entries), 0, 0, 0, 0, 0, 0};
    const uint32_t dataAt = uint32_t(12 + 16 * entries);
    for (size_t i = 0; i < entries; ++i) {
        // Keeps the last three digits, so the tags run from "t000" to "t999" and come round three
        // times.
        const std::string tag = "t" + std::to_string(1000 + i).substr(1);
        font.insert(font.end(), tag.begin(), tag.end());
        for (uint32_t v : {0u, dataAt, 65536u})
            for (int s = 24; s >= 0; s -= 8) font.push_back(uint8_t(v >> s));
    }
    // The file is 48,012 + 65,536 = 113,548 bytes long, while its entries together claim 3000 ×
    // 65,536 = 196,608,000.
    font.resize(dataAt + 65536, 0x55);
    FakeToUnicode toUnicode{{3, u"A"}};
    EXPECT_EQ(PdfCffHost::forPainting(font, false, "F", &toUnicode), font);
}

TEST(PdfCffHost, CmapTableFitsItsLengthField) {
    // Every other code point mapped: one segment each, far more than 16-bit lengths can hold.
    PdfCffHost::CharacterMap map;
    for (uint32_t k = 2; k < 40000; k += 2) map.set(char16_t(k), 1);
    const ByteBuffer cmap = PdfCffHost::cmapTable(map);
    const auto segments = segmentsOf(cmap);
    // A length field holds at most 65,535, and (65,535 − 16) / 8 leaves room for 8189 whole
    // segments, the closing one included.
    ASSERT_EQ(segments.size(), 8189u);
    EXPECT_EQ(be16(cmap, 14), 16 + 8 * 8189);
    EXPECT_EQ(cmap.size(), 12u + 16 + 8 * 8189);
    EXPECT_EQ(segments.front(), (std::array<uint16_t, 3>{2, 2, 0xFFFF}));
    // 8188 segments remain for real mappings. The lowest code points are kept, so the last one is
    // 2 × 8188 = 16,376 and those above it are dropped.
    EXPECT_EQ(segments[segments.size() - 2][0], 2 * 8188);
    EXPECT_EQ(segments.back(), (std::array<uint16_t, 3>{0xFFFF, 0xFFFF, 1}));
    // Keys 0 and 0xFFFF are never written; an empty map has the closing segment alone.
    PdfCffHost::CharacterMap edges;
    edges.set(0, 5);
    edges.set(0xFFFF, 6);
    // The map does hold both keys; they are left out when the table is written.
    EXPECT_EQ(edges.size(), 2);
    const ByteBuffer closing = PdfCffHost::cmapTable(edges);
    EXPECT_EQ(segmentsOf(closing), (std::vector<std::array<uint16_t, 3>>{{0xFFFF, 0xFFFF, 1}}));
    EXPECT_EQ((std::vector<int>{be16(closing, 18), be16(closing, 20), be16(closing, 22)}), (std::vector<int>{2, 2, 0}));
}

TEST(PdfCffHost, AssemblesFontsWithSortedTagsAndChecksums) {
    struct Case {
        ByteBuffer bytes;
        uint32_t sum;
    } sums[] = {{{}, 0},
                {{1}, 0x01000000},
                {{0, 0, 0, 1, 0, 0, 0, 2}, 3},
                {{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}, 0},
                {{0, 0, 0, 1, 2, 3}, 0x02030001}};
    // Sums big-endian 32-bit words modulo 2³². A short last word is filled with zeros on the
    // right, so {1} counts as 0x01000000, and 0xFFFFFFFF + 1 wraps to 0.
    for (const auto& c : sums) EXPECT_EQ(PdfCffHost::checksum(c.bytes), c.sum);

    // A head table taken from another font brings its old adjustment: it is cleared first.
    ByteBuffer head(54, 0);
    // Bytes 8 to 11 hold the adjustment. Left in place, they would enter the sums from which the
    // new value is worked out.
    head[8] = 0x12, head[9] = 0x34, head[10] = 0x56, head[11] = 0x78;
    const ByteBuffer font =
        PdfCffHost::sfnt("OTTO", {{"post", {1, 2, 3}}, {"head", head}, {"OS/2", {9}}, {"CFF ", {7}}});
    ASSERT_EQ(kivo::testing::sfntDirectoryProblem(font), "");
    std::vector<std::string> tags;
    for (const auto& t : tablesOf(font)) tags.push_back(t.tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"CFF ", "OS/2", "head", "post"}));
    // The directory gives the length without padding, though the table takes up 4 bytes in the
    // file.
    EXPECT_EQ(tablesOf(font).back().length, 3u);
    EXPECT_EQ(font.size(), 12u + 4 * 16 + 4 + 4 + 56 + 4);
}

TEST(PdfCffHost, AFailingToUnicodeMapLeavesTheProgramAsItWas) {
    struct Failing : kivo::ToUnicodeLookup {
        std::u16string textOf(uint32_t) const override { throw kivo::RangeError("broken map"); }
        std::vector<std::pair<char16_t, uint32_t>> invertCodeUnits() const override {
            throw kivo::RangeError("broken map");
        }
    } failing;
    const CffBytes cff = threeGlyphs();
    const ByteBuffer bare(cff.begin(), cff.end());
    const ByteBuffer trueType = plainSfnt(std::string("\0\1\0\0", 4), trueTypeTables(5));
    // An exception from the map must not reach the caller. Even the bare CFF program, which could
    // be wrapped without a map, comes back unchanged.
    for (const ByteBuffer& program : {bare, trueType}) {
        EXPECT_EQ(PdfCffHost::forPainting(program, false, "F", &failing), program);
        EXPECT_EQ(PdfCffHost::forPainting(program, true, "F", &failing), program);
    }
}
