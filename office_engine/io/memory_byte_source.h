#pragma once

#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <memory>

namespace kivo {

// A whole file held in memory, handing out range-checked slices. The buffer passed in is used
// directly, not copied; views share it, so they stay valid after the source is gone.
class MemoryByteSource {
public:
    explicit MemoryByteSource(std::shared_ptr<ByteBuffer> bytes);
    explicit MemoryByteSource(ByteBuffer bytes);

    int64_t size() const noexcept { return static_cast<int64_t>(bytes_->size()); }
    const std::shared_ptr<ByteBuffer>& bytes() const noexcept { return bytes_; }

    // Bytes offset … offset + length − 1 without a copy; changes to the buffer show through.
    ByteView view(int64_t offset, int64_t length) const;
    // An independent copy of the same range.
    ByteBuffer read(int64_t offset, int64_t length) const;

private:
    // Throws RangeError "ByteSource read out of range: offset=… length=… size=…".
    void checkRange(int64_t offset, int64_t length) const;

    std::shared_ptr<ByteBuffer> bytes_;
};

} // namespace kivo
