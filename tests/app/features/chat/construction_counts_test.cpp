/*
 * Checks that typing and single message changes do not rebuild a 5000-message timeline or the
 * sidebar beside it. The fixture fills a node by hand, opens the home page on conversation c1 in a
 * window, and lets events settle. Each test then reads the running build counters, makes its
 * change, settles again and compares the differences, so the cost of the initial build never
 * enters the result.
 */
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/chat/chat_page.h"
#include "app/features/chat/chat_timeline.h"
#include "app/features/composer/chat_composer.h"
#include "app/features/home/home_page.h"
#include "app/features/home/sidebar_list.h"
#include "tests/app/features/composer/fake_composer_platform.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "app/shell/feature_services.h"

#include <QTest>
#include <gtest/gtest.h>

#include <string>

namespace vudozor {
namespace {

using test::runTask;

// A long conversation open beside the home sidebar, with no service behind it: what a change
// costs is counted in entries grouped, entry widgets built and sidebar rows built.
class ConstructionCounts : public test::UiTest {
protected:
    // Held messages run from m0 to m4999 with seq 1 to 5000, so this is also the snapshot's
    // headSeq and the tests number their events from kHeld + 1.
    static constexpr int kHeld = 5000;

    void SetUp() override {
        test::UiTest::SetUp();
        client = std::make_unique<VudozorClient>(
            ClientServices{QUrl(QStringLiteral("http://127.0.0.1:1")), preferences, secrets, clock});
        runTask(client->selectNode(QStringLiteral("n1")));
        node = client->nodeRegistry().nodeData(QStringLiteral("n1"));
        node->setOnline(true);
        Json conversations = Json::array();
        for (int i = 1; i <= 6; ++i)
            conversations.push_back(Json{{"conversationId", "c" + std::to_string(i)},
                                         {"kind", "dm"},
                                         {"botId", "b1"},
                                         {"title", "Talk " + std::to_string(i)}});
        node->snapshot(Json{{"bots", Json::array({Json{{"botId", "b1"}, {"displayName", "Mia"}, {"archived", false}}})},
                            {"groups", Json::array()},
                            {"conversations", conversations},
                            {"latest", Json::array()},
                            {"headSeq", kHeld}});
        // Messages are retained before they are assigned and released only once the page has been
        // built and has settled.
        node->retainMessages(QStringLiteral("c1"));
        std::vector<ChatMessage> messages;
        for (int i = 0; i < kHeld; ++i) messages.push_back(ChatMessage::fromJson(message(i)));
        node->messages(QStringLiteral("c1"))->assign(std::move(messages));
        node->notifySnapshot();
        // Must be stored before HomePage is built, so that the page starts on c1; the tests expect
        // its timeline to hold all kHeld entries.
        client->draftStore().setWorkspaceValue(QStringLiteral("conversation:n1"), "c1");
        home = new HomePage(homePageServices(*client, nullptr, motion(), urls, composerPlatform));
        window = std::make_unique<test::NavigatorWindow>(motion(), QSize(1200, 800), home);
        test::settleEvents();
        node->releaseMessages(QStringLiteral("c1"));
    }
    // The window goes first because its pages were built on the client, which lives until the
    // destructor.
    void TearDown() override {
        window.reset();
        test::UiTest::TearDown();
    }
    ~ConstructionCounts() override {
        // Reset by hand so that the flush runs after the client is gone; left to member
        // destruction, the client would go only after this body.
        client.reset();
        test::VirtualClock::flush();
    }

