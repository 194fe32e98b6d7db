#include "office_engine/io/deflate_tables.h"
#include "office_engine/io/raw_deflate.h"
#include "office_engine/io/raw_inflate_reference.h"

#include <algorithm>
#include <bit>
#include <cstring>

// The fast inflater. It decodes well-formed streams with table look-ups of whole codes, 64-bit bit
// refills and word-wise match copies. Anything unusual (an over-subscribed or unused code, an
// invalid symbol, a distance before the output, a stream that ends early) is not diagnosed here:
// decoding restarts in the plain reference inflater, which defines the exact result and message
// for every input. Only the output limit is enforced here directly, at the very symbol where the
// reference would enforce it, so that a bomb is not decoded twice.

namespace kivo {

namespace {

using namespace deflate_tables;

// Handing a stream over to the reference inflater.
struct Bail {};

// Table entry: bits 0–7 the number of bits the code takes (for a subtable link: the main table's
// bits), bits 8–11 the extra bits that follow (for a link: the subtable's bits), bits 16–31 the
// value (literal byte, length or distance base, link target), and these flags:
constexpr uint32_t kLiteral = 0x8000;
constexpr uint32_t kSubtable = 0x4000;
constexpr uint32_t kEndOfBlock = 0x2000;
constexpr uint32_t kInvalid = 0x1000; // no code, or a symbol the format does not allow

constexpr int kLitMainBits = 10;
constexpr int kDistMainBits = 8;
constexpr int kPrecodeBits = 7;
constexpr int kMaxCodeBits = 15;

// Room that a match copy may write beyond its end (whole words).
constexpr size_t kSlack = 32;
constexpr size_t kMaxMatch = 258;

uint32_t litLenValue(unsigned symbol) {
    if (symbol < 256) return kLiteral | (symbol << 16);
    if (symbol == 256) return kEndOfBlock;
    if (symbol <= 285) return (uint32_t(kLengthBase[symbol - 257]) << 16) | (uint32_t(kLengthExtra[symbol - 257]) << 8);
    return kInvalid;
}

uint32_t distanceValue(unsigned symbol) {
    if (symbol < 30) return (uint32_t(kDistanceBase[symbol]) << 16) | (uint32_t(kDistanceExtra[symbol]) << 8);
    return kInvalid;
}

uint32_t precodeValue(unsigned symbol) { return symbol << 16; }

// A two-level decoding table: 2^MainBits entries indexed by the next bits, and subtables for the
// codes that are longer, each sized for the longest code below its prefix.
template <int MainBits, size_t Capacity>
struct Table {
    uint32_t entries[Capacity];

    // False for an over-subscribed code, which only the reference inflater decodes.
    bool build(const uint8_t* lengths, unsigned count, uint32_t (*value)(unsigned)) {
        unsigned perLength[kMaxCodeBits + 1] = {};
        for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]];
        perLength[0] = 0;
        int64_t left = 1;
        for (int n = 1; n <= kMaxCodeBits; ++n) {
            left = 2 * left - perLength[n];
            if (left < 0) return false;
        }
        constexpr unsigned kMain = 1u << MainBits;
        std::fill(entries, entries + kMain, kInvalid);

        unsigned next[kMaxCodeBits + 2] = {};
        unsigned code = 0;
        for (int n = 1; n <= kMaxCodeBits; ++n) {
            code = (code + perLength[n - 1]) << 1;
            next[n] = code;
        }
        uint16_t reversed[288];
        uint8_t longest[kMain];
        std::memset(longest, 0, sizeof longest);
        for (unsigned s = 0; s < count; ++s) {
            int n = lengths[s];
            if (!n) continue;
            unsigned c = next[n]++;
            reversed[s] = uint16_t(reverseBits(c, n));
            if (n > MainBits) {
                uint8_t& l = longest[reversed[s] & (kMain - 1)];
                l = uint8_t(std::max<int>(l, n));
            }
        }
        size_t cursor = kMain;
        for (unsigned prefix = 0; prefix < kMain; ++prefix) {
            if (!longest[prefix]) continue;
            unsigned subBits = longest[prefix] - MainBits;
            entries[prefix] = kSubtable | uint32_t(cursor << 16) | (subBits << 8) | MainBits;
            std::fill(entries + cursor, entries + cursor + (size_t(1) << subBits), kInvalid);
            cursor += size_t(1) << subBits;
        }
        for (unsigned s = 0; s < count; ++s) {
            int n = lengths[s];
            if (!n) continue;
            uint32_t entry = value(s) | uint32_t(n);
            unsigned r = reversed[s];
            if (n <= MainBits) {
                for (unsigned e = r; e < kMain; e += 1u << n) entries[e] = entry;
            } else {
                uint32_t link = entries[r & (kMain - 1)];
                size_t base = link >> 16;
                unsigned subBits = (link >> 8) & 15;
                for (unsigned j = r >> MainBits; j < (1u << subBits); j += 1u << (n - MainBits))
                    entries[base + j] = entry;
            }
        }
        return true;
    }

