#include "office_engine/crypto/aes.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_order.h"

#include <string>

namespace kivo {

namespace {

constexpr uint8_t xtime(uint8_t x) {
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

constexpr uint32_t rotr(uint32_t v, int n) {
    return (v >> n) | (v << (32 - n));
}

// The S-box, its inverse and the four decryption round tables, computed by the compiler: the
// S-box from the multiplicative inverse in GF(2^8) and the affine map of FIPS-197.
struct Tables {
    uint8_t sbox[256]{};
    uint8_t inverseSbox[256]{};
    uint32_t td[4][256]{};

    constexpr Tables() {
        // Powers of the generator 3 give every non-zero element; the inverse of 3^k is 3^(255-k).
        uint8_t power[255]{}, logarithm[256]{};
        uint8_t p = 1;
        for (int k = 0; k < 255; ++k) {
            power[k] = p;
            logarithm[p] = uint8_t(k);
            p = uint8_t(p ^ xtime(p)); // p × 3
        }
        for (int x = 0; x < 256; ++x) {
            uint8_t inverse = x ? power[(255 - logarithm[x]) % 255] : 0;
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
constexpr uint32_t kRcon[11] = {0,          0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xED && kTables.inverseSbox[0x63] == 0x00);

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
    for (int i = 0; i < nk; ++i) enc_[size_t(i)] = loadU32be(key.data() + 4 * i);
    for (int i = nk; i < words; ++i) {
        uint32_t temp = enc_[size_t(i - 1)];
        if (i % nk == 0)
            temp = subWord((temp << 8) | (temp >> 24)) ^ kRcon[i / nk];
        else if (nk > 6 && i % nk == 4)
            temp = subWord(temp);
        enc_[size_t(i)] = enc_[size_t(i - nk)] ^ temp;
    }
    for (int r = 0; r <= rounds_; ++r)
        for (int c = 0; c < 4; ++c) {
            uint32_t w = enc_[size_t(4 * (rounds_ - r) + c)];
            dec_[size_t(4 * r + c)] = (r == 0 || r == rounds_) ? w : invMixColumn(w);
        }
}

namespace {

// One round of the equivalent inverse cipher on the four columns a, b, c, d of a state, from
// round key k into the state t. Each column takes its top byte from itself and the others from the
// columns three, two and one to its right: InvShiftRows folded into the table look-ups.
#define KIVO_AES_ROUND(t, a, b, c, d, k)                                                                 \
    t##0 = td[0][a >> 24] ^ td[1][(d >> 16) & 0xFF] ^ td[2][(c >> 8) & 0xFF] ^ td[3][b & 0xFF] ^ (k)[0]; \
    t##1 = td[0][b >> 24] ^ td[1][(a >> 16) & 0xFF] ^ td[2][(d >> 8) & 0xFF] ^ td[3][c & 0xFF] ^ (k)[1]; \
    t##2 = td[0][c >> 24] ^ td[1][(b >> 16) & 0xFF] ^ td[2][(a >> 8) & 0xFF] ^ td[3][d & 0xFF] ^ (k)[2]; \
    t##3 = td[0][d >> 24] ^ td[1][(c >> 16) & 0xFF] ^ td[2][(b >> 8) & 0xFF] ^ td[3][a & 0xFF] ^ (k)[3];

inline uint32_t lastColumn(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
    const uint8_t* is = kTables.inverseSbox;
    return (uint32_t(is[a >> 24]) << 24 | uint32_t(is[(b >> 16) & 0xFF]) << 16 | uint32_t(is[(c >> 8) & 0xFF]) << 8 |
            uint32_t(is[d & 0xFF])) ^
           k;
}

inline void storeLast(uint8_t* out, uint32_t s0, uint32_t s1, uint32_t s2, uint32_t s3, const uint32_t* rk) {
    storeBe(out, lastColumn(s0, s3, s2, s1, rk[0]));
    storeBe(out + 4, lastColumn(s1, s0, s3, s2, rk[1]));
    storeBe(out + 8, lastColumn(s2, s1, s0, s3, rk[2]));
    storeBe(out + 12, lastColumn(s3, s2, s1, s0, rk[3]));
}

void decryptOne(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    const auto& td = kTables.td;
    uint32_t s0 = loadU32be(in) ^ rk[0], s1 = loadU32be(in + 4) ^ rk[1], s2 = loadU32be(in + 8) ^ rk[2],
             s3 = loadU32be(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        KIVO_AES_ROUND(t, s0, s1, s2, s3, rk)
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    storeLast(out, s0, s1, s2, s3, rk + 4);
}

// Two consecutive blocks side by side: a block's rounds are a chain of dependent table look-ups,
// and interleaving two independent ones (as CBC decryption allows) keeps the processor busy while
// each waits.
void decryptTwo(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    const auto& td = kTables.td;
    uint32_t s0 = loadU32be(in) ^ rk[0], s1 = loadU32be(in + 4) ^ rk[1], s2 = loadU32be(in + 8) ^ rk[2],
             s3 = loadU32be(in + 12) ^ rk[3];
    uint32_t u0 = loadU32be(in + 16) ^ rk[0], u1 = loadU32be(in + 20) ^ rk[1], u2 = loadU32be(in + 24) ^ rk[2],
             u3 = loadU32be(in + 28) ^ rk[3];
    uint32_t t0, t1, t2, t3, v0, v1, v2, v3;
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        KIVO_AES_ROUND(t, s0, s1, s2, s3, rk)
        KIVO_AES_ROUND(v, u0, u1, u2, u3, rk)
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
        u0 = v0, u1 = v1, u2 = v2, u3 = v3;
    }
    storeLast(out, s0, s1, s2, s3, rk + 4);
    storeLast(out + 16, u0, u1, u2, u3, rk + 4);
}

#undef KIVO_AES_ROUND

} // namespace

void Aes::decryptBlock(const uint8_t* in, uint8_t* out) const noexcept {
    decryptOne(dec_.data(), rounds_, in, out);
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
    size_t b = 0;
    for (; b + 2 <= blocks; b += 2) decryptTwo(dec_.data(), rounds_, data.data() + 16 * b, out.data() + 16 * b);
    for (; b < blocks; ++b) decryptOne(dec_.data(), rounds_, data.data() + 16 * b, out.data() + 16 * b);
    // Each plaintext block is its decryption XOR the ciphertext block before it (the IV first).
    for (size_t i = 0; i < 16 && i < out.size(); ++i) out[i] ^= iv[i];
    for (size_t i = 16; i < out.size(); ++i) out[i] ^= data[i - 16];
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
