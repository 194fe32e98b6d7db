#include "office_engine/io/crc32.h"

#include "office_engine/io/byte_order.h"

#include <array>
#include <bit>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KIVO_CRC32_CLMUL 1
#include <immintrin.h>
#endif

namespace kivo {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

// tables[0] is the classic byte table; tables[k][i] is the register after byte i followed by k
// zero bytes, which lets 16 bytes be folded in with 16 independent look-ups.
struct Tables {
    uint32_t t[16][256];
    Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
            t[0][i] = c;
        }
        for (int k = 1; k < 16; ++k)
            for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

// The register (not inverted) after `bytes`, by slicing 16 bytes at a time.
uint32_t updateTables(uint32_t crc, const uint8_t* p, size_t n) {
    const auto& t = tables().t;
    while (n >= 16) {
        uint32_t a = loadU32le(p) ^ crc, b = loadU32le(p + 4), c = loadU32le(p + 8), d = loadU32le(p + 12);
        crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^ t[11][b & 0xFF] ^
              t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^ t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^
              t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^ t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^
              t[0][d >> 24];
        p += 16;
        n -= 16;
    }
    while (n--) crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

#ifdef KIVO_CRC32_CLMUL
// Carry-less multiplication folding (the method of Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"): four 128-bit lanes absorb 64 bytes per step, are folded into one,
// and that one's 16 bytes, equivalent to everything before them, finish through the tables.
// Fold constants are x^(4·128±32) and x^(128±32) modulo the polynomial, bit-reflected and shifted
// by one for the reflected product.
__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// Folds the whole 16-byte blocks left into x, then finishes x and the last bytes through the tables.
__attribute__((target("pclmul,sse2"))) uint32_t finishFolded(__m128i x, const uint8_t* p, size_t n) {
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    while (n >= 16) {
        x = fold(x, k3k4, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        p += 16;
        n -= 16;
    }
    alignas(16) uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
    return updateTables(updateTables(0, folded, 16), p, n);
}

__attribute__((target("pclmul,sse2"))) uint32_t updateClmul(uint32_t crc, const uint8_t* p, size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(crc)));
    p += 64;
    n -= 64;
    while (n >= 64) {
        x1 = fold(x1, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        x2 = fold(x2, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        x3 = fold(x3, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        x4 = fold(x4, k1k2, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
        p += 64;
        n -= 64;
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    return finishFolded(x1, p, n);
}

bool hasClmul() {
    static const bool supported = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return supported;
}

// The same folding four 512-bit registers wide (256 bytes per step) where the processor multiplies
// four lanes at once. The four registers fold into one across 512 bits (the constants of the
// 128-bit path's four lanes), its four lanes into one across 128 bits, and the 16-byte tail
// follows as above. Constants x^(2048±32) fold across the 2,048 bits of one step.
__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse2"))) inline __m512i fold512(__m512i x, __m512i k,
                                                                                          __m512i next) {
    __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96); // lo ^ hi ^ next
}

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse2"))) uint32_t updateWide(uint32_t crc, const uint8_t* p,
                                                                                       size_t n) {
    const __m512i k2048 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x01322d1430LL, 0x011542778aLL));
    const __m512i k512 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x01c6e41596LL, 0x0154442bd4LL));
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009eLL, 0x01751997d0LL);
    __m512i x0 = _mm512_loadu_si512(p);
    __m512i x1 = _mm512_loadu_si512(p + 64);
    __m512i x2 = _mm512_loadu_si512(p + 128);
    __m512i x3 = _mm512_loadu_si512(p + 192);
    x0 = _mm512_xor_si512(x0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(int(crc))));
    p += 256;
    n -= 256;
    while (n >= 256) {
        x0 = fold512(x0, k2048, _mm512_loadu_si512(p));
        x1 = fold512(x1, k2048, _mm512_loadu_si512(p + 64));
        x2 = fold512(x2, k2048, _mm512_loadu_si512(p + 128));
        x3 = fold512(x3, k2048, _mm512_loadu_si512(p + 192));
        p += 256;
        n -= 256;
    }
    x0 = fold512(x0, k512, x1);
    x0 = fold512(x0, k512, x2);
    x0 = fold512(x0, k512, x3);
    while (n >= 64) {
        x0 = fold512(x0, k512, _mm512_loadu_si512(p));
        p += 64;
        n -= 64;
    }
    __m128i x = _mm512_castsi512_si128(x0);
    x = fold(x, k3k4, _mm512_extracti32x4_epi32(x0, 1));
    x = fold(x, k3k4, _mm512_extracti32x4_epi32(x0, 2));
    x = fold(x, k3k4, _mm512_extracti32x4_epi32(x0, 3));
    return finishFolded(x, p, n);
}

bool hasWideClmul() {
    static const bool supported = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                                  __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul");
    return supported;
}
#endif

} // namespace

uint32_t Crc32::compute(std::span<const uint8_t> bytes) {
    const uint8_t* p = bytes.data();
    size_t n = bytes.size();
#ifdef KIVO_CRC32_CLMUL
    if (n >= 1024 && hasWideClmul()) return ~updateWide(0xFFFFFFFFu, p, n);
    if (n >= 128 && hasClmul()) return ~updateClmul(0xFFFFFFFFu, p, n);
#endif
    return ~updateTables(0xFFFFFFFFu, p, n);
}

} // namespace kivo
