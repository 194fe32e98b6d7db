/*
 * Reads the standard steady clock, which never runs backwards, in whole microseconds, through one
 * shared object made at the first call.
 */
#include "office_editor/core/editor_clock.h"

#include <chrono>

namespace kivo {

namespace {

class SteadyEditorClock final : public EditorClock {
public:
    int64_t nowMicros() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

} // namespace

const EditorClock& EditorClock::steady() {
    static const SteadyEditorClock clock;
    return clock;
}

} // namespace kivo
