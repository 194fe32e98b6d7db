/*
 * Prepares an embedded font program for a loader that needs an OpenType container with a character
 * map. forPainting sorts the input by its first bytes: a bare CFF program gets a newly built set
 * of tables around it, while an SFNT may get a new cmap in place of a missing or poorer one. Both
 * paths collect Unicode-to-glyph pairs from glyph names, the built-in encoding and the ToUnicode
 * map, encode them with cmapTable and hand the tables to sfnt, which lays out the file and fills
 * in its checksums. Errors end in a copy of the input, so callers get bytes back either way.
 */
#include "office_engine/fonts/pdf_cff_host.h"

#include "office_engine/base/ascii_text.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <exception>

namespace kivo {

namespace {

// A big-endian writer over a growing buffer.
class Buf {
public:
    // Bits above the low 16 are dropped without an error, which is why cmapTable limits its
    // segments and nameTable cuts its text before their lengths are written.
    void u16(uint32_t v) {
        out_.push_back(uint8_t(v >> 8));
        out_.push_back(uint8_t(v));
    }
    // Negative values come out in two's complement: −200 is written as 0xFF38.
    void i16(int64_t v) { u16(uint32_t(uint64_t(v) & 0xFFFF)); }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void add(std::span<const uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    void add(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }
    ByteBuffer take() { return std::move(out_); }

private:
    ByteBuffer out_;
};

// ⌊log₂ n⌋ for n ≥ 1.
int floorLog2(uint32_t n) {
    // A count of 10 has bit width 4 and gives 3. Zero gives 0 instead of −1, so the result can be
    // used as a shift count.
    return n ? std::bit_width(n) - 1 : 0;
}

// The directory entries of an SFNT: the first numTables entries that lie wholly inside the data.
struct DirectoryEntry {
    // Points into the program's bytes, so an entry must not outlive them.
    std::string_view tag;
    uint32_t offset;
    uint32_t length;
    bool inside; // offset + length lies inside the data
};

// The table count sits at offset 4 and the 16-byte records start at 12. A cut-off directory gives
// a shorter list, not an error: 40 bytes that announce three tables yield one entry, as the second
// would end at 44.
std::vector<DirectoryEntry> directory(std::span<const uint8_t> bytes) {
    std::vector<DirectoryEntry> entries;
    if (bytes.size() < 6) return entries;
    const size_t count = loadU16be(bytes.data() + 4);
    for (size_t i = 0; i < count && 12 + 16 * (i + 1) <= bytes.size(); ++i) {
        const size_t at = 12 + 16 * i;
        DirectoryEntry e;
        e.tag = std::string_view(reinterpret_cast<const char*>(bytes.data() + at), 4);
        e.offset = loadU32be(bytes.data() + at + 8);
        e.length = loadU32be(bytes.data() + at + 12);
        // Added in 64 bits because a 32-bit sum could wrap: offset 0xFFFFFFF0 with length 0x20
        // would come to 0x10 and pass as inside.
        e.inside = uint64_t(e.offset) + e.length <= bytes.size();
        entries.push_back(e);
    }
    return entries;
}

// The "CFF " table of an OpenType program, when its entry points at data.
std::span<const uint8_t> sfntCffTable(std::span<const uint8_t> bytes) {
    // An empty span is the answer for "no such table", hence the demand for at least one byte.
    for (const auto& e : directory(bytes))
        if (e.tag == "CFF " && e.length >= 1 && e.inside) return bytes.subspan(e.offset, e.length);
    return {};
}

bool sfntHasTable(std::span<const uint8_t> bytes, std::string_view tag) {
    for (const auto& e : directory(bytes))
        if (e.tag == tag) return true;
    return false;
}

// The program's tables with a new cmap in place of its own. Tables that point outside the data
// are dropped. Entries may share bytes, so what is carried over is held to twice the program's
// size: a directory of thousands of entries pointing at the whole file cannot blow the copy up.
ByteBuffer sfntReplaceOrAdd(std::span<const uint8_t> bytes, ByteBuffer cmap) {
    // directory() would return an empty list for so short an input, and the result would be a font
    // holding nothing but the new cmap. Throwing lets ensureSfntCmap fall back to the original
    // bytes.
    if (bytes.size() < 6) throw RangeError("SFNT header is truncated");
    std::vector<PdfCffHost::Table> tables;
    uint64_t carried = 0;
    for (const auto& e : directory(bytes)) {
        if (e.tag == "cmap" || !e.inside) continue;
        // Counted before the copy is made, so the limit stops the work before the memory is spent.
        carried += e.length;
        if (carried > 2 * uint64_t(bytes.size())) throw RangeError("SFNT tables overlap beyond the file's size");
        auto data = bytes.subspan(e.offset, e.length);
        tables.push_back({std::string(e.tag), ByteBuffer(data.begin(), data.end())});
    }
    tables.push_back({"cmap", std::move(cmap)});
    // The program's own version tag is kept, since it tells a loader which kind of outlines to
    // expect.
    return PdfCffHost::sfnt(std::string_view(reinterpret_cast<const char*>(bytes.data()), 4), std::move(tables));
}

// A default width of zero or less would leave the glyphs without any advance, so 500 of the 1000
// units per em stands in.
int widthOf(const CffFace& face) {
    return face.defaultWidth > 0 ? face.defaultWidth : 500;
}
int ascentOf(const CffFace& face) {
    return face.yMax > 0 ? face.yMax : 800;
}

// The fields follow the fixed 54-byte layout, so their order and sizes must not change. sfnt()
// relies on checkSumAdjustment being at byte 8.
ByteBuffer headTable(const CffFace& face) {
    Buf b;
    b.u32(0x00010000);
    b.u32(0); // fontRevision
    b.u32(0); // checkSumAdjustment, set when the font is assembled
    b.u32(0x5F0F3CF5);
    b.u16(0);    // flags
    b.u16(1000); // unitsPerEm
    b.zeros(16); // created, modified
    b.i16(face.xMin);
    b.i16(face.yMin);
    b.i16(face.xMax);
    b.i16(face.yMax);
    b.u16(0); // macStyle
    b.u16(0); // lowestRecPPEM
    b.u16(2); // fontDirectionHint
    b.u16(0); // indexToLocFormat
    b.u16(0); // glyphDataFormat
    return b.take();
}

ByteBuffer hheaTable(int glyphCount, const CffFace& face) {
    Buf b;
    b.u32(0x00010000);
    b.i16(ascentOf(face));
    b.i16(face.yMin);
    b.u16(0); // lineGap
    b.i16(widthOf(face));
    b.zeros(6);  // minLeftSideBearing, minRightSideBearing, xMaxExtent
    b.u16(1);    // caretSlopeRise
    b.zeros(14); // caretSlopeRun, caretOffset, reserved, metricDataFormat
    // Number of full records in hmtx; it has to agree with hmtxTable, which writes one per glyph.
    b.u16(uint32_t(glyphCount));
    return b.take();
}

// Version 0.5 of the table, the form for CFF outlines, which ends after the glyph count.
ByteBuffer maxpTable(int glyphCount) {
    Buf b;
    b.u32(0x00005000);
    b.u16(uint32_t(glyphCount));
    return b.take();
}

// The charstrings are not interpreted, so individual advances are unknown here: the glyphs share
// one width and a left side bearing of 0.
ByteBuffer hmtxTable(int glyphCount, int width) {
    Buf b;
    for (int g = 0; g < glyphCount; ++g) {
        b.i16(width);
        b.u16(0);
    }
    return b.take();
}

// Version 3 declares that the table carries no glyph names; the remaining 28 header bytes may then
// stay zero.
ByteBuffer postTable() {
    Buf b;
    b.u32(0x00030000);
    b.zeros(28);
    return b.take();
}

ByteBuffer os2Table(const CffFace& face) {
    // Taken from the same helper as in hheaTable, so both tables state the same ascent.
    const int ascent = ascentOf(face);
    Buf b;
    b.u16(3);   // version
    b.u16(500); // xAvgCharWidth
    b.u16(400); // usWeightClass
    b.u16(5);   // usWidthClass
    b.u16(0);   // fsType
    b.u16(250); // ySubscriptXSize
    b.zeros(20);
    b.zeros(10); // panose
    b.zeros(16); // Unicode ranges
    b.add(std::string_view("CFF "));
    b.u16(64);  // fsSelection: regular
    b.u16(32);  // first character
    b.u16(126); // last character
    b.i16(ascent);
    b.i16(face.yMin);
    b.u16(0); // sTypoLineGap
    b.i16(ascent);
    b.i16(face.yMin);
    b.u16(0);
    b.u32(1);
    b.zeros(12);
    b.u16(32);
    b.u16(126);
    return b.take();
}

ByteBuffer wrap(std::span<const uint8_t> bytes, const ToUnicodeLookup* toUnicode, bool composite,
                std::string_view name) {
    const CffFace face = CffFace::parse(bytes);
    const int n = face.glyphCount;
    PdfCffHost::CharacterMap map = PdfCffHost::characterMap(face, toUnicode, composite);
    // With nothing to go by, the glyphs are taken to follow ASCII order after glyph 0: space gets
    // glyph 1 and "A" (65) gets 34. The bound keeps glyph numbers below the count; a font of 50
    // glyphs stops at "P" with glyph 49.
    if (map.empty())
        for (char16_t u = 0x20; u <= 0x7E && u - 31 < n; ++u) map.set(u, u - 31);
    std::vector<PdfCffHost::Table> tables;
    tables.push_back({"CFF ", ByteBuffer(bytes.begin(), bytes.end())});
    tables.push_back({"OS/2", os2Table(face)});
    tables.push_back({"cmap", PdfCffHost::cmapTable(map)});
    tables.push_back({"head", headTable(face)});
    tables.push_back({"hhea", hheaTable(n, face)});
    tables.push_back({"hmtx", hmtxTable(n, widthOf(face))});
    tables.push_back({"maxp", maxpTable(n)});
    tables.push_back({"name", PdfCffHost::nameTable(face.name.empty() ? name : std::string_view(face.name))});
    tables.push_back({"post", postTable()});
    return PdfCffHost::sfnt("OTTO", std::move(tables));
}

// The names of the ASCII punctuation that a glyph name table commonly spells out.
struct NamedUnicode {
    std::string_view name;
    char16_t unicode;
};
// Several names may share a character, as quotesingle and quoteright do, because the table is only
// searched by name.
constexpr NamedUnicode kPunctuationNames[] = {
    {"space", 0x20},       {"exclam", 0x21},    {"quotedbl", 0x22},     {"numbersign", 0x23},  {"dollar", 0x24},
    {"percent", 0x25},     {"ampersand", 0x26}, {"quotesingle", 0x27},  {"quoteright", 0x27},  {"parenleft", 0x28},
    {"parenright", 0x29},  {"asterisk", 0x2A},  {"plus", 0x2B},         {"comma", 0x2C},       {"hyphen", 0x2D},
    {"minus", 0x2D},       {"period", 0x2E},    {"slash", 0x2F},        {"colon", 0x3A},       {"semicolon", 0x3B},
    {"less", 0x3C},        {"equal", 0x3D},     {"greater", 0x3E},      {"question", 0x3F},    {"at", 0x40},
    {"bracketleft", 0x5B}, {"backslash", 0x5C}, {"bracketright", 0x5D}, {"asciicircum", 0x5E}, {"underscore", 0x5F},
    {"grave", 0x60},       {"quoteleft", 0x60}, {"braceleft", 0x7B},    {"bar", 0x7C},         {"braceright", 0x7D},
    {"asciitilde", 0x7E},
};

// Needs at least four bytes, which isSfnt has checked. Sources are consulted from the most to the
// least specific: glyph names, then the CFF encoding, then the inverted ToUnicode map, the later
// ones only filling characters still free.
ByteBuffer ensureSfntCmap(std::span<const uint8_t> bytes, const ToUnicodeLookup* toUnicode, bool composite,
                          std::string* failure) {
    // A collection holds several fonts behind its own header; rebuilding it as one font would
    // lose them all.
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), 4) == "ttcf")
        return ByteBuffer(bytes.begin(), bytes.end());
    PdfCffHost::CharacterMap map;
    const std::span<const uint8_t> cff = sfntCffTable(bytes);
    if (!cff.empty()) {
        // A damaged CFF table only leaves the map shorter.
        try {
            const CffFace face = CffFace::parse(cff);
            for (size_t g = 0; g < face.glyphNames.size(); ++g)
                if (char16_t u = PdfCffHost::glyphNameUnicode(face.glyphNames[g])) map.set(u, int(g));
            for (const auto& [code, glyph] : face.encoding) {
                const std::u16string text = toUnicode ? toUnicode->textOf(uint32_t(code)) : std::u16string();
                // The map is keyed by a single UTF-16 unit, so only the first one counts: a glyph
                // whose text is "fi" is offered for "f". Without text, the code itself serves as
                // the character, but not in a composite font, whose codes need not be characters.
                if (!text.empty())
                    map.addUnlessPresent(text[0], glyph);
                else if (!composite && code > 0 && code < 0xFFFF)
                    map.addUnlessPresent(char16_t(code), glyph);
            }
        } catch (const std::exception& e) {
            if (failure) *failure = std::string("CFF table: ") + e.what();
        }
    }
    // Here the low 16 bits of the character code are used directly as the glyph number.
    if (toUnicode)
        for (const auto& [u, code] : toUnicode->invertCodeUnits())
            if (u > 0 && u < 0xFFFF) map.addUnlessPresent(u, int(code & 0xFFFF));
    if (map.empty()) return ByteBuffer(bytes.begin(), bytes.end());
    // A font without a cmap takes whatever was collected. An existing cmap is replaced only if the
    // font has a CFF table and at least 40 characters were found; a smaller map could lose more
    // than it brings.
    if (!sfntHasTable(bytes, "cmap") || (!cff.empty() && map.size() >= 40)) {
        try {
            return sfntReplaceOrAdd(bytes, PdfCffHost::cmapTable(map));
        } catch (const std::exception& e) {
            // Replaces any message about the CFF table; control then falls through to the
            // unchanged copy.
            if (failure) *failure = std::string("character map: ") + e.what();
        }
    }
    return ByteBuffer(bytes.begin(), bytes.end());
}

} // namespace

