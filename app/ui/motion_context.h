#pragma once

namespace vudozor {

class Clock;
class PlatformLook;

// What an animating view needs from outside: the clock its controllers and timers run on, and
// the platform's presentation settings (reduced motion, high contrast) with their change signal.
// The composition root hands the one pair to every view; tests pass a virtual clock.
struct MotionContext {
    Clock& clock;
    PlatformLook& look;
};

} // namespace vudozor
