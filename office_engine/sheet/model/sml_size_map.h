#pragma once

#include "office_engine/sheet/model/sparse_index_map.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kivo::sheet {

// Row-height or column-width overrides in px, in insertion order, with the sums that the
// geometry needs: the offset of line n is n × default plus the overrides' differences from the
// default over the lines before n. Those sums come from a sorted prefix table built on the first
// query after a change, so each query is a binary search instead of a pass over the overrides.
class SmlSizeMap {
public:
    explicit SmlSizeMap(double defaultSize) : default_(defaultSize) {}

    double defaultSize() const { return default_; }
    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    // Sets an override. Sizes are kept finite and non-negative (NaN and negatives become 0,
    // anything above 10,000,000 px is capped), so that offsets stay ordered and finite.
    void set(int32_t line, double size);
    std::optional<double> get(int32_t line) const;
    // Drops the override of one line (it takes the default size again); the others keep their order.
    void erase(int32_t line);
    void clear();

    // The sum of (size − default) over the overrides of lines 0 ≤ k < limit.
    double differenceBefore(int64_t limit) const;

    // Moves the overrides for one line inserted or deleted at `index`, keeping their order.
    void shiftForInsert(int32_t index);
    void shiftForDelete(int32_t index);

private:
    void rebuildSums() const;

    double default_;
    SparseIndexMap<double> entries_;
    mutable bool stale_ = false;
    mutable std::vector<int32_t> sortedLines_;
    mutable std::vector<double> sums_; // sums_[i] = differences of sortedLines_[0..i)
};

} // namespace kivo::sheet
