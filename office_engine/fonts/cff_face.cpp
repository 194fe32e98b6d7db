#include "office_engine/fonts/cff_face.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/fonts/font_reader.h"
#include "office_engine/io/byte_order.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace kivo {

namespace {

// The Standard Encoding of the Compact Font Format: code → SID.
constexpr uint16_t kStandardEncoding[256] = {
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,
    13,  14,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,
    35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,
    57,  58,  59,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,
    79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    0,   111, 112, 113, 114, 0,   115, 116, 117, 118, 119, 120, 121, 122, 0,   123, 0,   124, 125, 126, 127, 128,
    129, 130, 131, 0,   132, 133, 0,   134, 135, 136, 137, 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   138, 0,   139, 0,   0,   0,   0,   140, 141, 142, 143, 0,   0,   0,   0,   0,   144,
    0,   0,   0,   145, 0,   0,   146, 147, 148, 149, 0,   0,   0,   0,
};

// Unicode values of the standard strings exclamdown (SID 96) to zcaron (SID 228), read as glyph
// names: quotesingle is U+0027, fraction U+2044, minus U+2212, fi U+FB01.
constexpr uint16_t kStandardStringUnicode[133] = {
    0x00A1, 0x00A2, 0x00A3, 0x2044, 0x00A5, 0x0192, 0x00A7, 0x00A4, 0x0027, 0x201C, 0x00AB, 0x2039, 0x203A, 0xFB01,
    0xFB02, 0x2013, 0x2020, 0x2021, 0x00B7, 0x00B6, 0x2022, 0x201A, 0x201E, 0x201D, 0x00BB, 0x2026, 0x2030, 0x00BF,
    0x0060, 0x00B4, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x00A8, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, 0x2014,
    0x00C6, 0x00AA, 0x0141, 0x00D8, 0x0152, 0x00BA, 0x00E6, 0x0131, 0x0142, 0x00F8, 0x0153, 0x00DF, 0x00B9, 0x00AC,
    0x00B5, 0x2122, 0x00D0, 0x00BD, 0x00B1, 0x00DE, 0x00BC, 0x00F7, 0x00A6, 0x00B0, 0x00FE, 0x00BE, 0x00B2, 0x00AE,
    0x2212, 0x00F0, 0x00D7, 0x00B3, 0x00A9, 0x00C1, 0x00C2, 0x00C4, 0x00C0, 0x00C5, 0x00C3, 0x00C7, 0x00C9, 0x00CA,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D1, 0x00D3, 0x00D4, 0x00D6, 0x00D2, 0x00D5, 0x0160, 0x00DA,
    0x00DB, 0x00DC, 0x00D9, 0x00DD, 0x0178, 0x017D, 0x00E1, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E3, 0x00E7, 0x00E9,
    0x00EA, 0x00EB, 0x00E8, 0x00ED, 0x00EE, 0x00EF, 0x00EC, 0x00F1, 0x00F3, 0x00F4, 0x00F6, 0x00F2, 0x00F5, 0x0161,
    0x00FA, 0x00FB, 0x00FC, 0x00F9, 0x00FD, 0x00FF, 0x017E,
};

// The one-character names of SIDs 1 to 95, U+0020 to U+007E, as views into static text.
constexpr std::string_view kAsciiNames =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
static_assert(kAsciiNames.size() == 95);

// A reader over the program. The position may lie past the end (an INDEX whose offsets point
// beyond the data moves it there); the next read then fails, or finds fewer bytes than it needs.
class CffIn {
public:
    explicit CffIn(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    int64_t size() const noexcept { return int64_t(bytes_.size()); }
    int64_t remaining() const noexcept { return pos < size() ? size() - pos : 0; }

    uint8_t card8() {
        if (pos < 0 || pos >= size()) fonts_detail::FontReader::indexOutOfRange(pos < 0 ? pos : size(), size());
        return bytes_[size_t(pos++)];
    }
    uint16_t card16() {
        uint16_t hi = card8();
        return uint16_t((hi << 8) | card8());
    }
    uint32_t card32() {
        uint32_t v = card16();
        return (v << 16) | card16();
    }
    // The big-endian 16-bit value at the position, without moving; 0 when two bytes are not there.
    int peekCount() const {
        if (pos < 0 || remaining() < 2) return 0;
        return loadU16be(bytes_.data() + pos);
    }

    // One DICT operand. Reals are skipped and read as 0; reserved bytes read as 0.
    int32_t number() {
        const int b0 = card8();
        if (b0 >= 32 && b0 <= 246) return b0 - 139;
        if (b0 >= 247 && b0 <= 250) return (b0 - 247) * 256 + card8() + 108;
        if (b0 >= 251 && b0 <= 254) return -(b0 - 251) * 256 - card8() - 108;
        if (b0 == 28) return int16_t(card16());
        if (b0 == 29) return int32_t(card32());
        if (b0 == 30) {
            while (pos < size()) {
                const uint8_t b = bytes_[size_t(pos++)];
                if ((b & 0x0F) == 0x0F || (b >> 4) == 0x0F) break;
            }
        }
        return 0;
    }

    int64_t pos = 0;

private:
    std::span<const uint8_t> bytes_;
};

struct CffIndex {
    int count = 0;
    int64_t base = 0;
    std::vector<int64_t> offsets; // count + 1 of them, 1-based, as stored