bool PdfCffHost::isSfnt(std::span<const uint8_t> bytes) {
    if (bytes.size() <= 3) return false;
    const std::string_view tag(reinterpret_cast<const char*>(bytes.data()), 4);
    // The explicit length is needed because the tag starts with a zero byte, where a plain literal
    // would end.
    return tag == "OTTO" || tag == std::string_view("\0\1\0\0", 4) || tag == "true" || tag == "ttcf";
}

bool PdfCffHost::isRawCff(std::span<const uint8_t> bytes) {
    // Major version 1, minor version 0 and a plausible header size. A TrueType file starts with 0,
    // 1, so the two tests cannot both match.
    return bytes.size() > 3 && bytes[0] == 1 && bytes[1] == 0 && bytes[2] >= 4 && bytes[2] <= 16;
}

// The result is an owned copy even when nothing changes. A program of neither kind is returned as
// it is, with `failure` untouched.
ByteBuffer PdfCffHost::forPainting(std::span<const uint8_t> bytes, bool composite, std::string_view name,
                                   const ToUnicodeLookup* toUnicode, std::string* failure) {
    // A failure anywhere, the ToUnicode map's own included, leaves the program as it was.
    try {
        if (isSfnt(bytes)) return ensureSfntCmap(bytes, toUnicode, composite, failure);
        if (isRawCff(bytes)) return wrap(bytes, toUnicode, composite, name);
    } catch (const std::exception& e) {
        if (failure) *failure = e.what();
    }
    return ByteBuffer(bytes.begin(), bytes.end());
}

