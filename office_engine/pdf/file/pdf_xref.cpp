/*
 * Turns a PDF's cross-reference data into one table of object positions. PdfXref::parse starts at
 * the last startxref offset, reads section after section along Prev through parseTable or
 * parseXrefStream, and merges them so that newer entries win. When no startxref is found, or that
 * path raises a PdfOpenException, repair scans the raw bytes for object headers instead and asks
 * recoverTrailer for a dictionary. The section readers and repair store through putChecked, which
 * holds a table to the entry budget.
 */
#include "office_engine/pdf/file/pdf_xref.h"

#include "office_engine/base/checked.h"
#include "office_engine/pdf/file/decode/pdf_filters.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace kivo::pdf {

namespace {

PdfOpenException badXref(std::string message) {
    return PdfOpenException(PdfOpenError::badXref, std::move(message));
}

// Keeps every table within the entry budget.
void putChecked(PdfXrefTable& table, const PdfXrefEntry& entry) {
    // Counted after the put, so replacing an entry already held never trips the limit.
    table.put(entry);
    if (table.size() > PdfXref::kMaxEntries) throw PdfOpenException(PdfOpenError::limit, "Too many objects");
}

// True when an integer token (after white space and comments) starts at the reader's position.
bool atIntToken(PdfCosReader& reader) {
    reader.skipWsAndComments();
    int b = reader.byteAt(reader.pos);
    if (b == '+' || b == '-') b = reader.byteAt(reader.pos + 1);
    return PdfCosReader::isDigit(b);
}

// Reads a classic table and its trailer dictionary. The caller has already matched "xref" at the
// reader's position, which is why four bytes are skipped unchecked. Subsections follow until a 't'
// turns up; anything else that is not a number fails the table.
PdfXrefTable parseTable(PdfCosReader& reader) {
    PdfXrefTable table;
    reader.pos += 4;
    for (;;) {
        reader.skipWsAndComments();
        if (reader.length() - reader.pos >= 7 && reader.byteAt(reader.pos) == 't') break;
        if (!atIntToken(reader)) throw badXref("Missing trailer");
        const int64_t first = reader.readIntToken();
        if (!atIntToken(reader)) throw badXref("Missing trailer");
        const int64_t count = reader.readIntToken();
        for (int64_t i = 0; i < count; ++i) {
            reader.skipWsAndComments();
            const int64_t before = reader.pos;
            const int64_t offset = reader.readIntToken();
            const int64_t gen = reader.readIntToken();
            reader.skipWsAndComments();
            // Only 'n' marks the entry as in use; 'f' or a missing letter stores it as free, and
            // any other byte is left unread.
            const int type = reader.byteAt(reader.pos);
            if (type == 'n' || type == 'f') ++reader.pos;
            // A count larger than the lines written: the missing records hold nothing to read.
            if (reader.pos == before) break;
            // A first number so large that adding i overflows ends this subsection, not the whole
            // table.
            auto num = checkedAdd(first, i);
            if (!num) break;
            putChecked(table, {*num, offset, gen, type == 'n', std::nullopt, std::nullopt});
        }
    }
    reader.skipWsAndComments();
    // The loop stopped at a mere 't', so the full keyword is confirmed here before its seven bytes
    // are skipped.
    if (!reader.startsWith("trailer")) throw badXref("Missing trailer");
    reader.pos += 7;
    auto trailer = pdfShare<PdfCosDict>(reader.parseValue());
    if (!trailer) throw badXref("Trailer is not a dict");
    table.trailer = std::move(trailer);
    return table;
}

// Reads a cross-reference stream: fixed-width binary records, cut into three fields by W and
// numbered by the Index pairs. The stream's own dictionary doubles as the trailer, so parse finds
// Prev there just as it does for a classic table.
PdfXrefTable parseXrefStream(PdfCosReader& reader, int64_t offset) {
    auto stream = pdfShare<PdfCosStream>(reader.parseObjectAt(offset));
    if (!stream) throw badXref("Expected xref stream");
    const ByteBuffer data = PdfFilters::decode(stream->data, *stream->dict);
    const PdfCosDict& dict = *stream->dict;

    // These widths stand in for a missing or short W, and singly for an item of W that is not an
    // integer.
    int64_t widths[3] = {1, 4, 2};
    if (const auto* w = pdfAs<PdfCosArray>(dict.get("W")); w && w->items.size() >= 3)
        for (size_t i = 0; i < 3; ++i) widths[i] = pdfCosInt(w->items[i]).value_or(widths[i]);
    // Widths past eight bytes only shift high bytes out; bounding them keeps the cursor arithmetic safe.
    for (int64_t& w : widths) w = std::clamp<int64_t>(w, 0, int64_t(1) << 20);
    const int64_t recordWidth = widths[0] + widths[1] + widths[2];

    std::vector<std::pair<int64_t, int64_t>> subsections;
    const int64_t size = pdfCosInt(dict.get("Size")).value_or(0);
    if (const auto* index = pdfAs<PdfCosArray>(dict.get("Index"))) {
        // Index holds pairs of first number and count; an odd item at the end is ignored. Without
        // Index, one subsection runs from 0 to Size.
        for (size_t i = 0; i + 1 < index->items.size(); i += 2)
            subsections.emplace_back(pdfCosInt(index->items[i]).value_or(0),
                                     pdfCosInt(index->items[i + 1]).value_or(0));
    } else {
        subsections.emplace_back(0, size);
    }

    PdfXrefTable table;
    table.trailer = stream->dict;
    const int64_t total = int64_t(data.size());
    int64_t cursor = 0;
    // Reads one big-endian field and moves the shared cursor: bytes 01 02 at width 2 give 1 * 256
    // + 2 = 258. Bytes past the end of the data add nothing, and a width of 0 gives 0.
    auto field = [&](int64_t width) {
        uint64_t value = 0;
        for (int64_t k = 0; k < width; ++k, ++cursor)
            if (cursor < total) value = value << 8 | data[size_t(cursor)];
        return int64_t(value);
    };
    // Zero-width records would divide by zero just below and would never move the cursor in the
    // read loop.
    if (recordWidth == 0) return table;
    // Records that the decoded data can hold, counted before any is stored.
    int64_t records = 0, room = (total + recordWidth - 1) / recordWidth;
    for (const auto& [first, count] : subsections) {
        // A negative count takes nothing, and a huge one takes no more than the data still has
        // room for, so the sum cannot overflow.
        const int64_t take = std::clamp<int64_t>(count, 0, room);
        records += take;
        room -= take;
    }
    if (records > int64_t(PdfXref::kMaxEntries)) throw PdfOpenException(PdfOpenError::limit, "Too many objects");
    for (const auto& [first, count] : subsections) {
        // Records past the decoded data are not there to read.
        for (int64_t j = 0; j < count && cursor < total; ++j) {
            // With no type field, a record counts as type 1, an object stored at an offset.
            const int64_t type = widths[0] == 0 ? 1 : field(widths[0]);
            const int64_t second = field(widths[1]);
            const int64_t third = field(widths[2]);
            auto num = checkedAdd(first, j);
            if (!num) break;
            // Starts out as not in use, and a type other than 0, 1 or 2 stays that way with offset
            // and generation 0. For type 2 the second field names the object stream and the third
            // the index inside it.
            PdfXrefEntry entry{*num, 0, 0, false, std::nullopt, std::nullopt};
            if (type == 0) {
                entry.gen = third;
            } else if (type == 1) {
                entry.inUse = true;
                entry.offset = second;
                entry.gen = third;
            } else if (type == 2) {
                entry.inUse = true;
                entry.objStm = second;
                entry.objStmIndex = third;
            }
            putChecked(table, entry);
        }
    }
    return table;
}

// Positions of `needle` from the end of the data backwards, at most `limit` of them.
std::vector<int64_t> lastOccurrences(const ByteView& bytes, std::string_view needle, size_t limit) {
    // The needle must not be empty, since its first byte is tested before the costlier memcmp.
    // Data shorter than the needle makes i start below 0 and gives an empty result.
    std::vector<int64_t> out;
    const int64_t n = int64_t(bytes.size()), m = int64_t(needle.size());
    for (int64_t i = n - m; i >= 0 && out.size() < limit; --i)
        if (bytes[size_t(i)] == uint8_t(needle[0]) && std::memcmp(bytes.data() + i, needle.data(), size_t(m)) == 0)
            out.push_back(i);
    return out;
}

// The dictionary to use as the rebuilt table's trailer (see PdfXref::repair).
std::shared_ptr<const PdfCosDict> recoverTrailer(const ByteView& bytes, const PdfXrefTable& table) {
    // Each candidate costs a parse; a hostile file full of keywords gets only this many tries.
    constexpr size_t kAttempts = 64;
    PdfCosReader reader(bytes);
    // Hits come last first, so the dictionary nearest the end of the file that parses wins; one
    // that raises just passes the turn to the next.
    for (int64_t at : lastOccurrences(bytes, "trailer", kAttempts)) {
        try {
            reader.pos = at + 7;
            if (auto dict = pdfShare<PdfCosDict>(reader.parseValue())) return dict;
        } catch (const PdfOpenException&) {}
    }
    // No trailer keyword worked, so look for the object around each "/XRef". Sorted header offsets
    // allow a binary search for the one that precedes a hit.
    std::vector<int64_t> offsets;
    offsets.reserve(table.size());
    for (const auto& entry : table.entries()) offsets.push_back(entry.offset);
    std::sort(offsets.begin(), offsets.end());
    int64_t tried = -1;
    for (int64_t at : lastOccurrences(bytes, "/XRef", kAttempts)) {
        // upper_bound finds the first header after the hit, so the one before it is the nearest at
        // or ahead of it: with headers at 15, 900 and 2000, a hit at 950 leads to 900.
        auto it = std::upper_bound(offsets.begin(), offsets.end(), at);
        if (it == offsets.begin()) continue;
        const int64_t header = *std::prev(it);
        // Hits run backwards, so several inside one object follow each other and cost a single
        // parse.
        if (header == tried) continue;
        tried = header;
        try {
            auto stream = pdfShare<PdfCosStream>(reader.parseObjectAt(header));
            // The bytes may also occur in text or in another object, hence the check of Type.
            if (stream && stream->dict->nameOf("Type") == "XRef") return stream->dict;
        } catch (const PdfOpenException&) {}
    }
    return std::make_shared<const PdfCosDict>();
}

} // namespace

