#include "app/features/chat/card_memory.h"

#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/chat/chat_page.h"
#include "app/features/chat/chat_timeline.h"
#include "app/features/chat/control_card.h"
#include "app/features/chat/work_block.h"
#include "app/ui/text_field.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/chat_scenario.h"
#include "tools/fake_service/work_scenario.h"

#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::runTask;
using test::waitFor;

// The work conversation on a chat page: entries are rebuilt when the node changes their message.
class CardMemoryNetTest : public test::UiTest {
protected:
    void SetUp() override {
        test::UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"),
                           QStringLiteral("u1"));
        studio = fake::ChatScenario::install(service, 2).studio;
        work = fake::WorkScenario::install(service, *studio);
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        client = std::make_unique<VudozorClient>(ClientServices{service.origin(), preferences, secrets, clock});
        runTask(client->initialize());
        runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        ASSERT_TRUE(waitFor([&] { return client->connection().ready() && client->online(); }));
        page = new ChatPage(*client, MotionContext{client->clock(), PlatformLook::instance()},
                            QString::fromLatin1(fake::WorkScenario::kConversation), false, true, true);
        window = std::make_unique<test::NavigatorWindow>(QSize(900, 2400), page);
        ASSERT_TRUE(waitFor([&] {
            settle();
            return find<WorkBlock>(QStringLiteral("work-w-tool-1")) && find<ControlCard>(QStringLiteral("w-free"));
        }));
    }
    void TearDown() override {
        window.reset();
        test::UiTest::TearDown();
    }
    ~CardMemoryNetTest() override {
        client.reset();
        test::VirtualClock::flush();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            test::VirtualClock::flush();
            QCoreApplication::processEvents();
        }
    }
    template <typename T = QWidget>
    T* find(const QString& key) const {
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
                next.erase("seq");
                studio->upsertMessage(std::move(next));
            }
        T* after = nullptr;
        const bool ok = waitFor([&] {
            settle();
            after = find<T>(key);
            return after && after != before;
        });
        if (!ok) {
            for (T* view : window->window->findChildren<T*>(key))
                ADD_FAILURE() << "seen " << view << " visible " << view->isVisible() << " before " << before;
            for (const fake::Json& held : studio->messages(QString::fromLatin1(fake::WorkScenario::kConversation)))
                if (held["messageId"] == messageId) ADD_FAILURE() << held.dump();
        }
        return after;
    }

    fake::FakeService service;
    fake::SimulatedNode* studio = nullptr;
    fake::WorkScenario work;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<test::NavigatorWindow> window;
    ChatPage* page = nullptr;
};

TEST_F(CardMemoryNetTest, AnOpenedBlockStaysOpenWhenItsRunChanges) {
    auto* block = find<WorkBlock>(QStringLiteral("work-w-tool-1"));
    block->toggle();
    ASSERT_TRUE(block->isOpen());
    auto* rebuilt = touch("w-tool-3", QStringLiteral("work-w-tool-1"), block);
    ASSERT_TRUE(rebuilt);
    EXPECT_TRUE(rebuilt->isOpen());
}

TEST_F(CardMemoryNetTest, ATypedAnswerAndAnAnswerOnItsWaySurviveARebuild) {
    auto* card = find<ControlCard>(QStringLiteral("w-free"));
    card->findChild<AnswerField*>()->setText(QStringLiteral("Draft title"));
    card = touch("w-free", QStringLiteral("w-free"), card);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->findChild<AnswerField*>()->text(), QStringLiteral("Draft title"));

    work.setRespond(fake::WorkScenario::Respond::delayed);
    auto* approval = find<ControlCard>(QStringLiteral("w-approve"));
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
        return find<WorkBlock>(QStringLiteral("work-w-approve")) && !find<ControlCard>(QStringLiteral("w-approve"));
    }));
    EXPECT_EQ(studio->calls(QStringLiteral("approvals.respond")), 1);
}

} // namespace
} // namespace vudozor