    static Json message(int i, const std::string& id = {}) {
        // Wrapping at 1400 keeps the hour valid: 1399 gives 23:19 and 1400 starts again at 00:00.
        // Times therefore repeat through the history while seq keeps rising.
        const int minute = i % 1400;
        char time[32];
        std::snprintf(time, sizeof time, "2026-03-01T%02d:%02d:00Z", minute / 60, minute % 60);
        const bool user = i % 2 == 0;
        return Json{{"messageId", id.empty() ? "m" + std::to_string(i) : id},
                    {"conversationId", "c1"},
                    {"kind", "text"},
                    {"status", "done"},
                    {"createdAt", time},
                    {"seq", i + 1},
                    {"author", user ? Json{{"type", "user"}} : Json{{"type", "bot"}, {"id", "b1"}}},
                    {"content", Json{{"text", (user ? "Question " : "Answer ") + std::to_string(i)}}}};
    }
    Json event(int seq, Json data) {
        return Json{{"type", "event"},
                    {"payload", Json{{"seq", seq}, {"kind", "message.upserted"}, {"data", std::move(data)}}}};
    }

    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    test::FakeComposerPlatform composerPlatform;
    test::FakeUrlOpener urls;
    std::unique_ptr<VudozorClient> client;
    std::shared_ptr<NodeData> node;
    HomePage* home = nullptr;
    std::unique_ptr<test::NavigatorWindow> window;
};

TEST_F(ConstructionCounts, KeystrokesRebuildNoEntryAndNoRow) {
    ChatPage* chat = home->chat();
    ASSERT_NE(chat, nullptr);
    ChatTimeline* timeline = chat->timeline();
    ASSERT_NE(timeline->entries(), nullptr);
    ASSERT_EQ(timeline->entries()->count(), kHeld);
    const int sets = timeline->entrySets();
    const int made = timeline->entriesMade();
    const int views = timeline->entryViewsBuilt();
    const int rows = home->list()->rowsBuilt();
    // Guards against an empty sidebar, where an unchanged count of zero would prove nothing.
    ASSERT_GT(rows, 0);

    QWidget* input = chat->composer()->input();
    input->setFocus();
    // Letters only, with no Enter: three full alphabets and then A to V make 100 characters.
    for (int i = 0; i < 100; ++i) QTest::keyClick(input, Qt::Key(Qt::Key_A + i % 26), Qt::NoModifier);
    test::settleEvents();

    EXPECT_EQ(chat->composer()->text().size(), 100);
    // Shows that the typing got as far as the draft store, so the unchanged counts below are not
    // due to lost keys.
    EXPECT_EQ(client->draftStore().drafts().find(QStringLiteral("n1:c1"))->size(), 100);
    EXPECT_EQ(timeline->entrySets(), sets);
    EXPECT_EQ(timeline->entriesMade(), made);
    EXPECT_EQ(timeline->entryViewsBuilt(), views);
    EXPECT_EQ(home->list()->rowsBuilt(), rows);
}

TEST_F(ConstructionCounts, AnIncomingMessageBuildsOneEntry) {
    ChatTimeline* timeline = home->chat()->timeline();
    const int made = timeline->entriesMade();
    const int views = timeline->entryViewsBuilt();

    node->update(event(kHeld + 1, message(kHeld + 1, "incoming")));
    test::settleEvents();
    ASSERT_EQ(timeline->entries()->count(), kHeld + 1);
    EXPECT_EQ(timeline->entries()->kept(), kHeld);
    EXPECT_EQ(timeline->entriesMade() - made, 1);
    EXPECT_EQ(timeline->entryViewsBuilt() - views, 1);
    EXPECT_NE(timeline->builtItem(QStringLiteral("incoming")), nullptr);

    // A rewritten message is made again in its place; nothing else is.
    Json edited = message(kHeld + 1, "incoming");
    // The id and all other fields match the first arrival, so only the text differs.
    edited["content"]["text"] = "Answer, rewritten";
    node->update(event(kHeld + 2, edited));
    test::settleEvents();
    EXPECT_EQ(timeline->entries()->count(), kHeld + 1);
    // Of 5001 entries, 5000 are kept again, so kept() describes the latest change and does not add
    // up over both.
    EXPECT_EQ(timeline->entries()->kept(), kHeld);
    // The baseline is still the one from before the arrival: one entry for the new message plus
    // one for its rewrite.
    EXPECT_EQ(timeline->entriesMade() - made, 2);
    EXPECT_EQ(timeline->entryViewsBuilt() - views, 2);
}

} // namespace
} // namespace vudozor
