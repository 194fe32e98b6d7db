#pragma once

#include "office_engine/io/byte_view.h"

#include <cstdint>

namespace kivo {

class MemoryByteSource;

// A bounds-checked reader with a position over a byte array. Every failure is a RangeError and
// leaves the position unchanged (except u64le, which is two u32le reads); nothing clamps or pads.
class ByteCursor {
public:
    explicit ByteCursor(ByteView bytes, int64_t position = 0);

    // A cursor at position 0 over source.view(offset, length).
    static ByteCursor view(const MemoryByteSource& source, int64_t offset, int64_t length);

    const ByteView& bytes() const noexcept { return bytes_; }
    int64_t position() const noexcept { return position_; }
    int64_t length() const noexcept { return static_cast<int64_t>(bytes_.size()); }
    int64_t remaining() const noexcept { return length() - position_; }

    uint8_t u8();
    uint16_t u16le();
    uint32_t u32le();
    // Low half, then high half, in 64-bit signed arithmetic: stored values of 2^63 or more come out
    // negative (eight FF bytes give −1), so that callers using them as offsets fail a range check.
    int64_t u64le();
    uint16_t u16be();
    int16_t i16be();
    uint32_t u32be();

    // The next n bytes as a view sharing the cursor's buffer, and as an independent copy.
    ByteView bytes(int64_t n);
    ByteBuffer copyBytes(int64_t n);

    void seek(int64_t position);
    void skip(int64_t n);

private:
    // Throws the index-out-of-range error unless `width` bytes are available at the position.
    void requireFixed(int width) const;

    ByteView bytes_;
    int64_t position_ = 0;
};

} // namespace kivo
