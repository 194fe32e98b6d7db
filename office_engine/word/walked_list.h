#pragma once

#include "office_engine/base/engine_exception.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

namespace kivo {

// A list changed while a walk over it was in progress. The walk stops with this error at its next
// step instead of reading freed or shifted elements.
KIVO_DECLARE_EXCEPTION(ConcurrentModificationError, EngineException)

// The part of a walked list that walks check: its length and a counter that every change moves.
class WalkedListBase {
public:
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    uint64_t version() const noexcept { return version_; }

    // A counter that every change of any walked list moves, whatever document holds it: what a walk
    // over a document found (its paragraph list) still holds while the counter has not moved. A
    // change of the tree outside walked lists that alters what a walk finds moves it by hand.
    static uint64_t structureEpoch() noexcept { return epoch().load(std::memory_order_acquire); }
    static void structureChanged() noexcept { epoch().fetch_add(1, std::memory_order_acq_rel); }

protected:
    void changed(size_t size) noexcept {
        size_ = size;
        ++version_;
        structureChanged();
    }
    size_t size_ = 0;
    uint64_t version_ = 0;

private:
    static std::atomic<uint64_t>& epoch() noexcept {
        static std::atomic<uint64_t> counter{0};
        return counter;
    }
};

// A growable list of the document tree (sections, blocks, rows, cells) whose every change is seen
// by the walks in progress over it. Elements are read freely; they are replaced, inserted and
// removed only through the operations below, which count as changes.
template <typename T>
class WalkedList : public WalkedListBase {
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;

    WalkedList() = default;
    WalkedList(std::initializer_list<T> items) : items_(items) { size_ = items_.size(); }
    explicit WalkedList(std::vector<T> items) : items_(std::move(items)) { size_ = items_.size(); }
    WalkedList(const WalkedList& other) : items_(other.items_) { size_ = items_.size(); }
    WalkedList(WalkedList&& other) noexcept : items_(std::move(other.items_)) {
        size_ = items_.size();
        other.items_.clear();
        other.changed(0);
    }
    WalkedList& operator=(const WalkedList& other) {
        if (this != &other) assign(other.items_);
        return *this;
    }
    WalkedList& operator=(WalkedList&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            changed(items_.size());
            other.items_.clear();
            other.changed(0);
        }
        return *this;
    }

    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    const T& operator[](size_t i) const { return items_[i]; }
    const T& front() const { return items_.front(); }
    const T& back() const { return items_.back(); }
    const std::vector<T>& items() const noexcept { return items_; }

    void push_back(T item) {
        items_.push_back(std::move(item));
        changed(items_.size());
    }
    void insert(size_t index, T item) {
        items_.insert(items_.begin() + index, std::move(item));
        changed(items_.size());
    }
    template <typename It>
    void insert(size_t index, It first, It last) {
        items_.insert(items_.begin() + index, first, last);
        changed(items_.size());
    }
    void set(size_t index, T item) {
        items_[index] = std::move(item);
        changed(items_.size());
    }
    void erase(size_t index) {
        items_.erase(items_.begin() + index);
        changed(items_.size());
    }
    void erase(size_t from, size_t to) {
        items_.erase(items_.begin() + from, items_.begin() + to);
        changed(items_.size());
    }
    void clear() {
        items_.clear();
        changed(0);
    }
    void assign(std::vector<T> items) {
        items_ = std::move(items);
        changed(items_.size());
    }

private:
    std::vector<T> items_;
};

} // namespace kivo
