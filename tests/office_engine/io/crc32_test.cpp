/*
 * Compares the CRC-32 code with the standard check value and with zlib on seeded random bytes, so
 * a failure repeats with the same data on the next run.
 */
#include "office_engine/io/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string_view>
#include <vector>

TEST(Crc32, CheckValue) {
    std::string_view check = "123456789";
    EXPECT_EQ(kivo::Crc32::compute({reinterpret_cast<const uint8_t*>(check.data()), check.size()}), 0xCBF43926u);
    // An empty span is valid input and gives 0, the same start value zlib is handed below.
    EXPECT_EQ(kivo::Crc32::compute({}), 0u);
}

TEST(Crc32, EqualsZlibOnRandomBuffers) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(3 << 20);
    for (auto& b : data) b = uint8_t(rng());
    // Every length up to 2,100 (each path and tail of the folding code, narrow and wide) at odd
    // alignments, then large.
    for (size_t length = 0; length <= 2100; ++length) {
        // Start offsets cycle through 0 to 12, so neighbouring lengths begin at different
        // alignments; length 2100, for example, starts at 2100 % 13 = 7.
        size_t offset = length % 13;
        std::span<const uint8_t> s(data.data() + offset, length);
        ASSERT_EQ(kivo::Crc32::compute(s), uint32_t(crc32(0, s.data(), uInt(s.size())))) << length;
    }
    for (size_t length : {4096u, 65537u, 1000003u, 3u << 20}) {
        std::span<const uint8_t> s(data.data(), length);
        ASSERT_EQ(kivo::Crc32::compute(s), uint32_t(crc32(0, s.data(), uInt(s.size())))) << length;
    }
}