char16_t PdfCffHost::glyphNameUnicode(std::string_view name) {
    if (name.empty() || name == ".notdef") return 0;
    // Through uint8_t, so that byte 0xE9 gives U+00E9 and is not sign-extended to U+FFE9.
    if (name.size() == 1) return char16_t(uint8_t(name[0]));
    for (const auto& entry : kPunctuationNames)
        if (entry.name == name) return entry.unicode;
    // Reads exactly four hex digits and ignores what follows: "uni20AC" and "uni20AC.alt" both
    // give U+20AC. A bad digit gives 0, meaning no character.
    if (name.size() >= 7 && name.substr(0, 3) == "uni") {
        int value = 0;
        for (size_t i = 3; i < 7; ++i) {
            const int d = hexDigitValue(name[i]);
            if (d < 0) return 0;
            value = value * 16 + d;
        }
        return char16_t(value);
    }
    return 0;
}

PdfCffHost::CharacterMap PdfCffHost::characterMap(const CffFace& face, const ToUnicodeLookup* toUnicode,
                                                  bool composite) {
    CharacterMap map;
    for (size_t g = 0; g < face.glyphNames.size(); ++g)
        if (char16_t u = glyphNameUnicode(face.glyphNames[g])) map.set(u, int(g));

    if (!composite && !face.isCid) {
        // ToUnicode text comes first; failing that, the glyph's SID names the character, so a
        // glyph with SID 34 becomes "A".
        for (const auto& [code, glyph] : face.encoding) {
            const std::u16string text = toUnicode ? toUnicode->textOf(uint32_t(code)) : std::u16string();
            if (!text.empty()) {
                map.addUnlessPresent(text[0], glyph);
            } else if (char16_t u = CffFace::standardUnicode(face.charsetValue(glyph, 0))) {
                map.addUnlessPresent(u, glyph);
            }
        }
        if (toUnicode) {
            // Encoded codes stay below 511 (a range may run past 255).
            std::array<int, 511> glyphOfCode;
            glyphOfCode.fill(-1);
            // Indexed without a check, so this depends on CffFace::parse keeping codes within 0 …
            // 510. Codes from the ToUnicode map have no such limit and are compared with the size
            // below.
            for (const auto& [code, glyph] : face.encoding) glyphOfCode[size_t(code)] = glyph;
            for (const auto& [u, code] : toUnicode->invertCodeUnits())
                if (code < glyphOfCode.size() && glyphOfCode[code] >= 0) map.addUnlessPresent(u, glyphOfCode[code]);
        }
        return map;
    }
    // For CID-keyed programs and composite fonts the charset value acts as the character code: a
    // glyph with value 120 takes the text of code 120. Where the charset is too short, the glyph
    // number is used.
    if (toUnicode) {
        for (int g = 0; g < face.glyphCount; ++g) {
            const std::u16string text = toUnicode->textOf(uint32_t(face.charsetValue(g, g)));
            if (!text.empty()) map.addUnlessPresent(text[0], g);
        }
    }
    return map;
}

