#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kivo::sheet {

struct SmlCell;

// A map from cells to small records for the cells of one recalculation, read at every reference
// to a formula cell: open addressing over a power-of-two table, no deletion, no allocation per
// entry.
template <typename Value>
class FormulaCellMap {
public:
    // Room for `count` entries without growing.
    void reserve(size_t count) {
        size_t want = 16;
        while (want < count * 2) want *= 2;
        if (want > slots_.size()) rehash(want);
    }

    // The record of a cell, default-made when missing.
    Value& operator[](const SmlCell* key) {
        if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? 16 : slots_.size() * 2);
        Slot& slot = slots_[probe(key)];
        if (!slot.key) {
            slot.key = key;
            ++size_;
        }
        return slot.value;
    }

    Value* find(const SmlCell* key) {
        if (slots_.empty()) return nullptr;
        Slot& slot = slots_[probe(key)];
        return slot.key ? &slot.value : nullptr;
    }
    const Value* find(const SmlCell* key) const { return const_cast<FormulaCellMap*>(this)->find(key); }

    size_t size() const { return size_; }

private:
    struct Slot {
        const SmlCell* key = nullptr;
        Value value{};
    };

    // The slot holding `key`, or the empty slot where it belongs.
    size_t probe(const SmlCell* key) const {
        const size_t mask = slots_.size() - 1;
        // Fibonacci hashing: the top bits of the product depend on every bit of the address.
        size_t at = size_t((uint64_t(reinterpret_cast<uintptr_t>(key)) * 0x9E3779B97F4A7C15ull) >> shift_);
        while (slots_[at].key && slots_[at].key != key) at = (at + 1) & mask;
        return at;
    }

    void rehash(size_t capacity) {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(capacity, Slot{});
        shift_ = 64;
        for (size_t c = capacity; c > 1; c >>= 1) --shift_;
        for (Slot& s : old)
            if (s.key) slots_[probe(s.key)] = std::move(s);
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
    int shift_ = 64;
};

} // namespace kivo::sheet
