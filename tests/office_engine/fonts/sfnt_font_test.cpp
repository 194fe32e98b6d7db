/*
 * Checks how kivo::SfntFont and its CmapTable read metrics, family name and character map from
 * SFNT bytes. The first half of the helpers writes single tables in big-endian form, which
 * buildFont joins into a file and minimalFont into the smallest font that parses. The tests then
 * damage these fonts at chosen places and compare the error text, or compare values worked out by
 * hand. The last tests read installed fonts and take FreeType's answers for the same bytes as the
 * reference.
 */
#include "office_engine/fonts/sfnt_font.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_TABLES_H

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

using kivo::CmapTable;
using kivo::SfntException;
using kivo::SfntFont;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low 16 bits with the high byte first; anything above them is dropped without notice.
void u16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void u32(Bytes& b, uint32_t v) {
    u16(b, v >> 16);
    u16(b, v & 0xFFFF);
}
// Overwrites two bytes that must already exist. Tests use it to patch a length or to damage one
// field of a finished table.
void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}

// Assembles a font file from tables given by tag, in the order given.
Bytes buildFont(const std::vector<std::pair<std::string, Bytes>>& tables) {
    Bytes out;
    u32(out, 0x00010000);
    u16(out, uint32_t(tables.size()));
    // Search range, entry selector and range shift stay zero.
    out.insert(out.end(), 6, 0);
    size_t offset = 12 + 16 * tables.size();
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), tag.begin(), tag.end());
        u32(out, 0);
        u32(out, uint32_t(offset));
        u32(out, uint32_t(data.size()));
        // Offsets advance by the padded size while the record stores the real one, so a table of 6
        // bytes is recorded as 6 and the next starts 8 bytes on.
        offset += (data.size() + 3) / 4 * 4;
    }
    for (const auto& [tag, data] : tables) {
        out.insert(out.end(), data.begin(), data.end());
        while (out.size() % 4) out.push_back(0);
    }
    return out;
}

// Offset 50 chooses the form of the loca table: 0 for 16-bit offsets, 1 for 32-bit ones.
Bytes head(uint16_t unitsPerEm, int16_t indexToLocFormat = 0) {
    Bytes b(54, 0);
    put16(b, 18, unitsPerEm);
    put16(b, 50, uint16_t(indexToLocFormat));
    return b;
}
// The count at offset 34 says how many glyphs have an advance of their own in hmtx; the glyphs
// after them repeat the last one.
Bytes hhea(uint16_t numberOfHMetrics) {
    Bytes b(36, 0);
    put16(b, 34, numberOfHMetrics);
    return b;
}
Bytes maxp(uint16_t numGlyphs) {
    Bytes b(6, 0);
    put16(b, 4, numGlyphs);
    return b;
}
// Full entries of advance and bearing come first, then bare bearings for the glyphs that share the
// last advance. For a consistent font the two counts add up to numGlyphs.
Bytes hmtx(const std::vector<uint16_t>& advances, size_t extraBearings) {
    Bytes b;
    for (uint16_t a : advances) {
        u16(b, a);
        u16(b, 0);
    }
    for (size_t i = 0; i < extraBearings; ++i) u16(b, 0);
    return b;
}

struct NameRecord {
    uint16_t platform, encoding, nameId;
    Bytes text;
};
// Record offsets count from the start of the string storage, which begins after 6 bytes of header
// and 12 for each record. Texts are stored one after another without padding.
Bytes nameTable(const std::vector<NameRecord>& records) {
    Bytes b, storage;
    u16(b, 0);
    u16(b, uint32_t(records.size()));
    u16(b, uint32_t(6 + 12 * records.size()));
    for (const auto& r : records) {
        u16(b, r.platform);
        u16(b, r.encoding);
        u16(b, 0x409);
        u16(b, r.nameId);
        u16(b, uint32_t(r.text.size()));
        u16(b, uint32_t(storage.size()));
        storage.insert(storage.end(), r.text.begin(), r.text.end());
    }
    b.insert(b.end(), storage.begin(), storage.end());
    return b;
}
Bytes utf16be(std::u16string_view s) {
    Bytes b;
    for (char16_t c : s) u16(b, c);
    return b;
}

