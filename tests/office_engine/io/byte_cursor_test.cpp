/*
 * Pins down how ByteCursor reads integers and byte ranges: byte order, sign, where the position
 * stands after a success or a failure, and the exact error texts. Two helpers carry the tests: one
 * wraps literal bytes in a shared buffer, the other turns a thrown RangeError into its text for
 * comparison. The last test reads through a MemoryByteSource instead, to show which results share
 * its memory.
 */
#include "office_engine/io/byte_cursor.h"

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/memory_byte_source.h"

#include <gtest/gtest.h>

#include <functional>

using kivo::ByteBuffer;
using kivo::ByteCursor;
using kivo::ByteView;
using kivo::RangeError;

namespace {

ByteCursor cursorOver(ByteBuffer bytes) {
    return ByteCursor(ByteView(std::make_shared<const ByteBuffer>(std::move(bytes))));
}

// A call that wrongly succeeds yields "no error", which matches none of the expected texts;
// exceptions of other types pass through and fail the test.
std::string rangeMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const RangeError& e) {
        return e.message();
    }
    return "no error";
}

} // namespace

TEST(ByteCursor, ReadsFixedWidthIntegersInBothByteOrders) {
    auto c = cursorOver({0x00, 0x00, 0x01, 0x00});
    EXPECT_EQ(c.u32be(), 256u);
    c.seek(0);
    EXPECT_EQ(c.u32le(), 65536u);
    EXPECT_EQ(c.position(), 4);

    // 80 00 is the lowest signed 16-bit value and 7F FF the highest. The pair 34 12 is read twice,
    // as 0x1234 and, after seeking back to 6, as 0x3412.
    auto d = cursorOver({0x80, 0x00, 0xFF, 0xFF, 0x7F, 0xFF, 0x34, 0x12, 0xAB});
    EXPECT_EQ(d.i16be(), -32768);
    EXPECT_EQ(d.i16be(), -1);
    EXPECT_EQ(d.i16be(), 32767);
    EXPECT_EQ(d.u16le(), 0x1234);
    EXPECT_EQ(d.u8(), 0xAB);
    d.seek(6);
    EXPECT_EQ(d.u16be(), 0x3412);
}

TEST(ByteCursor, U64IsSignedAndTwoHalves) {
    auto c = cursorOver(ByteBuffer(8, 0xFF));
    EXPECT_EQ(c.u64le(), -1);
    auto d = cursorOver({2, 0, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(d.u64le(), (int64_t(1) << 32) + 2);
    // Only the high half missing: the low half has already moved the position.
    auto e = cursorOver({1, 2, 3, 4, 5, 6});
    EXPECT_THROW(e.u64le(), RangeError);
    EXPECT_EQ(e.position(), 4);
}

TEST(ByteCursor, FailedReadsLeaveThePosition) {
    auto c = cursorOver({0x01, 0x02, 0x03});
    EXPECT_EQ(c.u16le(), 0x0201);
    EXPECT_EQ(c.position(), 2);
    // One byte is left at position 2, too few for these reads; the u8 below then shows that it was
    // not consumed.
    for (auto read : std::initializer_list<std::function<void()>>{
             [&] { c.u16le(); }, [&] { c.u16be(); }, [&] { c.u32le(); }, [&] { c.u32be(); }, [&] { c.i16be(); }}) {
        EXPECT_THROW(read(), RangeError);
        EXPECT_EQ(c.position(), 2);
    }
    EXPECT_EQ(c.u8(), 3);
}

TEST(ByteCursor, ErrorMessages) {
    auto c = cursorOver({1, 2, 3, 4});
    c.seek(4);
    // The end itself is a valid position, and reading zero bytes there succeeds.
    EXPECT_TRUE(c.bytes(0).empty());
    EXPECT_EQ(rangeMessage([&] { c.u8(); }), "u8 past end at 4");
    c.seek(1);
    EXPECT_EQ(rangeMessage([&] { c.bytes(4); }), "bytes(4) past end at 1 (len=4)");
    EXPECT_EQ(rangeMessage([&] { c.copyBytes(5); }), "bytes(5) past end at 1 (len=4)");
    EXPECT_EQ(rangeMessage([&] { c.seek(5); }), "seek out of range: 5");
    EXPECT_EQ(rangeMessage([&] { c.seek(-1); }), "seek out of range: -1");
    EXPECT_EQ(rangeMessage([&] { c.skip(-2); }), "seek out of range: -1");
    // 1 + INT64_MAX is 2^63, which int64_t cannot hold, so the message must show the true sum and
    // not a wrapped negative one.
    EXPECT_EQ(rangeMessage([&] { c.skip(INT64_MAX); }), "seek out of range: 9223372036854775808");
    EXPECT_EQ(c.position(), 1);
    EXPECT_EQ(rangeMessage([&] { cursorOver({1}).u32le(); }).rfind("Index out of range", 0), 0u);
}

TEST(ByteCursor, BytesAreViewsAndCopyBytesCopies) {
    auto buffer = std::make_shared<ByteBuffer>(ByteBuffer{1, 2, 3, 4, 5});
    kivo::MemoryByteSource source(buffer);
    // The window holds source bytes 1 to 4, so after skip(1) both view and copy start at source
    // index 2. Changing that byte to 42 shows in the view, while the copy keeps 3.
    auto c = ByteCursor::view(source, 1, 4);
    EXPECT_EQ(c.length(), 4);
    c.skip(1);
    auto view = c.bytes(2);
    auto copy = ByteCursor::view(source, 2, 2).copyBytes(2);
    (*buffer)[2] = 42;
    EXPECT_EQ(view.toBuffer(), (ByteBuffer{42, 4}));
    EXPECT_EQ(copy, (ByteBuffer{3, 4}));
    EXPECT_EQ(c.position(), 3);
    EXPECT_THROW(ByteCursor::view(source, 3, 3), RangeError);
}
