/*
 * Checks a byte source held in memory: views alias its buffer and keep it alive, reads return
 * independent copies, and out-of-range requests fail with an exact message. The range cases run
 * through both access methods, so the two must report the same text.
 */
#include "office_engine/io/memory_byte_source.h"

#include "office_engine/base/engine_exception.h"

#include <gtest/gtest.h>

using kivo::ByteBuffer;
using kivo::MemoryByteSource;
using kivo::RangeError;

namespace {

// Turns a RangeError into its printed text and a normal return into "no error". Any other
// exception passes through and fails the test.
std::string sourceRangeMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const RangeError& e) {
        return e.toString();
    }
    return "no error";
}

} // namespace

TEST(MemoryByteSource, ViewsShareTheBufferAndReadsCopy) {
    auto bytes = std::make_shared<ByteBuffer>(ByteBuffer{1, 2, 3, 4, 5});
    MemoryByteSource source(bytes);
    EXPECT_EQ(source.size(), 5);
    // Offset 1 and length 3 cover the values 2, 3, 4. The later write to index 2 must show in the
    // view but not in the copy.
    auto view = source.view(1, 3);
    auto copy = source.read(1, 3);
    (*bytes)[2] = 9;
    EXPECT_EQ(view.toBuffer(), (ByteBuffer{2, 9, 4}));
    EXPECT_EQ(copy, (ByteBuffer{2, 3, 4}));
    EXPECT_EQ(source.read(0, 5), *bytes);
}

TEST(MemoryByteSource, ViewOutlivesTheSource) {
    kivo::ByteView view;
    {
        MemoryByteSource source(ByteBuffer{7, 8, 9});
        view = source.view(1, 2);
    }
    EXPECT_EQ(view.toBuffer(), (ByteBuffer{8, 9}));
}

TEST(MemoryByteSource, RangeChecksPrintOffsetLengthAndSize) {
    MemoryByteSource empty(ByteBuffer{});
    EXPECT_TRUE(empty.view(0, 0).empty());
    MemoryByteSource source(ByteBuffer(10, 0));
    // An offset equal to the size is in range as long as the length is 0.
    EXPECT_TRUE(source.view(10, 0).empty());
    // In the fourth case each number fits by itself but 4 + 7 = 11 passes the size 10. In the last
    // one offset plus length would overflow int64_t, so the check must not depend on that sum.
    struct Case {
        int64_t offset, length;
        const char* message;
    } cases[] = {
        {10, 1, "RangeError: ByteSource read out of range: offset=10 length=1 size=10"},
        {-1, 4, "RangeError: ByteSource read out of range: offset=-1 length=4 size=10"},
        {0, -1, "RangeError: ByteSource read out of range: offset=0 length=-1 size=10"},
        {4, 7, "RangeError: ByteSource read out of range: offset=4 length=7 size=10"},
        {INT64_MAX, INT64_MAX,
         "RangeError: ByteSource read out of range: offset=9223372036854775807 "
         "length=9223372036854775807 size=10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(sourceRangeMessage([&] { source.view(c.offset, c.length); }), c.message);
        EXPECT_EQ(sourceRangeMessage([&] { source.read(c.offset, c.length); }), c.message);
    }
    EXPECT_EQ(sourceRangeMessage([&] { empty.view(0, 1); }),
              "RangeError: ByteSource read out of range: offset=0 length=1 size=0");
}
