/*
 * Checks that ByteSink appends integers little-endian and byte arrays in call order, and that
 * takeBytes empties the sink while length goes on counting what was written before.
 */
#include "office_engine/io/byte_sink.h"

#include <gtest/gtest.h>

using kivo::ByteBuffer;
using kivo::ByteSink;

TEST(ByteSink, WritesLittleEndianAndDropsHighBits) {
    ByteSink sink;
    // Only the low 16 bits of 65541 are kept, giving 5; the u32le below likewise loses bit 32.
    sink.u16le((1u << 16) + 5);
    sink.u64le((uint64_t(1) << 32) + 2);
    sink.u32le(0x1'0403'0201ull);
    EXPECT_EQ(sink.length(), 14);
    EXPECT_EQ(sink.takeBytes(), (ByteBuffer{5, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}));
}

TEST(ByteSink, JoinsAddedArraysInOrderAndKeepsCounting) {
    ByteSink sink;
    ByteBuffer big(1000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7);
    sink.u16le(0xBBAA);
    sink.add(big);
    sink.add(ByteBuffer{9, 9});
    sink.add(kivo::ByteView(std::make_shared<const ByteBuffer>(big)));
    std::vector<uint8_t> borrowed = {1, 2, 3};
    sink.add(kivo::ByteView::borrow(borrowed));
    borrowed[0] = 100; // a borrowed view is copied when added
    ByteBuffer expected = {0xAA, 0xBB};
    expected.insert(expected.end(), big.begin(), big.end());
    expected.insert(expected.end(), {9, 9});
    expected.insert(expected.end(), big.begin(), big.end());
    expected.insert(expected.end(), {1, 2, 3});
    EXPECT_EQ(sink.length(), int64_t(expected.size()));
    EXPECT_EQ(sink.takeBytes(), expected);
    // A second take finds nothing, yet length is unchanged. It is a running total, so it does not
    // tell how many bytes the next take returns.
    EXPECT_TRUE(sink.takeBytes().empty());
    EXPECT_EQ(sink.length(), int64_t(expected.size()));
    sink.u16le(1);
    EXPECT_EQ(sink.takeBytes(), (ByteBuffer{1, 0}));
    EXPECT_EQ(sink.length(), int64_t(expected.size()) + 2);
}
