#pragma once

#include "app/data/local_content.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/chat/chat_presentation.h"
#include "app/features/composer/chat_composer.h"
#include "app/shell/feature_services.h"
#include "app/ui/platform_look.h"
#include "tests/app/features/composer/fake_composer_platform.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/delivery_node.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vudozor::test {

// A signed-in client with a content folder on the in-process fake, whose node "n1" takes
// deliveries; it holds the bots Mia and Leo, the conversation "c-mia" with Mia and the group
// conversation "c-team" of both. The composer stands alone in a window.
class ComposerFixture : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        ASSERT_TRUE(support.isValid());
        service.addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        node = &fake::DeliveryNode::add(service, QStringLiteral("n1"), QStringLiteral("Desk"));
        fake::SimulatedNode& sim = node->simulated();
        sim.upsertBot(Json{{"botId", "mia"},
                           {"displayName", "Mia"},
                           {"handle", "mia"},
                           {"model", "opus"},
                           {"avatar", {{"shape", "bunny"}, {"color", "#E25C4B"}}},
                           {"archived", false}});
        sim.upsertBot(Json{{"botId", "leo"},
                           {"displayName", "Leo"},
                           {"handle", "leo"},
                           {"avatar", {{"shape", "bear"}, {"color", "#3C7DD9"}}},
                           {"archived", false}});
        sim.upsertGroup(Json{{"groupId", "team"},
                             {"name", "Team"},
                             {"botIds", {"mia", "leo"}},
                             {"leadBotId", "mia"},
                             {"archived", false}});
        sim.upsertConversation(Json{{"conversationId", "c-mia"}, {"kind", "dm"}, {"botId", "mia"}});
        sim.upsertConversation(Json{{"conversationId", "c-team"}, {"kind", "group"}, {"groupId", "team"}});
    }
    void TearDown() override {
        frame.reset();
        UiTest::TearDown();
    }
    ~ComposerFixture() override {
        client.reset();
        VirtualClock::flush();
    }

    void start() {
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        client = std::make_unique<VudozorClient>(
            ClientServices{service.origin(), preferences, secrets, clock, nullptr, support.path()});
        runTask(client->initialize());
        runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        ASSERT_TRUE(waitFor(
            [&] { return client->connection().ready() && client->nodeRegistry().node().conversations().size() >= 2; }));
    }
    ChatComposer* open(const QString& conversationId) {
        auto* root = new QWidget;
        auto* layout = new QVBoxLayout(root);
        layout->addStretch(1);
        // As the chat page makes it: for the page's computer, here the one selected.
        const QString nodeId = client->nodeRegistry().selectedId();
        composer = new ChatComposer(chatComposerServices(*client, nodeId, motion(), platform), nodeId, conversationId,
                                    [this] { ++sent; });
        layout->addWidget(composer);
        // The chat page hands the composer its conversation on every change; so does this.
        const auto present = [this, conversationId] {
            for (const ConversationRecord& record : client->nodeRegistry().node().conversations())
                if (record.conversationId() == conversationId) {
                    const ChatPresentation presentation(client->nodeRegistry().node(), record, false);
                    composer->setView({presentation.group(), presentation.bot(), presentation.members(),
                                       presentation.activity(), presentation.running(), presentation.waiting(),
                                       presentation.status(client->online(), client->zh())});
                }
        };
        QObject::connect(&client->onlineChanged(), &ValueCounter::changed, composer, present);
        QObject::connect(&client->languageChanged(), &ValueCounter::changed, composer, present);
        QObject::connect(&client->nodeRegistry().node(), &NodeData::changed, composer, present);
        QObject::connect(&client->nodeRegistry().node().conversation(conversationId), &ValueCounter::changed, composer,
                         present);
        present();
        frame = std::make_unique<NavigatorWindow>(motion(), QSize(800, 600), root);
        settle();
        return composer;
    }
    // Ends the client as a quit would (its content written) and starts a new one on the same
    // folder.
    void restart(const QString& conversationId) {
        runTask(client->flushContent());
        frame.reset();
        client.reset();
        VirtualClock::flush();
        start();
        open(conversationId);
    }
    void settle() { settleEvents(); }
    template <typename T = QWidget>
    T* find(const QString& key) const {
        return frame->find<T>(key);
    }
    bool shown(const QString& key) const { return frame->shown(key); }
    void type(const QString& text) {
        composer->input()->setFocus();
        composer->input()->insertPlainText(text);
        settle();
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(composer->input(), Qt::Key(key), modifiers);
        settle();
    }
    // Clicks a view where it stands once laid out: a row just shown may still wait for its
    // layout (with no height yet) when a busy machine cuts an event pass short, and a click on it
    // then lands outside it.
    void click(const QString& key) {
        settle();
        QWidget* view = find(key);
        ASSERT_TRUE(view) << key.toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        settle();
    }
    // The stored outbox document on disk.
    Json storedDeliveries() {
        runTask(client->content()->settled());
        QFile file(client->content()->file(QStringLiteral("deliveries")) + QStringLiteral(".json"));
        if (!file.open(QIODevice::ReadOnly)) return Json();
        return Json::parse(file.readAll().toStdString());
    }
    std::vector<QString> keysOf(const Json& object) {
        std::vector<QString> out;
        for (auto it = object.begin(); it != object.end(); ++it) out.push_back(QString::fromStdString(it.key()));
        return out;
    }

    fake::FakeService service;
    fake::DeliveryNode* node = nullptr;
    QTemporaryDir support;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    FakeComposerPlatform platform;
    std::unique_ptr<VudozorClient> client;
    // The composer on the root page of a navigator, so that the pages commands open can show.
    std::unique_ptr<NavigatorWindow> frame;
    ChatComposer* composer = nullptr;
    int sent = 0;
};

} // namespace vudozor::test
