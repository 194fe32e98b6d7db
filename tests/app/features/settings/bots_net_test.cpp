/*
 * Runs the bot editor and the secret card against a fake service with a simulated node, from key
 * strokes and mouse clicks down to the calls the node receives. The fixture signs a client in,
 * waits until Mia's conversation has arrived, and opens a window; each test then puts a page or
 * card into it and checks the widgets as well as what reached the node. Two kinds of time matter:
 * a test moves the virtual clock by hand, while the node's answers arrive in real time and are
 * awaited with settleUntil.
 */
#include "app/data/account_session.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/files/chat_file_picker.h"
#include "app/features/settings/bot_editor.h"
#include "app/features/settings/secret_card.h"
#include "app/platform/url_opener.h"
#include "app/shell/feature_services.h"
#include "app/ui/buttons.h"
#include "app/ui/navigator.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/bots_node.h"
#include "tools/fake_service/delivery_node.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

namespace vudozor {
namespace {

using test::settleEvents;
using test::VirtualClock;
using test::waitFor;

// Refuses each link, so a page under test can't open a browser through it, and tells the caller
// that nothing was opened.
class NoLinks final : public UrlOpener {
public:
    bool open(const QUrl&) override { return false; }
};

// Every message the program logs while a test runs.
std::mutex logMutex;
// Null means messages are dropped. A message handler can be called from whichever thread logs, so
// this pointer is read and changed under logMutex.
QStringList* logged = nullptr;
void keepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    const std::lock_guard lock(logMutex);
    if (logged) logged->append(message);
}

// A signed-in English client with its content folder, whose node "n1" holds Mia and Leo with
// Mia's conversation, and answers bots, groups and secret requests.
class BotsNetTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        delivery = &fake::DeliveryNode::add(service, QStringLiteral("n1"), QStringLiteral("Desk"));
        node().node().online = true;
        node().upsertBot(fake::Json{{"botId", "mia"}, {"displayName", "Mia"}, {"handle", "mia"}, {"sourceId", "s1"},
                                    {"model", "m1"}, {"avatar", {{"color", "#E8603C"}, {"shape", "pim"}}}, {"archived", false}});
        node().upsertConversation(fake::Json{{"conversationId", "c-mia"}, {"kind", "dm"}, {"botId", "mia"}});
        bots = new fake::BotsNode(*delivery);
        // The token matches the one added with the account, and it has to be in the store before
        // initialize, which then finds a session and needs no sign-in step.
        test::runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        ClientServices services{service.origin(), preferences, secrets, clock};
        services.supportDir = support.path();
        client = std::make_unique<VudozorClient>(services);
        test::runTask(client->initialize());
        // The language is fixed because a test compares a status text word for word.
        test::runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        ASSERT_TRUE(waitFor([&] { return client->connection().ready() && client->online() && client->content(); }));
        // The node's records arrive after the connection is ready: pages that look for Mia's
        // conversation (the archive pick stages into it) must find it there.
        ASSERT_TRUE(waitFor([&] { return !client->nodeRegistry().node().conversations().empty(); }));
        window = std::make_unique<test::NavigatorWindow>(motion(), QSize(800, 800), new QWidget);
        settleEvents();
    }
    // Pages in the window use the client's services, so the window is destroyed here while the
    // client still lives.
    void TearDown() override {
        window.reset();
        UiTest::TearDown();
    }
    // The client is dropped by hand, ahead of the members it was built on, and the flush then runs
    // work that its end left queued while the stores still exist.
    ~BotsNetTest() override {
        client.reset();
        VirtualClock::flush();
    }
    fake::SimulatedNode& node() const { return delivery->simulated(); }
    // Handles pending events before each check, since a condition on a widget may come true only
    // after queued signals and layout have run.
    bool settleUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            settleEvents();
            return done();
        });
    }
    template <typename T = QWidget>
    T* find(const QString& key) const {
        return window->find<T>(key);
    }
    // Opens the page above the root page and steps the virtual clock on to get the opening done.
    // The returned outcome stays undone while the page is open and holds the page's result once it
    // has closed.
    std::shared_ptr<test::Outcome<PageResult>> push(QWidget* page) {
        auto outcome = test::start(pushPage(window->navigator->rootPage(), page));
        settleEvents();
        clock.advance(300);
        settleEvents();
        return outcome;
    }
    // The assertion leaves only this helper: after a missing view the failure is recorded, yet the
    // calling test goes on with its next line.
    void click(const QString& key) {
        QWidget* view = find(key);
        ASSERT_TRUE(view) << key.toStdString();
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        settleEvents();
    }
    BotEditorPageServices editorServices() {
        return botEditorPageServices(*client, client->nodeRegistry().selectedId(), motion(), links);
    }
    // Whether any file the client keeps holds the text (as UTF-8 or UTF-16).
    bool storedAnywhere(const QString& text) const {
        QDirIterator files(support.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        const QByteArray utf8 = text.toUtf8();
        // QString holds two-byte units, so the byte length is twice its size: 16 characters give
        // 32 bytes to look for, in the machine's byte order.
        const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            if (bytes.contains(utf8) || bytes.contains(utf16)) return true;
        }
        return false;
    }

    QTemporaryDir support;
    fake::FakeService service;
    fake::DeliveryNode* delivery = nullptr;
    fake::BotsNode* bots = nullptr;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    NoLinks links;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<test::NavigatorWindow> window;
};

