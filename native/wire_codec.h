#pragma once

// The library's side of the bridge wire format. Everything is little-endian and unpadded:
//   text       u32 byte length of its UTF-8 form, then the bytes (strict UTF-8)
//   byte list  u32 length, then the bytes
//   text list  u32 count, then each text
//   boolean    one byte, 1 or 0
//   u8/u16/u32/s32  1, 2, 4, 4 bytes
//   stream port     a text holding the port's decimal number
// A reply and every posted message begin with one action byte (see Action). The client's bridge
// keeps its own codec; the tests hold both to the same bytes.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vudozor_screen {

// Changes whenever a function id, a record or an encoding changes; the bridge carries the same value.
inline constexpr int32_t kContentHash = 0x56534202;

enum class FunctionId : int32_t {
    ownedProcessKill = 1,
    ownedProcessRun = 2,
    ownedProcessWrite = 3,
    screenInput = 4,
    watchScreen = 5,
};

enum class Action : uint8_t {
    ok = 0,
    error = 1,
    end = 2,
    failure = 3,
};

// Largest picture side and pixel count a watch accepts or posts; the bridge holds the same limits.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 26;

// A request that does not read as its function's arguments.
class WireError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Whether `bytes` are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isValidUtf8(std::string_view bytes);
// The same text with each maximal ill-formed subsequence replaced by U+FFFD: child output is
// whatever the child prints, and the bridge decodes texts strictly.
std::string sanitizeUtf8(std::string_view bytes);

class WireReader {
public:
    WireReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int32_t s32() { return int32_t(u32()); }
    bool boolean();
    std::string text();
    std::vector<std::string> textList();
    // A stream port: a text of decimal digits.
    int64_t port();
    bool atEnd() const { return pos_ == size_; }
    // Fails unless every byte was read.
    void expectEnd() const;

private:
    const uint8_t* take(size_t n);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Writes into a malloc'd buffer that the host takes over (and hands back through
// vudozor_screen_release), so a posted message is never copied on the way.
class WireWriter {
public:
    WireWriter() = default;
    WireWriter(const WireWriter&) = delete;
    WireWriter& operator=(const WireWriter&) = delete;
    ~WireWriter();

    void reserve(size_t capacity);
    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void s32(int32_t v) { u32(uint32_t(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void bytes(const uint8_t* data, size_t size);
    // A text; the caller guarantees well-formed UTF-8.
    void text(std::string_view utf8);
    // Room for n raw bytes, written by the caller (a picture copied straight into the message).
    uint8_t* extend(size_t n);

    size_t size() const { return size_; }
    const uint8_t* data() const { return data_; }
    // Forgets what was written (the buffer is kept).
    void clear() { size_ = 0; }
    // Hands the buffer over; the writer is empty afterwards.
    uint8_t* release(size_t* size);

private:
    void grow(size_t extra);

    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// The input record of screenInput, fields in wire order.
struct ScreenInput {
    std::string kind;
    uint16_t x = 0;
    uint16_t y = 0;
    uint8_t mask = 0;
    uint32_t key = 0;
    bool down = false;
    std::string text;
};

ScreenInput readScreenInput(WireReader& in);

// Messages the library posts and replies it gives.
void writeOwnedEvent(WireWriter& out, uint8_t kind, std::string_view text, int32_t code);
// A batch of owned-process events in one message: the action byte once, then one record per event.
void writeBatchStart(WireWriter& out);
void writeOwnedEventRecord(WireWriter& out, uint8_t kind, std::string_view text, int32_t code);
// A picture message (action 0, close code 0) whose pixels the caller writes into `pixels` afterwards.
uint8_t* writePictureHeader(WireWriter& out, uint32_t width, uint32_t height);
// The closing frame of a watch: no picture, the close code and its reason.
void writeCloseFrame(WireWriter& out, uint16_t closeCode, std::string_view reason);
void writeStatus(WireWriter& out, Action action, std::string_view message = {});

} // namespace vudozor_screen
