/*
 * Keeps size overrides by line and answers how far the lines before a limit depart in total from
 * the default size. Edits change only the entry map and mark the prefix table stale;
 * differenceBefore rebuilds the table when it next needs it, so a run of edits costs one sort.
 * That table is written from const queries, so an object shared between threads needs outside
 * locking even for reading.
 */
#include "office_engine/sheet/model/sml_size_map.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

namespace kivo::sheet {

namespace {
constexpr double kMaxSize = 1e7;
}

void SmlSizeMap::set(int32_t line, double size) {
    // The negated test also catches NaN, which `size <= 0` would let through.
    if (!(size > 0)) size = 0;
    if (size > kMaxSize) size = kMaxSize;
    entries_.findOrAppend(line, [] { return 0.0; }) = size;
    stale_ = true;
}

std::optional<double> SmlSizeMap::get(int32_t line) const {
    const double* v = entries_.find(line);
    return v ? std::optional<double>(*v) : std::nullopt;
}

void SmlSizeMap::erase(int32_t line) {
    // Leaving early keeps the prefix table valid when there is nothing to drop.
    if (!entries_.find(line)) return;
    SparseIndexMap<double> kept;
    for (const auto& [k, v] : entries_)
        if (k != line) kept.append(k, v);
    entries_ = std::move(kept);
    stale_ = true;
}

void SmlSizeMap::clear() {
    entries_.clear();
    stale_ = true;
}

void SmlSizeMap::rebuildSums() const {
    // Positions are sorted instead of the entries, because the map must keep its insertion order.
    std::vector<size_t> order(entries_.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return entries_.entryAt(a).first < entries_.entryAt(b).first; });
    sortedLines_.resize(order.size());
    sums_.assign(order.size() + 1, 0.0);
    for (size_t i = 0; i < order.size(); ++i) {
        const auto& e = entries_.entryAt(order[i]);
        sortedLines_[i] = e.first;
        sums_[i + 1] = sums_[i] + (e.second - default_);
    }
    stale_ = false;
}

double SmlSizeMap::differenceBefore(int64_t limit) const {
    if (entries_.empty() || limit <= 0) return 0;
    if (stale_) rebuildSums();
    // Overrides on negative lines are in the table too; subtracting the sum at the first line from
    // 0 on leaves them out.
    auto first = std::lower_bound(sortedLines_.begin(), sortedLines_.end(), 0);
    auto last =
        std::lower_bound(sortedLines_.begin(), sortedLines_.end(), limit, [](int32_t k, int64_t l) { return k < l; });
    if (last <= first) return 0;
    return sums_[size_t(last - sortedLines_.begin())] - sums_[size_t(first - sortedLines_.begin())];
}

void SmlSizeMap::shiftForInsert(int32_t index) {
    SparseIndexMap<double> moved;
    for (const auto& [line, size] : entries_) {
        if (line == INT32_MAX) continue; // no line beyond the key range
        moved.append(line >= index ? line + 1 : line, size);
    }
    entries_ = std::move(moved);
    stale_ = true;
}

void SmlSizeMap::shiftForDelete(int32_t index) {
    SparseIndexMap<double> moved;
    for (const auto& [line, size] : entries_) {
        if (line == index) continue;
        moved.append(line > index ? line - 1 : line, size);
    }
    entries_ = std::move(moved);
    stale_ = true;
}

} // namespace kivo::sheet
