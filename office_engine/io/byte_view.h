#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kivo {

// An owned, contiguous byte array: what every decoder returns and what byte sources hold.
using ByteBuffer = std::vector<uint8_t>;

// A read-only window into bytes that someone else holds. An owning view keeps its backing buffer
// alive through a shared reference, so a view stored in a record (a ZIP entry, a font table)
// cannot outlive the file bytes it points into. A borrowed view owns nothing: it is for code that
// uses the bytes only within one call, while the caller keeps them alive.
//
// Whoever holds the backing buffer may change its bytes (the change shows through every view) but
// must never change its length, which would move the storage under the views.
class ByteView {
public:
    ByteView() = default;
    explicit ByteView(std::shared_ptr<const ByteBuffer> buffer)
        : data_(buffer ? buffer->data() : nullptr), size_(buffer ? buffer->size() : 0), owner_(std::move(buffer)) {}

    static ByteView borrow(std::span<const uint8_t> bytes) { return ByteView(bytes.data(), bytes.size(), nullptr); }

    const uint8_t* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const uint8_t* begin() const noexcept { return data_; }
    const uint8_t* end() const noexcept { return data_ + size_; }
    uint8_t operator[](size_t i) const noexcept { return data_[i]; }
    std::span<const uint8_t> span() const noexcept { return {data_, size_}; }
    operator std::span<const uint8_t>() const noexcept { return span(); }

    // The bytes offset … offset + length − 1, sharing this view's owner. The caller has checked
    // the range (byte sources and cursors do, with their own messages).
    ByteView slice(size_t offset, size_t length) const { return ByteView(data_ + offset, length, owner_); }

    ByteBuffer toBuffer() const { return ByteBuffer(data_, data_ + size_); }

    // The buffer that keeps these bytes alive; empty for a borrowed view.
    const std::shared_ptr<const void>& owner() const noexcept { return owner_; }

private:
    ByteView(const uint8_t* data, size_t size, std::shared_ptr<const void> owner)
        : data_(data), size_(size), owner_(std::move(owner)) {}

    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    std::shared_ptr<const void> owner_;
};

} // namespace kivo
