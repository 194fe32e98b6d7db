/*
 * Encodes and decodes the bridge's messages byte by byte, so the result does not depend on the
 * host's byte order. Reading goes through WireReader::take(), which checks bounds and moves the
 * position, and a bad request surfaces as a WireError. Writing goes through WireWriter::extend(),
 * which grows one malloc'd buffer until release() gives it away. The free functions at the end fix
 * the field order of whole messages on top of these two. Text is checked for UTF-8 when read but
 * not when written, so doubtful bytes must pass through sanitizeUtf8() first.
 */
#include "wire_codec.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace vudozor_screen {

namespace {

// Length of the well-formed sequence starting at p (1..4), or 0 when it is ill-formed; `maximal`
// receives the length of the maximal ill-formed prefix in that case (at least 1).
size_t sequenceLength(const unsigned char* p, size_t left, size_t* maximal) {
    const unsigned char b = p[0];
    *maximal = 1;
    if (b < 0x80) return 1;
    size_t need;
    // Only the second byte has a narrowed range; it rules out overlong forms (E0, F0), surrogates
    // (ED) and values above U+10FFFF (F4). E0 80 fails because 80 is below A0, with `maximal` left
    // at 1.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t i = 1; i < need; ++i) {
        // Text cut off in mid-sequence is ill-formed too; `maximal` then covers the bytes that
        // were present.
        if (i >= left) return 0;
        const unsigned char c = p[i];
        const unsigned char l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
        if (c < l || c > h) return 0;
        *maximal = i + 1;
    }
    return need;
}

} // namespace

bool isValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t maximal;
        const size_t n = sequenceLength(p + i, bytes.size() - i, &maximal);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// Well-formed input is copied unchanged. Otherwise E2 82 41 becomes one U+FFFD and "A", since E2
// 82 is a valid start, while E0 80 becomes two U+FFFD. A replacement takes three bytes, so the
// result can outgrow the input.
std::string sanitizeUtf8(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t i = 0;
    while (i < bytes.size()) {
        size_t maximal;
        const size_t n = sequenceLength(p + i, bytes.size() - i, &maximal);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // A lead byte with the valid continuation bytes after it is one ill-formed subsequence.
            i += maximal;
            continue;
        }
        out.append(bytes.data() + i, n);
        i += n;
    }
    return out;
}

const uint8_t* WireReader::take(size_t n) {
    // Comparing with the remaining size avoids the overflow that pos_ + n could have. On a throw
    // the position has not moved.
    if (n > size_ - pos_) throw WireError("request ends early at " + std::to_string(pos_));
    const uint8_t* p = data_ + pos_;
    pos_ += n;
    return p;
}

uint8_t WireReader::u8() { return *take(1); }

uint16_t WireReader::u16() {
    const uint8_t* p = take(2);
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t WireReader::u32() {
    const uint8_t* p = take(4);
    // Each byte is widened before its shift; a plain p[3] << 24 would be computed as a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool WireReader::boolean() {
    const uint8_t b = u8();
    if (b > 1) throw WireError("boolean byte " + std::to_string(b));
    return b == 1;
}

std::string WireReader::text() {
    const uint32_t n = u32();
    // take() checks the length against the bytes left before the string is allocated, so a huge
    // length costs no memory.
    const uint8_t* p = take(n);
    std::string s(reinterpret_cast<const char*>(p), n);
    if (!isValidUtf8(s)) throw WireError("malformed UTF-8");
    return s;
}

std::vector<std::string> WireReader::textList() {
    const uint32_t count = u32();
    // Every element takes at least its four length bytes: a count the bytes cannot back is refused
    // before anything is reserved.
    if (count > (size_ - pos_) / 4) throw WireError("list count " + std::to_string(count) + " exceeds the request");
    std::vector<std::string> out;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) out.push_back(text());
    return out;
}

int64_t WireReader::port() {
    const std::string digits = text();
    // Eighteen digits stay below 2^63, so the sum below cannot overflow. Signs and spaces are
    // refused; leading zeros are accepted.
    if (digits.empty() || digits.size() > 18) throw WireError("bad stream port");
    int64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') throw WireError("bad stream port");
        v = v * 10 + (c - '0');
    }
    return v;
}

void WireReader::expectEnd() const {
    if (pos_ != size_) throw WireError(std::to_string(size_ - pos_) + " bytes after the arguments");
}