TEST_F(BotsNetTest, ASecretGoesSealedAndIsKeptNowhere) {
    QStringList messages;
    {
        const std::lock_guard lock(logMutex);
        logged = &messages;
    }
    const QtMessageHandler previous = qInstallMessageHandler(keepMessage);
    const QString requestId = bots->requestSecret(
        QStringLiteral("mia"), QStringLiteral("c-mia"), QStringLiteral("GitHub"),
        fake::Json::parse(R"([{"name":"user","label":"User","kind":"text"},{"name":"password","label":"Password","kind":"password"}])"));
    client->nodeRegistry().node().retainMessages(QStringLiteral("c-mia"));
    test::runTask(
        client->loadMessages(QStringLiteral("c-mia"), std::nullopt, std::nullopt, client->nodeRegistry().selectedId()));
    const auto list = client->nodeRegistry().node().messages(QStringLiteral("c-mia"));
    // The list may be null or empty, and back() below needs at least one entry.
    ASSERT_TRUE(list && !list->empty());
    const ChatMessage message = list->items().back();
    ASSERT_EQ(message.kind, MessageKind::secret);

    auto* root = new QWidget;
    auto* layout = new QVBoxLayout(root);
    auto* card =
        new SecretCard(secretCardServices(*client, client->nodeRegistry().selectedId(), motion()), message.content);
    layout->addWidget(card);
    layout->addStretch(1);
    window->navigator->setRootPage(root);
    ASSERT_TRUE(settleUntil([&] { return find(QStringLiteral("secret-field-password")) != nullptr; }));
    const QString value = QStringLiteral("vault-7Qx-unique");
    QTest::keyClicks(find<TextField>(QStringLiteral("secret-field-user")), QStringLiteral("a"));
    QTest::keyClicks(find<TextField>(QStringLiteral("secret-field-password")), value);
    settleEvents();
    click(QStringLiteral("secret-submit"));
    ASSERT_TRUE(settleUntil([&] { return bots->submissions().size() == 1; }));
    // Compared as text, so the order counts too: user comes first, as in the request. The node
    // ends up with the plain values.
    EXPECT_EQ(bots->submissions()[0]["fields"].dump(), R"({"user":"a","password":")" + value.toStdString() + "\"}");
    EXPECT_EQ(bots->submissions()[0]["requestId"], requestId.toStdString());

    // The node marks it delivered; the card follows the live message.
    ASSERT_TRUE(settleUntil([&] {
        auto* line = find<TextLabel>(QStringLiteral("secret-status"));
        return line && line->isVisibleTo(window->window.get()) && line->text() == QStringLiteral("GitHub ✓ Delivered");
    }));
    // Whatever the client writes later is written by now.
    clock.advance(2000);
    settleEvents();
    test::runTask(client->deliveries().save());
    qInstallMessageHandler(previous);
    {
        // Once the pointer is null no late message can be appended, and the list can be read below
        // without the lock.
        const std::lock_guard lock(logMutex);
        logged = nullptr;
    }
    EXPECT_FALSE(storedAnywhere(value));
    for (const QString& line : messages) EXPECT_FALSE(line.contains(value)) << line.toStdString();
}

