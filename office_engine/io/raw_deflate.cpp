#include "office_engine/io/raw_deflate.h"

#include "office_engine/io/deflate_tables.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace kivo {

namespace {

using namespace deflate_tables;

constexpr size_t kWindow = 4096;
constexpr int kMaxCandidates = 128;
constexpr size_t kMaxMatch = 258;
// Ring of chain links: larger than the window, so a link is never overwritten while it is in reach.
constexpr size_t kRing = 8192;

// A fixed Huffman code, bits already reversed for least-significant-bit-first output.
struct Code {
    uint16_t bits;
    uint8_t length;
};

unsigned reverse(unsigned code, int n) {
    unsigned r = 0;
    for (int j = 0; j < n; ++j) r = (r << 1) | ((code >> j) & 1);
    return r;
}

struct FixedCodes {
    Code literal[288];
    Code distance[30];
    uint8_t lengthSymbol[kMaxMatch + 1]; // length − 257's k: the largest k whose base ≤ length
    uint8_t distanceCode[kWindow + 1];   // the largest d whose base ≤ distance
    FixedCodes() {
        for (unsigned s = 0; s < 288; ++s) {
            unsigned code, n;
            if (s < 144)
                code = 0x30 + s, n = 8;
            else if (s < 256)
                code = 0x190 + (s - 144), n = 9;
            else if (s < 280)
                code = s - 256, n = 7;
            else
                code = 0xC0 + (s - 280), n = 8;
            literal[s] = {uint16_t(reverse(code, int(n))), uint8_t(n)};
        }
        for (unsigned d = 0; d < 30; ++d) distance[d] = {uint16_t(reverse(d, 5)), 5};
        for (unsigned len = 3, k = 0; len <= kMaxMatch; ++len) {
            while (k + 1 < 29 && kLengthBase[k + 1] <= len) ++k;
            lengthSymbol[len] = uint8_t(k);
        }
        for (unsigned dist = 1, d = 0; dist <= kWindow; ++dist) {
            while (d + 1 < 30 && kDistanceBase[d + 1] <= dist) ++d;
            distanceCode[dist] = uint8_t(d);
        }
    }
};

const FixedCodes& fixedCodes() {
    static const FixedCodes codes;
    return codes;
}

class BitWriter {
public:
    explicit BitWriter(size_t expected) { out_.reserve(expected); }

    void write(uint32_t value, unsigned n) {
        buffer_ |= uint64_t(value & ((uint64_t(1) << n) - 1)) << count_;
        count_ += n;
        while (count_ >= 8) {
            out_.push_back(uint8_t(buffer_));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }
    ByteBuffer finish() {
        if (count_) out_.push_back(uint8_t(buffer_));
        return std::move(out_);
    }

private:
    ByteBuffer out_;
    uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

// A per-run multiplier for the bucket hash. Chains are filtered by the exact three-byte key, so the
// output never depends on it; an unpredictable one only keeps crafted input from piling distinct
// keys into one bucket.
uint32_t hashMultiplier() {
    static std::atomic<uint64_t> state = [] {
        uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            std::random_device device;
            seed ^= (uint64_t(device()) << 32) | device();
        } catch (...) {
            // No random device on this host: the clock alone seeds, which only weakens the guard
            // against crafted collisions; the output is the same either way.
        }
        return seed;
    }();
    uint64_t z = state.fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return uint32_t(z) | 1u;
}

// Positions by three-byte key, newest first, reaching back no further than the window: the bounded
// form of "every position where these three bytes occur", with the same matches in the same order.
class MatchFinder {
public:
    explicit MatchFinder(std::span<const uint8_t> input) : in_(input), multiplier_(hashMultiplier()) {
        size_t n = input.size();
        hashBits_ = std::clamp(int(std::bit_width(n)), 8, 16);
        heads_.assign(size_t(1) << hashBits_, kNone);
        links_.assign(std::min(kRing, std::bit_ceil(std::max<size_t>(n, 1))), kNone);
    }

    void insert(size_t pos) {
        uint32_t key = keyAt(pos);
        uint32_t& head = heads_[bucket(key)];
        links_[pos & (links_.size() - 1)] = head;
        head = uint32_t(pos);
    }

    // Longest earlier occurrence of the bytes at i (length < 3: none). Among equally long ones the
    // nearest wins; at most the 128 newest occurrences of the key are tried.
    std::pair<size_t, size_t> find(size_t i) const {
        size_t n = in_.size();
        if (i + 2 >= n) return {0, 0};
        uint32_t key = keyAt(i);
        size_t maxLength = std::min(kMaxMatch, n - i);
        size_t bestLength = 0, bestDistance = 0;
        int tried = 0;
        for (uint32_t p = heads_[bucket(key)]; p != kNone; p = links_[p & (links_.size() - 1)]) {
            if (i - p > kWindow) break;
            if (keyAt(p) != key) continue;
            size_t length = matchLength(p, i, maxLength);
            if (length > bestLength) {
                bestLength = length;
                bestDistance = i - p;
                if (length == kMaxMatch) break;
            }
            if (++tried == kMaxCandidates) break;
        }
        return {bestLength, bestDistance};
    }

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    uint32_t keyAt(size_t p) const { return in_[p] | (uint32_t(in_[p + 1]) << 8) | (uint32_t(in_[p + 2]) << 16); }
    size_t bucket(uint32_t key) const { return (key * multiplier_) >> (32 - hashBits_); }

    size_t matchLength(size_t from, size_t at, size_t maxLength) const {
        const uint8_t* a = in_.data() + from;
        const uint8_t* b = in_.data() + at;
        size_t len = 0;
        while (len + 8 <= maxLength) {
            uint64_t x, y;
            std::memcpy(&x, a + len, 8);
            std::memcpy(&y, b + len, 8);
            if (x != y) {
                if constexpr (std::endian::native == std::endian::little)
                    return len + size_t(std::countr_zero(x ^ y) / 8);
                break;
            }
            len += 8;
        }
        while (len < maxLength && a[len] == b[len]) ++len;
        return len;
    }

    std::span<const uint8_t> in_;
    uint32_t multiplier_;
    int hashBits_;
    std::vector<uint32_t> heads_;
    std::vector<uint32_t> links_;
};

} // namespace

ByteBuffer RawDeflate::deflate(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return ByteBuffer{0x01, 0x00, 0x00, 0xFF, 0xFF};
    const FixedCodes& codes = fixedCodes();
    size_t n = bytes.size();
    BitWriter out(n / 2 + 64);
    out.write(1, 1); // final block
    out.write(1, 2); // fixed Huffman codes
    MatchFinder finder(bytes);
    size_t i = 0;
    while (i < n) {
        auto [length, distance] = finder.find(i);
        if (i + 2 < n) finder.insert(i);
        if (length < 3) {
            const Code& c = codes.literal[bytes[i]];
            out.write(c.bits, c.length);
            ++i;
            continue;
        }
        unsigned k = codes.lengthSymbol[length];
        const Code& lc = codes.literal[257 + k];
        out.write(lc.bits, lc.length);
        out.write(uint32_t(length - kLengthBase[k]), kLengthExtra[k]);
        unsigned d = codes.distanceCode[distance];
        out.write(codes.distance[d].bits, 5);
        out.write(uint32_t(distance - kDistanceBase[d]), kDistanceExtra[d]);
        for (size_t p = i + 1; p < i + length; ++p)
            if (p + 2 < n) finder.insert(p);
        i += length;
    }
    const Code& end = codes.literal[256];
    out.write(end.bits, end.length);
    return out.finish();
}

} // namespace kivo
