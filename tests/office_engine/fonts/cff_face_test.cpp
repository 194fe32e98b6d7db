#include "office_engine/fonts/cff_face.h"

#include "office_engine/base/engine_exception.h"
#include "tests/office_engine/support/cff_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using kivo::CffFace;
using kivo::testing::CffBytes;
using kivo::testing::CffProgram;
using namespace std::string_literals;

namespace {

std::vector<std::pair<int, int>> encodingOf(const CffProgram& program) {
    return CffFace::parse(program.build()).encoding;
}

} // namespace

TEST(CffFace, ReadsTheNameAndRejectsOtherVersions) {
    // Header, then a Name INDEX with one entry "Foo" and nothing after it.
    const CffBytes foo = {1, 0, 4, 1, 0, 1, 1, 1, 4, 'F', 'o', 'o'};
    CffFace face = CffFace::parse(foo);
    EXPECT_EQ(face.name, "Foo");
    EXPECT_EQ(face.glyphCount, 1);
    EXPECT_EQ(face.charset, std::vector<int>{0});
    EXPECT_FALSE(face.isCid);
    EXPECT_EQ(face.defaultWidth, 500);
    EXPECT_EQ((std::vector<int>{face.xMin, face.yMin, face.xMax, face.yMax}), (std::vector<int>{0, 0, 1000, 1000}));

    struct Case {
        const char* name;
        CffBytes bytes;
    } rejected[] = {
        {"major version 2", {2, 0, 4, 1, 0, 1, 1, 1, 4, 'F', 'o', 'o'}},
        {"minor version 1", {1, 1, 4, 1}},
        {"header size 3", {1, 0, 3, 1}},
    };
    for (const auto& c : rejected) {
        SCOPED_TRACE(c.name);
        try {
            CffFace::parse(c.bytes);
            ADD_FAILURE() << "parsed";
        } catch (const kivo::FormatException& e) {
            EXPECT_STREQ(e.what(), "CFF1 only");
        }
    }
    // Shorter than a header, and a Name INDEX whose offsets are cut off.
    EXPECT_THROW(CffFace::parse(CffBytes{1, 0}), kivo::RangeError);
    EXPECT_THROW(CffFace::parse(CffBytes{1, 0, 4, 1, 0, 1, 1, 1}), kivo::RangeError);
    // An empty Name INDEX, or an entry that runs past the data, gives the name "CFF".
    EXPECT_EQ(CffFace::parse(CffBytes{1, 0, 4, 1, 0, 0}).name, "CFF");
    EXPECT_EQ(CffFace::parse(CffBytes{1, 0, 4, 1, 0, 1, 1, 1, 9, 'F', 'o', 'o'}).name, "CFF");
}

// The operand forms, read through the Private DICT's defaultWidthX (operator 20).
TEST(CffFace, ReadsEveryOperandForm) {
    struct Case {
        std::string operand;
        int width;
    } cases[] = {
        {"\x8B", 0},
        {"\xF7\x00"s, 108},
        {"\xFA\xFF", 1131},
        {"\xFB\x00"s, -108},
        {"\xFE\xFF", -1131},
        {"\x1C\xFF\xFF", -1},
        {"\x1C\x01\x00"s, 256},
        {"\x1D\xFF\xFF\xFF\xFE", -2},
        // A real is skipped through the byte holding the nibble F and reads as 0: one byte fewer
        // would leave 5F as an operand of −44, one more would swallow the operator.
        {"\x1E\x12\x5F", 0},
        {"\x1E\xF0", 0},
        // Reserved operand bytes read as 0.
        {"\xFF", 0},
        {"\x16"s, 0},
        // The last of several operands counts.
        {"\x8C\x8D", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.operand));
        CffProgram program;
        program.privateDict = c.operand + "\x14";
        EXPECT_EQ(CffFace::parse(program.build()).defaultWidth, c.width);
    }
    // An operator without operands changes nothing; an escaped operator is skipped whole.
    CffProgram bare;
    bare.privateDict = std::string("\x14\x0C\x14", 3);
    EXPECT_EQ(CffFace::parse(bare.build()).defaultWidth, 500);
}

