/*
 * Collects output as a list of chunks plus a buffer of small pending writes, and joins them at the
 * end. Large owned arrays become chunks without being copied; everything else gathers in pending_,
 * which must be sealed into a chunk before a large one is appended, or the bytes would come out in
 * the wrong order.
 */
#include "office_engine/io/byte_sink.h"

#include <cstring>
#include <utility>

namespace kivo {

namespace {
// Below this size an added array is cheaper to copy than to keep as a chunk of its own.
constexpr size_t kCopyBelow = 64;
} // namespace

// Only the low 16 bits are written: 0x12345 becomes 45 23.
void ByteSink::u16le(uint64_t value) {
    pending_.push_back(uint8_t(value));
    pending_.push_back(uint8_t(value >> 8));
    length_ += 2;
}

void ByteSink::u32le(uint64_t value) {
    for (int shift = 0; shift < 32; shift += 8) pending_.push_back(uint8_t(value >> shift));
    length_ += 4;
}

void ByteSink::u64le(uint64_t value) {
    u32le(value & 0xFFFFFFFFu);
    u32le(value >> 32);
}

void ByteSink::sealPending() {
    if (pending_.empty()) return;
    chunks_.emplace_back(std::make_shared<const ByteBuffer>(std::move(pending_)));
    pending_ = ByteBuffer();
}

void ByteSink::add(ByteView bytes) {
    length_ += static_cast<int64_t>(bytes.size());
    // A view without an owner is copied whatever its size, because keeping it would not keep its
    // bytes alive.
    if (bytes.size() < kCopyBelow || !bytes.owner()) {
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        return;
    }
    sealPending();
    chunks_.push_back(std::move(bytes));
}

void ByteSink::add(ByteBuffer bytes) {
    if (bytes.size() < kCopyBelow) {
        length_ += static_cast<int64_t>(bytes.size());
        pending_.insert(pending_.end(), bytes.begin(), bytes.end());
        return;
    }
    // The length is not added here because the view overload counts it.
    add(ByteView(std::make_shared<const ByteBuffer>(std::move(bytes))));
}

ByteBuffer ByteSink::takeBytes() {
    // Without chunks the pending buffer is handed over as it is, saving a copy.
    if (chunks_.empty()) return std::exchange(pending_, ByteBuffer());
    sealPending();
    size_t total = 0;
    for (const auto& c : chunks_) total += c.size();
    ByteBuffer out(total);
    size_t at = 0;
    for (const auto& c : chunks_) {
        if (c.size()) std::memcpy(out.data() + at, c.data(), c.size());
        at += c.size();
    }
    chunks_.clear();
    return out;
}

} // namespace kivo
