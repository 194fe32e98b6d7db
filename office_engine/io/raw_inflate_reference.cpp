/*
 * Decodes raw DEFLATE symbol by symbol, as the fallback for streams the table-driven inflater
 * hands over. An Inflater holds the input position, bit buffer and output; its run() reads block
 * headers and passes each block to a method that appends to that output. Huffman tables are built
 * from code lengths, and their decode() draws its bits from the same Inflater, so every read
 * advances one shared position. Faults leave as exceptions while the bytes decoded so far stay in
 * the Inflater, which is how the prefix variant salvages them.
 */
#include "office_engine/io/raw_inflate_reference.h"

#include "office_engine/io/deflate_tables.h"
#include "office_engine/io/raw_deflate.h"

#include <string>
#include <vector>

namespace kivo::detail {

namespace {

using namespace deflate_tables;

class Inflater;

// A decoding table of 2^max(9, L) entries. Codes of up to 9 bits are replicated across the first
// 512 entries so that any 9 peeked bits find them; longer codes sit once at their reversed value.
struct Huffman {
    // Both arrays share one index. A length of 0 marks an entry no code reaches; the symbol cannot
    // tell, since 0 is also a real symbol.
    std::vector<uint32_t> symbols;
    std::vector<uint8_t> lengths;

    // Lengths must be at most 15, as perLength has 16 slots. An over-subscribed set is not
    // rejected: codes wrap to n bits, which keeps indexes inside the table, and later symbols
    // overwrite earlier ones.
    static Huffman fromLengths(const uint8_t* codeLengths, size_t count) {
        int longest = 0;
        for (size_t i = 0; i < count; ++i) longest = std::max<int>(longest, codeLengths[i]);
        Huffman h;
        size_t size = size_t(1) << std::max(9, longest);
        h.symbols.assign(size, 0);
        h.lengths.assign(size, 0);
        // An empty code is accepted here and fails only if decoded, so a block of pure literals
        // may come with no distance codes.
        if (longest == 0) return h;
        uint32_t perLength[16] = {};
        for (size_t i = 0; i < count; ++i)
            if (codeLengths[i]) ++perLength[codeLengths[i]];
        uint32_t next[17] = {};
        uint32_t code = 0;
        // Canonical numbering: lengths {2, 1, 3, 3} give next[1] = 0, next[2] = 2 and next[3] = 6,
        // hence the codes 10, 0, 110 and 111. perLength[0] must stay 0 or the first code would
        // shift.
        for (int bits = 1; bits <= longest; ++bits) {
            code = (code + perLength[bits - 1]) << 1;
            next[bits] = code;
        }
        for (size_t symbol = 0; symbol < count; ++symbol) {
            int n = codeLengths[symbol];
            if (!n) continue;
            uint32_t c = next[n]++;
            uint32_t reversed = 0;
            for (int j = 0; j < n; ++j) reversed = (reversed << 1) | ((c >> j) & 1);
            if (n <= 9) {
                // The step of 2^n varies only the bits after the code: 110 reverses to 3 and fills
                // 3, 11, 19 up to 507.
                for (uint32_t e = reversed; e < 512; e += uint32_t(1) << n) {
                    h.symbols[e] = uint32_t(symbol);
                    h.lengths[e] = uint8_t(n);
                }
            } else {
                h.symbols[reversed] = uint32_t(symbol);
                h.lengths[reversed] = uint8_t(n);
            }
        }
        return h;
    }

    uint32_t decode(Inflater& in) const;
};

[[noreturn]] void fail(const std::string& message) {
    throw ZipDeflateException(message);
}

class Inflater {
public:
    Inflater(std::span<const uint8_t> input, uint64_t limit) : input_(input), limit_(limit) {}

