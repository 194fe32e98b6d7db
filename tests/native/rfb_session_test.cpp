// The viewer side of the tunnel's picture protocol, fed as one block and byte by byte.

#include "native/rfb_session.h"
#include "tests/native/fake_screen_server.h"

#include <gtest/gtest.h>

#include <string>

namespace vudozor_screen {
namespace {

using Server = test::RfbServerBytes;

// Hands the same bytes over in one call or in one call per byte. The second way makes the session
// keep its place across calls in the middle of any field; the pointer then refers to the loop's
// own copy, so a byte is readable only until receive returns.
void feed(RfbSession& session, const std::string& bytes, bool byteByByte) {
    if (!byteByByte) {
        session.receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        return;
    }
    for (char c : bytes) session.receive(reinterpret_cast<const uint8_t*>(&c), 1);
}

// What the viewer must have sent once the greeting is read, in order. The strings are built with
// explicit lengths because they hold zero bytes, at which a plain literal would end. The desktop
// size closes the last message, high byte first: 3 × 2 gives 00 03 00 02.
std::string handshakeAnswer(uint16_t width, uint16_t height) {
    std::string out = "RFB 003.008\n";
    out += '\x01';  // security: none
    out += '\x01';  // shared desktop
    out += std::string("\x00\x00\x00\x00\x20\x18\x00\x01\x00\xff\x00\xff\x00\xff\x10\x08\x00\x00\x00\x00", 20);
    out += std::string("\x02\x00\x00\x02\x00\x00\x00\x00\xff\xff\xff\x21", 12);
    out += std::string("\x03\x00\x00\x00\x00\x00", 6);
    out += char(width >> 8), out += char(width), out += char(height >> 8), out += char(height);
    return out;
}

// The parameter is feed's byteByByte.
class RfbSessionTest : public ::testing::TestWithParam<bool> {};

TEST_P(RfbSessionTest, HandshakeThenWholePicturesInRawRectangles) {
    RfbSession session;
    feed(session, Server().greet(3, 2).bytes, GetParam());
    EXPECT_TRUE(session.ready());
    // takeOutgoing also empties the queue, so the later comparison sees just the request that
    // follows the update.
    EXPECT_EQ(session.takeOutgoing(), handshakeAnswer(3, 2));
    EXPECT_FALSE(session.takePictureChanged());

    // Two rectangles: the top row, then the bottom-right pixel.
    feed(session, Server().updateHeader(2).rect(0, 0, 3, 1, 0).pixels(3, 10).rect(2, 1, 1, 1, 0).pixels(1, 100).bytes,
         GetParam());
    EXPECT_TRUE(session.takePictureChanged());
    // Three pixels per row, four bytes each. The padding byte arrives as 0 and is stored as 255,
    // and the two pixels of the second row that no rectangle touched stay opaque black.
    const std::vector<uint8_t> expected = {10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255,
                                           0,  0,  0,  255, 0,  0,  0,  255, 100, 101, 102, 255};
    EXPECT_EQ(session.pixels(), expected);
    // The next, incremental request for the whole picture.
    EXPECT_EQ(session.takeOutgoing(), std::string("\x03\x01\x00\x00\x00\x00\x00\x03\x00\x02", 10));

    // A new desktop size clears the picture; a bell and a server clipboard text are skipped.
    feed(session, Server().u8(2).u8(3).raw(std::string(3, '\0')).u32(2).raw("hi").updateHeader(1).rect(0, 0, 1, 1, -223).bytes,
         GetParam());
    // The update is recognised only if the bell and the clipboard text were skipped to the exact
    // byte, since it follows them directly in the stream.
    EXPECT_TRUE(session.takePictureChanged());
    EXPECT_EQ(session.width(), 1u);
    EXPECT_EQ(session.pixels(), (std::vector<uint8_t>{0, 0, 0, 255}));
}

// The generated names end the test's name, so a failure tells which way of feeding broke.
INSTANTIATE_TEST_SUITE_P(Feeding, RfbSessionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByteByByte" : "OneBlock"; });

TEST(RfbSessionInputTest, EncodesPointerKeyAndPaste) {
    RfbSession session;
    // No handshake has been fed, yet the input messages queue up in call order. The button mask,
    // the last argument here, goes out before the position, and 300 becomes 01 2C.
    session.pointer(300, 2, 5);
    session.key(0xFF0D, true);
    session.paste("\xC3\xA9");
    EXPECT_EQ(session.takeOutgoing(), std::string("\x05\x05\x01\x2C\x00\x02"
                                                  "\x04\x01\x00\x00\x00\x00\xFF\x0D"
                                                  "\x06\x00\x00\x00\x00\x00\x00\x02\xC3\xA9",
                                                  24));
}

TEST(RfbSessionErrorTest, ViolationsAndBudgetsFailCleanly) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each case goes wrong at its end, after a valid start where it needs one. The limits are
    // approached closely: a side of 16385 fails while 16384 is accepted in the test below, and
    // 16384 × 16384 fails on its area alone. The two huge lengths come with no data behind them,
    // so the session must refuse the length itself and not wait for the text. In the last case a
    // pixel is drawn between the two sizes; sizes with no drawing between them are accepted
    // further down.
    const Case cases[] = {
        {"not rfb", "HTTP/1.1 200\n"},
        {"old version", "RFB 003.003\n"},
        {"refused with a reason", Server().raw("RFB 003.008\n").u8(0).u32(3).raw("no!").bytes},
        {"authentication only", Server().raw("RFB 003.008\n").u8(1).u8(2).bytes},
        {"security failed", Server().raw("RFB 003.008\n").u8(1).u8(1).u32(1).u32(1).raw("x").bytes},
        {"side too large", Server().raw("RFB 003.008\n").u8(1).u8(1).u32(0).u16(16385).u16(1).raw(std::string(20, '\0')).bytes},
        {"too many pixels", Server().raw("RFB 003.008\n").u8(1).u8(1).u32(0).u16(16384).u16(16384).raw(std::string(20, '\0')).bytes},
        {"huge name", Server().raw("RFB 003.008\n").u8(1).u8(1).u32(0).u16(1).u16(1).raw(std::string(16, '\0')).u32(0x7FFFFFFF).bytes},
        {"rectangle outside", Server().greet(2, 2).updateHeader(1).rect(1, 0, 2, 1, 0).bytes},
        {"unknown encoding", Server().greet(2, 2).updateHeader(1).rect(0, 0, 1, 1, 5).bytes},
        {"colour map", Server().greet(2, 2).u8(1).bytes},
        {"huge clipboard", Server().greet(2, 2).u8(3).raw(std::string(3, '\0')).u32(0x7FFFFFFF).bytes},
        {"resize too large", Server().greet(2, 2).updateHeader(1).rect(0, 0, 16384, 16384, -223).bytes},
        {"two sizes in one update",
         Server().greet(2, 2).updateHeader(3).rect(0, 0, 4, 4, -223).rect(0, 0, 1, 1, 0).pixels(1, 0)
             .rect(0, 0, 2, 2, -223).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session per case, because each one starts again from the version line.
        RfbSession session;
        EXPECT_THROW(feed(session, c.bytes, false), RfbError);
    }
}

// The work a server's bytes cost is bounded: a desktop-size rectangle costs a whole picture only when
// the update ends with (or draws at) a new size, and an update that changes nothing posts nothing.
TEST(RfbSessionWorkTest, AnUpdateOfDesktopSizeRectanglesLaysThePictureOutOnce) {
    // The largest pictures there are, one tall and one wide, in turn: 65,535 rectangles of 12 bytes.
    constexpr uint16_t kRects = 65535;
    RfbSession session;
    // The header leaves the update open, so the rectangles below all belong to this one update.
    feed(session, Server().greet(16, 16).updateHeader(kRects).bytes, false);
    test::CpuHangGuard guard(30);
    for (uint32_t i = 0; i < kRects; ++i) {
        // Alternating the shape makes each size differ from the one before, so none can be passed
        // over as unchanged. Each picture takes 16384 × 4096 × 4 bytes, 256 MiB; laying out all
        // 65,535 would write about 16 TiB.
        const bool tall = i % 2 == 1;
        const uint16_t width = tall ? 4096 : 16384, height = tall ? 16384 : 4096;
        feed(session, Server().rect(0, 0, width, height, RfbSession::kDesktopSize).bytes, false);
        guard.check("an update of desktop-size rectangles");
    }
    EXPECT_TRUE(session.takePictureChanged());
    // The last index, 65534, is even, so the wide shape is the one that remains.
    EXPECT_EQ(session.width(), 16384u);
    EXPECT_EQ(session.height(), 4096u);
    EXPECT_EQ(session.pixels().size(), size_t(16384) * 4096 * 4);
}

TEST(RfbSessionWorkTest, UpdatesThatChangeNothingLeaveThePictureAlone) {
    RfbSession session;
    feed(session, Server().greet(2, 1).updateHeader(1).rect(0, 0, 2, 1, 0).pixels(2, 10).bytes, false);
    EXPECT_TRUE(session.takePictureChanged());
    // Discards the handshake and the first follow-up request, so that the loop compares only what
    // its own updates cause.
    session.takeOutgoing();
    const std::vector<uint8_t> picture = {10, 11, 12, 255, 13, 14, 15, 255};
    ASSERT_EQ(session.pixels(), picture);
    const std::string request("\x03\x01\x00\x00\x00\x00\x00\x02\x00\x01", 10);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The cases run in turn on one session, so each must leave size and pixels as it found them.
    // Going to 9 × 9 and back must keep the old pixels, which a layout at the first size would
    // have cleared. The empty rectangle has width 0 and carries no pixel bytes.
    const Case cases[] = {
        {"empty update", Server().updateHeader(0).bytes},
        {"the same size again", Server().updateHeader(1).rect(0, 0, 2, 1, RfbSession::kDesktopSize).bytes},
        {"another size and back",
         Server().updateHeader(2).rect(0, 0, 9, 9, RfbSession::kDesktopSize).rect(0, 0, 2, 1, RfbSession::kDesktopSize).bytes},
        {"an empty rectangle", Server().updateHeader(1).rect(1, 0, 0, 1, RfbSession::kRaw).bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        feed(session, c.bytes, false);
        // The earlier take has cleared the flag, so a true here could come only from this case's
        // update.
        EXPECT_FALSE(session.takePictureChanged());
        EXPECT_EQ(session.pixels(), picture);
        // The next update is still asked for.
        EXPECT_EQ(session.takeOutgoing(), request);
    }
}

} // namespace
} // namespace vudozor_screen
