#include "office_engine/io/byte_order.h"
#include "office_engine/io/deflate_tables.h"
#include "office_engine/io/raw_deflate.h"
#include "office_engine/io/raw_inflate_reference.h"

#include <algorithm>
#include <array>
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

uint32_t precodeValue(unsigned symbol) {
    return symbol << 16;
}

// A two-level decoding table: 2^MainBits entries indexed by the next bits, and subtables for the
// codes that are longer, each sized for the longest code below its prefix.
template <int MainBits, size_t Capacity>
struct Table {
    uint32_t entries[Capacity];

    // False for an over-subscribed code, which only the reference inflater decodes.
    template <typename ValueOf>
    bool build(const uint8_t* lengths, unsigned count, ValueOf value) {
        // Four partial histograms: consecutive symbols often share a length, and one counter
        // would serialise on its own increments.
        unsigned partial[4][kMaxCodeBits + 1] = {};
        unsigned s = 0;
        for (; s + 4 <= count; s += 4) {
            ++partial[0][lengths[s]];
            ++partial[1][lengths[s + 1]];
            ++partial[2][lengths[s + 2]];
            ++partial[3][lengths[s + 3]];
        }
        for (; s < count; ++s) ++partial[0][lengths[s]];
        unsigned perLength[kMaxCodeBits + 1];
        for (int n = 0; n <= kMaxCodeBits; ++n)
            perLength[n] = partial[0][n] + partial[1][n] + partial[2][n] + partial[3][n];
        perLength[0] = 0;

        int64_t left = 1;
        int shortest = 0, longest = 0;
        unsigned offsets[kMaxCodeBits + 2] = {};
        unsigned next[kMaxCodeBits + 1] = {};
        unsigned code = 0;
        for (int n = 1; n <= kMaxCodeBits; ++n) {
            left = 2 * left - perLength[n];
            if (left < 0) return false;
            if (perLength[n]) {
                if (!shortest) shortest = n;
                longest = n;
            }
            offsets[n + 1] = offsets[n] + perLength[n];
            code = (code + perLength[n - 1]) << 1;
            next[n] = code; // canonical codes, most significant bit first
        }
        // Symbols in canonical order: by length, then by symbol. Unused symbols are sorted too,
        // after the others, so that the loop has no branch to mispredict.
        uint16_t sorted[288];
        {
            unsigned at[kMaxCodeBits + 2];
            std::memcpy(at, offsets, sizeof at);
            at[0] = offsets[kMaxCodeBits + 1];
            for (unsigned sym = 0; sym < count; ++sym) sorted[at[lengths[sym]]++] = uint16_t(sym);
        }

        constexpr unsigned kMain = 1u << MainBits;
        if (!shortest || shortest > MainBits) {
            std::fill(entries, entries + kMain, kInvalid);
        } else {
            // A table of 2^shortest entries, doubled once per length, so that each code's entry
            // is replicated wherever its bits are followed by any others.
            unsigned size = 1u << shortest;
            std::fill(entries, entries + size, kInvalid);
            unsigned i = offsets[shortest];
            for (int n = shortest; n <= MainBits; ++n) {
                if (n > shortest) {
                    std::memcpy(entries + size, entries, size * sizeof(uint32_t));
                    size <<= 1;
                }
                for (unsigned k = 0; k < perLength[n]; ++k, ++i)
                    entries[reverse(next[n]++, n)] = value(sorted[i]) | uint32_t(n);
            }
        }
        if (longest > MainBits) {
            // The longer codes, still in canonical order: those that share their first MainBits
            // bits are adjacent, and the last of them is the longest, which sizes their subtable.
            unsigned first = offsets[MainBits + 1], total = offsets[longest + 1];
            uint16_t reversed[288];
            for (unsigned i = first; i < total; ++i) {
                int n = lengths[sorted[i]];
                reversed[i] = uint16_t(reverse(next[n]++, n));
            }
            size_t cursor = kMain;
            for (unsigned i = first; i < total;) {
                unsigned prefix = reversed[i] & (kMain - 1);
                unsigned j = i + 1;
                while (j < total && (reversed[j] & (kMain - 1)) == prefix) ++j;
                unsigned subBits = lengths[sorted[j - 1]] - MainBits;
                entries[prefix] = kSubtable | uint32_t(cursor << 16) | (subBits << 8) | MainBits;
                std::fill(entries + cursor, entries + cursor + (size_t(1) << subBits), kInvalid);
                for (; i < j; ++i) {
                    int n = lengths[sorted[i]];
                    uint32_t entry = value(sorted[i]) | uint32_t(n);
                    for (unsigned e = reversed[i] >> MainBits; e < (1u << subBits); e += 1u << (n - MainBits))
                        entries[cursor + e] = entry;
                }
                cursor += size_t(1) << subBits;
            }
        }
        return true;
    }

