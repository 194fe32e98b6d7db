#pragma once

#include "office_engine/io/byte_view.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace kivo {

// The engine's own AES (FIPS-197), decryption side only, computed with the equivalent inverse
// cipher over four 256-entry round tables. Immutable once built from its key.
class Aes {
public:
    // Throws ArgumentError "AES key must be 16, 24, or 32 bytes" for any other length.
    explicit Aes(std::span<const uint8_t> key);

    // Decrypts one 16-byte block.
    void decryptBlock(const uint8_t* in, uint8_t* out) const noexcept;

    // CBC decryption with a fresh key schedule. The data must be whole blocks (FormatException
    // "AES-CBC ciphertext is not block-aligned"); the first 16 bytes of `iv` chain (a shorter one is
    // a RangeError). With `keep`, exactly that many plaintext bytes are returned, unpadded (more
    // than there are is a RangeError); else, with `unpad`, PKCS#7 padding is removed when the last
    // byte n is 1 to 16 and the last n bytes all equal n, and anything else is left as it is.
    static ByteBuffer cbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                 std::span<const uint8_t> data, std::optional<size_t> keep = std::nullopt,
                                 bool unpad = true);
    // The same with this key's schedule, for callers that decrypt many pieces with one key.
    ByteBuffer decryptCbc(std::span<const uint8_t> iv, std::span<const uint8_t> data,
                          std::optional<size_t> keep = std::nullopt, bool unpad = true) const;

private:
    int rounds_ = 0;
    std::array<uint32_t, 60> enc_{}; // (rounds + 1) × 4 words of the FIPS-197 key expansion
    std::array<uint32_t, 60> dec_{}; // the equivalent inverse cipher's schedule
};

} // namespace kivo
