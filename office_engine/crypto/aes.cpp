#include "office_engine/crypto/aes.h"

#include "office_engine/base/engine_exception.h"

#include <string>

namespace kivo {

namespace {

constexpr uint8_t xtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint32_t rotr(uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

// The S-box, its inverse and the four decryption round tables, computed by the compiler: the
// S-box from the multiplicative inverse in GF(2^8) and the affine map of FIPS-197.
struct Tables {
    uint8_t sbox[256]{};
    uint8_t inverseSbox[256]{};
    uint32_t td[4][256]{};

    constexpr Tables() {
        for (int x = 0; x < 256; ++x) {
            uint8_t inverse = 0;
            if (x)
                for (int y = 1; y < 256; ++y)
                    if (gmul(uint8_t(x), uint8_t(y)) == 1) {
                        inverse = uint8_t(y);
                        break;
                    }
            uint8_t s = inverse;
            for (int shift = 1; shift <= 4; ++shift) s ^= uint8_t((inverse << shift) | (inverse >> (8 - shift)));
            s ^= 0x63;
            sbox[x] = s;
            inverseSbox[s] = uint8_t(x);
        }
        for (int x = 0; x < 256; ++x) {
            uint8_t s = inverseSbox[x];
            uint32_t word = uint32_t(gmul(s, 14)) << 24 | uint32_t(gmul(s, 9)) << 16 | uint32_t(gmul(s, 13)) << 8 |
                            uint32_t(gmul(s, 11));
            td[0][x] = word;
            td[1][x] = rotr(word, 8);
            td[2][x] = rotr(word, 16);
            td[3][x] = rotr(word, 24);
        }
    }
};

constexpr Tables kTables;
constexpr uint32_t kRcon[11] = {0, 0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED && kTables.inverseSbox[0x63] == 0x00);

inline uint32_t loadBe(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline void storeBe(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t subWord(uint32_t w) {
    const uint8_t* s = kTables.sbox;
    return uint32_t(s[w >> 24]) << 24 | uint32_t(s[(w >> 16) & 0xFF]) << 16 | uint32_t(s[(w >> 8) & 0xFF]) << 8 |
           uint32_t(s[w & 0xFF]);
}

// InvMixColumns of one word, through the decryption tables: Td[i][S[x]] is InvMixColumns of x in
// row i.
uint32_t invMixColumn(uint32_t w) {
    const uint8_t* s = kTables.sbox;
    return kTables.td[0][s[w >> 24]] ^ kTables.td[1][s[(w >> 16) & 0xFF]] ^ kTables.td[2][s[(w >> 8) & 0xFF]] ^
           kTables.td[3][s[w & 0xFF]];
}

} // namespace

Aes::Aes(std::span<const uint8_t> key) {
    if (key.size() != 16 && key.size() != 24 && key.size() != 32)
        throw ArgumentError("AES key must be 16, 24, or 32 bytes");
    const int nk = int(key.size() / 4);
    rounds_ = nk + 6;
    const int words = 4 * (rounds_ + 1);
    for (int i = 0; i < nk; ++i) enc_[size_t(i)] = loadBe(key.data() + 4 * i);
    for (int i = nk; i < words; ++i) {
        uint32_t temp = enc_[size_t(i - 1)];
        if (i % nk == 0) temp = subWord((temp << 8) | (temp >> 24)) ^ kRcon[i / nk];
        else if (nk > 6 && i % nk == 4) temp = subWord(temp);
        enc_[size_t(i)] = enc_[size_t(i - nk)] ^ temp;
    }
    for (int r = 0; r <= rounds_; ++r)
        for (int c = 0; c < 4; ++c) {
            uint32_t w = enc_[size_t(4 * (rounds_ - r) + c)];
            dec_[size_t(4 * r + c)] = (r == 0 || r == rounds_) ? w : invMixColumn(w);
        }
}

void Aes::decryptBlock(const uint8_t* in, uint8_t* out) const noexcept {
    const auto& td = kTables.td;
    const uint32_t* rk = dec_.data();
    uint32_t s0 = loadBe(in) ^ rk[0];
    uint32_t s1 = loadBe(in + 4) ^ rk[1];
    uint32_t s2 = loadBe(in + 8) ^ rk[2];
    uint32_t s3 = loadBe(in + 12) ^ rk[3];
    for (int r = 1; r < rounds_; ++r) {
        rk += 4;
        // Each column takes its top byte from itself and the others from the columns three, two
        // and one to its right: InvShiftRows folded into the table look-ups.
        uint32_t t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xFF] ^ td[2][(s2 >> 8) & 0xFF] ^ td[3][s1 & 0xFF] ^ rk[0];
        uint32_t t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xFF] ^ td[2][(s3 >> 8) & 0xFF] ^ td[3][s2 & 0xFF] ^ rk[1];
        uint32_t t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xFF] ^ td[2][(s0 >> 8) & 0xFF] ^ td[3][s3 & 0xFF] ^ rk[2];
        uint32_t t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xFF] ^ td[2][(s1 >> 8) & 0xFF] ^ td[3][s0 & 0xFF] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    const uint8_t* is = kTables.inverseSbox;
    auto last = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (uint32_t(is[a >> 24]) << 24 | uint32_t(is[(b >> 16) & 0xFF]) << 16 | uint32_t(is[(c >> 8) & 0xFF]) << 8 |
                uint32_t(is[d & 0xFF])) ^
               k;
    };
    storeBe(out, last(s0, s3, s2, s1, rk[0]));
    storeBe(out + 4, last(s1, s0, s3, s2, rk[1]));
    storeBe(out + 8, last(s2, s1, s0, s3, rk[2]));
    storeBe(out + 12, last(s3, s2, s1, s0, rk[3]));
}

ByteBuffer Aes::cbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> data,
                           std::optional<size_t> keep, bool unpad) {
    if (data.size() % 16 != 0) throw FormatException("AES-CBC ciphertext is not block-aligned");
    return Aes(key).decryptCbc(iv, data, keep, unpad);
}

ByteBuffer Aes::decryptCbc(std::span<const uint8_t> iv, std::span<const uint8_t> data, std::optional<size_t> keep,
                           bool unpad) const {
    if (data.size() % 16 != 0) throw FormatException("AES-CBC ciphertext is not block-aligned");
    if (iv.size() < 16)
        throw RangeError("Index out of range: index should be less than " + std::to_string(iv.size()) + ": " +
                         std::to_string(iv.size()));
    if (keep && *keep > data.size())
        throw RangeError("Invalid value: Not in inclusive range 0.." + std::to_string(data.size()) + ": " +
                         std::to_string(*keep));
    // Only the blocks that `keep` reaches are decrypted.
    size_t blocks = keep ? (*keep + 15) / 16 : data.size() / 16;
    ByteBuffer out(blocks * 16);
    const uint8_t* chain = iv.data();
    for (size_t b = 0; b < blocks; ++b) {
        const uint8_t* in = data.data() + 16 * b;
        uint8_t* o = out.data() + 16 * b;
        decryptBlock(in, o);
        for (int i = 0; i < 16; ++i) o[i] ^= chain[i];
        chain = in;
    }
    if (keep) {
        out.resize(*keep);
        return out;
    }
    if (unpad && !out.empty()) {
        size_t n = out.back();
        if (n >= 1 && n <= 16 && n <= out.size()) {
            bool padded = true;
            for (size_t i = out.size() - n; i < out.size(); ++i) padded = padded && out[i] == n;
            if (padded) out.resize(out.size() - n);
        }
    }
    return out;
}

} // namespace kivo
