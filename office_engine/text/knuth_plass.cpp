#include "office_engine/text/knuth_plass.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kivo::detail {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Minimum over a growing list of costs, by ranges, in logarithmic time.
class MinTree {
public:
    explicit MinTree(size_t n) {
        size_ = 1;
        while (size_ < n) size_ *= 2;
        tree_.assign(2 * size_, kInf);
    }
    void set(size_t i, double v) {
        i += size_;
        tree_[i] = v;
        for (i /= 2; i >= 1; i /= 2) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
    }
    // Minimum over [a, b).
    double min(size_t a, size_t b) const {
        double r = kInf;
        for (a += size_, b += size_; a < b; a /= 2, b /= 2) {
            if (a & 1) r = std::min(r, tree_[a++]);
            if (b & 1) r = std::min(r, tree_[--b]);
        }
        return r;
    }

private:
    size_t size_;
    std::vector<double> tree_;
};

struct Line {
    double width;
    int spaces;
};

using Candidate = KnuthPlassCandidate;

class Optimiser {
public:
    Optimiser(std::vector<Candidate>& candidates, double maxWidth, bool monotone)
        : maxWidth_(maxWidth), fast_(monotone), candidates_(candidates) {}

    std::vector<int> run() {
        const size_t m = candidates_.size();
        cost_.assign(m, kInf);
        prev_.assign(m, 0);
        cost_[0] = 0;
        MinTree tree(m);
        tree.set(0, 0);
        for (size_t k = 1; k < m; ++k) {
            bool last = k + 1 == m;
            if (last)
                scanAll(k, true);
            else if (std::isnan(maxWidth_)) {
                // No pair can be accepted: every comparison with the width fails.
            } else if (fast_)
                scanWindow(k, tree);
            else
                scanAll(k, false);
            if (cost_[k] == kInf) {
                cost_[k] = cost_[k - 1] + 10000;
                prev_[k] = uint32_t(k - 1);
            }
            tree.set(k, cost_[k]);
        }
        std::vector<int> breaks;
        for (size_t k = m - 1;; k = prev_[k]) {
            breaks.push_back(int(candidates_[k].position));
            if (k == 0) break;
        }
        std::reverse(breaks.begin(), breaks.end());
        return breaks;
    }

private:
    // The line between candidates j and k: its width without the trailing spaces, and the
    // stretchable spaces before them.
    Line line(size_t j, size_t k) const {
        const Candidate& from = candidates_[j];
        const Candidate& to = candidates_[k];
        // The trailing spaces start at the line's own start when the line is nothing but spaces.
        const bool allSpaces = from.position >= to.trail;
        const double trailSum = allSpaces ? from.sum : to.trailSum;
        const uint32_t trailSpaces = allSpaces ? from.spaces : to.trailSpaces;
        double width = (to.sum - from.sum) - (to.sum - trailSum);
        return {width, int(trailSpaces - from.spaces)};
    }

    double badness(const Line& l, bool last) const {
        if (l.width > maxWidth_) return (l.width - maxWidth_) * 4 + 20;
        if (last) return 0;
        double slack = maxWidth_ - l.width;
        double bad = slack / (3.0 * std::max(l.spaces, 1));
        if (l.spaces > 0 && slack / l.spaces > 6) bad += (slack / l.spaces) / 3;
        return bad;
    }

    static double demerits(double cost, double bad) { return cost + 100.0 * (bad * bad) + 10.0; }

    void consider(size_t j, size_t k, double bad) {
        double d = demerits(cost_[j], bad);
        if (d < cost_[k]) {
            cost_[k] = d;
            prev_[k] = uint32_t(j);
        }
    }

    // Every earlier candidate, in increasing order: the final line, and the fallback for advances
    // that are negative or not finite, where widths do not grow with the line.
    void scanAll(size_t k, bool last) {
        for (size_t j = 0; j < k; ++j) {
            Line l = line(j, k);
            if (!last && l.width > maxWidth_ + 1) continue;
            consider(j, k, badness(l, last));
        }
    }

    // First index in [a, b) for which pred holds, pred being false then true along the range.
    template <typename Pred>
    static size_t firstTrue(size_t a, size_t b, Pred pred) {
        while (a < b) {
            size_t mid = a + (b - a) / 2;
            if (pred(mid))
                b = mid;
            else
                a = mid + 1;
        }
        return a;
    }

