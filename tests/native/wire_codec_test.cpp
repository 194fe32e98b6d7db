// The library's reading of the bridge's requests (the golden buffers the bridge's tests encode) and
// its texts, which the bridge decodes strictly.

#include "native/wire_codec.h"
#include "tests/support/native_golden.h"

#include <gtest/gtest.h>

namespace vudozor_screen {
namespace {

namespace golden = vudozor::golden;

// Each block decodes one request field by field. The bytes carry no type tags, so the order of the
// reads is itself part of the format: a swapped pair would misread everything after it. The check
// at the end of a block shows that no field was left over.
TEST(WireCodecTest, ReadsTheGoldenRequests) {
    {
        const auto bytes = golden::writeStop();
        WireReader in(bytes.data(), bytes.size());
        EXPECT_EQ(in.text(), "owned-1-0");
        EXPECT_EQ(in.text(), "stop\n");
        EXPECT_TRUE(in.boolean());
        EXPECT_NO_THROW(in.expectEnd());
    }
    {
        const auto bytes = golden::killEmptyId();
        WireReader in(bytes.data(), bytes.size());
        EXPECT_EQ(in.text(), "");
        EXPECT_TRUE(in.atEnd());
    }
    {
        const auto bytes = golden::runWithEmpties();
        WireReader in(bytes.data(), bytes.size());
        EXPECT_EQ(in.text(), "owned-7-3");
        EXPECT_EQ(in.text(), "/bin/tool");
        // An empty string inside a list must survive as an element of its own, distinct from the
        // empty list read two fields later.
        EXPECT_EQ(in.textList(), (std::vector<std::string>{"-x", ""}));
        EXPECT_EQ(in.text(), "");
        EXPECT_TRUE(in.textList().empty());
        EXPECT_EQ(in.port(), 42);
        EXPECT_TRUE(in.atEnd());
    }
    {
        const auto bytes = golden::runWithEnvironment();
        WireReader in(bytes.data(), bytes.size());
        // Comma operators run left to right, so this skips the two leading texts in wire order.
        in.text(), in.text();
        EXPECT_TRUE(in.textList().empty());
        EXPECT_EQ(in.text(), "/tmp");
        EXPECT_EQ(in.textList(), (std::vector<std::string>{"A=1", "B=\xC3\xA9"}));
        // The value is 2^53 + 1, which a double cannot hold: a port passed through one would come
        // back as 9007199254740992.
        EXPECT_EQ(in.port(), 9007199254740993);
        EXPECT_TRUE(in.atEnd());
    }
    struct InputCase {
        std::vector<uint8_t> bytes;
        ScreenInput expected;
    };
    // Fields that a kind of input does not carry are expected at zero, false or empty. The paste
    // mixes characters of two, three and four UTF-8 bytes.
    const InputCase inputs[] = {
        {golden::inputPointer(), {"pointer", 300, 2, 5, 0, false, ""}},
        {golden::inputKey(), {"key", 0, 0, 0, 0xFF0D, true, ""}},
        {golden::inputPaste(), {"paste", 0, 0, 0, 0, false, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}},
    };
    for (const InputCase& c : inputs) {
        SCOPED_TRACE(c.expected.kind);
        WireReader in(c.bytes.data(), c.bytes.size());
        // The watch's id comes before the input, so it must be consumed before readScreenInput,
        // which starts at the kind.
        EXPECT_EQ(in.text(), "w-1");
        const ScreenInput got = readScreenInput(in);
        EXPECT_EQ(got.kind, c.expected.kind);
        EXPECT_EQ(got.x, c.expected.x);
        EXPECT_EQ(got.y, c.expected.y);
        EXPECT_EQ(got.mask, c.expected.mask);
        EXPECT_EQ(got.key, c.expected.key);
        EXPECT_EQ(got.down, c.expected.down);
        EXPECT_EQ(got.text, c.expected.text);
        EXPECT_TRUE(in.atEnd());
    }
    {
        const auto bytes = golden::watch();
        WireReader in(bytes.data(), bytes.size());
        EXPECT_EQ(in.text(), "w-2");
        EXPECT_EQ(in.text(), "ws://127.0.0.1:9/ws/tunnel?ticket=abc");
        EXPECT_EQ(in.port(), 5);
        EXPECT_TRUE(in.atEnd());
    }
}

// Every prefix of a request ends early, cleanly; a byte too many is refused.
TEST(WireCodecTest, TruncatedAndOverlongRequestsFail) {
    const auto bytes = golden::runWithEnvironment();
    auto readRun = [](const uint8_t* data, size_t size) {
        WireReader in(data, size);
        in.text(), in.text(), in.textList(), in.text(), in.textList(), in.port();
        // For the overlong request this is the check that throws: all its fields read well and one
        // byte remains.
        in.expectEnd();
    };
    // The reader gets a pointer into the whole buffer and only a shorter size. A read past that
    // size would find valid bytes and succeed, so the missing WireError would reveal it.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_THROW(readRun(bytes.data(), n), WireError);
    }
    auto longer = bytes;
    longer.push_back(0);
    EXPECT_THROW(readRun(longer.data(), longer.size()), WireError);
}

TEST(WireCodecTest, RefusesWhatTheBytesCannotBack) {
    // The list claims 4294967295 elements with no byte behind them. It must fail as a WireError,
    // so an allocation failure from trusting the count would not pass.
    const std::vector<uint8_t> hugeList = golden::Bytes().u32(0xFFFFFFFF).done();
    WireReader list(hugeList.data(), hugeList.size());
    EXPECT_THROW(list.textList(), WireError);
    const std::vector<uint8_t> badBool = golden::Bytes().u8(2).done();
    WireReader flag(badBool.data(), badBool.size());
    EXPECT_THROW(flag.boolean(), WireError);
    // A port travels as decimal text, and digits followed by anything else are refused, not cut to
    // 12.
    const std::vector<uint8_t> badPort = golden::Bytes().text("12a").done();
    WireReader port(badPort.data(), badPort.size());
    EXPECT_THROW(port.port(), WireError);
}

TEST(WireCodecTest, Utf8IsCheckedStrictlyAndChildOutputRepaired) {
    struct Case {
        std::string bytes;
        bool valid;
        std::string repaired;
    };
    // EF BF BD is U+FFFD, the replacement character. E2 82 is a proper start of a longer sequence,
    // so both bytes share one replacement; ED A0 and F4 90 can start nothing valid, so every byte
    // there gets its own. The literals are split because a following b would be taken into the hex
    // escape.
    const Case cases[] = {
        {"plain", true, "plain"},
        {"\xC3\xA9\xF0\x9F\x98\x80", true, "\xC3\xA9\xF0\x9F\x98\x80"},
        {"\xEF\xBB\xBF" "bom", true, "\xEF\xBB\xBF" "bom"},
        {"a\xC0\x80" "b", false, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},        // overlong NUL
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"x\xE2\x82", false, "x\xEF\xBF\xBD"},                            // cut short: one replacement
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
        {"\xFF", false, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
        EXPECT_EQ(sanitizeUtf8(c.bytes), c.repaired);
        EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.bytes)));
    }
    // Reading a request's text refuses malformed bytes; it does not repair them as sanitizeUtf8
    // does.
    const std::vector<uint8_t> malformed = golden::Bytes().text("\xC3").done();
    WireReader in(malformed.data(), malformed.size());
    EXPECT_THROW(in.text(), WireError);
}

