#pragma once

#include "office_engine/base/monotonic_clock.h"

namespace kivo {

// The names the Word editor's controller still uses for the engine's monotonic clock, until its
// parts name `MonotonicClock` themselves.
using EditorClock = MonotonicClock;
using ManualEditorClock = ManualMonotonicClock;

} // namespace kivo
