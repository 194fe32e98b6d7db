// The bridge's codec: requests byte for byte (the golden buffers the library's tests decode),
// replies and stream messages with every action, and frames that do not add up.

#include "app/data/errors.h"
#include "app/screen/bridge/native_lib_errors.h"
#include "app/screen/bridge/native_wire.h"
#include "tests/support/native_golden.h"

#include <gtest/gtest.h>

#include <functional>

namespace vudozor {
namespace {

namespace golden = vudozor::golden;
using native_wire::StreamMessage;

// Runs one encoder on a fresh request and returns its bytes. They are copied into a vector because
// the request and its buffer source end with this function.
std::vector<uint8_t> encode(const std::function<void(NativeRequest&)>& write) {
    MallocBufferSource source;
    NativeRequest request(source);
    write(request);
    const auto view = request.view();
    return {view.begin(), view.end()};
}

// The printed form of a failure: "Class(msg)" for the bridge's errors, "Class: msg" otherwise.
QString printed(std::exception_ptr error) {
    // `ClientError` is caught first because its `toString()` carries the class name, while
    // `what()` of a `NativeLibError` is the bare message.
    try {
        std::rethrow_exception(error);
    } catch (const ClientError& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

// Maps a reply to "ok" or to the printed form of what the decoder threw; `decodeStatusReply`
// reports its failures by exception, unlike the stream decoders below.
QString replyOutcome(const std::vector<uint8_t>& reply) {
    try {
        native_wire::decodeStatusReply(reply);
        return QStringLiteral("ok");
    } catch (...) {
        return printed(std::current_exception());
    }
}

TEST(NativeWireTest, RequestsMatchTheGoldenBuffers) {
    EXPECT_EQ(encode([](NativeRequest& r) { native_wire::encodeOwnedProcessWrite(r, "owned-1-0", "stop\n", true); }),
              golden::writeStop());
    // A null `QString` is written as an empty text, not left out.
    EXPECT_EQ(encode([](NativeRequest& r) { native_wire::encodeOwnedProcessKill(r, QString()); }), golden::killEmptyId());
    EXPECT_EQ(encode([](NativeRequest& r) {
                  // The empty argument after "-x" must stay an element of its own, and the null
                  // text and the empty list must still take their places in the buffer.
                  native_wire::encodeOwnedProcessRun(r, "owned-7-3", "/bin/tool", {"-x", ""}, QString(), {}, 42);
              }),
              golden::runWithEmpties());
    EXPECT_EQ(encode([](NativeRequest& r) {
                  // The last value is 2^53 + 1, which a double would round to 9007199254740992, so
                  // it has to pass through as a 64-bit integer. The "é" takes two bytes in UTF-8
                  // but one `QChar`.
                  native_wire::encodeOwnedProcessRun(r, "owned-7-4", "tool", {}, "/tmp", {"A=1", QStringLiteral("B=é")},
                                                     9007199254740993);
              }),
              golden::runWithEnvironment());
    ScreenInput pointer;
    pointer.kind = "pointer", pointer.x = 300, pointer.y = 2, pointer.mask = 5;
    ScreenInput key;
    key.kind = "key", key.key = 0xFF0D, key.down = true;
    ScreenInput paste;
    // The three characters take 2 + 3 + 4 = 9 bytes in UTF-8 but only 4 `QChar` units, so a length
    // taken from the `QString` would not match the buffer.
    paste.kind = "paste", paste.text = QStringLiteral("é€😀");
    EXPECT_EQ(encode([&](NativeRequest& r) { native_wire::encodeScreenInput(r, "w-1", pointer); }), golden::inputPointer());
    EXPECT_EQ(encode([&](NativeRequest& r) { native_wire::encodeScreenInput(r, "w-1", key); }), golden::inputKey());
    EXPECT_EQ(encode([&](NativeRequest& r) { native_wire::encodeScreenInput(r, "w-1", paste); }), golden::inputPaste());
    EXPECT_EQ(encode([](NativeRequest& r) {
                  native_wire::encodeWatchScreen(r, "w-2", "ws://127.0.0.1:9/ws/tunnel?ticket=abc", 5);
              }),
              golden::watch());
}

TEST(NativeWireTest, RepliesOfQuickCalls) {
    struct Case {
        std::vector<uint8_t> reply;
        QString outcome;
    };
    // The first byte is the action: 0 succeeds, 1 and 3 carry an error text, others are refused. A
    // text is a 32-bit byte count and then its bytes. In the cut reply the action and the count
    // fill bytes 0 to 4, so the 5 bytes are wanted at 5, where only "abc" is left. A byte after a
    // complete record is an error too.
    const Case cases[] = {
        {golden::Bytes().u8(0).done(), "ok"},
        {golden::Bytes().u8(1).text("no such watch").done(), "NativeLibError(no such watch)"},
        {golden::Bytes().u8(3).text("crashed").done(), "NativeLibFailure(crashed)"},
        {golden::Bytes().u8(1).text("").done(), "NativeLibError()"},
        {golden::Bytes().u8(7).done(), "FormatException: Unsupported message (action=7)"},
        {golden::Bytes().u8(1).text("\xC3").done(), "FormatException: Malformed message: malformed UTF-8"},
        {golden::Bytes().u8(1).u32(5).raw("abc").done(), "FormatException: Malformed message: 5 bytes wanted at 5, 3 left"},
        {{}, "FormatException: Malformed message: 1 bytes wanted at 0, 0 left"},
        {golden::Bytes().u8(0).u8(0).done(), "FormatException: Malformed message: 1 bytes after the record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome.toStdString());
        EXPECT_EQ(replyOutcome(c.reply), c.outcome);
    }
}

TEST(NativeWireTest, StreamMessagesByAction) {
    using Kind = StreamMessage<OwnedEvent>::Kind;
    const auto line = native_wire::decodeOwnedEventMessage(golden::Bytes().u8(0).u8(2).text("warn é").u32(0).done());
    ASSERT_EQ(line.kind, Kind::event);
    EXPECT_EQ(line.record, (OwnedEvent{2, QStringLiteral("warn é"), 0}));
    // The code travels as 32 unsigned bits and is read back as signed, so a negative exit code
    // survives.
    const auto exit = native_wire::decodeOwnedEventMessage(golden::Bytes().u8(0).u8(3).text("").u32(uint32_t(-9)).done());
    EXPECT_EQ(exit.record.code, -9);
    EXPECT_TRUE(exit.more.empty());
    // Lines read in one go arrive as one message: one action byte, then a record per line.
    const auto batch = native_wire::decodeOwnedEventMessage(
        golden::Bytes().u8(0).u8(1).text("a").u32(0).u8(2).text("").u32(0).u8(1).text("c").u32(0).done());
    ASSERT_EQ(batch.kind, Kind::event);
    EXPECT_EQ(batch.record, (OwnedEvent{1, QStringLiteral("a"), 0}));
    // The message holds no count: records are read until the bytes end, the first into `record`
    // and the rest into `more`, in their order. An empty line is kept.
    EXPECT_EQ(batch.more, (std::vector<OwnedEvent>{{2, QString(), 0}, {1, QStringLiteral("c"), 0}}));

    struct Case {
        std::vector<uint8_t> message;
        Kind kind;
        QString error;
    };
    // Offsets count from the action byte. With the text "x", action, kind, length and text take 1
    // + 1 + 4 + 1 = 7 bytes, so the code is wanted at 7. A whole record ends at 11; the second
    // one's kind sits there and its length is wanted at 12. The bytes ED A0 80 encode a surrogate
    // and C0 80 is an overlong zero, both malformed UTF-8.
    const Case cases[] = {
        {golden::Bytes().u8(1).text("gone").done(), Kind::error, "NativeLibError(gone)"},
        {golden::Bytes().u8(3).text("crash").done(), Kind::error, "NativeLibFailure(crash)"},
        {golden::Bytes().u8(2).done(), Kind::end, ""},
        {golden::Bytes().u8(9).done(), Kind::error, "FormatException: Unsupported message (action=9)"},
        {golden::Bytes().u8(0).u8(1).text("\xED\xA0\x80").u32(0).done(), Kind::error,
         "FormatException: Malformed message: malformed UTF-8"},
        {golden::Bytes().u8(0).u8(1).text("x").u16(0).done(), Kind::error,
         "FormatException: Malformed message: 4 bytes wanted at 7, 2 left"},
        // A batch whose later record is cut or malformed fails as a whole: no line of it is delivered.
        {golden::Bytes().u8(0).u8(1).text("x").u32(0).u8(1).done(), Kind::error,
         "FormatException: Malformed message: 4 bytes wanted at 12, 0 left"},
        {golden::Bytes().u8(0).u8(1).text("x").u32(0).u8(1).text("\xC0\x80").u32(0).done(), Kind::error,
         "FormatException: Malformed message: malformed UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        // A malformed message does not throw here but comes back as a message of kind `error` with
        // the exception inside.
        const auto decoded = native_wire::decodeOwnedEventMessage(c.message);
        EXPECT_EQ(decoded.kind, c.kind);
        // Only this kind has an exception to print; `printed()` rethrows its argument, and
        // rethrowing a null pointer is undefined.
        if (c.kind == Kind::error) {
            EXPECT_EQ(printed(decoded.error), c.error);
        }
    }
}

// Builds a frame message whose stated length and real number of pixel bytes are set apart, so that
// a case can make them disagree. The order is action, width, height, length, pixels, text, close
// code; a 2 by 1 picture takes 1 + 12 + 8 + 4 + 2 = 27 bytes.
std::vector<uint8_t> frameMessage(uint32_t width, uint32_t height, uint32_t length, size_t pixelBytes,
                                  std::string_view message = {}, uint16_t closeCode = 0) {
    golden::Bytes bytes;
    bytes.u8(0).u32(width).u32(height).u32(length);
    for (size_t i = 0; i < pixelBytes; ++i) bytes.u8(uint8_t(i));
    return bytes.text(message).u16(closeCode).done();
}

TEST(NativeWireTest, PicturesAndTunnelEnds) {
    using Kind = StreamMessage<ScreenFrame>::Kind;
    const auto picture = native_wire::decodeScreenFrameMessage(frameMessage(2, 1, 8, 8));
    ASSERT_EQ(picture.kind, Kind::event);
    EXPECT_FALSE(picture.record.isClose());
    // The size is given because the literal starts with a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(picture.record.pixels, QByteArray("\0\1\2\3\4\5\6\7", 8));
    const QImage image = picture.record.toImage();
    EXPECT_EQ(image.size(), QSize(2, 1));
    // The second pixel is the bytes 4, 5, 6, 7, read as blue, green, red and alpha.
    EXPECT_EQ(image.pixel(1, 0), qRgba(6, 5, 4, 7));

    // The end of a tunnel is still an event with action 0, without pixels but with a close code;
    // it is not the stream's own end, which is action 2.
    const auto end = native_wire::decodeScreenFrameMessage(frameMessage(0, 0, 0, 0, {}, 1000));
    ASSERT_EQ(end.kind, Kind::event);
    EXPECT_TRUE(end.record.isClose());
    EXPECT_TRUE(end.record.toImage().isNull());
    const auto refused = native_wire::decodeScreenFrameMessage(frameMessage(0, 0, 0, 0, "Control taken", 4403));
    EXPECT_EQ(refused.record.closeCode, 4403);
    EXPECT_EQ(refused.record.message, "Control taken");
}

TEST(NativeWireTest, FramesThatDoNotAddUpFailBeforeAnyPicture) {
    struct Case {
        const char* name;
        std::vector<uint8_t> message;
    };
    // The row with side 16385 brings all its 65540 bytes, so its length is consistent and the
    // limit has to refuse it. 8193 * 8192 is 67117056, just above 2^26 = 67108864, with both sides
    // within the limit. For 0xFFFFFFFF squared times 4, arithmetic in 32 bits wraps to 4, exactly
    // the stated length, so the product needs a wider type or a check of the sides first.
    const Case cases[] = {
        {"one byte short", frameMessage(2, 1, 8, 7)},
        {"length differs from the size", frameMessage(2, 1, 12, 12)},
        {"side above 16384", frameMessage(16385, 1, 16385 * 4, 16385 * 4)},
        {"more than 2^26 pixels", frameMessage(8193, 8192, 0, 0)},
        {"size overflows 32 bits", frameMessage(0xFFFFFFFF, 0xFFFFFFFF, 4, 4)},
        {"length beyond the message", frameMessage(1, 1, 4, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = native_wire::decodeScreenFrameMessage(c.message);
        EXPECT_EQ(decoded.kind, StreamMessage<ScreenFrame>::Kind::error);
        EXPECT_TRUE(decoded.record.pixels.isEmpty());
    }
    // Every cut of a good message fails cleanly (the sanitizer builds check the reads).
    const auto whole = frameMessage(3, 2, 24, 24, "x");
    // From no bytes at all to one byte short of the whole. A cut right after the pixels fails as
    // well, because the text and the close code are required.
    for (size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(native_wire::decodeScreenFrameMessage({whole.data(), n}).kind, StreamMessage<ScreenFrame>::Kind::error);
    }
}

TEST(NativeWireTest, PictureMessagesAreToldFromTheRestByTheirEdges) {
    EXPECT_TRUE(native_wire::isPictureMessage(frameMessage(2, 1, 8, 8)));
    // This message starts with action 0 like a picture, so the action byte alone cannot tell the
    // two apart.
    EXPECT_FALSE(native_wire::isPictureMessage(frameMessage(0, 0, 0, 0, "", 1000)));
    EXPECT_FALSE(native_wire::isPictureMessage(golden::Bytes().u8(2).done()));
    EXPECT_FALSE(native_wire::isPictureMessage(golden::Bytes().u8(1).text("").done()));
}

TEST(NativeRecordsTest, EqualityAndHashes) {
    ScreenInput a;
    a.kind = "key", a.key = 65, a.down = true;
    ScreenInput b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    b.down = false;
    EXPECT_NE(a, b);
    // A boolean adds 1231 for true and 1237 for false, combined by exclusive-or.
    EXPECT_EQ(a.hash() ^ b.hash(), size_t(1231 ^ 1237));

    ScreenFrame f;
    f.width = 1, f.height = 1, f.pixels = QByteArray(4, 'a');
    // Copying a frame shares the `QByteArray` buffer, and equality goes by that buffer, not by the
    // bytes. Code that writes to the pixels of a copy detaches it and makes the two frames
    // unequal.
    ScreenFrame shared = f;
    ScreenFrame sameBytes = f;
    sameBytes.pixels = QByteArray(4, 'a');
    EXPECT_EQ(f, shared);
    EXPECT_NE(f, sameBytes);  // equal content, another buffer
    EXPECT_EQ((OwnedEvent{1, "x", 0}), (OwnedEvent{1, "x", 0}));
}

TEST(NativeLibErrorsTest, PrintedForms) {
    EXPECT_EQ(NativeLibError(QStringLiteral("no watch")).toString(), "NativeLibError(no watch)");
    EXPECT_EQ(NativeLibFailure(QStringLiteral("crash")).toString(), "NativeLibFailure(crash)");
    // `what()` gives the message without the class name, so code that prints these errors has to
    // use `toString()` to show which kind it was.
    EXPECT_STREQ(NativeLibError(QStringLiteral("m")).what(), "m");
}

} // namespace
} // namespace vudozor
