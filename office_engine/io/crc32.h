#pragma once

#include <cstdint>
#include <span>

namespace kivo {

// The CRC-32 of ZIP archives (ISO-HDLC, as zlib computes it): reflected polynomial 0xEDB88320,
// register preset to all ones and inverted at the end. The check value of "123456789" is
// 0xCBF43926.
class Crc32 {
public:
    static uint32_t compute(std::span<const uint8_t> bytes);
};

} // namespace kivo