ByteBuffer PdfCffHost::cmapTable(const CharacterMap& map) {
    struct Segment {
        uint16_t start, end, delta;
    };
    // The subtable's length is a 16-bit field: 16 + 8 × 8,189 segments is the most that fits.
    // Beyond that the map keeps its lowest code points rather than come out unreadable.
    constexpr size_t kMaxSegments = 8189;
    std::vector<Segment> segments;
    // Code points 0 and 0xFFFF are left out; the latter belongs to the closing segment.
    for (uint32_t k = 1; k < 0xFFFF; ++k) {
        const int g = map.glyphOf(char16_t(k));
        if (g < 0) continue;
        // What must be added to the code point, modulo 65536, to reach the glyph. "A" → 34 and "B"
        // → 35 both give 0xFFE1 (−31), so they share a segment; a gap or another delta starts a
        // new one.
        const uint16_t delta = uint16_t((uint32_t(g) - k) & 0xFFFF);
        if (!segments.empty() && segments.back().end == k - 1 && segments.back().delta == delta) {
            segments.back().end = uint16_t(k);
        } else {
            // The extra one reserves room for the closing segment added after the loop.
            if (segments.size() + 1 >= kMaxSegments) break;
            segments.push_back({uint16_t(k), uint16_t(k), delta});
        }
    }
    // Format 4 requires a last segment ending at 0xFFFF; delta 1 wraps that code to glyph 0.
    segments.push_back({0xFFFF, 0xFFFF, 1});

    const uint32_t segCount = uint32_t(segments.size());
    // Twice the largest power of two not above the segment count: 10 segments give 16, with
    // selector 3 and shift 20 − 16 = 4.
    const uint32_t searchRange = 2u << floorLog2(segCount);
    Buf b;
    b.u16(0); // version
    b.u16(1); // one encoding record
    // Platform 3, encoding 1 is Windows Unicode BMP. The subtable begins at 12, after the 4-byte
    // header and this 8-byte record.
    b.u16(3);
    b.u16(1);
    b.u32(12);
    b.u16(4);
    b.u16(16 + 8 * segCount);
    b.u16(0); // language
    b.u16(2 * segCount);
    b.u16(searchRange);
    b.u16(uint32_t(floorLog2(segCount)));
    b.u16(2 * segCount - searchRange);
    for (const auto& s : segments) b.u16(s.end);
    b.u16(0);
    for (const auto& s : segments) b.u16(s.start);
    for (const auto& s : segments) b.u16(s.delta);
    // A zero range offset tells readers to use the delta alone, so no glyph array follows.
    for (size_t i = 0; i < segments.size(); ++i) b.u16(0);
    return b.take();
}