// With a range offset of 0 the glyph is the code point plus delta, modulo 65,536. Otherwise the
// offset is a distance in bytes, counted from this segment's own slot in the range offset array to
// its first glyph entry.
struct Segment {
    uint16_t start, end;
    int16_t delta;
    uint16_t rangeOffset = 0;
};
// A format-4 subtable; `glyphArray` follows the idRangeOffset array.
Bytes format4(const std::vector<Segment>& segs, const std::vector<uint16_t>& glyphArray = {}) {
    Bytes b;
    u16(b, 4);
    u16(b, 0); // length, patched below
    u16(b, 0);
    u16(b, uint32_t(segs.size() * 2));
    b.insert(b.end(), 6, 0);
    for (const auto& s : segs) u16(b, s.end);
    // The two padding bytes the format requires between end codes and start codes.
    u16(b, 0);
    for (const auto& s : segs) u16(b, s.start);
    for (const auto& s : segs) u16(b, uint16_t(s.delta));
    for (const auto& s : segs) u16(b, s.rangeOffset);
    for (uint16_t g : glyphArray) u16(b, g);
    // The length is known only now. Bytes 2 and 3 were reserved above, so patching them does not
    // move anything.
    put16(b, 2, uint32_t(b.size()));
    return b;
}
// Each group holds first code point, last code point and the glyph of the first; the glyph numbers
// then rise with the code points. The 32-bit length covers 16 bytes of header and 12 per group.
Bytes format12(const std::vector<std::array<uint32_t, 3>>& groups) {
    Bytes b;
    u16(b, 12);
    u16(b, 0);
    u32(b, uint32_t(16 + 12 * groups.size()));
    u32(b, 0);
    u32(b, uint32_t(groups.size()));
    for (const auto& g : groups)
        for (uint32_t v : g) u32(b, v);
    return b;
}
Bytes format0(const std::map<int, uint8_t>& glyphs) {
    Bytes b;
    u16(b, 0);
    // 6 bytes of header and one byte for each of 256 codes.
    u16(b, 262);
    u16(b, 0);
    for (int c = 0; c < 256; ++c) b.push_back(glyphs.count(c) ? glyphs.at(c) : 0);
    return b;
}
struct Encoding {
    uint16_t platform, encoding;
    Bytes subtable;
};
// Subtable offsets count from the start of the cmap table, the first one directly behind the
// 8-byte records. An empty list gives a cmap that is present but maps nothing.
Bytes cmapTable(const std::vector<Encoding>& encodings) {
    Bytes b;
    u16(b, 0);
    u16(b, uint32_t(encodings.size()));
    size_t offset = 4 + 8 * encodings.size();
    for (const auto& e : encodings) {
        u16(b, e.platform);
        u16(b, e.encoding);
        u32(b, uint32_t(offset));
        offset += e.subtable.size();
    }
    for (const auto& e : encodings) b.insert(b.end(), e.subtable.begin(), e.subtable.end());
    return b;
}

// Three glyphs with two advances, so the third repeats 600. The cmap goes in last; without a name
// table it is therefore the fifth directory record, a position that one test below relies on.
Bytes minimalFont(Bytes cmap, std::optional<Bytes> name = std::nullopt) {
    std::vector<std::pair<std::string, Bytes>> tables = {
        {"head", head(1000)}, {"hhea", hhea(2)}, {"maxp", maxp(3)}, {"hmtx", hmtx({500, 600}, 1)}};
    if (name) tables.emplace_back("name", *name);
    tables.emplace_back("cmap", std::move(cmap));
    return buildFont(tables);
}

