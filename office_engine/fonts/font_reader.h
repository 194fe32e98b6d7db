#pragma once

#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_order.h"

#include <cstdint>
#include <span>
#include <string>

namespace kivo::fonts_detail {

// A bounds-checked big-endian reader over the bytes of one font table. It raises the same range
// errors, with the same texts, as the engine's byte cursors, so a damaged font fails the same way
// whichever reader walks it. Multi-byte reads move the position only when they succeed.
class FontReader {
public:
    explicit FontReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    int64_t position() const noexcept { return pos_; }
    int64_t length() const noexcept { return int64_t(bytes_.size()); }
    std::span<const uint8_t> bytes() const noexcept { return bytes_; }

    uint16_t u16be() {
        require(2);
        uint16_t v = loadU16be(bytes_.data() + pos_);
        pos_ += 2;
        return v;
    }
    int16_t i16be() { return int16_t(u16be()); }
    uint32_t u32be() {
        require(4);
        uint32_t v = loadU32be(bytes_.data() + pos_);
        pos_ += 4;
        return v;
    }
    std::span<const uint8_t> take(int64_t n) {
        if (n < 0 || n > length() - pos_)
            throw RangeError("bytes(" + std::to_string(n) + ") past end at " + std::to_string(pos_) +
                             " (len=" + std::to_string(length()) + ")");
        auto view = bytes_.subspan(size_t(pos_), size_t(n));
        pos_ += n;
        return view;
    }
    void seek(int64_t p) {
        if (p < 0 || p > length()) throw RangeError("seek out of range: " + std::to_string(p));
        pos_ = p;
    }
    void skip(int64_t n) { seek(pos_ + n); }

    // The slice offset … offset + length − 1 of a whole file, with the byte source's message.
    static std::span<const uint8_t> view(std::span<const uint8_t> source, int64_t offset, int64_t length) {
        int64_t size = int64_t(source.size());
        if (offset < 0 || length < 0 || offset > size || length > size - offset)
            throw RangeError("ByteSource read out of range: offset=" + std::to_string(offset) +
                             " length=" + std::to_string(length) + " size=" + std::to_string(size));
        return source.subspan(size_t(offset), size_t(length));
    }

    [[noreturn]] static void indexOutOfRange(int64_t index, int64_t length) {
        throw RangeError("index out of range: " + std::to_string(index) + " (len=" + std::to_string(length) + ")");
    }

private:
    void require(int64_t n) const {
        // Each byte's index is checked before it is read; the first one missing is the end.
        if (n > length() - pos_) indexOutOfRange(length(), length());
    }

    std::span<const uint8_t> bytes_;
    int64_t pos_ = 0;
};

} // namespace kivo::fonts_detail
