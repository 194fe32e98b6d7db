#pragma once

// Damaged variants of a sound input for robustness tests: truncations spread evenly over the input
// (every one of them for short inputs) and flips of one to three bits at random places. Whatever the code under test does
// with them, it may only fail with the engine's own exceptions.

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace kivo::testing {

inline void forEachMutation(const std::vector<uint8_t>& sound, size_t truncations, size_t flips,
                            const std::function<void(const std::vector<uint8_t>&)>& visit) {
    size_t step = std::max<size_t>(1, sound.size() / std::max<size_t>(truncations, 1));
    for (size_t length = 0; length < sound.size(); length += step)
        visit(std::vector<uint8_t>(sound.begin(), sound.begin() + ptrdiff_t(length)));
    std::mt19937 rng(uint32_t(sound.size()));
    for (size_t i = 0; i < flips && !sound.empty(); ++i) {
        std::vector<uint8_t> flipped = sound;
        size_t bits = 1 + rng() % 3;
        for (size_t b = 0; b < bits; ++b) flipped[rng() % flipped.size()] ^= uint8_t(1u << (rng() % 8));
        visit(flipped);
    }
}

} // namespace kivo::testing
