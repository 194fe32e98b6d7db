#pragma once

#include "office_engine/slide/model/pml_slide_motion.h"

namespace kivo::slide {

// How one shape is painted at one frame of a slide show: hidden, faded, moved, scaled, rotated or
// clipped by a wipe or split. Offsets are fractions of the shape's own width and height.
struct PmlAnimSample {
    bool visible = true;
    double opacity = 1;  // 0..1
    double dx = 0;       // of the shape's width
    double dy = 0;       // of the shape's height, positive down
    double scale = 1;    // about the shape's centre
    double rotation = 0; // extra degrees, clockwise
    double reveal = 1;   // the part a wipe or split shows, 0..1
    bool wipe = false;
    bool split = false;
    PmlTransitionDir direction = PmlTransitionDir::left;

    static constexpr PmlAnimSample visibleSample() { return PmlAnimSample{}; }
    static constexpr PmlAnimSample hiddenSample() {
        PmlAnimSample s;
        s.visible = false;
        s.opacity = 0;
        return s;
    }

    friend bool operator==(const PmlAnimSample&, const PmlAnimSample&) = default;
};

} // namespace kivo::slide