WireWriter::~WireWriter() { std::free(data_); }

void WireWriter::reserve(size_t capacity) {
    if (capacity <= capacity_) return;
    void* p = std::realloc(data_, capacity);
    // A failed realloc leaves the old block valid and still owned by data_, so the writer stays
    // usable and the destructor frees it.
    if (!p) throw std::bad_alloc();
    data_ = static_cast<uint8_t*>(p);
    capacity_ = capacity;
}

// Doubles the capacity from at least 64, so many small writes cause few reallocations: needing 100
// bytes in an empty writer gives 128. Near SIZE_MAX it takes the exact need instead of
// overflowing.
void WireWriter::grow(size_t extra) {
    if (extra > SIZE_MAX - size_) throw std::bad_alloc();
    const size_t need = size_ + extra;
    if (need <= capacity_) return;
    size_t next = capacity_ < 64 ? 64 : capacity_;
    while (next < need) next = next > SIZE_MAX / 2 ? need : next * 2;
    reserve(next);
}

void WireWriter::u8(uint8_t v) { *extend(1) = v; }

void WireWriter::u16(uint16_t v) {
    uint8_t* p = extend(2);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void WireWriter::u32(uint32_t v) {
    uint8_t* p = extend(4);
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

void WireWriter::bytes(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) throw std::length_error("byte list too long");
    u32(uint32_t(size));
    // An empty view may carry a null pointer, which must not reach memcpy.
    if (size) std::memcpy(extend(size), data, size);
}

void WireWriter::text(std::string_view utf8) {
    bytes(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
}

// The returned pointer holds only until the next write that grows the buffer, as realloc may move
// it.
uint8_t* WireWriter::extend(size_t n) {
    grow(n);
    uint8_t* p = data_ + size_;
    size_ += n;
    return p;
}

uint8_t* WireWriter::release(size_t* size) {
    uint8_t* p = data_;
    *size = size_;
    // Ownership passes to the caller, so the destructor must find null here. The result is null
    // when nothing was ever allocated.
    data_ = nullptr;
    size_ = capacity_ = 0;
    return p;
}

// Separate statements keep the reads in wire order. Bytes after the last field are not checked
// here; that is expectEnd()'s job.
ScreenInput readScreenInput(WireReader& in) {
    ScreenInput input;
    input.kind = in.text();
    input.x = in.u16();
    input.y = in.u16();
    input.mask = in.u8();
    input.key = in.u32();
    input.down = in.boolean();
    input.text = in.text();
    return input;
}

void writeOwnedEvent(WireWriter& out, uint8_t kind, std::string_view text, int32_t code) {
    writeBatchStart(out);
    writeOwnedEventRecord(out, kind, text, code);
}

void writeBatchStart(WireWriter& out) { out.u8(uint8_t(Action::ok)); }

void writeOwnedEventRecord(WireWriter& out, uint8_t kind, std::string_view text, int32_t code) {
    out.u8(kind);
    out.text(text);
    out.s32(code);
}

uint8_t* writePictureHeader(WireWriter& out, uint32_t width, uint32_t height) {
    const uint64_t length = uint64_t(width) * height * 4;
    // Reserves the whole message: action byte, three u32 fields, pixels, then an empty text (4)
    // and the close code (2). Without it the writes after extend() could move the buffer and leave
    // `pixels` dangling. At kMaxPicturePixels the length is 2^28, which fits its u32 field.
    out.reserve(out.size() + 1 + 12 + size_t(length) + 6);
    out.u8(uint8_t(Action::ok));
    out.u32(width);
    out.u32(height);
    out.u32(uint32_t(length));
    uint8_t* pixels = out.extend(size_t(length));
    out.text({});
    out.u16(0);
    return pixels;
}

// Same layout as a picture message, with zero width, height and pixel length, so one reader can
// parse both.
void writeCloseFrame(WireWriter& out, uint16_t closeCode, std::string_view reason) {
    out.u8(uint8_t(Action::ok));
    out.u32(0);
    out.u32(0);
    out.u32(0);
    out.text(reason);
    out.u16(closeCode);
}

void writeStatus(WireWriter& out, Action action, std::string_view message) {
    out.u8(uint8_t(action));
    // Only error and failure carry a text; for ok and end the action byte is the whole message and
    // `message` is dropped.
    if (action == Action::error || action == Action::failure) out.text(message);
}

} // namespace vudozor_screen
