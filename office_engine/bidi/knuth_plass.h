#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kivo::detail {

// Per-glyph flags for the break optimisation.
enum KnuthPlassFlag : uint8_t {
    kStretchSpace = 1, // a space other than a tab: dropped at a line end, counted for stretching
    kBreakAfter = 2,   // a line may end after this glyph
};

// Break positions 0 = b0 < b1 < … < bk = n of one piece of n ≥ 1 glyphs, minimising the total
// demerits of its lines; the last glyph must carry kBreakAfter. The result equals that of
// comparing every pair of break opportunities, but only pairs whose line can fit are looked at
// and a lower bound on the demerits stops the walk early, so the cost grows with the number of
// opportunities times the opportunities per line instead of with its square.
std::vector<int> knuthPlassBreaks(std::span<const double> advances, std::span<const uint8_t> flags, double maxWidth);

} // namespace kivo::detail