    static unsigned reverseBits(unsigned code, int n) {
        unsigned r = 0;
        for (int j = 0; j < n; ++j) r = (r << 1) | ((code >> j) & 1);
        return r;
    }

    uint32_t lookup(uint64_t bits) const {
        uint32_t e = entries[bits & ((1u << MainBits) - 1)];
        if (e & kSubtable) e = entries[(e >> 16) + ((bits >> MainBits) & ((1u << ((e >> 8) & 15)) - 1))];
        return e;
    }
};

// Main table plus at most one subtable of 2^(15 − main bits) entries per long code.
using LitLenTable = Table<kLitMainBits, (1u << kLitMainBits) + 288 * (1u << (kMaxCodeBits - kLitMainBits))>;
using DistanceTable = Table<kDistMainBits, (1u << kDistMainBits) + 32 * (1u << (kMaxCodeBits - kDistMainBits))>;
using PrecodeTable = Table<kPrecodeBits, (1u << kPrecodeBits)>;

struct FixedTables {
    LitLenTable lit;
    DistanceTable dist;
    FixedTables() {
        uint8_t l[288];
        for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        uint8_t d[32];
        std::fill(d, d + 32, 5);
        lit.build(l, 288, litLenValue);
        dist.build(d, 32, distanceValue);
    }
};

const FixedTables& fixedTables() {
    static const FixedTables tables;
    return tables;
}

inline uint64_t load64le(const uint8_t* p) {
    uint64_t w;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 8);
    } else {
        w = 0;
        for (int i = 7; i >= 0; --i) w = (w << 8) | p[i];
    }
    return w;
}

[[noreturn]] void limitExceeded() { throw ZipDeflateException("DEFLATE output exceeds limit"); }

class FastInflater {
public:
    FastInflater(std::span<const uint8_t> input, uint64_t limit)
        : in_(input.data()), inEnd_(input.data() + input.size()), limit_(limit) {
        // A limit within the largest ratio DEFLATE allows (258 bytes from two bits) is taken as the
        // real size, as a directory declares it; otherwise the output grows as it comes.
        uint64_t plausible = uint64_t(input.size()) * 1032 + 1024;
        uint64_t start = limit <= plausible && limit <= (uint64_t(256) << 20)
                             ? limit
                             : std::min<uint64_t>(limit, std::max<uint64_t>(uint64_t(input.size()) * 4, 16384));
        resize(size_t(start));
    }

    ByteBuffer run() {
        bool final = false;
        while (!final) {
            final = takeBits(1);
            switch (takeBits(2)) {
            case 0:
                stored();
                break;
            case 1:
                huffmanBlock(fixedTables().lit, fixedTables().dist);
                break;
            case 2:
                dynamicBlock();
                break;
            default:
                throw Bail();
            }
        }
        buffer_.resize(produced());
        if (buffer_.capacity() - buffer_.size() > buffer_.size() / 4 + 4096) buffer_.shrink_to_fit();
        return std::move(buffer_);
    }

private:
    size_t produced() const { return size_t(out_ - begin_); }

    // Capacity is never above the limit; the buffer always has kSlack bytes beyond it.
    void resize(size_t capacity) {
        size_t at = begin_ ? produced() : 0;
        buffer_.resize(capacity + kSlack);
        begin_ = buffer_.data();
        out_ = begin_ + at;
        end_ = begin_ + capacity;
    }

