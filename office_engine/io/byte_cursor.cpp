/*
 * Reads integers and byte runs in sequence from a view, checking bounds before each access. The
 * raw loads check nothing themselves, so every multi-byte read first passes requireFixed and only
 * then advances. All of it rests on the position staying between zero and the length, which seek
 * enforces for the constructor and skip as well.
 */
#include "office_engine/io/byte_cursor.h"

#include "office_engine/base/checked.h"
#include "office_engine/base/engine_exception.h"
#include "office_engine/io/byte_order.h"
#include "office_engine/io/memory_byte_source.h"

#include <string>

namespace kivo {

ByteCursor::ByteCursor(ByteView bytes, int64_t position) : bytes_(std::move(bytes)) {
    seek(position);
}

ByteCursor ByteCursor::view(const MemoryByteSource& source, int64_t offset, int64_t length) {
    return ByteCursor(source.view(offset, length));
}

void ByteCursor::requireFixed(int width) const {
    // With ten bytes, position 8 and width 4, two bytes remain, so the read fails and reports
    // index 10.
    if (remaining() >= width) return;
    // The first index that is not there, as the standard library's index error reports it.
    int64_t index = length();
    throw RangeError("Index out of range: index should be less than " + std::to_string(length()) + ": " +
                     std::to_string(index));
}

uint8_t ByteCursor::u8() {
    if (position_ >= length()) throw RangeError("u8 past end at " + std::to_string(position_));
    return bytes_[static_cast<size_t>(position_++)];
}

uint16_t ByteCursor::u16le() {
    requireFixed(2);
    const uint8_t* p = bytes_.data() + position_;
    position_ += 2;
    return loadU16le(p);
}

uint32_t ByteCursor::u32le() {
    requireFixed(4);
    const uint8_t* p = bytes_.data() + position_;
    position_ += 4;
    return loadU32le(p);
}

int64_t ByteCursor::u64le() {
    // Separate statements fix the order of the two reads; inside one expression the compiler could
    // run them either way round. Bytes 01 00 00 00 02 00 00 00 give 0x200000001.
    uint64_t low = u32le();
    uint64_t high = u32le();
    return static_cast<int64_t>(low | (high << 32));
}

uint16_t ByteCursor::u16be() {
    requireFixed(2);
    const uint8_t* p = bytes_.data() + position_;
    position_ += 2;
    return loadU16be(p);
}

int16_t ByteCursor::i16be() {
    return static_cast<int16_t>(u16be());
}

uint32_t ByteCursor::u32be() {
    requireFixed(4);
    const uint8_t* p = bytes_.data() + position_;
    position_ += 4;
    return loadU32be(p);
}

ByteView ByteCursor::bytes(int64_t n) {
    // Comparing n with what remains avoids the sum position_ + n, which could overflow for a huge
    // n. Zero is accepted even at the end and gives an empty view.
    if (n < 0 || n > remaining())
        throw RangeError("bytes(" + std::to_string(n) + ") past end at " + std::to_string(position_) +
                         " (len=" + std::to_string(length()) + ")");
    ByteView view = bytes_.slice(static_cast<size_t>(position_), static_cast<size_t>(n));
    position_ += n;
    return view;
}

ByteBuffer ByteCursor::copyBytes(int64_t n) {
    return bytes(n).toBuffer();
}

void ByteCursor::seek(int64_t position) {
    // A position equal to the length is valid: it is where a cursor stands after reading
    // everything.
    if (position < 0 || position > length()) throw RangeError("seek out of range: " + std::to_string(position));
    position_ = position;
}

void ByteCursor::skip(int64_t n) {
    // A negative n moves backwards, and seek rejects a target before the start.
    auto target = checkedAdd(position_, n);
    if (target) return seek(*target);
    // Only a large positive n can overflow (the position is never negative); report the exact sum.
    uint64_t exact = static_cast<uint64_t>(position_) + static_cast<uint64_t>(n);
    throw RangeError("seek out of range: " + std::to_string(exact));
}

} // namespace kivo