TEST(CffFace, ReadsTheTopDict) {
    CffProgram program;
    program.bbox = std::array<int, 4>{-50, -250, 1200, 950};
    program.cid = true;
    program.strings = {"Adobe", "Identity"};
    const CffFace face = CffFace::parse(program.build());
    EXPECT_TRUE(face.isCid);
    EXPECT_EQ((std::vector<int>{face.xMin, face.yMin, face.xMax, face.yMax}), (std::vector<int>{-50, -250, 1200, 950}));

    // A FontBBox of three numbers is ignored.
    CffProgram shortBox;
    shortBox.extraTopDict = "\x8B\x8B\x8B\x05";
    EXPECT_EQ(CffFace::parse(shortBox.build()).xMax, 1000);
}

TEST(CffFace, CountsGlyphsFromTheCharStringsIndex) {
    struct Case {
        std::optional<int> glyphs;
        int count;
    } cases[] = {{std::nullopt, 1}, {0, 1}, {1, 1}, {5, 5}, {300, 300}};
    for (const auto& c : cases) {
        CffProgram program;
        program.glyphs = c.glyphs;
        EXPECT_EQ(CffFace::parse(program.build()).glyphCount, c.count);
    }
    // A CharStrings offset beyond the data counts one glyph.
    CffProgram outside;
    outside.extraTopDict = kivo::testing::cffInt(100000) + "\x11";
    EXPECT_EQ(CffFace::parse(outside.build()).glyphCount, 1);
}

