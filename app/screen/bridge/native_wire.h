#pragma once

// The bridge's side of the native library's wire format: requests are the call's arguments one
// after the other, little-endian and unpadded (text = u32 UTF-8 length + bytes, byte list = u32
// length + bytes, list of texts = u32 count + texts, boolean = one byte, stream port = a text of its
// decimal number); replies and stream messages begin with one action byte. The library keeps its
// own codec; the tests hold both to the same bytes.

#include "app/screen/bridge/native_records.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <vector>
#include <utility>

namespace vudozor {

// Where request buffers come from: the library makes and grows them, and owns them once handed
// over with a call, so a request is never copied on its way.
class NativeBufferSource {
public:
    virtual ~NativeBufferSource() = default;
    // Null when memory runs out.
    virtual uint8_t* allocate(size_t capacity) = 0;
    virtual uint8_t* grow(uint8_t* buffer, size_t capacity) = 0;
    virtual void release(uint8_t* buffer) = 0;
};

// Plain malloc buffers (tests, and anything that hands requests to no library).
class MallocBufferSource : public NativeBufferSource {
public:
    uint8_t* allocate(size_t capacity) override;
    uint8_t* grow(uint8_t* buffer, size_t capacity) override;
    void release(uint8_t* buffer) override;
};

// One request being encoded. Unless taken, its buffer goes back to its source.
class NativeRequest {
public:
    explicit NativeRequest(NativeBufferSource& source) : source_(source) {}
    ~NativeRequest();
    NativeRequest(const NativeRequest&) = delete;
    NativeRequest& operator=(const NativeRequest&) = delete;

    void u8(uint8_t v);
    void u16(uint16_t v);
    void u32(uint32_t v);
    void boolean(bool v) { u8(v ? 1 : 0); }
    void bytes(std::span<const uint8_t> data);
    void text(const QString& value);
    void textList(const QStringList& values);
    void port(int64_t port);

    std::span<const uint8_t> view() const { return {data_, size_}; }
    // Hands the buffer over (to the library, which frees it).
    std::pair<uint8_t*, size_t> take();

private:
    uint8_t* extend(size_t n);

    NativeBufferSource& source_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

namespace native_wire {

// The interface revision; the library reports the same value or is refused.
inline constexpr int32_t kContentHash = 0x56534202;

enum class FunctionId : int32_t {
    ownedProcessKill = 1,
    ownedProcessRun = 2,
    ownedProcessWrite = 3,
    screenInput = 4,
    watchScreen = 5,
};

// A picture larger than this is refused before anything is allocated for it.
inline constexpr uint32_t kMaxPictureSide = 16384;
inline constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 26;

void encodeOwnedProcessKill(NativeRequest& out, const QString& id);
void encodeOwnedProcessRun(NativeRequest& out, const QString& id, const QString& program, const QStringList& arguments,
                           const QString& workingDirectory, const QStringList& environment, int64_t streamPort);
void encodeOwnedProcessWrite(NativeRequest& out, const QString& id, const QString& data, bool flag);
void encodeScreenInput(NativeRequest& out, const QString& id, const ScreenInput& input);
void encodeWatchScreen(NativeRequest& out, const QString& id, const QString& url, int64_t streamPort);

// The reply of a quick call: returns on success, else raises NativeLibError, NativeLibFailure or
// (for a reply that does not read) FormatException.
void decodeStatusReply(std::span<const uint8_t> reply);

// One message of a stream, decoded.
template <typename T>
struct StreamMessage {
    enum class Kind { event, error, end };
    Kind kind = Kind::end;
    // The first record of an event message, and the records that followed it in the same message.
    T record;
    std::vector<T> more;
    std::exception_ptr error;
};

// An event message of a process stream may carry several events (a batch of output lines), each
// a whole record after the one action byte; a record that does not read fails the whole message.
StreamMessage<OwnedEvent> decodeOwnedEventMessage(std::span<const uint8_t> message);
// The pixel bytes are copied once, out of the message into the frame's own buffer.
StreamMessage<ScreenFrame> decodeScreenFrameMessage(std::span<const uint8_t> message);
// Whether a frame-stream message carries a picture (not a closing frame, an error or the end),
// read from its action byte and its last two bytes (the close code) only.
bool isPictureMessage(std::span<const uint8_t> message);

} // namespace native_wire
} // namespace vudozor