TEST_F(BotsNetTest, ABotMadeHereAndAnEditThatWaitsForTheNode) {
    BotEditorOptions options;
    std::vector<std::optional<Json>> pending;
    // Keeps the reports in order: a creation that succeeds gives two, and the last one is empty to
    // withdraw the placeholder.
    options.onPending = [&](std::optional<Json> placeholder) { pending.push_back(std::move(placeholder)); };
    auto* editor = new BotEditor(editorServices(), std::move(options));
    auto closed = push(editor);
    QTest::keyClicks(find<TextField>(QStringLiteral("bot-name")), QStringLiteral("Nova Star"));
    editor->controller().setSelection(QStringLiteral("s1"), QStringLiteral("m2"));
    settleEvents();
    click(QStringLiteral("bot-save"));
    ASSERT_TRUE(settleUntil([&] { return closed->done; }));
    // The pointer form of any_cast gives null for another type instead of throwing, so a page
    // closed with a different result fails the assertion.
    const Json* conversation = std::any_cast<Json>(&*closed->value);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(json::at(*conversation, "kind"), "dm");
    const auto created = delivery->callParams(QStringLiteral("bots.create"));
    ASSERT_EQ(created.size(), 1u);
    // No handle is sent for a new bot; the node makes nova-star out of Nova Star.
    EXPECT_FALSE(created[0].contains("handle"));
    EXPECT_EQ(node().bots().back()["handle"], "nova-star");
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_FALSE(pending[1]);

    // Offline, an edit is queued and the page stays saving until the node took it.
    Json mia = client->nodeRegistry().node().bot(QStringLiteral("mia"))->json();
    auto* edit = new BotEditor(editorServices(), BotEditorOptions{.existing = mia});
    auto editClosed = push(edit);
    // The permissions have to be loaded while the node can still answer, so this wait comes before
    // it goes offline.
    ASSERT_TRUE(settleUntil([&] { return edit->controller().permissionsLoaded(); }));
    node().setOnline(false);
    ASSERT_TRUE(settleUntil([&] { return !client->online(); }));
    auto* name = find<TextField>(QStringLiteral("bot-name"));
    // The field already holds Mia; selecting it all makes the typed text replace the old name
    // rather than add to it.
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Mia Two"));
    settleEvents();
    click(QStringLiteral("bot-save"));
    clock.advance(5000);
    settleEvents();
    EXPECT_TRUE(edit->controller().saving());
    EXPECT_FALSE(editClosed->done);
    EXPECT_TRUE(delivery->callParams(QStringLiteral("bots.update")).empty());
    // The node's return starts the delivery: its call and the answer come in real time.
    node().setOnline(true);
    ASSERT_TRUE(settleUntil([&] { return editClosed->done; }));
    const auto updates = delivery->callParams(QStringLiteral("bots.update"));
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["displayName"], "Mia Two");
    // A new display name leaves the handle as it was, unlike at creation, where it comes from the
    // name.
    EXPECT_EQ(updates[0]["handle"], "mia");
}

TEST_F(BotsNetTest, AnImportUploadsThePickedArchiveFirst) {
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("profile.tar.gz"));
    {
        QFile archive(path);
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        archive.write(QByteArray(1000, 'z'));
    }
    BotEditorPageServices services = editorServices();
    VudozorClient* c = client.get();
    // Takes the place of the file dialog but keeps the real upload. A coroutine lambda reads its
    // captures from the lambda object, so that object must outlive the pick; the two ids are taken
    // by value and live in the coroutine itself.
    services.core.pickFile = [c, path](QString nodeId, QString conversationId) -> QCoro::Task<std::optional<Json>> {
        ChatFileSource source;
        source.localPath = path;
        QCoro::Task<std::optional<Json>> pick =
            pickChatFile(fileAccess(*c, std::move(nodeId)), std::move(conversationId), std::move(source));
        co_return co_await std::move(pick);
    };
    auto* editor = new BotEditor(services, BotEditorOptions{.importProfile = true});
    auto closed = push(editor);
    click(QStringLiteral("profile-archive"));
    ASSERT_TRUE(settleUntil([&] { return editor->controller().archive().has_value(); }))
        << editor->controller().notice().detail.toStdString();
    EXPECT_EQ(find<Button>(QStringLiteral("profile-archive"))->text(), QStringLiteral("profile.tar.gz"));
    QTest::keyClicks(find<TextField>(QStringLiteral("bot-name")), QStringLiteral("Imported"));
    editor->controller().setSelection(QStringLiteral("s1"), QStringLiteral("m1"));
    settleEvents();
    click(QStringLiteral("bot-save"));
    ASSERT_TRUE(settleUntil([&] { return closed->done; }));
    ASSERT_EQ(delivery->files().size(), 1u);
    EXPECT_EQ(delivery->files()[0]["size"], 1000);
    // The new bot has no conversation yet, so the file is staged in Mia's.
    EXPECT_EQ(delivery->files()[0]["conversationId"], "c-mia");
    const auto created = delivery->callParams(QStringLiteral("bots.create"));
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["archiveFileId"], delivery->files()[0]["fileId"]);
}

} // namespace
} // namespace vudozor