// Returns the error as text with its type in front, so a test can check both. Parsing without an
// exception gives "no error", which matches none of the expected messages.
std::string failure(const Bytes& font) {
    try {
        SfntFont::parse(font);
    } catch (const kivo::EngineException& e) {
        return e.toString();
    }
    return "no error";
}

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(SfntFont, ReportsTruncatedAndIncompleteFonts) {
    // One byte less than the 12-byte header.
    EXPECT_EQ(failure(Bytes(11, 0)), "SfntException: SFNT header is truncated");
    Bytes empty;
    u32(empty, 0x00010000);
    // A complete header that announces zero tables, so the first complaint is about a missing
    // table and not about the header.
    empty.insert(empty.end(), 8, 0);
    EXPECT_EQ(failure(empty), "SfntException: Missing required SFNT table head");
    EXPECT_EQ(failure(buildFont({{"head", head(1000)}, {"hhea", hhea(1)}, {"maxp", maxp(1)}, {"hmtx", hmtx({5}, 0)}})),
              "SfntException: Missing required SFNT table cmap");
    EXPECT_EQ(failure(buildFont({{"head", head(1000)}, {"maxp", maxp(1)}})),
              "SfntException: Missing required SFNT table hhea");
}

// The offsets in the messages follow from the layouts. Two full hmtx entries fill 8 bytes, so the
// bearing of the third glyph would start at 8. Two glyphs need three loca offsets of 4 bytes, and
// the third would start at 8 too. These fonts have no cmap either, so the damage must be reported
// before that is noticed.
TEST(SfntFont, RangeErrorsOfDamagedTables) {
    struct Case {
        const char* name;
        Bytes font;
        std::string error;
    } cases[] = {
        {"head too short", buildFont({{"head", Bytes(20, 0)}}), "RangeError: seek out of range: 50"},
        {"hmtx too short",
         buildFont({{"head", head(1000)}, {"hhea", hhea(2)}, {"maxp", maxp(3)}, {"hmtx", hmtx({5, 6}, 0)}}),
         "RangeError: index out of range: 8 (len=8)"},
        {"loca too short",
         buildFont({{"head", head(1000, 1)},
                    {"hhea", hhea(1)},
                    {"maxp", maxp(2)},
                    {"hmtx", hmtx({5}, 1)},
                    {"loca", Bytes(8, 0)},
                    {"glyf", Bytes(4, 0)}}),
         "RangeError: index out of range: 8 (len=8)"},
        {"cmap subtable outside the table", minimalFont([] {
             Bytes b;
             u16(b, 0);
             u16(b, 1);
             u16(b, 3);
             u16(b, 1);
             // The single encoding record points to byte 400 of a table that ends after 12 bytes.
             u32(b, 400);
             return b;
         }()),
         "RangeError: seek out of range: 400"},
        {"name string outside the table",
         minimalFont(cmapTable({{3, 1, format4({{0xFFFF, 0xFFFF, 1}})}}),
                     [] {
                         Bytes b = nameTable({{3, 1, 1, utf16be(u"Ab")}});
                         // The offset field is at 6 + 10 = 16, within the first record. The string
                         // storage starts at 18, so the reader looks for the text at 18 + 500 =
                         // 518.
                         put16(b, 16, 500); // the record's offset
                         return b;
                     }()),
         "RangeError: seek out of range: 518"},
        {"format-4 glyph position outside the table",
         minimalFont(cmapTable({{3, 1,
                                 [] {
                                     Bytes b = format4({{0x41, 0x42, 0, 4}, {0xFFFF, 0xFFFF, 1}});
                                     put16(b, 2, 4000);  // a subtable length far beyond the table
                                     // With two segments the range offsets start at 16 + 6 × 2 =
                                     // 28. The subtable lies at 12 in the cmap, which gives 12 +
                                     // 28 + 1000 = 1040. Without the inflated length above, this
                                     // position would count as past the subtable's end and give
                                     // glyph 0 instead of an error.
                                     put16(b, 28, 1000); // the first segment's idRangeOffset: inside the claimed length
                                     return b;
                                 }()}})),
         "RangeError: seek out of range: 1040"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.font), c.error);
    }
    // A directory record pointing past the end of the file fails with the byte source's range.
    Bytes font = minimalFont(cmapTable({}));
    size_t record = 12 + 16 * 4; // the cmap record
    // The offset field starts at byte 8 of a record, so this replaces its low half. The length of
    // 4 in the message is that of an empty cmap table.
    put16(font, record + 10, 0x7000);
    EXPECT_EQ(failure(font), "RangeError: ByteSource read out of range: offset=" + std::to_string(0x7000) +
                                 " length=4 size=" + std::to_string(font.size()));
}

