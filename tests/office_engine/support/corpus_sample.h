#pragma once

// The share of the corpus that the long corpus sweeps look at. Over the whole corpus each of them
// takes minutes, more than a test run on a small machine can give all of them; so by default each
// looks at a fixed sample spread evenly over its sorted list (every fourth file, so that every
// folder and every writing program keeps its share), and VUDOZOR_CORPUS_FULL=1 (the developers'
// full run, scripts/test.sh --full) sweeps every file. What a sweep checks on each file it looks at
// is the same either way; counts that a whole sweep must reach are divided by the step.

#include <cstddef>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kivo::testing {

inline bool corpusFullSweep() {
    const char* full = std::getenv("VUDOZOR_CORPUS_FULL");
    return full && full[0] == '1' && full[1] == '\0';
}

// From one file a sampled sweep looks at to the next.
inline size_t corpusSweepStep() {
    return corpusFullSweep() ? 1 : 4;
}

// Every corpusSweepStep()-th item of `all`, starting with the first. The list is sorted, so the
// sample is the same on every run and every machine.
template <class T>
std::vector<T> corpusSample(std::vector<T> all) {
    const size_t step = corpusSweepStep();
    if (step == 1) return all;
    std::vector<T> sample;
    sample.reserve(all.size() / step + 1);
    for (size_t i = 0; i < all.size(); i += step) sample.push_back(std::move(all[i]));
    return sample;
}

} // namespace kivo::testing