TEST(CffFace, ReadsCharsetsOfEveryFormat) {
    struct Case {
        const char* name;
        std::optional<CffBytes> charset;
        int glyphs;
        std::vector<int> sids;
    } cases[] = {
        {"predefined", std::nullopt, 5, {0, 1, 2, 3, 4}},
        {"format 0", CffBytes{0, 0, 34, 0, 35, 1, 0x87}, 4, {0, 34, 35, 391}},
        {"format 1", CffBytes{1, 0, 34, 2}, 4, {0, 34, 35, 36}},
        {"format 1, range cut at the glyph count", CffBytes{1, 0, 34, 9}, 3, {0, 34, 35}},
        {"format 1, two ranges", CffBytes{1, 0, 34, 0, 0, 66, 1}, 4, {0, 34, 66, 67}},
        {"format 2", CffBytes{2, 0, 34, 0, 3}, 5, {0, 34, 35, 36, 37}},
        {"unknown format", CffBytes{3, 0, 34}, 3, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CffProgram program;
        program.charset = c.charset;
        program.glyphs = c.glyphs;
        EXPECT_EQ(CffFace::parse(program.build()).charset, c.sids);
    }
    // A range whose count is cut off reads past the end: two glyphs, then a format 1 charset
    // that ends after its first SID.
    const CffBytes cut = {1, 0, 4, 1,                                                  // header
                          0, 1, 1, 1, 2,  'F',                                         // Name INDEX
                          0, 1, 1, 1, 13, 29,  0,  0,  0, 39, 15, 29, 0, 0, 0, 31, 17, // Top DICT INDEX
                          0, 0, 0, 0,                                                  // String, Global Subr
                          0, 2, 1, 1, 2,  3,   14, 14,                                 // CharStrings at 31
                          1, 0, 34};                                                   // charset at 39
    EXPECT_THROW(CffFace::parse(cut), kivo::RangeError);
    CffBytes whole = cut;
    whole.push_back(0);
    EXPECT_EQ(CffFace::parse(whole).charset, (std::vector<int>{0, 34}));
    // Format 0 stops where fewer than two bytes are left: three glyphs, one SID and a lone byte.
    const CffBytes short0 = {1, 0, 4,  1,  0, 1, 1, 1, 2, 'F', 0, 1, 1, 1, 13, 29, 0,  0,  0, 41, 15, 29, 0,
                             0, 0, 31, 17, 0, 0, 0, 0, 0, 3,   1, 1, 2, 3, 4,  14, 14, 14, 0, 0,  34, 0};
    const CffFace face = CffFace::parse(short0);
    EXPECT_EQ(face.glyphCount, 3);
    EXPECT_EQ(face.charset, (std::vector<int>{0, 34}));
}

TEST(CffFace, ReadsEncodings) {
    // Standard Encoding through the charset: A (SID 34) is glyph 1.
    CffProgram standard;
    standard.glyphs = 3;
    standard.charset = kivo::testing::cffCharset0({34, 500});
    auto encoding = encodingOf(standard);
    std::map<int, int> byCode(encoding.begin(), encoding.end());
    EXPECT_EQ(byCode.at(0x41), 1);
    EXPECT_EQ(byCode.at(0x00), 0); // not encoded: SID 0, which glyph 0 has
    EXPECT_EQ(byCode.at(0xA0), 0);
    EXPECT_FALSE(byCode.count(0x42)); // B's SID is not in the charset
    EXPECT_EQ(encoding.front().first, 0);
    EXPECT_EQ(CffFace::standardEncodingSid(0xA1), 96);
    EXPECT_EQ(CffFace::standardEncodingSid(0xF1), 144);
    EXPECT_EQ(CffFace::standardEncodingSid(0xA0), 0);
    EXPECT_EQ(CffFace::standardEncodingSid(0x27), 8);

    struct Case {
        const char* name;
        CffBytes encoding;
        int glyphs;
        std::vector<std::pair<int, int>> codes;
    } cases[] = {
        {"format 0", {0, 2, 0x41, 0x42}, 4, {{0x41, 1}, {0x42, 2}}},
        {"format 0 up to the glyph count", {0, 3, 0x41, 0x42, 0x43}, 3, {{0x41, 1}, {0x42, 2}}},
        {"format 0, supplement bit ignored", {0x80, 1, 0x61}, 2, {{0x61, 1}}},
        {"format 1", {1, 2, 0x41, 1, 0x61, 0}, 5, {{0x41, 1}, {0x42, 2}, {0x61, 3}}},
        {"format 1, a later code replaces in place", {1, 2, 0x41, 1, 0x41, 0}, 5, {{0x41, 3}, {0x42, 2}}},
        {"format 1 past code 255", {1, 1, 0xFF, 1}, 5, {{0xFF, 1}, {0x100, 2}}},
        {"unknown format", {2, 1, 0x41}, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CffProgram program;
        program.glyphs = c.glyphs;
        program.encoding = c.encoding;
        EXPECT_EQ(encodingOf(program), c.codes);
    }
}

TEST(CffFace, NamesGlyphsFromTheirSids) {
    CffProgram program;
    program.strings = {"uni20AC", "", "uni0041" + std::string(100, 'x')};
    program.charset = kivo::testing::cffCharset0({1, 34, 96, 391, 392, 393, 393});
    program.glyphs = 8;
    const CffFace face = CffFace::parse(program.build());
    ASSERT_EQ(face.glyphNames.size(), 8u);
    // Names longer than PostScript allows keep their first 63 characters.
    EXPECT_EQ(face.glyphNames[6], "uni0041" + std::string(56, 'x'));
    EXPECT_EQ(face.glyphNames[7], face.glyphNames[6]);
    EXPECT_EQ(face.glyphNames[0], ".notdef");
    EXPECT_EQ(face.glyphNames[1], " ");
    EXPECT_EQ(face.glyphNames[2], "A");
    EXPECT_EQ(face.glyphNames[3], "");        // standard strings past the ASCII ones give no name
    EXPECT_EQ(face.glyphNames[4], "uni20AC"); // SID 391: the String INDEX's first entry
    EXPECT_EQ(face.glyphNames[5], "");        // an empty entry
    EXPECT_EQ(face.charsetValue(5, -1), 392);
    EXPECT_EQ(face.charsetValue(8, -1), -1);
}

TEST(CffFace, GivesTheStandardUnicodeValuesOfSids) {
    struct Case {
        int sid;
        char16_t unicode;
    } cases[] = {{0, 0},        {1, 0x20},    {34, 0x41},    {95, 0x7E},  {96, 0xA1},
                 {99, 0x2044},  {104, 0x27},  {109, 0xFB01}, {124, 0x60}, {144, 0xE6},
                 {166, 0x2212}, {228, 0x17E}, {229, 0},      {391, 0},    {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sid);
        EXPECT_EQ(CffFace::standardUnicode(c.sid), c.unicode);
    }
}