TEST(SfntFont, ReadsMetricsNamesAndTheBestMap) {
    SfntFont font =
        SfntFont::parse(minimalFont(cmapTable({{3, 1, format4({{0x41, 0x5A, -29}, {0xFFFF, 0xFFFF, 1}})}})));
    EXPECT_EQ(font.unitsPerEm, 1000);
    EXPECT_EQ(font.advanceWidths, (std::vector<int>{500, 600, 600}));
    EXPECT_EQ(font.familyName, u"");
    // 0x41 is 65, and 65 − 29 = 36; the last letter, 0x5A, is 90 and gives 61.
    EXPECT_EQ(font.cmap.glyphId(0x41), 36u);
    EXPECT_EQ(font.cmap.glyphId(0x5A), 61u);
    EXPECT_EQ(font.cmap.glyphId(0x40), 0u);
    // The closing segment adds 1 to 0xFFFF, which wraps to 0, the value for "no glyph".
    EXPECT_EQ(font.cmap.glyphId(0xFFFF), 0u);
    EXPECT_EQ(font.cmap.glyphId(0x1F600), 0u);

    // numberOfHMetrics 1 with numGlyphs 4: four equal advances.
    SfntFont repeated = SfntFont::parse(buildFont({{"head", head(2048)},
                                                   {"hhea", hhea(1)},
                                                   {"maxp", maxp(4)},
                                                   {"hmtx", hmtx({1229}, 3)},
                                                   {"cmap", cmapTable({})}}));
    EXPECT_EQ(repeated.advanceWidths, (std::vector<int>{1229, 1229, 1229, 1229}));
    EXPECT_EQ(repeated.cmap.glyphId(0x41), 0u);

    // A later record with the same tag replaces the earlier one.
    SfntFont replaced = SfntFont::parse(buildFont({{"head", head(1000)},
                                                   {"hhea", hhea(1)},
                                                   {"maxp", maxp(1)},
                                                   {"hmtx", hmtx({7}, 0)},
                                                   {"cmap", cmapTable({})},
                                                   {"head", head(256)}}));
    EXPECT_EQ(replaced.unitsPerEm, 256);
}