    static unsigned reverse(unsigned code, int n) { return reverse16(uint16_t(code)) >> (16 - n); }

    static uint16_t reverse16(uint16_t v) {
        static constexpr auto kByte = [] {
            std::array<uint8_t, 256> t{};
            for (unsigned i = 0; i < 256; ++i) {
                unsigned r = 0;
                for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
                t[i] = uint8_t(r);
            }
            return t;
        }();
        return uint16_t((kByte[v & 0xFF] << 8) | kByte[v >> 8]);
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
        lit.build(l, 288, [](unsigned s) { return litLenValue(s); });
        dist.build(d, 32, [](unsigned s) { return distanceValue(s); });
    }
};

const FixedTables& fixedTables() {
    static const FixedTables tables;
    return tables;
}

[[noreturn]] void limitExceeded() {
    throw ZipDeflateException("DEFLATE output exceeds limit");
}

class FastInflater {
public:
    FastInflater(std::span<const uint8_t> input, uint64_t limit)
        : in_(input.data()), inEnd_(input.data() + input.size()), limit_(limit) {
        // A limit near the input's size is most likely the real output size, as a directory
        // declares it, and is allocated at once; a larger one is a budget, and the output grows
        // as it comes (so that a budget costs no memory up front).
        uint64_t n = input.size();
        uint64_t start = limit <= n * 64 + 65536 ? limit : std::min<uint64_t>(limit, std::max<uint64_t>(n * 4, 16384));
        resize(size_t(start));
    }

