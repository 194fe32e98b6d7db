#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kivo::slide {

// Declaration order of every motion enumeration is its index order.
enum class PmlTransitionKind {
    none,
    morph,
    fade,
    fadeThroughBlack,
    cut,
    push,
    wipe,
    split,
    uncover,
    cover,
    dissolve,
    checkerboard,
    blinds,
    clock,
    shapeCircle,
    shapeDiamond,
    shapePlus,
    newsflash,
    zoom,
    flash,
    comb,
    strips,
    randomBars,
    reveal,
    gallery,
    doors,
};

// Serves transitions and shape animations alike.
enum class PmlTransitionDir { left, right, up, down, horizontal, vertical, inward, outward };

enum class PmlAnimPreset {
    appear,
    fade,
    flyIn,
    floatIn,
    peekIn,
    riseUp,
    split,
    wipe,
    grow,
    growTurn,
    zoom,
    swivel,
    bounce,
    pulse,
    spin,
    teeter,
    growShrink,
    disappear,
    fadeOut,
    flyOut,
    shrink,
    pathLine,
    pathArc,
};

enum class PmlAnimClass { entrance, emphasis, exit, motion };

enum class PmlAnimTrigger { onClick, withPrevious, afterPrevious };

// "PmlTransitionKind.fade" and so on.
std::string toString(PmlTransitionKind kind);
std::string toString(PmlTransitionDir direction);
std::string toString(PmlAnimPreset preset);
std::string toString(PmlAnimClass category);
std::string toString(PmlAnimTrigger trigger);

// The transition into a slide. A value: a slide holds its own, and a change stores a new one.
struct PmlSlideTransition {
    PmlTransitionKind kind = PmlTransitionKind::none;
    PmlTransitionDir direction = PmlTransitionDir::left;
    int64_t durationMs = 700;
    // Automatic advance once the slide's animations are over; none when the slide waits.
    std::optional<int64_t> advanceAfterMs;

    friend bool operator==(const PmlSlideTransition&, const PmlSlideTransition&) = default;
};

// One animated effect on a shape of the slide, in the order the slide lists them.
struct PmlShapeAnimation {
    int64_t shapeId = 0;
    PmlAnimPreset preset = PmlAnimPreset::appear;
    PmlAnimTrigger trigger = PmlAnimTrigger::onClick;
    PmlTransitionDir direction = PmlTransitionDir::left;
    int64_t durationMs = 500;
    int64_t delayMs = 0;
    int64_t order = 0;

    // Entrance, emphasis, exit or motion path, from the preset alone.
    PmlAnimClass category() const;

    friend bool operator==(const PmlShapeAnimation&, const PmlShapeAnimation&) = default;
};

} // namespace kivo::slide
