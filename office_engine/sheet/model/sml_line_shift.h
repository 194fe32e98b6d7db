#pragma once

#include "office_engine/sheet/model/sml_cell_ref.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace kivo::sheet {

enum class SmlLineAxis : uint8_t { rows, cols };

// Where positions go when one row or column is inserted or deleted at `index`: what points at
// or past an inserted line moves one step on, what points past a deleted line one step back, and
// what pointed at a deleted line is gone. A span that covers the edit grows or shrinks.
struct SmlLineShift {
    SmlLineAxis axis = SmlLineAxis::rows;
    bool insert = true;
    int32_t index = 0;

    int32_t limit() const { return axis == SmlLineAxis::rows ? kMaxRow : kMaxCol; }

    // The new position of line `v`; none when it was deleted or would leave the sheet.
    std::optional<int32_t> line(int32_t v) const {
        if (insert) {
            if (v < index) return v;
            if (v >= limit()) return std::nullopt;
            return v + 1;
        }
        if (v == index) return std::nullopt;
        return v > index ? v - 1 : v;
    }

    // The span [lo, hi] (lo ≤ hi) after the edit; none when every line of it was deleted. A span
    // reaching the sheet's last line keeps reaching it on insertion (a whole column stays whole).
    std::optional<std::pair<int32_t, int32_t>> span(int32_t lo, int32_t hi) const {
        if (insert) {
            if (hi < index) return std::pair{lo, hi};
            if (lo >= index && lo >= limit()) return std::nullopt;
            const int32_t newLo = lo >= index ? lo + 1 : lo;
            const int32_t newHi = hi >= limit() ? hi : hi + 1;
            return std::pair{newLo, newHi};
        }
        if (lo == index && hi == index) return std::nullopt;
        const int32_t newLo = lo > index ? lo - 1 : lo;
        const int32_t newHi = hi >= index ? hi - 1 : hi;
        return std::pair{newLo, newHi};
    }

    std::optional<SmlCellRef> cell(SmlCellRef ref) const {
        auto moved = line(axis == SmlLineAxis::rows ? ref.row : ref.col);
        if (!moved) return std::nullopt;
        return axis == SmlLineAxis::rows ? SmlCellRef(ref.col, *moved) : SmlCellRef(*moved, ref.row);
    }

    // The range after the edit, normalised; none when all of it was deleted.
    std::optional<SmlRange> range(const SmlRange& r) const {
        const bool rows = axis == SmlLineAxis::rows;
        auto moved = rows ? span(r.minRow(), r.maxRow()) : span(r.minCol(), r.maxCol());
        if (!moved) return std::nullopt;
        if (rows) return SmlRange({r.minCol(), moved->first}, {r.maxCol(), moved->second});
        return SmlRange({moved->first, r.minRow()}, {moved->second, r.maxRow()});
    }
};

} // namespace kivo::sheet
