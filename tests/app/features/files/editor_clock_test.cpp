// The client's clock is the editors' monotonic clock: a test's virtual clock moves an editor's
// caret blink as it moves the client's timers.
#include "office_editor/core/caret_engine.h"
#include "tests/support/virtual_clock.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

TEST(EditorClockTest, TheVirtualClockBlinksAnEditorsCaret) {
    test::VirtualClock clock;
    const kivo::MonotonicClock& monotonic = clock;
    kivo::CaretEngine caret(monotonic);
    EXPECT_EQ(monotonic.nowMicros(), clock.steadyMs() * 1000);
    ASSERT_TRUE(caret.visible);
    clock.advance(kivo::CaretEngine::kBlinkMicros / 1000 - 1);
    EXPECT_FALSE(caret.tick());
    EXPECT_TRUE(caret.visible);
    clock.advance(1);
    EXPECT_TRUE(caret.tick());
    EXPECT_FALSE(caret.visible);
}

} // namespace
} // namespace vudozor
