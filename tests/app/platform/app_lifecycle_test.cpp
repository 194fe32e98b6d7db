/*
 * Drives a fake window through showing, focusing, hiding, minimising and destruction, and compares
 * the states AppLifecycle reports with one expected list.
 */
#include "app/platform/app_lifecycle.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/support/async_test.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

TEST(AppLifecycleTest, FollowsTheWindowThroughEveryState) {
    test::FakePlatform fake;
    AppLifecycle lifecycle(fake.window);
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::hidden); // not shown yet
    std::vector<AppLifecycleState> seen;
    QObject::connect(&lifecycle, &AppLifecycle::stateChanged, [&](AppLifecycleState s) { seen.push_back(s); });

    fake.window.show();
    fake.window.focus();
    fake.window.blur();
    fake.window.focus();
    fake.window.hide(); // into the tray
    fake.window.show();
    fake.window.focus();
    // The window has the focus here, so the fake loses it first and then minimises: one call gives
    // two states, inactive and then hidden. The hide() above does the same.
    fake.window.minimize();
    fake.window.show(); // restored from the task bar
    fake.window.destroy();
    using S = AppLifecycleState;
    EXPECT_EQ(seen, (std::vector<S>{S::inactive, S::resumed, S::inactive, S::resumed, S::inactive, S::hidden,
                                    S::inactive, S::resumed, S::inactive, S::hidden, S::inactive, S::detached}));
    EXPECT_STREQ(toString(S::resumed), "AppLifecycleState.resumed");
}

} // namespace
} // namespace vudozor