    int64_t startOf(size_t i) const { return i < offsets.size() ? base + offsets[i] : base; }
};

CffIndex readIndex(CffIn& in) {
    CffIndex index;
    if (in.remaining() < 2) return index;
    index.count = in.card16();
    if (index.count == 0) {
        index.base = in.pos;
        return index;
    }
    const int offSize = in.card8();
    // Offsets wider than four bytes would not fit the format's 32-bit offsets.
    if (offSize < 1 || offSize > 4) throw RangeError("CFF INDEX offset size " + std::to_string(offSize));
    // The offsets must be there before room is made for them.
    if (int64_t(index.count + 1) * offSize > in.remaining())
        fonts_detail::FontReader::indexOutOfRange(in.size(), in.size());
    index.offsets.resize(size_t(index.count) + 1);
    for (auto& offset : index.offsets) {
        int64_t v = 0;
        for (int k = 0; k < offSize; ++k) v = (v << 8) | in.card8();
        offset = v;
    }
    index.base = in.pos - 1;
    in.pos = index.base + index.offsets.back();
    return index;
}

// The last operands before an operator; no operator of interest takes more than four.
struct Operands {
    std::array<int32_t, 4> last{};
    int count = 0;

    void push(int32_t v) {
        for (size_t i = 0; i + 1 < last.size(); ++i) last[i] = last[i + 1];
        last.back() = v;
        ++count;
    }
    // k = 1 is the last operand, 2 the one before it.
    int32_t fromEnd(int k) const { return last[last.size() - size_t(k)]; }
};

// Walks a DICT from `start` to `end` (and never past the data), calling `onOperator(op, operands)`
// for each operator; the two-byte operators are 1200 + their second byte.
template <typename F>
void readDict(CffIn& in, int64_t start, int64_t end, F&& onOperator) {
    end = std::min(end, in.size());
    in.pos = start;
    Operands operands;
    while (in.pos < end) {
        const uint8_t b = in.card8();
        if (b > 21) {
            --in.pos;
            operands.push(in.number());
            continue;
        }
        int op = b;
        if (b == 12) {
            if (in.pos >= end) break;
            op = 1200 + in.card8();
        }
        onOperator(op, operands);
        operands = Operands();
    }
}

std::vector<int> readCharset(CffIn& in, int64_t offset, int glyphCount) {
    std::vector<int> charset{0};
    if (offset <= 2) {
        for (int g = 1; g < glyphCount; ++g) charset.push_back(g);
        return charset;
    }
    if (offset >= in.size()) return charset;
    in.pos = offset;
    const uint8_t format = in.card8();
    if (format == 0) {
        for (int g = 1; g < glyphCount && in.remaining() >= 2; ++g) charset.push_back(in.card16());
    } else if (format == 1 || format == 2) {
        int g = 1;
        while (g < glyphCount && in.remaining() >= 2) {
            const int first = in.card16();
            const int left = format == 1 ? in.card8() : in.card16();
            for (int k = 0; k <= left && g < glyphCount; ++k, ++g) charset.push_back(first + k);
        }
    }
    return charset;
}

// Codes fit in one byte, but a range of format 1 may run up to 255 + 255.
class EncodingBuilder {
public:
    void set(int code, int glyph) {
        int& at = position_[size_t(code)];
        if (at < 0) {
            at = int(entries_.size());
            entries_.emplace_back(code, glyph);
        } else {
            entries_[size_t(at)].second = glyph;
        }
    }
    std::vector<std::pair<int, int>> take() { return std::move(entries_); }

private:
    std::vector<std::pair<int, int>> entries_;
    std::array<int, 511> position_ = [] {
        std::array<int, 511> a{};
        a.fill(-1);
        return a;
    }();
};

std::vector<std::pair<int, int>> readEncoding(CffIn& in, int64_t offset, int glyphCount,
                                              const std::vector<int>& charset) {
    EncodingBuilder encoding;
    if (offset <= 1) {
        std::unordered_map<int, int> glyphOfSid;
        for (size_t g = 0; g < charset.size(); ++g) glyphOfSid[charset[g]] = int(g);
        for (int code = 0; code < 256; ++code) {
            auto it = glyphOfSid.find(kStandardEncoding[code]);
            if (it != glyphOfSid.end() && it->second < glyphCount) encoding.set(code, it->second);
        }
        return encoding.take();
    }
    if (offset >= in.size()) return {};
    in.pos = offset;
    const int format = in.card8() & 0x7F;
    if (format == 0) {
        const int codes = in.card8();
        for (int g = 1; g <= codes && g < glyphCount && in.remaining() > 0; ++g) encoding.set(in.card8(), g);
    } else if (format == 1) {
        const int ranges = in.card8();
        int g = 1;
        for (int r = 0; r < ranges; ++r) {
            const int first = in.card8();
            const int left = in.card8();
            for (int code = first; code <= first + left && g < glyphCount; ++code, ++g) encoding.set(code, g);
        }
    }
    return encoding.take();
}

// The bytes of INDEX entry i when it is not empty and lies inside the data.
std::string_view entryText(std::span<const uint8_t> bytes, const CffIndex& index, size_t i) {
    if (i >= size_t(index.count)) return {};
    const int64_t start = index.startOf(i), end = index.startOf(i + 1);
    if (start < 0 || end <= start || end > int64_t(bytes.size())) return {};
    return {reinterpret_cast<const char*>(bytes.data() + start), size_t(end - start)};
}

std::string_view sidName(int sid, std::span<const uint8_t> bytes, const CffIndex& strings) {
    if (sid < 1) return ".notdef";
    if (sid <= 95) return kAsciiNames.substr(size_t(sid - 1), 1);
    if (sid <= 390) return {};
    return entryText(bytes, strings, size_t(sid - 391));
}

} // namespace

char16_t CffFace::standardUnicode(int sid) {
    if (sid >= 1 && sid <= 95) return char16_t(sid + 31);
    if (sid >= 96 && sid <= 228) return kStandardStringUnicode[sid - 96];
    return 0;
}

int CffFace::standardEncodingSid(int code) {
    return code >= 0 && code < 256 ? kStandardEncoding[code] : 0;
}

CffFace CffFace::parse(std::span<const uint8_t> bytes) {
    CffIn in(bytes);
    const uint8_t major = in.card8(), minor = in.card8(), headerSize = in.card8();
    in.card8(); // offset size of the whole program, not used
    if (major != 1 || minor != 0 || headerSize < 4) throw FormatException("CFF1 only");
    in.pos = headerSize;
    const CffIndex names = readIndex(in);
    const CffIndex topDicts = readIndex(in);
    const CffIndex strings = readIndex(in);
    readIndex(in); // global subroutines

    CffFace face;
    int64_t charsetOffset = 0, encodingOffset = 0, charStringsOffset = 0, privateSize = 0, privateOffset = 0;
    if (topDicts.count > 0) {
        readDict(in, topDicts.startOf(0), topDicts.startOf(1), [&](int op, const Operands& o) {
            switch (op) {
            case 15:
                if (o.count >= 1) charsetOffset = o.fromEnd(1);
                break;
            case 16:
                if (o.count >= 1) encodingOffset = o.fromEnd(1);
                break;
            case 17:
                if (o.count >= 1) charStringsOffset = o.fromEnd(1);
                break;
            case 18:
                if (o.count >= 2) {
                    privateSize = o.fromEnd(2);
                    privateOffset = o.fromEnd(1);
                }
                break;
            case 5:
                if (o.count >= 4) {
                    face.xMin = o.fromEnd(4);
                    face.yMin = o.fromEnd(3);
                    face.xMax = o.fromEnd(2);
                    face.yMax = o.fromEnd(1);
                }
                break;
            case 1230: face.isCid = true; break;
            default: break;
            }
        });
    }
    if (privateOffset >= 1 && privateSize >= 1) {
        readDict(in, privateOffset, privateOffset + privateSize, [&](int op, const Operands& o) {
            if (op == 20 && o.count >= 1) face.defaultWidth = o.fromEnd(1);
        });
    }
    if (charStringsOffset > 0 && charStringsOffset < in.size()) {
        in.pos = charStringsOffset;
        face.glyphCount = std::max(1, in.peekCount());
    }

    face.charset = readCharset(in, charsetOffset, face.glyphCount);
    face.encoding = readEncoding(in, encodingOffset, face.glyphCount, face.charset);
    face.glyphNames.resize(face.charset.size());
    for (size_t g = 0; g < face.charset.size(); ++g)
        face.glyphNames[g] = sidName(face.charset[g], bytes, strings).substr(0, kMaxGlyphName);

    const std::string_view name = entryText(bytes, names, 0);
    face.name = name.empty() ? "CFF" : std::string(name);
    return face;
}

} // namespace kivo