std::optional<size_t> PdfXrefTable::position(int64_t num) const {
    if (num >= 0 && num < int64_t(dense_.size())) {
        // The array stores position + 1. A 0 falls through to the hash, because a number put there
        // early can later lie within the grown array.
        if (dense_[size_t(num)] != 0) return dense_[size_t(num)] - 1;
    }
    if (sparse_.empty()) return std::nullopt;
    auto it = sparse_.find(num);
    return it == sparse_.end() ? std::nullopt : std::optional<size_t>(it->second);
}

// The pointer leads into entries_, so a later put may invalidate it.
const PdfXrefEntry* PdfXrefTable::find(int64_t num) const {
    auto at = position(num);
    return at ? &entries_[*at] : nullptr;
}

void PdfXrefTable::put(const PdfXrefEntry& entry) {
    if (auto at = position(entry.num)) {
        entries_[*at] = entry;
        return;
    }
    // The array grows only in step with the entries held, so one huge number cannot allocate it.
    const int64_t denseBound = std::max<int64_t>(65'536, 4 * int64_t(entries_.size()));
    if (entry.num >= 0 && entry.num < denseBound) {
        if (entry.num >= int64_t(dense_.size())) dense_.resize(size_t(entry.num) + 1, 0);
        // Taken before the push_back below, so size() is the new entry's position. The order
        // matters for the hash branch too.
        dense_[size_t(entry.num)] = uint32_t(entries_.size() + 1);
    } else {
        sparse_.emplace(entry.num, entries_.size());
    }
    entries_.push_back(entry);
}

PdfXrefTable PdfXref::parse(const ByteView& bytes, PdfCosReader& reader) {
    int64_t offset = reader.findLastStartXref();
    if (offset < 0) return repair(bytes);
    try {
        // Sections newest first along /Prev; merged oldest first so that newer entries win while
        // older numbers keep their places.
        std::vector<PdfXrefTable> sections;
        std::unordered_set<int64_t> visited;
        size_t total = 0;
        for (;;) {
            // An offset seen before would loop forever. It fails like one outside the file, and
            // both end in a rebuild.
            if (offset < 0 || offset >= reader.length() || !visited.insert(offset).second) throw badXref("Cyclic xref");
            reader.pos = offset;
            reader.skipWsAndComments();
            PdfXrefTable section = reader.length() - reader.pos >= 4 && reader.startsWith("xref")
                                       ? parseTable(reader)
                                       : parseXrefStream(reader, offset);
            // Counts numbers repeated across sections each time, which bounds the memory held
            // before merging.
            total += section.size();
            if (total > kMaxEntries) throw PdfOpenException(PdfOpenError::limit, "Too many objects");
            auto prev = pdfCosInt(section.trailer->get("Prev"));
            sections.push_back(std::move(section));
            if (!prev) break;
            offset = *prev;
        }
        // Must be copied before the move below: with a single section front and back are the same
        // table, and the move would empty its trailer.
        auto trailer = sections.front().trailer;
        PdfXrefTable merged = std::move(sections.back());
        // Starts at the last section but one and ends at 0, the newest; with one section the body
        // never runs.
        for (size_t i = sections.size() - 1; i-- > 0;)
            for (const auto& entry : sections[i].entries()) merged.put(entry);
        merged.trailer = std::move(trailer);
        return merged;
    } catch (const PdfOpenException&) {
        return repair(bytes);
    }
}

PdfXrefTable PdfXref::repair(const ByteView& bytes) {
    PdfXrefTable table;
    const int64_t n = int64_t(bytes.size());
    const uint8_t* d = bytes.data();
    auto digit = [&](int64_t i) { return i < n && d[i] >= '0' && d[i] <= '9'; };
    for (int64_t i = 0; i + 4 < n; ++i) {
        // Starts only at the first digit of a run, so "12 0 obj" is not found again as object 2.
        if (!digit(i) || (i > 0 && digit(i - 1))) continue;
        int64_t j = i;
        while (digit(j)) ++j;
        int64_t k = j;
        while (k < n && (d[k] == ' ' || d[k] == '\t' || d[k] == '\n')) ++k;
        int64_t l = k;
        while (digit(l)) ++l;
        // Needs a second number followed by exactly " obj". In "1 2 0 obj" the try at 1 fails here
        // and the one at 2 matches.
        if (l == k || l + 4 > n || std::memcmp(d + l, " obj", 4) != 0) continue;
        int64_t num = 0;
        bool fits = true;
        for (int64_t p = i; p < j && fits; ++p) {
            auto next = checkedMul(num, 10);
            auto sum = next ? checkedAdd(*next, d[p] - '0') : std::nullopt;
            fits = sum.has_value();
            num = sum.value_or(0);
        }
        // An object number that overflows drops the header, while an overflowing generation below
        // merely becomes 0 and keeps the object.
        if (!fits) continue;
        int64_t gen = 0;
        for (int64_t p = k; p < l; ++p) {
            auto next = checkedMul(gen, 10);
            auto sum = next ? checkedAdd(*next, d[p] - '0') : std::nullopt;
            if (!sum) {
                gen = 0;
                break;
            }
            gen = *sum;
        }
        putChecked(table, {num, i, gen, true, std::nullopt, std::nullopt});
    }
    if (table.size() == 0) throw badXref("Repair found no objects");
    // Must follow the scan, since recoverTrailer uses the entries' offsets.
    table.trailer = recoverTrailer(bytes, table);
    return table;
}

} // namespace kivo::pdf
