/*
 * Serves byte ranges of a shared in-memory buffer: view and read both pass checkRange first, then
 * view returns a window that shares ownership and read returns a copy.
 */
#include "office_engine/io/memory_byte_source.h"

#include "office_engine/base/engine_exception.h"

#include <string>

namespace kivo {

// A null pointer becomes an empty buffer, so the other methods can dereference bytes_ without a
// test.
MemoryByteSource::MemoryByteSource(std::shared_ptr<ByteBuffer> bytes)
    : bytes_(bytes ? std::move(bytes) : std::make_shared<ByteBuffer>()) {}

MemoryByteSource::MemoryByteSource(ByteBuffer bytes) : bytes_(std::make_shared<ByteBuffer>(std::move(bytes))) {}

// With 100 bytes, offset 100 and length 0 pass, while offset 90 and length 11 fail because 90
// exceeds 89.
void MemoryByteSource::checkRange(int64_t offset, int64_t length) const {
    // offset ≤ size − length cannot overflow for a non-negative length, unlike offset + length.
    if (offset >= 0 && length >= 0 && offset <= size() - length) return;
    throw RangeError("ByteSource read out of range: offset=" + std::to_string(offset) +
                     " length=" + std::to_string(length) + " size=" + std::to_string(size()));
}

ByteView MemoryByteSource::view(int64_t offset, int64_t length) const {
    checkRange(offset, length);
    return ByteView(std::shared_ptr<const ByteBuffer>(bytes_))
        .slice(static_cast<size_t>(offset), static_cast<size_t>(length));
}

ByteBuffer MemoryByteSource::read(int64_t offset, int64_t length) const {
    checkRange(offset, length);
    auto first = bytes_->begin() + static_cast<ptrdiff_t>(offset);
    return ByteBuffer(first, first + static_cast<ptrdiff_t>(length));
}

} // namespace kivo
