#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kivo::sheet {

// A map from an integer index to a value that keeps insertion order, as the sheet's walks and
// recalculation order require. Readers append in ascending order almost always, so while the keys
// stay ascending a look-up is a binary search over the entries; once a key arrives out of order a
// hash index takes over. Nothing is ever removed one by one: row and column edits rebuild.
template <typename V>
class SparseIndexMap {
public:
    using Entry = std::pair<int32_t, V>;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }
    const Entry& entryAt(size_t i) const { return entries_[i]; }
    bool ascending() const { return ascending_; }

    const V* find(int32_t key) const {
        size_t at = position(key);
        return at == npos ? nullptr : &entries_[at].second;
    }
    V* find(int32_t key) {
        size_t at = position(key);
        return at == npos ? nullptr : &entries_[at].second;
    }

    // The value under `key`, appended with `make()` when there is none.
    template <typename Make>
    V& findOrAppend(int32_t key, Make&& make) {
        size_t at = position(key);
        if (at != npos) return entries_[at].second;
        append(key, make());
        return entries_.back().second;
    }

    // Appends a key that is not in the map yet (callers that rebuild know this).
    void append(int32_t key, V value) {
        if (!entries_.empty() && key <= entries_.back().first && ascending_) {
            ascending_ = false;
            index_.reserve(entries_.size() + 1);
            for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
        }
        entries_.emplace_back(key, std::move(value));
        if (!ascending_) index_.emplace(key, entries_.size() - 1);
    }

    // Visits the values of the keys lo..hi in ascending key order, at a cost bounded by the
    // entries rather than by the width of the span.
    template <typename F>
    void visitRange(int64_t lo, int64_t hi, F&& visit) const {
        if (lo > hi || entries_.empty()) return;
        if (ascending_) {
            auto it = std::lower_bound(entries_.begin(), entries_.end(), lo,
                                       [](const Entry& e, int64_t k) { return e.first < k; });
            for (; it != entries_.end() && it->first <= hi; ++it) visit(it->second);
            return;
        }
        if (hi - lo < int64_t(entries_.size())) {
            for (int64_t k = lo; k <= hi; ++k)
                if (const V* v = find(int32_t(k))) visit(*v);
            return;
        }
        std::vector<size_t> hits;
        for (size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].first >= lo && entries_[i].first <= hi) hits.push_back(i);
        std::sort(hits.begin(), hits.end(), [&](size_t a, size_t b) { return entries_[a].first < entries_[b].first; });
        for (size_t i : hits) visit(entries_[i].second);
    }

    void clear() {
        entries_.clear();
        index_.clear();
        ascending_ = true;
    }

private:
    static constexpr size_t npos = size_t(-1);

    size_t position(int32_t key) const {
        if (ascending_) {
            auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                       [](const Entry& e, int32_t k) { return e.first < k; });
            return it != entries_.end() && it->first == key ? size_t(it - entries_.begin()) : npos;
        }
        auto it = index_.find(key);
        return it == index_.end() ? npos : it->second;
    }

    std::vector<Entry> entries_;
    std::unordered_map<int32_t, size_t> index_;
    bool ascending_ = true;
};

} // namespace kivo::sheet
