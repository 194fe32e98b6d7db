#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace kivo::pdf {

// A map from character codes to values kept as disjoint ranges, so that a font claiming the whole
// 32-bit code space costs what its bytes cost. Assigning a range overwrites what it covers, as a
// later definition of a code replaces an earlier one; look-ups search the ordered ranges.
template <typename T>
class PdfCodeRanges {
public:
    struct Range {
        uint32_t first;
        uint32_t last;
        T value;
    };

    void assign(uint32_t first, uint32_t last, T value) {
        if (first > last) return;
        // Cut the neighbours so that [first, last] is free, then insert it.
        split(first);
        if (last < UINT32_MAX) split(last + 1);
        ranges_.erase(ranges_.lower_bound(first), last < UINT32_MAX ? ranges_.lower_bound(last + 1) : ranges_.end());
        ranges_.emplace(first, Range{first, last, std::move(value)});
    }

    // The range holding the code, or null.
    const Range* find(uint32_t code) const {
        auto it = ranges_.upper_bound(code);
        if (it == ranges_.begin()) return nullptr;
        const Range& range = std::prev(it)->second;
        return code <= range.last ? &range : nullptr;
    }

    bool empty() const noexcept { return ranges_.empty(); }
    size_t size() const noexcept { return ranges_.size(); }

private:
    void split(uint32_t at) {
        auto it = ranges_.upper_bound(at);
        if (it == ranges_.begin()) return;
        --it;
        Range& range = it->second;
        if (range.first >= at || range.last < at) return;
        Range tail{at, range.last, range.value};
        range.last = at - 1;
        ranges_.emplace(at, std::move(tail));
    }

    std::map<uint32_t, Range> ranges_;
};

} // namespace kivo::pdf
