#include "office_engine/fonts/cmap_table.h"

#include "office_engine/fonts/font_reader.h"
#include "office_engine/fonts/sfnt_exception.h"

#include <algorithm>
#include <map>
#include <set>

namespace kivo {

using fonts_detail::FontReader;

namespace {

// Mappings beyond the last Unicode code point are dropped: nothing can ask for them.
constexpr uint32_t kLastCodePoint = 0x10FFFF;

// One mapping of a subtable as declared, before later mappings hide parts of it.
struct Source {
    enum class Kind : uint8_t { delta16, linear, wordArray, byteArray };
    uint32_t first;
    uint32_t last;
    Kind kind;
    uint32_t value;       // delta16: the delta; linear: the glyph of `first`
    int64_t position = 0; // wordArray, byteArray: where the glyph of `first` is stored
    int64_t readable = 0; // wordArray: code points after first + readable lie beyond the subtable (glyph 0)
};

// A visible piece [first, last] of source `source`.
struct Piece {
    uint32_t first;
    uint32_t last;
    size_t source;
};

int score(uint16_t platform, uint16_t encoding) {
    if (platform == 3 && encoding == 10) return 40;
    if (platform == 0 && encoding == 4) return 35;
    if (platform == 3 && encoding == 1) return 30;
    if (platform == 0) return 20;
    if (platform == 1) return 10;
    return 0;
}

// Within one subtable a later mapping of a code point replaces an earlier one. Walking the
// mappings from the last, each keeps only what no later one covered; the covered set is a map of
// merged intervals, so overlapping or nested ranges cost a logarithm each, never their length.
std::vector<Piece> visiblePieces(const std::vector<Source>& sources) {
    std::vector<Piece> pieces;
    bool ordered = true;
    for (size_t i = 1; i < sources.size() && ordered; ++i) ordered = sources[i].first > sources[i - 1].last;
    if (ordered) {
        for (size_t i = 0; i < sources.size(); ++i) pieces.push_back({sources[i].first, sources[i].last, i});
        return pieces;
    }
    std::map<uint32_t, uint32_t> covered;
    for (size_t s = sources.size(); s-- > 0;) {
        uint32_t a = sources[s].first, b = sources[s].last;
        auto it = covered.upper_bound(a);
        if (it != covered.begin() && std::prev(it)->second >= a) --it;
        uint32_t cur = a, mergedFirst = a, mergedLast = b;
        bool done = false;
        while (it != covered.end() && it->first <= b) {
            if (it->first > cur) pieces.push_back({cur, it->first - 1, s});
            if (it->second >= b)
                done = true;
            else
                cur = std::max(cur, it->second + 1);
            mergedFirst = std::min(mergedFirst, it->first);
            mergedLast = std::max(mergedLast, it->second);
            it = covered.erase(it);
        }
        if (!done && cur <= b) pieces.push_back({cur, b, s});
        covered[mergedFirst] = mergedLast;
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.first < y.first; });
    return pieces;
}

} // namespace

// Reads one subtable into a CmapTable; `budget` counts the bytes all subtables may walk.
struct CmapBuilder {
    std::span<const uint8_t> table;
    int64_t budget;

    void spend(int64_t bytes) {
        budget -= bytes;
        if (budget < 0) throw SfntException("cmap subtables exceed the size of the table");
    }

    CmapTable parse(FontReader& r, uint16_t format, int64_t start) {
        std::vector<Source> sources;
        if (format == 0)
            readFormat0(r, start, sources);
        else if (format == 4)
            readFormat4(r, start, sources);
        else
            readFormat12(r, sources);
        return build(sources);
    }

    void readFormat0(FontReader& r, int64_t, std::vector<Source>& sources) {
        r.u16be(); // length
        r.u16be(); // language
        int64_t at = r.position();
        r.take(256);
        spend(256);
        sources.push_back({0, 255, Source::Kind::byteArray, 0, at, 255});
    }

    void readFormat4(FontReader& r, int64_t start, std::vector<Source>& sources) {
        const int64_t end = start + r.u16be();
        r.u16be(); // language
        const size_t segments = r.u16be() / 2;
        r.skip(6);
        std::vector<uint16_t> endCode(segments), startCode(segments), idRangeOffset(segments);
        std::vector<int16_t> idDelta(segments);
        for (auto& v : endCode) v = r.u16be();
        r.u16be(); // reserved
        for (auto& v : startCode) v = r.u16be();
        for (auto& v : idDelta) v = r.i16be();
        const int64_t rangeOffsetsAt = r.position();
        for (auto& v : idRangeOffset) v = r.u16be();
        spend(int64_t(segments) * 8);

        const int64_t tableLength = r.length();
        for (size_t i = 0; i < segments; ++i) {
            uint32_t first = startCode[i], last = endCode[i];
            if (first > last) continue;
            uint16_t delta = uint16_t(idDelta[i]);
            if (idRangeOffset[i] == 0) {
                if (first <= 0xFFFE)
                    sources.push_back({first, std::min<uint32_t>(last, 0xFFFE), Source::Kind::delta16, delta});
                continue;
            }
            // Glyph of code point c: the two bytes at base + 2 (c − first) when they lie inside
            // the subtable; beyond its end the glyph is 0.
            const int64_t base = rangeOffsetsAt + 2 * int64_t(i) + idRangeOffset[i];
            const int64_t room = end - 2 - base;
            const int64_t readable = room < 0 ? -1 : std::min<int64_t>(room / 2, int64_t(last - first));
            // Read one by one, the first code point whose bytes pass the end of the table itself
            // fails with the reader's error for its position; find it without the walk.
            const int64_t fit = tableLength - 2 - base;
            const int64_t firstBad = fit < 0 ? 0 : fit / 2 + 1;
            if (firstBad <= readable) {
                int64_t pos = base + 2 * firstBad;
                if (pos > tableLength) throw RangeError("seek out of range: " + std::to_string(pos));
                FontReader::indexOutOfRange(tableLength, tableLength);
            }
            if (first > 0xFFFE) continue;
            sources.push_back({first, std::min<uint32_t>(last, 0xFFFE), Source::Kind::wordArray, 0, base, readable});
            sources.back().value = delta;
        }
    }

