#include "app/features/chat/chat_timeline.h"

#include "app/ui/platform_look.h"
#include "app/ui/shining_text.h"
#include "tests/app/ui/ui_test_support.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

class ThinkingRowTest : public test::UiTest, public ::testing::WithParamInterface<bool> {};

// A changed working line fades in over the old one in the clock's time, or replaces it at once
// when the platform asks for reduced motion.
TEST_P(ThinkingRowTest, AChangedLineCrossFadesOverTheOldOne) {
    const bool animated = GetParam();
    if (animated) withMotion();
    ThinkingRow row(motion(), std::nullopt, QStringLiteral("Mia is thinking"));
    row.setLine(QStringLiteral("Mia is reading notes"));
    EXPECT_EQ(row.line(), QStringLiteral("Mia is reading notes"));
    auto oldLine = [&] { return row.findChild<ShiningText*>(QStringLiteral("thinking-text-old")); };
    if (animated) {
        ASSERT_TRUE(oldLine());
        EXPECT_EQ(row.fadeValue(), 0);
        clock.advance(ThinkingRow::kFadeMs / 2);
        EXPECT_GT(row.fadeValue(), 0.3);
        EXPECT_LT(row.fadeValue(), 0.7);
        // The same line again changes nothing in the middle of the fade.
        row.setLine(QStringLiteral("Mia is reading notes"));
        EXPECT_TRUE(oldLine());
        clock.advance(ThinkingRow::kFadeMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(oldLine() && oldLine()->isVisible());
    EXPECT_EQ(row.fadeValue(), 1.0);
    EXPECT_EQ(row.findChildren<ShiningText*>(QStringLiteral("thinking-text")).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Motion, ThinkingRowTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("animated") : std::string("reduced");
});

} // namespace
} // namespace vudozor