    void ensureRoom(size_t n) {
        if (size_t(end_ - out_) >= n) return;
        uint64_t needed = uint64_t(produced()) + n;
        if (needed > limit_) limitExceeded();
        uint64_t grown = std::max<uint64_t>(needed, uint64_t(end_ - begin_) * 2);
        resize(size_t(std::min<uint64_t>(grown, limit_)));
    }

    // Careful bit input: whole bytes while there are any, then zero bits counted as missing.
    void need(unsigned n) {
        while (bitsLeft_ < n) {
            if (in_ < inEnd_) bitBuffer_ |= uint64_t(*in_++) << bitsLeft_;
            else ++missingBytes_;
            bitsLeft_ += 8;
        }
    }
    void consume(unsigned n) {
        bitBuffer_ >>= n;
        bitsLeft_ -= n;
    }
    // A code that used bits past the end of the input.
    void checkNotPastEnd() const {
        if (missingBytes_ * 8 > bitsLeft_) throw Bail();
    }
    uint32_t takeBits(unsigned n) {
        need(n);
        uint32_t v = uint32_t(bitBuffer_ & ((uint64_t(1) << n) - 1));
        consume(n);
        checkNotPastEnd();
        return v;
    }

    void refillFast() {
        bitBuffer_ |= load64le(in_) << bitsLeft_;
        in_ += (63 - bitsLeft_) >> 3;
        bitsLeft_ |= 56;
    }

    void stored() {
        // Give back the whole bytes already in the bit buffer; the partial one is the alignment.
        consume(bitsLeft_ & 7);
        unsigned bufferedBytes = bitsLeft_ / 8;
        if (missingBytes_ > bufferedBytes) throw Bail();
        in_ -= bufferedBytes - missingBytes_;
        missingBytes_ = 0;
        bitBuffer_ = 0;
        bitsLeft_ = 0;
        if (inEnd_ - in_ < 4) throw Bail();
        unsigned len = in_[0] | (in_[1] << 8);
        unsigned nlen = in_[2] | (in_[3] << 8);
        in_ += 4;
        if ((len ^ 0xFFFF) != nlen || size_t(inEnd_ - in_) < len) throw Bail();
        ensureRoom(len);
        if (len) std::memcpy(out_, in_, len);
        out_ += len;
        in_ += len;
    }

    void dynamicBlock() {
        unsigned hlit = takeBits(5), hdist = takeBits(5), hclen = takeBits(4);
        uint8_t precodeLengths[19] = {};
        for (unsigned i = 0; i < hclen + 4; ++i) precodeLengths[kCodeLengthOrder[i]] = uint8_t(takeBits(3));
        PrecodeTable precode;
        if (!precode.build(precodeLengths, 19, precodeValue)) throw Bail();

        unsigned total = hlit + hdist + 258;
        uint8_t lengths[288 + 32] = {};
        uint8_t previous = 0;
        unsigned i = 0;
        while (i < total) {
            need(14);
            uint32_t e = precode.lookup(bitBuffer_);
            if (e & kInvalid) throw Bail();
            consume(e & 0xFF);
            unsigned symbol = e >> 16;
            if (symbol < 16) {
                checkNotPastEnd();
                lengths[i++] = uint8_t(symbol);
                previous = uint8_t(symbol);
            } else if (symbol == 16) {
                unsigned repeat = 3 + uint32_t(bitBuffer_ & 3);
                consume(2);
                checkNotPastEnd();
                if (repeat > total - i) throw Bail(); // the reference's range error
                std::memset(lengths + i, previous, repeat);
                i += repeat;
            } else {
                unsigned extra = symbol == 17 ? 3 : 7;
                unsigned skip = (symbol == 17 ? 3 : 11) + uint32_t(bitBuffer_ & ((1u << extra) - 1));
                consume(extra);
                checkNotPastEnd();
                i += skip; // a skip past the end just ends the list; the entries stay 0
                previous = 0;
            }
        }
        LitLenTable lit;
        DistanceTable dist;
        if (!lit.build(lengths, hlit + 257, litLenValue)) throw Bail();
        if (!dist.build(lengths + hlit + 257, hdist + 1, distanceValue)) throw Bail();
        huffmanBlock(lit, dist);
    }

