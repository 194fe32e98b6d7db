#pragma once

#include <cstdint>

namespace kivo {

// Monotonic time for the editors' short durations (the caret blink, the text input's echo window).
// Editors take it by constructor so tests step time by hand; `steady()` is the real clock.
class EditorClock {
public:
    virtual ~EditorClock() = default;
    // Microseconds of a monotonic clock; only differences mean anything.
    virtual int64_t nowMicros() const = 0;

    static const EditorClock& steady();
};

// A clock that stands still until moved; for tests and benchmarks.
class ManualEditorClock final : public EditorClock {
public:
    int64_t nowMicros() const override { return now_; }
    void advanceMillis(int64_t ms) { now_ += ms * 1000; }
    void advanceMicros(int64_t us) { now_ += us; }

private:
    int64_t now_ = 1'000'000;
};

} // namespace kivo
