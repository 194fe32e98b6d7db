#pragma once

#include "office_engine/io/byte_view.h"

#include <cstdint>
#include <vector>

namespace kivo {

// A growable little-endian writer. Small writes collect in a chunk of their own; arrays passed to
// `add` are kept by reference and joined only once, in `takeBytes`.
class ByteSink {
public:
    void u16le(uint64_t value);
    void u32le(uint64_t value);
    void u64le(uint64_t value);
    // Appends the bytes by reference: the owner must not change them afterwards. A borrowed view
    // is copied, since nothing would keep its bytes alive until `takeBytes`.
    void add(ByteView bytes);
    void add(ByteBuffer bytes);

    // Everything written so far as one array; the sink is left empty, `length` keeps counting.
    ByteBuffer takeBytes();

    // Bytes written since construction: the offset at which the next record starts.
    int64_t length() const noexcept { return length_; }

private:
    void sealPending();

    std::vector<ByteView> chunks_;
    ByteBuffer pending_;
    int64_t length_ = 0;
};

} // namespace kivo