// Name ids 1 and 16 count alike, and the last matching record wins. A Windows record with encoding
// 1 or 10 beats a Macintosh one wherever they stand, as the third case shows with a Macintosh
// record at the end. Windows text is UTF-16, also for encoding 10, so the emoji arrives as a
// surrogate pair; Macintosh bytes become one code unit each, 0xE9 turning into U+00E9.
TEST(SfntFont, FamilyNameRule) {
    struct Case {
        const char* name;
        std::vector<NameRecord> records;
        std::u16string family;
    } cases[] = {
        {"later typographic family wins",
         {{3, 1, 1, utf16be(u"Plain")}, {3, 1, 16, utf16be(u"Typographic")}},
         u"Typographic"},
        {"macintosh only, byte by byte", {{1, 0, 1, Bytes{'M', 'a', 'c', 0xE9}}}, u"Mac\u00E9"},
        {"windows preferred to macintosh",
         {{1, 0, 1, Bytes{'M'}}, {3, 1, 1, utf16be(u"Win")}, {1, 0, 16, Bytes{'N'}}},
         u"Win"},
        {"other name ids ignored", {{3, 1, 4, utf16be(u"Full")}, {3, 1, 2, utf16be(u"Bold")}}, u""},
        {"unicode platform ignored", {{0, 3, 1, utf16be(u"Uni")}}, u""},
        {"windows symbol encoding ignored", {{3, 0, 1, utf16be(u"Sym")}}, u""},
        {"ucs-4 windows encoding", {{3, 10, 1, utf16be(u"\U0001F600x")}}, u"\U0001F600x"},
        {"odd last byte dropped", {{3, 1, 1, Bytes{0, 'A', 0}}}, u"A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto font = SfntFont::parse(minimalFont(cmapTable({}), nameTable(c.records)));
        EXPECT_EQ(font.familyName, c.family);
    }
}

TEST(SfntFont, CoverageChoosesTheMapAndScoreBreaksTies) {
    // (3,1) format 4 and (3,10) format 12 mapping the same code points: (3,10).
    auto both = SfntFont::parse(minimalFont(
        cmapTable({{3, 1, format4({{0x41, 0x42, 1}, {0xFFFF, 0xFFFF, 1}})}, {3, 10, format12({{0x41, 0x42, 7}})}})));
    // Both maps cover two code points, so the score decides. Glyph 7 can only come from the format
    // 12 group, because format 4 would give 0x42.
    EXPECT_EQ(both.cmap.glyphId(0x41), 7u);
    // A (1,0) subtable covering more code points than (3,1) wins.
    auto mac = SfntFont::parse(minimalFont(cmapTable(
        {{3, 1, format4({{0x41, 0x41, 1}, {0xFFFF, 0xFFFF, 1}})}, {1, 0, format0({{0x41, 9}, {0x42, 10}})}})));
    // Two code points against one: coverage is compared before the score, so the Macintosh map
    // wins although (3,1) scores higher.
    EXPECT_EQ(mac.cmap.glyphId(0x41), 9u);
    EXPECT_EQ(mac.cmap.glyphId(0x42), 10u);
    // Unsupported formats are skipped; with none left the map is empty.
    Bytes format6 = {0, 6, 0, 10, 0, 0, 0, 0x41, 0, 1, 0, 5};
    auto none = SfntFont::parse(minimalFont(cmapTable({{3, 1, format6}})));
    EXPECT_EQ(none.cmap.glyphId(0x41), 0u);
    // A format-4 segment reading its glyphs from the glyph array, with idDelta added to non-zero
    // entries, and zero past the subtable's end.
    auto ranged = SfntFont::parse(
        minimalFont(cmapTable({{3, 1, format4({{0x61, 0x64, 5, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {10, 0, 12})}})));
    // The segment's range offset of 4 skips the two slots of the array and reaches the first glyph
    // entry. 0x61 reads 10 and gets 10 + 5 = 15, 0x62 reads 0 and stays 0 without the delta, 0x63
    // gets 17. For 0x64 the fourth entry would begin exactly where the subtable ends.
    EXPECT_EQ(ranged.cmap.glyphId(0x61), 15u);
    EXPECT_EQ(ranged.cmap.glyphId(0x62), 0u);
    EXPECT_EQ(ranged.cmap.glyphId(0x63), 17u);
    EXPECT_EQ(ranged.cmap.glyphId(0x64), 0u);
}

// Groups must be stored as ranges: expanding them one code point at a time would take billions of
// steps for a few bytes of input.
TEST(SfntFont, HostileFormat12GroupIsKeptAsARange) {
    auto font = SfntFont::parse(minimalFont(cmapTable({{3, 10, format12({{0, 0xFFFFFFFF, 5}})}})));
    EXPECT_EQ(font.cmap.glyphId(0), 5u);
    // The end of the group is cut to the last Unicode code point, 0x10FFFF. Glyph numbers are not
    // cut to 16 bits here.
    EXPECT_EQ(font.cmap.glyphId(0x10FFFF), 5u + 0x10FFFF);
    EXPECT_EQ(font.cmap.glyphId(0x110000), 0u);
    EXPECT_EQ(font.cmap.mappedCount(), 0x110000);
    // A million overlapping groups, the later ones winning.
    std::vector<std::array<uint32_t, 3>> groups;
    // Each group ends one code point earlier than the one before and starts at the next glyph. All
    // of them contain 0x41, so the answer must come from the last group, whose first glyph is
    // 200,000.
    for (uint32_t i = 0; i < 200000; ++i) groups.push_back({0, 0xFFFFFFFF - i, i + 1});
    auto many = SfntFont::parse(minimalFont(cmapTable({{3, 10, format12(groups)}})));
    EXPECT_EQ(many.cmap.glyphId(0x41), 200000u + 0x41);
}

TEST(SfntFont, OverlappingSubtablesExceedingTheTableAreRefused) {
    // A 12-byte pattern that reads as a format-12 header wherever a record points on it, each
    // claiming 786,432 groups: records at different offsets would walk the same megabytes again
    // and again.
    const uint32_t records = 8;
    Bytes b;
    u16(b, 0);
    u16(b, records);
    for (uint32_t i = 0; i < records; ++i) {
        u16(b, 3);
        u16(b, 10);
        // Neighbouring records point 12 bytes apart, each to the start of another copy of the
        // pattern.
        u32(b, 4 + 8 * records + 12 * i);
    }
    const uint8_t pattern[12] = {0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The group count is read 12 bytes into a subtable, where the next copy begins: 0x000C0000 =
    // 786,432. The extra copies make room for the header and the shifted starts, so each claim
    // fits the table by itself and only their sum is too large.
    for (size_t i = 0; i < 786432 + 2 + records; ++i) b.insert(b.end(), pattern, pattern + 12);
    EXPECT_EQ(failure(minimalFont(b)), "SfntException: cmap subtables exceed the size of the table");
}

// Random overlapping subtables against a plain map built mapping by mapping.
TEST(SfntFont, LaterMappingsReplaceEarlierOnes) {
    // The fixed seed makes every run build the same subtables, so a failing iteration can be
    // repeated.
    std::mt19937 rng(5);
    for (int iter = 0; iter < 60; ++iter) {
        std::vector<Segment> segs;
        std::vector<uint16_t> glyphArray;
        size_t n = 1 + rng() % 12;
        for (size_t i = 0; i < n; ++i) {
            // Starts below 3000 and lengths of up to 400 code points make overlaps frequent.
            // Segments are not sorted, unlike those of a regular font.
            uint16_t a = uint16_t(rng() % 3000), b = uint16_t(a + rng() % 400);
            segs.push_back({a, b, int16_t(rng() % 200 - 100), 0});
        }
        segs.push_back({0xFFF0, 0xFFFF, 3, 0});
        // Some segments read from the glyph array: patch their range offsets afterwards.
        std::vector<size_t> arrayed;
        for (size_t i = 0; i < segs.size(); ++i)
            if (rng() % 3 == 0) arrayed.push_back(i);
        for (size_t i : arrayed) {
            // The distance from slot i to the end of the range offset array is 2 × (n − i) bytes;
            // the entries already handed to earlier segments come on top. The array must not grow
            // between this line and the loop that adds the segment's own entries.
            segs[i].rangeOffset = uint16_t(2 * (segs.size() - i) + 2 * glyphArray.size());
            // An int counter is needed here: a 16-bit one would wrap at 0xFFFF, where the last
            // segment ends, and never stop.
            for (int c = segs[i].start; c <= segs[i].end; ++c)
                glyphArray.push_back(uint16_t(rng() % 4 == 0 ? 0 : rng() % 500));
        }
        Bytes sub = format4(segs, glyphArray);
        std::vector<uint32_t> expected(0x10000, 0);
        std::vector<bool> set(0x10000, false);
        // The range offsets follow 14 bytes of header, the end codes, 2 bytes of padding, the
        // start codes and the deltas, which makes 16 + 6n.
        const size_t rangeOffsetsAt = 16 + 6 * segs.size();
        for (size_t i = 0; i < segs.size(); ++i) {
            for (uint32_t c = segs[i].start; c <= segs[i].end; ++c) {
                uint32_t g;
                if (segs[i].rangeOffset == 0) {
                    g = (c + uint16_t(segs[i].delta)) & 0xFFFF;
                } else {
                    size_t pos = rangeOffsetsAt + 2 * i + segs[i].rangeOffset + 2 * (c - segs[i].start);
                    uint32_t raw = pos + 2 <= sub.size() ? (uint32_t(sub[pos]) << 8 | sub[pos + 1]) : 0;
                    // A zero entry means no glyph and does not get the delta added.
                    g = raw == 0 ? 0 : (raw + uint16_t(segs[i].delta)) & 0xFFFF;
                }
                // A later segment overwrites an earlier one even when its glyph is 0, so it can
                // also take a mapping away. 0xFFFF is left at 0 because the parser is expected
                // never to map it.
                if (c != 0xFFFF) expected[c] = g, set[c] = true;
            }
        }
        auto cmap = CmapTable::parse(cmapTable({{3, 1, sub}}));
        int64_t mapped = 0;
        for (uint32_t c = 0; c < 0x10000; ++c) {
            ASSERT_EQ(cmap.glyphId(c), expected[c]) << "iteration " << iter << " code point " << c;
            mapped += expected[c] != 0;
        }
        // Code points that lead to glyph 0 do not count as mapped.
        EXPECT_EQ(cmap.mappedCount(), mapped);
    }
}

// Compares a parsed font with FreeType reading the same bytes, with the character map that the
// choice rule picks (highest coverage, then score) selected in FreeType. `allCodePoints` checks
// every code point instead of only the mapped ones.
void compareWithFreeType(FT_Library lib, const Bytes& bytes, const SfntFont& font, bool allCodePoints) {
    FT_Face face;
    // A failed ASSERT leaves this helper but not the test that called it, so the next font is
    // still compared. The bytes must outlive the face.
    ASSERT_EQ(FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face), 0);
    // FreeType reports no units per em for a face of bitmaps only (a colour emoji font), whose head
    // table still holds them.
    if (FT_IS_SCALABLE(face)) {
        EXPECT_EQ(font.unitsPerEm, face->units_per_EM);
    }
    ASSERT_EQ(font.advanceWidths.size(), size_t(face->num_glyphs));
    for (FT_UInt g = 0; g < FT_UInt(face->num_glyphs); ++g) {
        FT_Fixed advance = 0;
        // FT_LOAD_NO_SCALE gives the advance in font units, the same unit the hmtx table uses.
        ASSERT_EQ(FT_Get_Advance(face, g, FT_LOAD_NO_SCALE, &advance), 0);
        ASSERT_EQ(font.advanceWidths[g], int(advance)) << "glyph " << g;
    }

    // Repeats the preference used to break ties: full Unicode maps first, then the 16-bit Windows
    // map, other Unicode platform maps, Macintosh, and the rest with 0.
    auto scoreOf = [](const FT_CharMap cm) {
        if (cm->platform_id == 3 && cm->encoding_id == 10) return 40;
        if (cm->platform_id == 0 && cm->encoding_id == 4) return 35;
        if (cm->platform_id == 3 && cm->encoding_id == 1) return 30;
        if (cm->platform_id == 0) return 20;
        if (cm->platform_id == 1) return 10;
        return 0;
    };
    FT_CharMap chosen = nullptr;
    int64_t chosenCount = -1;
    int chosenScore = -1;
    for (int i = 0; i < face->num_charmaps; ++i) {
        FT_CharMap cm = face->charmaps[i];
        long format = FT_Get_CMap_Format(cm);
        // Formats the parser skips must not take part, or FreeType could end up on a map that
        // SfntFont never considers.
        if (format != 0 && format != 4 && format != 12) continue;
        FT_Set_Charmap(face, cm);
        int64_t count = 0;
        FT_UInt gid;
        // FreeType walks the mapped code points and signals the end with glyph 0, so this counts
        // what mappedCount counts.
        for (FT_ULong c = FT_Get_First_Char(face, &gid); gid != 0; c = FT_Get_Next_Char(face, c, &gid)) ++count;
        int s = scoreOf(cm);
        // On a tie in both values the earlier map stays chosen.
        if (count > chosenCount || (count == chosenCount && s > chosenScore)) {
            chosen = cm;
            chosenCount = count;
            chosenScore = s;
        }
    }
    if (chosen) {
        FT_Set_Charmap(face, chosen);
        EXPECT_EQ(font.cmap.mappedCount(), chosenCount);
        if (allCodePoints) {
            for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
                // Surrogates are not characters of their own and are left out of the comparison.
                if (c >= 0xD800 && c <= 0xDFFF) continue;
                ASSERT_EQ(font.cmap.glyphId(c), FT_Get_Char_Index(face, c)) << "code point " << c;
            }
        } else {
            FT_UInt gid;
            for (FT_ULong c = FT_Get_First_Char(face, &gid); gid != 0; c = FT_Get_Next_Char(face, c, &gid))
                ASSERT_EQ(font.cmap.glyphId(uint32_t(c)), gid) << "code point " << c;
        }
    } else {
        EXPECT_EQ(font.cmap.mappedCount(), 0);
    }

    // Family name: the last Windows (else Macintosh) record for name id 1 or 16.
    std::optional<std::u16string> windows, mac;
    for (FT_UInt i = 0; i < FT_Get_Sfnt_Name_Count(face); ++i) {
        FT_SfntName n;
        ASSERT_EQ(FT_Get_Sfnt_Name(face, i, &n), 0);
        if (n.name_id != 1 && n.name_id != 16) continue;
        if (n.platform_id == 3 && (n.encoding_id == 1 || n.encoding_id == 10)) {
            std::u16string s;
            // Stops before an odd last byte, as the parser does.
            for (FT_UInt k = 0; k + 1 < n.string_len; k += 2) s += char16_t(n.string[k] << 8 | n.string[k + 1]);
            windows = s;
        } else if (n.platform_id == 1) {
            mac = std::u16string(n.string, n.string + n.string_len);
        }
    }
    EXPECT_EQ(font.familyName, windows ? *windows : mac ? *mac : u"");
    FT_Done_Face(face);
}

// Real fonts from the system against FreeType: units per em, every advance, every code point.
TEST(SfntFont, MatchesFreeTypeOnInstalledFonts) {
    const char* paths[] = {
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
        "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
        "/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf",
    };
    // Runs parallel to the paths above: entry i is the family name expected from file i, so both
    // lists must change together.
    const char16_t* families[] = {u"DejaVu Sans", u"DejaVu Serif", u"Noto Naskh Arabic", u"Carlito"};
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (size_t fi = 0; fi < std::size(paths); ++fi) {
        SCOPED_TRACE(paths[fi]);
        if (!std::filesystem::exists(paths[fi])) {
            // A missing font counts as a failure instead of being skipped silently, and the
            // remaining fonts are still checked.
            ADD_FAILURE() << "missing font (scripts/setup.sh installs it)";
            continue;
        }
        Bytes bytes = readFile(paths[fi]);
        SfntFont font = SfntFont::parse(bytes);
        EXPECT_EQ(font.familyName, families[fi]);
        compareWithFreeType(lib, bytes, font, true);
    }
    FT_Done_FreeType(lib);
}

// Every TrueType and OpenType file installed, on its mapped code points.
TEST(SfntFont, MatchesFreeTypeOnEveryInstalledFont) {
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    int checked = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator("/usr/share/fonts")) {
        auto ext = entry.path().extension().string();
        // The extension is compared exactly, so font collections and names in capitals are passed
        // over.
        if (!entry.is_regular_file() || (ext != ".ttf" && ext != ".otf")) continue;
        SCOPED_TRACE(entry.path().string());
        Bytes bytes = readFile(entry.path().string());
        SfntFont font = SfntFont::parse(bytes);
        // Compares mapped code points only, which keeps the run short with many fonts. A code
        // point that SfntFont maps by mistake still shows up through mappedCount.
        compareWithFreeType(lib, bytes, font, false);
        ++checked;
    }
    FT_Done_FreeType(lib);
    // Guards against a run that passes because it found hardly any fonts.
    EXPECT_GT(checked, 4);
}
