#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kivo::sheet {

// The sheet's limits: zero-based rows 0..1,048,575 and columns 0..16,383 (A1 to XFD1048576).
inline constexpr int32_t kMaxRow = 1048575;
inline constexpr int32_t kMaxCol = 16383;

// Column letters in bijective base 26: 0 → "A", 25 → "Z", 26 → "AA"; no letters for a negative
// index.
std::string columnLetters(int32_t col);

// A cell position, column first. A value type.
struct SmlCellRef {
    int32_t col = 0;
    int32_t row = 0;

    constexpr SmlCellRef() = default;
    constexpr SmlCellRef(int32_t c, int32_t r) : col(c), row(r) {}

    // "$B$7", "aa1" …: letters then digits, each optionally after one "$". At most three letters
    // and row numbers 0..1,048,576 are taken (row number 0 gives row −1); anything else raises
    // FormatException "Invalid A1 reference: <text>".
    static SmlCellRef parse(std::string_view text);
    static SmlCellRef parse(std::u16string_view text);

    std::string a1() const;

    friend constexpr bool operator==(const SmlCellRef&, const SmlCellRef&) = default;
};

// Two corners in either order; the min/max getters normalise.
struct SmlRange {
    SmlCellRef start;
    SmlCellRef end;

    constexpr SmlRange() = default;
    constexpr SmlRange(SmlCellRef a, SmlCellRef b) : start(a), end(b) {}

    // "A1:B2" (split at the first ":") or one reference for both corners.
    static SmlRange parse(std::string_view text);
    static SmlRange parse(std::u16string_view text);

    int32_t minCol() const { return start.col < end.col ? start.col : end.col; }
    int32_t minRow() const { return start.row < end.row ? start.row : end.row; }
    int32_t maxCol() const { return start.col < end.col ? end.col : start.col; }
    int32_t maxRow() const { return start.row < end.row ? end.row : start.row; }
    int64_t cellCount() const { return int64_t(maxCol() - minCol() + 1) * (maxRow() - minRow() + 1); }

    bool contains(int32_t col, int32_t row) const {
        return col >= minCol() && col <= maxCol() && row >= minRow() && row <= maxRow();
    }

    // The references of the range row by row, each row left to right, produced on the fly: a
    // whole-sheet range costs nothing until walked.
    class CellIterator {
    public:
        SmlCellRef operator*() const { return {col_, row_}; }
        CellIterator& operator++() {
            if (++col_ > maxCol_) {
                col_ = minCol_;
                ++row_;
            }
            return *this;
        }
        bool operator==(const CellIterator& o) const { return col_ == o.col_ && row_ == o.row_; }

    private:
        friend struct SmlRange;
        CellIterator(int32_t col, int32_t row, int32_t minCol, int32_t maxCol)
            : col_(col), row_(row), minCol_(minCol), maxCol_(maxCol) {}
        int32_t col_, row_, minCol_, maxCol_;
    };
    struct Cells {
        CellIterator first, last;
        CellIterator begin() const { return first; }
        CellIterator end() const { return last; }
    };
    Cells cells() const {
        return {CellIterator(minCol(), minRow(), minCol(), maxCol()),
                CellIterator(minCol(), maxRow() + 1, minCol(), maxCol())};
    }

    friend constexpr bool operator==(const SmlRange&, const SmlRange&) = default;
};

// A merged area, normalised wherever the model creates one.
struct SmlMerge {
    int32_t firstCol = 0;
    int32_t firstRow = 0;
    int32_t lastCol = 0;
    int32_t lastRow = 0;

    SmlCellRef origin() const { return {firstCol, firstRow}; }
    // The same area with the smaller column and row first.
    SmlMerge copy() const;
    bool equalsRange(const SmlRange& range) const {
        return firstCol == range.minCol() && firstRow == range.minRow() && lastCol == range.maxCol() &&
               lastRow == range.maxRow();
    }
    static SmlMerge fromRange(const SmlRange& range) {
        return {range.minCol(), range.minRow(), range.maxCol(), range.maxRow()};
    }

    friend constexpr bool operator==(const SmlMerge&, const SmlMerge&) = default;
};

} // namespace kivo::sheet