    static void copyMatch(uint8_t* out, size_t distance, size_t length) {
        const uint8_t* src = out - distance;
        uint8_t* end = out + length;
        if (distance >= 8) {
            // Each word read lies wholly before the write position, so overlapping copies repeat
            // correctly; the last word may write up to 7 bytes of slack past the end.
            do {
                uint64_t w;
                std::memcpy(&w, src, 8);
                std::memcpy(out, &w, 8);
                src += 8;
                out += 8;
            } while (out < end);
        } else if (distance == 1) {
            std::memset(out, *src, length);
        } else {
            do *out++ = *src++;
            while (out < end);
        }
    }

    template <typename Lit, typename Dist>
    void huffmanBlock(const Lit& lit, const Dist& dist) {
        for (;;) {
            if (inEnd_ - in_ >= 8 && size_t(end_ - out_) >= kMaxMatch) {
                // At most 15 + 5 + 15 + 13 = 48 bits per symbol: one refill covers it.
                refillFast();
                uint32_t e = lit.lookup(bitBuffer_);
                if (e & kLiteral) {
                    consume(e & 0xFF);
                    *out_++ = uint8_t(e >> 16);
                    // A second literal always fits in what is left of the refill (41 bits or more).
                    e = lit.lookup(bitBuffer_);
                    if (e & kLiteral) {
                        consume(e & 0xFF);
                        *out_++ = uint8_t(e >> 16);
                    }
                    continue;
                }
                if (e & (kEndOfBlock | kInvalid)) {
                    if (e & kInvalid) throw Bail();
                    consume(e & 0xFF);
                    return;
                }
                unsigned codeBits = e & 0xFF, extra = (e >> 8) & 15;
                size_t length = (e >> 16) + ((bitBuffer_ >> codeBits) & ((1u << extra) - 1));
                consume(codeBits + extra);
                uint32_t d = dist.lookup(bitBuffer_);
                if (d & kInvalid) throw Bail();
                codeBits = d & 0xFF;
                extra = (d >> 8) & 15;
                size_t distance = (d >> 16) + ((bitBuffer_ >> codeBits) & ((1u << extra) - 1));
                consume(codeBits + extra);
                if (distance > produced()) throw Bail();
                copyMatch(out_, distance, length);
                out_ += length;
                continue;
            }
            // Near the end of the input or of the room: one symbol with careful input and checks.
            need(48);
            uint32_t e = lit.lookup(bitBuffer_);
            if (e & kInvalid) throw Bail();
            if (e & kLiteral) {
                consume(e & 0xFF);
                checkNotPastEnd();
                ensureRoom(1);
                *out_++ = uint8_t(e >> 16);
                continue;
            }
            if (e & kEndOfBlock) {
                consume(e & 0xFF);
                checkNotPastEnd();
                return;
            }
            unsigned codeBits = e & 0xFF, extra = (e >> 8) & 15;
            size_t length = (e >> 16) + ((bitBuffer_ >> codeBits) & ((1u << extra) - 1));
            consume(codeBits + extra);
            uint32_t d = dist.lookup(bitBuffer_);
            if (d & kInvalid) throw Bail();
            codeBits = d & 0xFF;
            extra = (d >> 8) & 15;
            size_t distance = (d >> 16) + ((bitBuffer_ >> codeBits) & ((1u << extra) - 1));
            consume(codeBits + extra);
            checkNotPastEnd();
            if (distance > produced()) throw Bail();
            ensureRoom(length);
            copyMatch(out_, distance, length);
            out_ += length;
        }
    }

    const uint8_t* in_;
    const uint8_t* inEnd_;
    uint64_t limit_;
    uint64_t bitBuffer_ = 0;
    unsigned bitsLeft_ = 0;
    unsigned missingBytes_ = 0;
    ByteBuffer buffer_;
    uint8_t* begin_ = nullptr;
    uint8_t* out_ = nullptr;
    uint8_t* end_ = nullptr;
};

} // namespace

ByteBuffer RawDeflate::inflate(std::span<const uint8_t> bytes, uint64_t limit) {
    try {
        return FastInflater(bytes, limit).run();
    } catch (const Bail&) {
        return detail::inflateReference(bytes, limit);
    }
}

} // namespace kivo