ByteBuffer PdfCffHost::nameTable(std::string_view name) {
    // The record's length is 16 bits; no real font name comes near it.
    name = name.substr(0, 0xFFFF);
    Buf b;
    b.u16(0);  // format
    b.u16(1);  // count
    // The text starts after the 6-byte header and one 12-byte record.
    b.u16(18); // stringOffset
    b.u16(1);  // Macintosh
    b.u16(0);  // Roman
    b.u16(0);  // English
    b.u16(1);  // family name
    b.u16(uint32_t(name.size()));
    b.u16(0);
    b.add(name);
    return b.take();
}

// Sum of big-endian 32-bit words, wrapping modulo 2^32. A short tail counts as if zero-padded, so
// 01 02 03 adds 0x01020300, matching the padding sfnt() writes after a table.
uint32_t PdfCffHost::checksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) sum += loadU32be(bytes.data() + i);
    if (i < bytes.size()) {
        uint32_t last = 0;
        for (size_t k = 0; k < 4; ++k) last = (last << 8) | (i + k < bytes.size() ? bytes[i + k] : 0);
        sum += last;
    }
    return sum;
}

ByteBuffer PdfCffHost::sfnt(std::string_view versionTag, std::vector<Table> tables) {
    // Readers may search the directory by bisection, so tags must ascend by byte value; "OS/2"
    // therefore precedes "cmap".
    std::stable_sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
        return std::lexicographical_compare(a.tag.begin(), a.tag.end(), b.tag.begin(), b.tag.end(),
                                            [](char x, char y) { return uint8_t(x) < uint8_t(y); });
    });
    const size_t n = tables.size();
    if (n > 0xFFFF) throw RangeError("too many SFNT tables: " + std::to_string(n));
    // Each table is rounded up to four bytes. The 64-bit total is checked first so that the 32-bit
    // offsets below cannot wrap.
    uint64_t size = 12 + 16 * uint64_t(n);
    for (const auto& t : tables) size += (uint64_t(t.bytes.size()) + 3) / 4 * 4;
    if (size > 0xFFFFFFFFu) throw RangeError("SFNT font too large: " + std::to_string(size));

    // The head table's checksum, and the font's, are taken with its adjustment field at 0.
    Table* head = nullptr;
    for (auto& t : tables)
        if (t.tag == "head" && t.bytes.size() >= 12) {
            head = &t;
            std::fill(t.bytes.begin() + 8, t.bytes.begin() + 12, 0);
            break;
        }

    const int log2n = floorLog2(uint32_t(n));
    // For nine tables this is 16 × 8 = 128, and the remaining shift is 144 − 128 = 16.
    const uint32_t searchRange = n ? 16u << log2n : 0;
    Buf b;
    const auto tag4 = [&b](std::string_view tag) {
        for (size_t i = 0; i < 4; ++i) {
            const uint8_t c = i < tag.size() ? uint8_t(tag[i]) : uint8_t(' ');
            b.add(std::span<const uint8_t>(&c, 1));
        }
    };
    tag4(versionTag);
    b.u16(uint32_t(n));
    b.u16(searchRange);
    b.u16(uint32_t(log2n));
    b.u16(uint32_t(16 * n - searchRange));
    uint32_t offset = uint32_t(12 + 16 * n);
    size_t headOffset = 0;
    for (const auto& t : tables) {
        tag4(t.tag);
        b.u32(checksum(t.bytes));
        b.u32(offset);
        // The unpadded length is recorded, while the next offset advances by the padded one: a
        // 5-byte table takes up 8.
        b.u32(uint32_t(t.bytes.size()));
        if (&t == head) headOffset = offset;
        offset += uint32_t((t.bytes.size() + 3) / 4 * 4);
    }
    ByteBuffer out = b.take();
    out.reserve(size_t(size));
    for (const auto& t : tables) {
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
        // Must pad exactly as the offsets were computed, or later tables would not be where the
        // directory says.
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    if (head) {
        // Comes last because it covers the finished file. The field is an aligned word, so storing
        // the difference makes the checksum of the whole font equal 0xB1B0AFBA; the directory
        // keeps the head checksum taken with the field at 0.
        const uint32_t adjustment = 0xB1B0AFBAu - checksum(out);
        for (size_t i = 0; i < 4; ++i) out[headOffset + 8 + i] = uint8_t(adjustment >> (24 - 8 * i));
    }
    return out;
}

} // namespace kivo
