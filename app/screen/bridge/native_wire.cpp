/*
 * Builds the byte requests sent to the native library and reads its replies and stream messages
 * back into records. An encoder appends its arguments to a NativeRequest, whose buffer grows on
 * demand until take() passes ownership on; without take(), the destructor releases it. Decoding
 * runs a bounds-checked Reader over borrowed bytes, with statusError interpreting the action byte
 * for replies and streams alike. Quick replies report failure by throwing, while the stream
 * decoders catch everything and return it as an error message. No field carries a tag, so the
 * order of writes and reads is the format itself.
 */
#include "app/screen/bridge/native_wire.h"

#include "app/data/errors.h"
#include "app/screen/bridge/native_lib_errors.h"

#include <QStringDecoder>

#include <cstdlib>
#include <cstring>
#include <new>

namespace vudozor {

uint8_t* MallocBufferSource::allocate(size_t capacity) {
    // Asking for at least one byte matters because malloc(0) may return null, which callers take
    // for exhausted memory.
    return static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
}

uint8_t* MallocBufferSource::grow(uint8_t* buffer, size_t capacity) {
    void* grown = std::realloc(buffer, capacity ? capacity : 1);
    // A failed realloc leaves the old block allocated. It is freed here because NativeRequest
    // forgets its pointer when growing fails.
    if (!grown) std::free(buffer);
    return static_cast<uint8_t*>(grown);
}

void MallocBufferSource::release(uint8_t* buffer) {
    std::free(buffer);
}

NativeRequest::~NativeRequest() {
    // After take() the pointer is null, so a buffer that was handed over is not released a second
    // time.
    if (data_) source_.release(data_);
}

// Reserves n bytes at the end and returns where to write them. The size advances at once, so the
// caller must fill them all, and the pointer holds only until the next extend, which may move the
// buffer.
uint8_t* NativeRequest::extend(size_t n) {
    if (n > SIZE_MAX - size_) throw std::bad_alloc();
    const size_t need = size_ + n;
    if (need > capacity_) {
        // Doubling keeps repeated small appends cheap: with capacity 256 and 1000 bytes needed, it
        // goes 512, then 1024. Near the top of size_t it takes the exact need instead, since
        // doubling would wrap.
        size_t next = capacity_ < 256 ? 256 : capacity_;
        while (next < need) next = next > SIZE_MAX / 2 ? need : next * 2;
        // A source that fails to grow has freed the old buffer.
        uint8_t* grown = data_ ? source_.grow(data_, next) : source_.allocate(next);
        if (!grown) {
            // The old buffer is already gone, so these fields are cleared before throwing;
            // otherwise the destructor would release it again.
            data_ = nullptr;
            size_ = capacity_ = 0;
            throw std::bad_alloc();
        }
        data_ = grown;
        capacity_ = next;
    }
    uint8_t* p = data_ + size_;
    size_ = need;
    return p;
}

void NativeRequest::u8(uint8_t v) {
    *extend(1) = v;
}

void NativeRequest::u16(uint16_t v) {
    uint8_t* p = extend(2);
    // Shifting fixes the byte order whatever the host's: 0x1234 is written as 34 12.
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void NativeRequest::u32(uint32_t v) {
    uint8_t* p = extend(4);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void NativeRequest::bytes(std::span<const uint8_t> data) {
    if (data.size() > UINT32_MAX) throw ArgumentError(QStringLiteral("byte list too long"));
    u32(uint32_t(data.size()));
    // The length prefix stands even for an empty list; only the copy is skipped, as an empty span
    // may hold a null pointer.
    if (!data.empty()) std::memcpy(extend(data.size()), data.data(), data.size());
}

void NativeRequest::text(const QString& value) {
    // The prefix counts UTF-8 bytes, not QString units: a lone é is one unit but is written as
    // length 2, then C3 A9.
    const QByteArray utf8 = value.toUtf8();
    bytes({reinterpret_cast<const uint8_t*>(utf8.constData()), size_t(utf8.size())});
}

void NativeRequest::textList(const QStringList& values) {
    u32(uint32_t(values.size()));
    for (const QString& v : values) text(v);
}

void NativeRequest::port(int64_t port) {
    text(QString::number(port));
}

std::pair<uint8_t*, size_t> NativeRequest::take() {
    // An empty request still travels as a buffer of the library's.
    if (!data_) {
        data_ = source_.allocate(1);
        if (!data_) throw std::bad_alloc();
        capacity_ = 1;
    }
    // The pair is copied before the fields are cleared. The request is then empty and would start
    // a new buffer if written to again.
    auto taken = std::make_pair(data_, size_);
    data_ = nullptr;
    size_ = capacity_ = 0;
    return taken;
}

namespace native_wire {

namespace {

[[noreturn]] void malformed(const QString& what) {
    throw FormatException(QStringLiteral("Malformed message: ") + what);
}

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    const uint8_t* take(uint64_t n) {
        // Comparing with what is left, rather than adding n to the position, cannot overflow. The
        // position never passes the end, so the subtraction cannot wrap either.
        if (n > bytes_.size() - pos_)
            malformed(QStringLiteral("%1 bytes wanted at %2, %3 left").arg(n).arg(pos_).arg(bytes_.size() - pos_));
        const uint8_t* p = bytes_.data() + pos_;
        pos_ += size_t(n);
        return p;
    }
    uint8_t u8() { return *take(1); }
    uint16_t u16() {
        const uint8_t* p = take(2);
        return uint16_t(p[0] | (p[1] << 8));
    }
    uint32_t u32() {
        const uint8_t* p = take(4);
        // Each byte is widened to unsigned first, because shifting a promoted int by 24 would
        // reach the sign bit for bytes from 0x80 up.
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    QString text() {
        const uint32_t n = u32();
        const char* p = reinterpret_cast<const char*>(take(n));
        // ASCII, by far the most common text (process output), needs no decoder.
        bool ascii = true;
        for (uint32_t i = 0; i < n && ascii; ++i) ascii = (static_cast<unsigned char>(p[i]) & 0x80) == 0;
        if (ascii) return QString::fromLatin1(p, qsizetype(n));
        // Strict: an ill-formed sequence fails the message; an initial byte-order mark is text.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString s = decoder.decode(QByteArrayView(p, n));
        if (decoder.hasError()) malformed(QStringLiteral("malformed UTF-8"));
        return s;
    }
    bool atEnd() const { return pos_ == bytes_.size(); }
    void expectEnd() const {
        if (pos_ != bytes_.size()) malformed(QStringLiteral("%1 bytes after the record").arg(bytes_.size() - pos_));
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Actions 1 to 3 and unknown actions, the same for replies and stream messages; false for action 0.
std::exception_ptr statusError(uint8_t action, Reader& in, bool& ended) {
    ended = false;
    switch (action) {
    case 0: return nullptr;
    case 1: {
        // Reading the text can itself throw FormatException when the message is cut short;
        // decodeStream catches that, decodeStatusReply lets it through.
        const QString message = in.text();
        return std::make_exception_ptr(NativeLibError(message));
    }
    case 2: ended = true; return nullptr;
    case 3: {
        const QString message = in.text();
        return std::make_exception_ptr(NativeLibFailure(message));
    }
    default:
        return std::make_exception_ptr(FormatException(QStringLiteral("Unsupported message (action=%1)").arg(action)));
    }
}

template <typename T, typename ReadRecord>
StreamMessage<T> decodeStream(std::span<const uint8_t> message, ReadRecord readRecord, bool batch = false) {
    StreamMessage<T> out;
    try {
        Reader in(message);
        const uint8_t action = in.u8();
        bool ended = false;
        if (std::exception_ptr error = statusError(action, in, ended)) {
            out.kind = StreamMessage<T>::Kind::error;
            out.error = error;
        } else if (ended) {
            out.kind = StreamMessage<T>::Kind::end;
        } else {
            // The first record is read unconditionally, so an event message with nothing after its
            // action byte is an error, not an empty batch.
            out.record = readRecord(in);
            while (batch && !in.atEnd()) out.more.push_back(readRecord(in));
            in.expectEnd();
            out.kind = StreamMessage<T>::Kind::event;
        }
    } catch (...) {
        // Discards records already decoded, so a batch whose third record is broken delivers none
        // of the first two.
        out = {};
        out.kind = StreamMessage<T>::Kind::error;
        out.error = std::current_exception();
    }
    return out;
}

} // namespace

void encodeOwnedProcessKill(NativeRequest& out, const QString& id) {
    out.text(id);
}

void encodeOwnedProcessRun(NativeRequest& out, const QString& id, const QString& program, const QStringList& arguments,
                           const QString& workingDirectory, const QStringList& environment, int64_t streamPort) {
    out.text(id);
    out.text(program);
    out.textList(arguments);
    out.text(workingDirectory);
    out.textList(environment);
    out.port(streamPort);
}

void encodeOwnedProcessWrite(NativeRequest& out, const QString& id, const QString& data, bool flag) {
    out.text(id);
    out.text(data);
    out.boolean(flag);
}

void encodeScreenInput(NativeRequest& out, const QString& id, const ScreenInput& input) {
    out.text(id);
    out.text(input.kind);
    out.u16(input.x);
    out.u16(input.y);
    out.u8(input.mask);
    out.u32(input.key);
    out.boolean(input.down);
    out.text(input.text);
}

void encodeWatchScreen(NativeRequest& out, const QString& id, const QString& url, int64_t streamPort) {
    out.text(id);
    out.text(url);
    out.port(streamPort);
}

void decodeStatusReply(std::span<const uint8_t> reply) {
    Reader in(reply);
    bool ended = false;
    // The action byte is consumed before statusError's body runs, so the reader it receives
    // already stands at the error text.
    if (std::exception_ptr error = statusError(in.u8(), in, ended)) std::rethrow_exception(error);
    in.expectEnd();
}

StreamMessage<OwnedEvent> decodeOwnedEventMessage(std::span<const uint8_t> message) {
    return decodeStream<OwnedEvent>(
        message,
        [](Reader& in) {
            OwnedEvent event;
            event.kind = in.u8();
            event.text = in.text();
            // The cast restores negative codes: FF FF FF FF reads as -1.
            event.code = int32_t(in.u32());
            return event;
        },
        true);
}

StreamMessage<ScreenFrame> decodeScreenFrameMessage(std::span<const uint8_t> message) {
    return decodeStream<ScreenFrame>(message, [](Reader& in) {
        ScreenFrame frame;
        frame.width = in.u32();
        frame.height = in.u32();
        const uint32_t length = in.u32();
        // The sizes are checked against each other, the limits and the bytes that follow before
        // anything is allocated: a frame that does not add up never becomes a picture.
        const uint64_t expected = uint64_t(frame.width) * frame.height * 4;
        // Both limits are needed: 16384 x 4096 is exactly 2^26 pixels and passes, while 16384 x
        // 16384 has permitted sides but too many pixels. For huge sides the expected byte count
        // may have wrapped, but this test throws before it is used.
        if (frame.width > kMaxPictureSide || frame.height > kMaxPictureSide ||
            uint64_t(frame.width) * frame.height > kMaxPicturePixels)
            malformed(QStringLiteral("picture of %1 x %2 exceeds the limits").arg(frame.width).arg(frame.height));
        // A 2 x 3 picture must announce 24 bytes; a closing frame of 0 x 0 passes with length 0.
        if (length != expected)
            malformed(QStringLiteral("%1 pixel bytes for a picture of %2 x %3")
                          .arg(length)
                          .arg(frame.width)
                          .arg(frame.height));
        const uint8_t* pixels = in.take(length);
        if (length) {
            frame.pixels = QByteArray(qsizetype(length), Qt::Uninitialized);
            std::memcpy(frame.pixels.data(), pixels, length);
        }
        frame.message = in.text();
        frame.closeCode = in.u16();
        return frame;
    });
}

bool isPictureMessage(std::span<const uint8_t> message) {
    // The close code is the last field decoded, so it can be found without walking the pixels or
    // text. Three bytes is the least at which the action byte and the code do not overlap.
    return message.size() >= 3 && message[0] == 0 && message[message.size() - 2] == 0 &&
           message[message.size() - 1] == 0;
}

} // namespace native_wire
} // namespace vudozor