    // The same, searching outward from a guess: the window of one candidate is close to the
    // window of the one before, so each bound costs a few steps instead of a full bisection.
    template <typename Pred>
    static size_t firstTrueNear(size_t a, size_t b, size_t hint, Pred pred) {
        if (a >= b) return a;
        hint = std::clamp(hint, a, b - 1);
        size_t step = 1;
        if (pred(hint)) {
            size_t hi = hint;
            for (;;) {
                if (hi - a < step) return firstTrue(a, hi, pred);
                size_t probe = hi - step;
                if (!pred(probe)) return firstTrue(probe + 1, hi, pred);
                hi = probe;
                step *= 2;
            }
        }
        size_t lo = hint;
        for (;;) {
            size_t probe = lo + step;
            if (probe >= b) return firstTrue(lo + 1, b, pred);
            if (pred(probe)) return firstTrue(lo + 1, probe, pred);
            lo = probe;
            step *= 2;
        }
    }

    // The window of candidates whose line fits, split into stretches in which the badness moves
    // one way only: overflowing lines (badness falls as the line shortens), lines with spaces and
    // lines without (badness rises as the line shortens), and lines made only of trailing spaces
    // (width 0, constant badness). Candidates are visited in increasing order, as in the full
    // comparison, and a stretch is abandoned when the least cost left in it plus its least
    // badness cannot beat the best line so far; a tie would lose to the earlier candidate anyway.
    void scanWindow(size_t k, const MinTree& tree) {
        const size_t trail = candidates_[k].trail;
        // Candidates before jD start at or before the trailing spaces.
        size_t jD = firstTrueNear(0, k, hintD_, [&](size_t j) { return candidates_[j].position > trail; });
        size_t lo = firstTrueNear(0, jD, hintLo_, [&](size_t j) { return !(line(j, k).width > maxWidth_ + 1); });
        size_t f = firstTrueNear(lo, jD, hintF_, [&](size_t j) { return !(line(j, k).width > maxWidth_); });
        size_t z = firstTrueNear(f, jD, hintZ_, [&](size_t j) { return line(j, k).spaces == 0; });
        hintD_ = jD;
        hintLo_ = lo;
        hintF_ = f;
        hintZ_ = z;

        if (lo < f) {
            double least = badness(line(f - 1, k), false);
            scanStretch(k, lo, f, tree, [&](size_t) { return least; });
        }
        auto rising = [&](size_t j) { return badness(line(j, k), false); };
        scanStretch(k, f, z, tree, rising);
        scanStretch(k, z, jD, tree, rising);
        if (jD < k && !(0.0 > maxWidth_ + 1)) {
            double constant = badness(Line{0.0, 0}, false);
            scanStretch(k, jD, k, tree, [&](size_t) { return constant; });
        }
    }

    template <typename LeastBadness>
    void scanStretch(size_t k, size_t a, size_t b, const MinTree& tree, LeastBadness leastBadness) {
        constexpr size_t kCheckFrom = 16;
        for (size_t j = a; j < b; ++j) {
            if (b - j > kCheckFrom && ((j - a) & 7) == 0) {
                double bound = demerits(tree.min(j, b), leastBadness(j));
                if (bound >= cost_[k]) return;
            }
            consider(j, k, badness(line(j, k), false));
        }
    }

    double maxWidth_;
    bool fast_;
    const std::vector<Candidate>& candidates_;
    std::vector<double> cost_;
    std::vector<uint32_t> prev_;
    size_t hintD_ = 0, hintLo_ = 0, hintF_ = 0, hintZ_ = 0;
};

} // namespace

KnuthPlass::KnuthPlass(double maxWidth) : maxWidth_(maxWidth) {
    candidates_.push_back({0, 0, 0, 0, 0, 0});
}

void KnuthPlass::add(double advance, uint8_t flags) {
    monotone_ = monotone_ && advance >= 0;
    sum_ += advance;
    ++count_;
    if (flags & kStretchSpace) {
        ++spaces_;
    } else {
        runStart_ = count_;
        runSum_ = sum_;
        runSpaces_ = spaces_;
    }
    if (flags & kBreakAfter) candidates_.push_back({count_, runStart_, sum_, runSum_, spaces_, runSpaces_});
}

std::vector<int> KnuthPlass::solve() {
    if (count_ == 0) return {0};
    if (candidates_.back().position != count_)
        candidates_.push_back({count_, runStart_, sum_, runSum_, spaces_, runSpaces_});
    // Widths only grow with the line when every advance is finite and not negative; other
    // advances (from a misbehaving measure) get the full comparison.
    return Optimiser(candidates_, maxWidth_, monotone_ && std::isfinite(sum_)).run();
}

std::vector<int> knuthPlassBreaks(std::span<const double> advances, std::span<const uint8_t> flags, double maxWidth) {
    KnuthPlass kp(maxWidth);
    for (size_t i = 0; i < advances.size(); ++i) kp.add(advances[i], flags[i]);
    return kp.solve();
}

} // namespace kivo::detail
