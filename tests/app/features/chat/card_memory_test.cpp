/*
 * Checks that what the user did in a chat entry outlives the widget that showed it. The fixture
 * opens the work conversation on a chat page and waits for a work block and a free-text card. A
 * test then puts state into the visible widget, has the fake studio change the message behind it,
 * and inspects the widget that took its place. The later part also holds an answer back at the
 * studio, so the rebuild happens while the answer is still on its way.
 */
#include "app/features/chat/card_memory.h"

#include "app/features/chat/chat_page.h"
#include "app/features/chat/chat_timeline.h"
#include "app/features/chat/control_card.h"
#include "app/features/chat/work_block.h"
#include "app/shell/feature_services.h"
#include "app/ui/text_field.h"
#include "tests/app/features/composer/fake_composer_platform.h"
#include "tests/app/features/studio_net_fixture.h"
#include "tests/app/platform/fake_platform.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::runTask;
using test::waitFor;

// The work conversation on a chat page: entries are rebuilt when the node changes their message.
class CardMemoryNetTest : public test::StudioNetFixture {
protected:
    void SetUp() override {
        test::StudioNetFixture::SetUp();
        place(
            new ChatPage(chatPageServices(*client, motion(), urls, composerPlatform),
                         client->nodeRegistry().selectedId(), {QString::fromLatin1(fake::WorkScenario::kConversation)}),
            QSize(900, 2400));
        ASSERT_TRUE(settleUntil([&] {
            return visible<WorkBlock>(QStringLiteral("work-w-tool-1")) &&
                   visible<ControlCard>(QStringLiteral("w-free"));
        }));
    }
    // The entry shown now (a replaced one may wait for its deletion).
    template <typename T>
    T* visible(const QString& key) const {
        // A replaced widget can still be a child with the same object name, so the search goes
        // through all matches and takes the visible one.
        for (T* view : window->window->findChildren<T*>(key))
            if (view->isVisible()) return view;
        return nullptr;
    }
    // The node changes a message of the conversation without settling it; its entry is rebuilt.
    template <typename T>
    T* touch(const char* messageId, const QString& key, T* before) {
        for (const fake::Json& held : studio->messages(QString::fromLatin1(fake::WorkScenario::kConversation)))
            if (held["messageId"] == messageId) {
                fake::Json next = held;
                next["content"]["note"] = "touched";
                // The copy goes back without its seq, so it does not claim the old place in the
                // numbering.
                next.erase("seq");
                studio->upsertMessage(std::move(next));
            }
        T* after = nullptr;
        const bool ok = settleUntil([&] {
            after = visible<T>(key);
            return after && after != before;
        });
        // After a timeout `after` may still hold the old widget, which is not null and would pass
        // a caller's ASSERT_TRUE. The failures added here are what fails the test then.
        if (!ok) {
            for (T* view : window->window->findChildren<T*>(key))
                ADD_FAILURE() << "seen " << view << " visible " << view->isVisible() << " before " << before;
            for (const fake::Json& held : studio->messages(QString::fromLatin1(fake::WorkScenario::kConversation)))
                if (held["messageId"] == messageId) ADD_FAILURE() << held.dump();
        }
        return after;
    }

    test::FakeUrlOpener urls;
    test::FakeComposerPlatform composerPlatform;
};

TEST_F(CardMemoryNetTest, AnOpenedBlockStaysOpenWhenItsRunChanges) {
    auto* block = visible<WorkBlock>(QStringLiteral("work-w-tool-1"));
    block->toggle();
    ASSERT_TRUE(block->isOpen());
    // The changed message is w-tool-3, yet the block is found under w-tool-1 before and after: one
    // changed step replaces the whole block and leaves its key alone.
    auto* rebuilt = touch("w-tool-3", QStringLiteral("work-w-tool-1"), block);
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(rebuilt->isOpen());
}

TEST_F(CardMemoryNetTest, ATypedAnswerAndAnAnswerOnItsWaySurviveARebuild) {
    auto* card = visible<ControlCard>(QStringLiteral("w-free"));
    card->findChild<AnswerField*>()->setText(QStringLiteral("Draft title"));
    card = touch("w-free", QStringLiteral("w-free"), card);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<AnswerField*>()->text(), QStringLiteral("Draft title"));

    // Delayed answers stay at the studio until releaseDelayed(), which leaves time to rebuild the
    // card between the click and the reply.
    work.setRespond(fake::WorkScenario::Respond::delayed);
    auto* approval = visible<ControlCard>(QStringLiteral("w-approve"));
    approval->findChild<QAbstractButton*>(QStringLiteral("choice-w-approve-0"))->click();
    ASSERT_TRUE(waitFor([&] { return work.delayedCount() == 1; }));
    approval = touch("w-approve", QStringLiteral("w-approve"), approval);
    ASSERT_TRUE(approval);
    // The rebuilt card knows the answer is on its way and offers no second one.
    EXPECT_EQ(approval->sending(), QStringLiteral("once"));
    EXPECT_FALSE(approval->findChild<QAbstractButton*>(QStringLiteral("choice-w-approve-1"))->isEnabled());
    ASSERT_TRUE(work.releaseDelayed());
    // Allowed and settled by the node, the approval joins the bot's work steps.
    ASSERT_TRUE(waitFor([&] {
        settle();
        return visible<WorkBlock>(QStringLiteral("work-w-approve")) &&
               !visible<ControlCard>(QStringLiteral("w-approve"));
    }));
    // One call in total shows that neither the rebuild nor the released reply sent the answer
    // again.
    EXPECT_EQ(studio->calls(QStringLiteral("approvals.respond")), 1);
}

} // namespace
} // namespace vudozor
