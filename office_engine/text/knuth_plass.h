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

// What the optimisation keeps of each break candidate: its position, and the sums of advances
// and of stretchable spaces up to it and up to the start of the spaces that end there.
struct KnuthPlassCandidate {
    uint32_t position;
    uint32_t trail;       // start of the run of stretchable spaces ending at `position`
    double sum;           // advances before `position`
    double trailSum;      // advances before `trail`
    uint32_t spaces;      // stretchable spaces before `position`
    uint32_t trailSpaces; // stretchable spaces before `trail`
};

// Break positions 0 = b0 < b1 < … < bk = n of one piece of n ≥ 1 glyphs, minimising the total
// demerits of its lines; the last glyph is always an opportunity. The result equals that of
// comparing every pair of break opportunities, but only pairs whose line can fit are looked at
// and a lower bound on the demerits stops the walk early, so the cost grows with the number of
// opportunities times the opportunities per line instead of with its square. Glyphs are fed one
// by one and only the candidates are kept.
class KnuthPlass {
public:
    explicit KnuthPlass(double maxWidth);
    void add(double advance, uint8_t flags);
    std::vector<int> solve();

private:
    double maxWidth_;
    uint32_t count_ = 0;
    double sum_ = 0, runSum_ = 0;
    uint32_t spaces_ = 0, runSpaces_ = 0, runStart_ = 0;
    bool monotone_ = true;
    std::vector<KnuthPlassCandidate> candidates_;
};

std::vector<int> knuthPlassBreaks(std::span<const double> advances, std::span<const uint8_t> flags, double maxWidth);

} // namespace kivo::detail