TEST(WireCodecTest, WritesEventsPicturesAndEnds) {
    WireWriter event;
    // The code -1 goes out as its 32-bit two's complement, 0xFFFFFFFF, and the empty text as a
    // bare zero length.
    writeOwnedEvent(event, 3, "", -1);
    EXPECT_EQ(std::vector<uint8_t>(event.data(), event.data() + event.size()),
              golden::Bytes().u8(0).u8(3).u32(0).u32(0xFFFFFFFF).done());

    // The leading 0 is written once for the batch and the records follow without a count, so a
    // batch of one has the same bytes as a single event.
    WireWriter batch;
    writeBatchStart(batch);
    writeOwnedEventRecord(batch, 1, "a", 0);
    writeOwnedEventRecord(batch, 2, "bc", 0);
    EXPECT_EQ(std::vector<uint8_t>(batch.data(), batch.data() + batch.size()),
              golden::Bytes().u8(0).u8(1).text("a").u32(0).u8(2).text("bc").u32(0).done());

    WireWriter picture;
    // The returned pointer leads into the writer's own buffer, where 2 × 1 pixels of 4 bytes take
    // 8 bytes. The empty message and zero close code behind them are already in place, as nothing
    // is written after the pixels.
    uint8_t* pixels = writePictureHeader(picture, 2, 1);
    for (int i = 0; i < 8; ++i) pixels[i] = uint8_t(i);
    EXPECT_EQ(std::vector<uint8_t>(picture.data(), picture.data() + picture.size()),
              golden::Bytes().u8(0).u32(2).u32(1).u32(8).raw(std::string("\0\1\2\3\4\5\6\7", 8)).u32(0).u16(0).done());

    // A close has the layout of a picture with width, height and pixel length zero; the message
    // and code at the tail carry the content.
    WireWriter close;
    writeCloseFrame(close, 4403, "no");
    EXPECT_EQ(std::vector<uint8_t>(close.data(), close.data() + close.size()),
              golden::Bytes().u8(0).u32(0).u32(0).u32(0).text("no").u16(4403).done());

    // The first byte tells the messages apart: 0 for events and frames, 1 for an error with its
    // text, 2 for an end, which has no text, not even a zero length.
    WireWriter end;
    writeStatus(end, Action::end);
    WireWriter error;
    writeStatus(error, Action::error, "bad");
    EXPECT_EQ(std::vector<uint8_t>(end.data(), end.data() + end.size()), golden::Bytes().u8(2).done());
    EXPECT_EQ(std::vector<uint8_t>(error.data(), error.data() + error.size()), golden::Bytes().u8(1).text("bad").done());
}

} // namespace
} // namespace vudozor_screen
