#include "app/screen/screen_picture.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

TEST(ScreenPicture, WrapsWholeFramesOnly) {
    struct Case {
        uint32_t width;
        uint32_t height;
        qsizetype bytes;
        uint16_t closeCode;
        bool picture;
    };
    const Case cases[] = {
        {3, 2, 24, 0, true},
        {3, 2, 23, 0, false},           // one byte short
        {3, 2, 25, 0, false},           // one byte over
        {0, 2, 0, 0, false},            // no width
        {3, 2, 24, 1000, false},        // a closing frame
        {65536, 65536, 16, 0, false},   // a product past 32 bits never matches a short buffer
        {20000, 1, 80000, 0, false},    // a side past the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " " << c.bytes);
        ScreenFrame frame{c.width, c.height, QByteArray(c.bytes, '\x11'), QString(), c.closeCode};
        EXPECT_EQ(!screenPicture(frame).isNull(), c.picture);
    }
}

TEST(ScreenPicture, ReadsBlueGreenRedAndKeepsTheBuffer) {
    QImage picture;
    {
        ScreenFrame frame{2, 1, QByteArray("\x01\x02\x03\x00\x10\x20\x30\x7f", 8), QString(), 0};
        picture = screenPicture(frame);
    }
    // The frame is gone; the picture still holds the bytes, opaque whatever the fourth byte.
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixel(0, 0), qRgb(3, 2, 1));
    EXPECT_EQ(picture.pixel(1, 0), qRgb(0x30, 0x20, 0x10));
}

} // namespace
} // namespace vudozor