    ByteBuffer run() {
        bool final = false;
        while (!final) {
            final = bits(1) == 1;
            switch (bits(2)) {
            case 0: stored(); break;
            case 1: {
                uint8_t lit[288];
                for (int i = 0; i < 288; ++i) lit[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
                uint8_t dist[32];
                for (auto& d : dist) d = 5;
                huffman(Huffman::fromLengths(lit, 288), Huffman::fromLengths(dist, 32));
                break;
            }
            case 2: dynamic(); break;
            default: fail("Invalid DEFLATE block type");
            }
        }
        return std::move(out_);
    }

    // What was decoded so far; after a failure, the output up to the fault.
    ByteBuffer takeOutput() { return std::move(out_); }

    // Bytes are loaded only when needed, so after any call fewer than 8 bits stay buffered, and
    // those above count_ are 0.
    uint32_t bits(int n) {
        if (n == 0) return 0;
        while (count_ < n) {
            if (pos_ >= input_.size()) fail("Unexpected end of DEFLATE stream");
            buffer_ |= uint64_t(input_[pos_++]) << count_;
            count_ += 8;
        }
        uint32_t value = uint32_t(buffer_ & ((uint64_t(1) << n) - 1));
        buffer_ >>= n;
        count_ -= n;
        return value;
    }

    // The bit buffer and the following bytes, not consumed: at least 15 bits unless the input ends
    // first; missing bits read as 0.
    uint32_t peek() const {
        uint64_t value = buffer_;
        int have = count_;
        size_t p = pos_;
        while (have < 15 && p < input_.size()) {
            value |= uint64_t(input_[p++]) << have;
            have += 8;
        }
        return uint32_t(value);
    }

private:
    // Checking before the push lets the output reach exactly limit_ bytes; the next byte raises,
    // leaving the first limit_ bytes for salvage.
    void append(uint8_t byte) {
        if (out_.size() >= limit_) fail("DEFLATE output exceeds limit");
        out_.push_back(byte);
    }

    void stored() {
        // Less than one byte is ever buffered here, so dropping it is the alignment to the next
        // byte boundary.
        buffer_ = 0;
        count_ = 0;
        if (input_.size() - pos_ < 4) fail("Truncated stored block");
        uint32_t len = input_[pos_] | (input_[pos_ + 1] << 8);
        uint32_t nlen = input_[pos_ + 2] | (input_[pos_ + 3] << 8);
        pos_ += 4;
        if ((len ^ 0xFFFF) != nlen) fail("Stored block length mismatch");
        if (input_.size() - pos_ < len) fail("Stored block overruns input");
        for (uint32_t i = 0; i < len; ++i) append(input_[pos_ + i]);
        pos_ += len;
    }

    void dynamic() {
        uint32_t hlit = bits(5), hdist = bits(5), hclen = bits(4);
        uint8_t codeLengthLengths[19] = {};
        for (uint32_t i = 0; i < hclen + 4; ++i) codeLengthLengths[kCodeLengthOrder[i]] = uint8_t(bits(3));
        Huffman codeLengthCode = Huffman::fromLengths(codeLengthLengths, 19);
        // Both codes' lengths form one list, (hlit + 257) + (hdist + 1), so a repeat may run from
        // the literal lengths into the distance lengths.
        size_t total = hlit + hdist + 258;
        std::vector<uint8_t> lengths(total, 0);
        uint8_t previous = 0;
        size_t i = 0;
        while (i < total) {
            uint32_t symbol = codeLengthCode.decode(*this);
            if (symbol < 16) {
                lengths[i++] = uint8_t(symbol);
                previous = uint8_t(symbol);
            } else if (symbol == 16) {
                uint32_t repeat = 3 + bits(2);
                for (uint32_t k = 0; k < repeat; ++k) {
                    if (i >= total)
                        throw RangeError("Index out of range: index should be less than " + std::to_string(total) +
                                         ": " + std::to_string(i));
                    lengths[i++] = previous;
                }
            } else if (symbol == 17) {
                // The list starts zeroed, so a run of zeros only moves the index; overshooting
                // total ends the loop, whereas a repeat of the previous length raises.
                i += 3 + bits(3);
                previous = 0;
            } else {
                i += 11 + bits(7);
                previous = 0;
            }
        }
        huffman(Huffman::fromLengths(lengths.data(), hlit + 257),
                Huffman::fromLengths(lengths.data() + hlit + 257, hdist + 1));
    }

    void huffman(const Huffman& lit, const Huffman& dist) {
        for (;;) {
            uint32_t symbol = lit.decode(*this);
            if (symbol < 256) {
                append(uint8_t(symbol));
            } else if (symbol == 256) {
                return;
            } else if (symbol <= 285) {
                uint32_t length = kLengthBase[symbol - 257] + bits(kLengthExtra[symbol - 257]);
                uint32_t distanceSymbol = dist.decode(*this);
                // The fixed code also assigns codes to symbols 30 and 31, which have no base, so
                // this must precede the table access.
                if (distanceSymbol > 29) fail("Invalid distance symbol " + std::to_string(distanceSymbol));
                uint32_t distance = kDistanceBase[distanceSymbol] + bits(kDistanceExtra[distanceSymbol]);
                if (distance > out_.size()) fail("Invalid backreference distance");
                // The output grows with each append, so the source moves along with it and may
                // overlap the copy: distance 1 and length 5 repeat the last byte five times.
                for (uint32_t k = 0; k < length; ++k) append(out_[out_.size() - distance]);
            } else {
                fail("Invalid length symbol " + std::to_string(symbol));
            }
        }
    }

    std::span<const uint8_t> input_;
    uint64_t limit_;
    size_t pos_ = 0;
    uint64_t buffer_ = 0;
    int count_ = 0;
    ByteBuffer out_;
};

uint32_t Huffman::decode(Inflater& in) const {
    uint32_t fast = in.peek() & 511;
    int n = lengths[fast];
    // A longer code ending in zeros can sit below 512, so a length above 9 found here means the
    // full code must still be read bit by bit.
    if (n >= 1 && n <= 9) {
        // The peek pads a short input with zeros; consuming the bits is what raises when the
        // matched code runs past the end.
        in.bits(n);
        return symbols[fast];
    }
    uint32_t code = 0;
    // Bits join from the low end, matching the reversed index, and the length must equal i because
    // a shorter prefix can hit another code's entry. An unassigned code takes 16 bits before it
    // fails, so input ending sooner reports the end of the stream instead.
    for (int i = 1; i <= 16; ++i) {
        code |= in.bits(1) << (i - 1);
        if (code < lengths.size() && lengths[code] == i) return symbols[code];
    }
    fail("Invalid Huffman code");
}

} // namespace

ByteBuffer inflateReference(std::span<const uint8_t> bytes, uint64_t limit) {
    return Inflater(bytes, limit).run();
}

ByteBuffer inflateReferencePrefix(std::span<const uint8_t> bytes, uint64_t limit, bool& complete) {
    // Declared outside the try block so that its output outlives the exception.
    Inflater inflater(bytes, limit);
    try {
        ByteBuffer out = inflater.run();
        complete = true;
        return out;
    } catch (const ZipDeflateException&) {
    } catch (const RangeError&) {}
    complete = false;
    return inflater.takeOutput();
}

} // namespace kivo::detail