    ByteBuffer run() {
        bool final = false;
        while (!final) {
            final = takeBits(1);
            switch (takeBits(2)) {
            case 0: stored(); break;
            case 1: huffmanBlock(fixedTables().lit, fixedTables().dist); break;
            case 2: dynamicBlock(); break;
            default: throw Bail();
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

    // Bit input for at most 56 bits at a time. With eight bytes of input left, one word refills the
    // buffer to 56 bits or more (the bits above the count are those of the next input byte, which a
    // later refill puts back in the same place); near the end whole bytes are taken while there are
    // any, then zero bits counted as missing.
    void need(unsigned n) {
        if (bitsLeft_ >= n) return;
        if (inEnd_ - in_ >= 8) {
            bitBuffer_ |= loadU64le(in_) << bitsLeft_;
            in_ += (63 - bitsLeft_) >> 3;
            bitsLeft_ |= 56;
            return;
        }
        while (bitsLeft_ < n) {
            if (in_ < inEnd_)
                bitBuffer_ |= uint64_t(*in_++) << bitsLeft_;
            else
                ++missingBytes_;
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
        unsigned len = loadU16le(in_);
        unsigned nlen = loadU16le(in_ + 2);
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
        if (!precode.build(precodeLengths, 19, [](unsigned s) { return precodeValue(s); })) throw Bail();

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
        if (!lit.build(lengths, hlit + 257, [](unsigned s) { return litLenValue(s); })) throw Bail();
        if (!dist.build(lengths + hlit + 257, hdist + 1, [](unsigned s) { return distanceValue(s); })) throw Bail();
        huffmanBlock(lit, dist);
    }

    // Copies a match whose room (its length plus the slack) is known to be there.
    static inline void copyMatch(uint8_t* out, size_t distance, size_t length) {
        const uint8_t* src = out - distance;
        if (distance >= 8) {
            // Each word read lies wholly before the write position, so overlapping copies repeat
            // correctly; the last word may write up to 7 bytes of slack past the end.
            uint64_t w;
            std::memcpy(&w, src, 8);
            std::memcpy(out, &w, 8);
            std::memcpy(&w, src + 8, 8);
            std::memcpy(out + 8, &w, 8);
            if (length > 16) {
                uint8_t* end = out + length;
                out += 16;
                src += 16;
                do {
                    std::memcpy(&w, src, 8);
                    std::memcpy(out, &w, 8);
                    src += 8;
                    out += 8;
                } while (out < end);
            }
        } else if (distance == 1) {
            std::memset(out, *src, length);
        } else {
            uint8_t* end = out + length;
            do *out++ = *src++;
            while (out < end);
        }
    }

    // Decodes while at least 8 input bytes and room for three literals remain, with the decoder's
    // state in locals (stores through the output pointer would otherwise force it back to memory
    // after every byte); a match longer than the room left goes to the careful path, which grows
    // the buffer or stops at the limit. True when the end of the block was reached.
    template <typename Lit, typename Dist>
    bool fastLoop(const Lit& lit, const Dist& dist) {
        const uint8_t* in = in_;
        const uint8_t* const inEnd = inEnd_;
        uint64_t bits = bitBuffer_;
        unsigned left = bitsLeft_;
        uint8_t* out = out_;
        uint8_t* const end = end_;
        const uint8_t* const begin = begin_;
        bool endOfBlock = false;
        while (inEnd - in >= 8 && end - out >= 3) {
            // At most 15 + 5 + 15 + 13 = 48 bits per symbol: one refill covers it.
            bits |= loadU64le(in) << left;
            in += (63 - left) >> 3;
            left |= 56;
            uint32_t e = lit.lookup(bits);
            if (e & kLiteral) {
                bits >>= e & 0xFF;
                left -= e & 0xFF;
                *out++ = uint8_t(e >> 16);
                // Two more literals always fit in what is left of the refill (41 bits or more).
                e = lit.lookup(bits);
                if (!(e & kLiteral)) continue;
                bits >>= e & 0xFF;
                left -= e & 0xFF;
                *out++ = uint8_t(e >> 16);
                e = lit.lookup(bits);
                if (!(e & kLiteral)) continue;
                bits >>= e & 0xFF;
                left -= e & 0xFF;
                *out++ = uint8_t(e >> 16);
                continue;
            }
            if (e & (kEndOfBlock | kInvalid)) {
                if (e & kInvalid) throw Bail();
                bits >>= e & 0xFF;
                left -= e & 0xFF;
                endOfBlock = true;
                break;
            }
            unsigned codeBits = e & 0xFF, extra = (e >> 8) & 15;
            size_t length = (e >> 16) + ((bits >> codeBits) & ((1u << extra) - 1));
            if (length > size_t(end - out)) break; // the symbol is left in the bit buffer
            bits >>= codeBits + extra;
            left -= codeBits + extra;
            uint32_t d = dist.lookup(bits);
            if (d & kInvalid) throw Bail();
            codeBits = d & 0xFF;
            extra = (d >> 8) & 15;
            size_t distance = (d >> 16) + ((bits >> codeBits) & ((1u << extra) - 1));
            bits >>= codeBits + extra;
            left -= codeBits + extra;
            if (distance > size_t(out - begin)) throw Bail();
            copyMatch(out, distance, length);
            out += length;
        }
        in_ = in;
        bitBuffer_ = bits;
        bitsLeft_ = left;
        out_ = out;
        return endOfBlock;
    }

    template <typename Lit, typename Dist>
    void huffmanBlock(const Lit& lit, const Dist& dist) {
        for (;;) {
            if (fastLoop(lit, dist)) return;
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

RawDeflate::Prefix RawDeflate::inflatePrefix(std::span<const uint8_t> bytes, uint64_t limit) {
    Prefix prefix;
    try {
        prefix.bytes = FastInflater(bytes, limit).run();
        prefix.complete = true;
        return prefix;
    } catch (const Bail&) {
    } catch (const ZipDeflateException&) {}
    // The plain decoder stops exactly at the fault, which is where the salvaged output ends.
    prefix.bytes = detail::inflateReferencePrefix(bytes, limit, prefix.complete);
    return prefix;
}

} // namespace kivo
