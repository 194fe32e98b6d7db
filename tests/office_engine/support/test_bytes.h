/*
 * Turns bytes into readable text and back, and builds byte records by hand, so that tests can
 * state expected data as short strings. hexOf writes two lowercase digits a byte, fromHex reads
 * them back, and sha256Hex is hexOf over a digest. The put functions append to the caller's
 * vector; the wider integer ones split their value down to put16, so the low byte comes first at
 * each width.
 */
#pragma once

// Small byte helpers shared by the engine's container and crypto tests.

#include "office_engine/base/engine_exception.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kivo::testing {

// The printed form of whatever `f` throws, or "no error".
template <typename F>
std::string failure(F&& f) {
    try {
        f();
    } catch (const kivo::EngineException& e) {
        // Other exception types are not caught here and reach the test framework.
        return e.toString();
    }
    return "no error";
}

inline std::vector<uint8_t> bytesOf(std::string_view text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline std::string hexOf(std::span<const uint8_t> bytes) {
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

inline std::vector<uint8_t> fromHex(std::string_view hex) {
    std::vector<uint8_t> out;
    // Digits are taken in pairs and a leftover one is ignored: "abc" gives the single byte 0xAB.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

inline std::string sha256Hex(std::span<const uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return hexOf(std::span<const uint8_t>(digest, length));
}

inline void writeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    // Opening truncates a file already there; binary mode stops newline bytes from being
    // translated.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Little-endian appends for hand-built records.
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    // The low half goes first: 0x12345678 is appended as 78 56 34 12.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
inline void put64(std::vector<uint8_t>& out, uint64_t v) {
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}
inline void putBytes(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void putText(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

} // namespace kivo::testing
