/*
 * Turns an SFNT font held in memory into the metrics, family name and character map the engine
 * keeps. The table directory is read first; each table is then looked up by tag and read through
 * its own bounded view, so table order in the file does not matter. The reading order does matter:
 * the counts from hhea and maxp must be known before hmtx can be walked. A missing required table
 * ends the parse with an exception.
 */
#include "office_engine/fonts/sfnt_font.h"

#include "office_engine/fonts/font_reader.h"
#include "office_engine/io/byte_order.h"

#include <optional>

namespace kivo {

using fonts_detail::FontReader;

namespace {

struct Directory {
    // Borrowed, not copied: the caller's bytes must outlive the directory and the views it hands
    // out.
    std::span<const uint8_t> file;
    std::vector<std::pair<std::string, SfntTableRecord>> tables;

    const SfntTableRecord* find(std::string_view tag) const {
        for (const auto& [t, rec] : tables)
            if (t == tag) return &rec;
        return nullptr;
    }
    std::span<const uint8_t> required(std::string_view tag) const {
        const SfntTableRecord* rec = find(tag);
        if (!rec) throw SfntException("Missing required SFNT table " + std::string(tag));
        return FontReader::view(file, rec->offset, rec->length);
    }
    std::optional<std::span<const uint8_t>> optional(std::string_view tag) const {
        const SfntTableRecord* rec = find(tag);
        if (!rec) return std::nullopt;
        return FontReader::view(file, rec->offset, rec->length);
    }
};

std::u16string utf16be(std::span<const uint8_t> bytes) {
    std::u16string s;
    s.reserve(bytes.size() / 2);
    // An odd trailing byte is dropped, so five bytes give two units.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) s += char16_t(loadU16be(bytes.data() + i));
    return s;
}

// Family (1) or typographic family (16) name; the last matching record of each platform wins,
// and a Windows name is preferred to a Macintosh one.
std::u16string readFamilyName(std::span<const uint8_t> table) {
    FontReader r(table);
    r.u16be(); // format
    const uint16_t count = r.u16be();
    const uint16_t storage = r.u16be();
    std::optional<std::u16string> windows, mac;
    for (uint16_t i = 0; i < count; ++i) {
        const uint16_t platform = r.u16be(), encoding = r.u16be();
        r.u16be(); // language
        const uint16_t nameId = r.u16be(), length = r.u16be(), offset = r.u16be();
        // All six fields are read before any record is skipped, which leaves the reader at the
        // start of the next record.
        if (nameId != 1 && nameId != 16) continue;
        const bool isWindows = platform == 3 && (encoding == 1 || encoding == 10);
        const bool isMac = platform == 1;
        if (!isWindows && !isMac) continue;
        // The strings lie in a storage area apart from the records, at an offset counted from the
        // start of the table. The reader jumps there and must come back, or the next record would
        // be read from string data.
        const int64_t next = r.position();
        r.seek(int64_t(storage) + offset);
        auto bytes = r.take(length);
        r.seek(next);
        if (isWindows)
            windows = utf16be(bytes);
        else
            mac = std::u16string(bytes.begin(), bytes.end());
    }
    if (windows) return *windows;
    if (mac) return *mac;
    return u"";
}

} // namespace

SfntFont SfntFont::parse(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12) throw SfntException("SFNT header is truncated");
    FontReader r(bytes);
    r.u32be(); // sfnt version: any value is accepted
    const uint16_t tableCount = r.u16be();
    r.skip(6);
    Directory dir{bytes, {}};
    for (uint16_t i = 0; i < tableCount; ++i) {
        auto tagBytes = r.take(4);
        std::string tag(tagBytes.begin(), tagBytes.end());
        r.u32be(); // checksum, not verified
        SfntTableRecord rec;
        rec.offset = r.u32be();
        rec.length = r.u32be();
        bool replaced = false;
        // A repeated tag overwrites the earlier record in place, so the last entry counts and each
        // tag is held once.
        for (auto& [t, existing] : dir.tables)
            if (t == tag) {
                existing = rec;
                replaced = true;
            }
        if (!replaced) dir.tables.emplace_back(std::move(tag), rec);
    }

    SfntFont font;
    FontReader head(dir.required("head"));
    head.seek(18);
    font.unitsPerEm = head.u16be();
    head.seek(50);
    const int16_t indexToLocFormat = head.i16be();

    FontReader hhea(dir.required("hhea"));
    hhea.seek(34);
    const uint16_t numberOfHMetrics = hhea.u16be();

    FontReader maxp(dir.required("maxp"));
    maxp.seek(4);
    const uint16_t numGlyphs = maxp.u16be();

    FontReader hmtx(dir.required("hmtx"));
    font.advanceWidths.reserve(numGlyphs);
    int lastAdvance = 0;
    for (uint32_t g = 0; g < numGlyphs; ++g) {
        // Only the first numberOfHMetrics glyphs store an advance; later ones store a bearing
        // alone and repeat the last advance. With two metrics of 500 and 600 and four glyphs, the
        // widths are 500, 600, 600, 600.
        if (g < numberOfHMetrics) lastAdvance = hmtx.u16be();
        hmtx.i16be(); // left side bearing, not kept
        font.advanceWidths.push_back(lastAdvance);
    }

    if (dir.find("loca") && dir.find("glyf")) {
        // The offsets are not kept, but a table too short for them means a damaged font.
        FontReader loca(dir.required("loca"));
        // The table holds one more offset than there are glyphs, hence the inclusive bound. The
        // 32-bit counter lets the loop end when numGlyphs is 65535, where a 16-bit one would wrap
        // to zero.
        for (uint32_t g = 0; g <= numGlyphs; ++g) {
            if (indexToLocFormat != 0)
                loca.u32be();
            else
                loca.u16be();
        }
    }

    // A font without this table keeps an empty family name, but a range error inside a table that
    // is present still ends the whole parse.
    if (auto name = dir.optional("name")) font.familyName = readFamilyName(*name);
    font.cmap = CmapTable::parse(dir.required("cmap"));
    return font;
}

} // namespace kivo