    void readFormat12(FontReader& r, std::vector<Source>& sources) {
        r.u16be(); // reserved
        r.u32be(); // length
        r.u32be(); // language
        const uint32_t groups = r.u32be();
        sources.reserve(std::min<int64_t>(groups, (r.length() - r.position()) / 12 + 1));
        for (uint32_t g = 0; g < groups; ++g) {
            uint32_t first = r.u32be(), last = r.u32be(), glyph = r.u32be();
            spend(12);
            if (first > last || first > kLastCodePoint) continue;
            sources.push_back({first, std::min(last, kLastCodePoint), Source::Kind::linear, glyph});
        }
    }

    CmapTable build(const std::vector<Source>& sources) {
        CmapTable out;
        for (const Piece& p : visiblePieces(sources)) {
            const Source& s = sources[p.source];
            CmapTable::Range range{p.first, p.last, CmapTable::Range::Kind::delta16, s.value};
            int64_t length = int64_t(p.last) - p.first + 1;
            switch (s.kind) {
            case Source::Kind::delta16: {
                uint32_t zeroAt = (0x10000 - s.value) & 0xFFFF;
                out.mapped_ += length - ((zeroAt >= p.first && zeroAt <= p.last) ? 1 : 0);
                break;
            }
            case Source::Kind::linear: {
                range.kind = CmapTable::Range::Kind::linear;
                range.value = s.value + (p.first - s.first);
                uint64_t zeroOffset = (uint64_t(1) << 32) - range.value;
                out.mapped_ += length - (zeroOffset < uint64_t(length) ? 1 : 0);
                break;
            }
            case Source::Kind::wordArray:
            case Source::Kind::byteArray: {
                range.kind = CmapTable::Range::Kind::table;
                range.value = uint32_t(out.glyphs_.size());
                FontReader r(table);
                for (uint32_t c = p.first;; ++c) {
                    uint16_t glyph = 0;
                    if (s.kind == Source::Kind::byteArray) {
                        r.seek(s.position + (c - s.first));
                        glyph = uint16_t(r.take(1)[0]);
                    } else if (int64_t(c - s.first) <= s.readable) {
                        r.seek(s.position + 2 * int64_t(c - s.first));
                        uint16_t g = r.u16be();
                        glyph = g == 0 ? 0 : uint16_t(g + s.value);
                    }
                    out.glyphs_.push_back(glyph);
                    if (glyph != 0) ++out.mapped_;
                    if (c == p.last) break;
                }
                break;
            }
            }
            out.ranges_.push_back(range);
        }
        return out;
    }
};

CmapTable CmapTable::parse(std::span<const uint8_t> table) {
    FontReader r(table);
    r.u16be(); // version
    const uint16_t count = r.u16be();
    struct Record {
        int score;
        uint32_t offset;
    };
    std::vector<Record> records;
    records.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t platform = r.u16be(), encoding = r.u16be();
        uint32_t offset = r.u32be();
        records.push_back({score(platform, encoding), offset});
    }
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return a.score != b.score ? a.score > b.score : a.offset < b.offset;
    });

    // Real fonts hold a few subtables side by side; subtables walking far more bytes than the
    // table holds can only come from records that overlap on purpose.
    CmapBuilder builder{table, 4 * int64_t(table.size()) + 65536};
    CmapTable best;
    bool chosen = false;
    std::set<uint32_t> seen;
    for (const Record& rec : records) {
        // The same subtable named twice gives the same map, which can never have more entries.
        if (!seen.insert(rec.offset).second) continue;
        r.seek(rec.offset);
        uint16_t format = r.u16be();
        if (format != 0 && format != 4 && format != 12) continue;
        CmapTable candidate = builder.parse(r, format, rec.offset);
        if (!chosen || candidate.mapped_ > best.mapped_) {
            best = std::move(candidate);
            chosen = true;
        }
    }
    return best;
}

uint32_t CmapTable::glyphId(uint32_t codePoint) const {
    auto it = std::lower_bound(ranges_.begin(), ranges_.end(), codePoint,
                               [](const Range& r, uint32_t cp) { return r.last < cp; });
    if (it == ranges_.end() || it->first > codePoint) return 0;
    switch (it->kind) {
    case Range::Kind::delta16: return (codePoint + it->value) & 0xFFFF;
    case Range::Kind::linear: return it->value + (codePoint - it->first);
    case Range::Kind::table: return glyphs_[it->value + (codePoint - it->first)];
    }
    return 0;
}

} // namespace kivo
