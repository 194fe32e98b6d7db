#include "office_engine/sheet/formula/formula_arena.h"

namespace kivo::sheet {

void* FormulaArena::allocate(size_t size, size_t alignment) {
    size_t pad = (alignment - reinterpret_cast<uintptr_t>(next_) % alignment) % alignment;
    if (!next_ || pad + size > left_) {
        // Nodes are small; a larger request (none today) gets a block of its own.
        const size_t blockSize = size + alignment > kBlockSize ? size + alignment : kBlockSize;
        blocks_.push_back(std::make_unique<std::byte[]>(blockSize));
        next_ = blocks_.back().get();
        left_ = blockSize;
        pad = (alignment - reinterpret_cast<uintptr_t>(next_) % alignment) % alignment;
    }
    void* at = next_ + pad;
    next_ += pad + size;
    left_ -= pad + size;
    return at;
}

void FormulaArena::clear() {
    blocks_.clear();
    next_ = nullptr;
    left_ = 0;
}

} // namespace kivo::sheet
