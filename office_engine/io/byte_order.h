#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kivo {

// Fixed-width reads from raw bytes in the two byte orders that file formats use: ZIP, compound
// files and DEFLATE are little-endian, font tables, PDF streams and AES big-endian. The caller
// has checked the bounds (ByteCursor does it for sequential reads); on the usual hosts each read
// compiles to one load, and a byte swap where the orders differ.

inline uint16_t byteSwap(uint16_t v) {
    return __builtin_bswap16(v);
}
inline uint32_t byteSwap(uint32_t v) {
    return __builtin_bswap32(v);
}
inline uint64_t byteSwap(uint64_t v) {
    return __builtin_bswap64(v);
}

template <typename T>
inline T loadNative(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <typename T>
inline T loadLe(const uint8_t* p) {
    T v = loadNative<T>(p);
    if constexpr (std::endian::native == std::endian::big) v = byteSwap(v);
    return v;
}

template <typename T>
inline T loadBe(const uint8_t* p) {
    T v = loadNative<T>(p);
    if constexpr (std::endian::native == std::endian::little) v = byteSwap(v);
    return v;
}

inline uint16_t loadU16le(const uint8_t* p) {
    return loadLe<uint16_t>(p);
}
inline uint32_t loadU32le(const uint8_t* p) {
    return loadLe<uint32_t>(p);
}
inline uint64_t loadU64le(const uint8_t* p) {
    return loadLe<uint64_t>(p);
}
inline uint16_t loadU16be(const uint8_t* p) {
    return loadBe<uint16_t>(p);
}
inline uint32_t loadU32be(const uint8_t* p) {
    return loadBe<uint32_t>(p);
}

} // namespace kivo
