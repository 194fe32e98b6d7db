/*
 * Runs the automation pages and the install controller on a real client against an in-process fake
 * service, so the delivery queue, the stored files and changes of account are exercised together.
 * The fixture signs one account in; a test then starts a page or an upload as a task and checks
 * both ends, what the widgets show and what the fake recorded as calls, puts and log lines.
 * Network answers come in real time, so results are polled with waitFor, and the waits on widgets
 * let pending events settle before they look. The clock, by contrast, is moved on by hand.
 */
#include "app/data/detach.h"
#include "app/data/local_content.h"
#include "app/data/preferences_store.h"
#include "app/data/relay_transport.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/automation/bot_sessions_page.h"
#include "app/features/automation/extension_install_controller.h"
#include "app/features/automation/extension_services.h"
#include "app/features/automation/routine_page.h"
#include "app/platform/url_opener.h"
#include "app/shell/feature_services.h"
#include "app/ui/client_texts.h"
#include "app/ui/navigator.h"
#include "app/ui/text_label.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/routines_node.h"

#include <QDirIterator>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::runTask;
using test::settleEvents;
using test::waitFor;

// A signed-in client on the in-process fake, whose node "n1" has Mia ("b1") with her direct
// conversation and the sessions and routines side.
class AutomationNet : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        ASSERT_TRUE(home.isValid());
        service.addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        node = &fake::DeliveryNode::add(service, QStringLiteral("n1"), QStringLiteral("Desk"));
        // Attached to the delivery node, so that node has to be added first.
        routines = new fake::RoutinesNode(*node);
        node->simulated().upsertBot(Json::parse(R"({"botId":"b1","displayName":"Mia","archived":false})"));
        node->simulated().upsertConversation(Json::parse(R"({"conversationId":"c1","kind":"dm","botId":"b1"})"));
        // The page offers no switch button for session-1 and one for s2, so session-1 counts as
        // the current session from the start.
        routines->sessions(QStringLiteral("b1")) =
            Json::parse(R"([{"session_id":"session-1","title":"Now"},{"session_id":"s2","title":"Earlier"}])");
        // The same token the account was added with. It must be stored before initialize() runs,
        // which then finds a session without any login call.
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        ClientServices services{service.origin(), preferences, secrets, clock, nullptr, home.path()};
        services.wording = clientCodeText;
        client = std::make_unique<VudozorClient>(services);
        runTask(client->initialize());
        // The language is fixed because the tests compare English texts such as "Session ended".
        runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        // storedFiles() dereferences content(), and a session command needs Mia's conversation c1,
        // so a test may begin only once both waits have succeeded.
        ASSERT_TRUE(waitFor([&] { return client->connection().ready() && client->online() && client->content(); }));
        ASSERT_TRUE(
            waitFor([&] { return client->nodeRegistry().node().findConversationRecord(QStringLiteral("c1")); }));
    }
    void TearDown() override {
        // The window and its pages go first, while the client they work with still exists.
        frame.reset();
        UiTest::TearDown();
    }
    ~AutomationNet() override {
        // The client ends here rather than in TearDown, and the flush follows it. Members are
        // destroyed only after this body, so the fake service and the stores are still there for
        // both steps.
        client.reset();
        test::VirtualClock::flush();
    }
    // The lambdas capture the fixture, so it must outlive every page built from these services.
    // Copied text lands in the clipboard vector, where a test can read it without the system
    // clipboard.
    AutomationServices automation() {
        return AutomationServices{*client, *client, client->nodeRegistry(), client->draftStore(), clock, motion(),
                                  opener,
                                  [this](Json params, QString nodeId) {
                                      return client->deliveries().command(std::move(params), std::move(nodeId));
                                  },
                                  [this](const QString& text) { clipboard.push_back(text); },
                                  [](QString, QString) -> QWidget* { return nullptr; },
                                  // As the home page opens a page: for the computer selected.
                                  client->nodeRegistry().selectedId()};
    }
    // Every file of the account's content folder, read after a flush.
    QByteArray storedFiles() {
        // Without the flush, content not yet written would be missed, and a check that some text
        // is absent would prove nothing.
        runTask(client->flushContent());
        QByteArray all;
        QDirIterator files(client->content()->folder(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // A file that does not open adds nothing. The contents are joined without a separator,
            // so the result only serves to ask whether a text occurs.
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }
    void click(QWidget* view) {
        // A failed ASSERT leaves only this helper: the test is marked as failed but runs on.
        ASSERT_TRUE(view);
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        settleEvents();
    }
    template <typename T = QWidget>
    T* find(const QString& key) const {
        // Needs a frame, so a test creates its window before it looks for anything.
        return frame->find<T>(key);
    }

    fake::FakeService service;
    fake::DeliveryNode* node = nullptr;
    fake::RoutinesNode* routines = nullptr;
    QTemporaryDir home;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    test::NoOpener opener;
    std::vector<QString> clipboard;
    // Declared after the service, the folder and the stores it is given, so they outlive it.
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<test::NavigatorWindow> frame;
};

TEST_F(AutomationNet, ASwitchWaitsInTheQueueWhileTheNodeIsAwayAndClosesOnceDelivered) {
    frame = std::make_unique<test::NavigatorWindow>(motion(), QSize(900, 700));
    auto* page = new BotSessionsPage(automation(), QStringLiteral("b1"));
    // The task ends when the page closes, so its `done` later shows that the page closed by
    // itself.
    const auto pushed = test::start(pushPage(frame->navigator->rootPage(), page));
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        return find(QStringLiteral("switch-session-s2"));
    }));
    EXPECT_FALSE(find(QStringLiteral("switch-session-session-1")));

    // The node goes away before the click, so the command can only wait in the queue.
    node->simulated().setOnline(false);
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        return !client->online();
    }));
    click(find(QStringLiteral("switch-session-s2")));
    QByteArray queued;
    // The queued command must reach the disk, not just memory, so the wait reads the account's
    // files until the command text appears.
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        queued = storedFiles();
        return queued.contains("/resume s2");
    }));
    EXPECT_TRUE(queued.contains("commands.execute"));
    // Thirty seconds on the clock must neither make the page give up nor let a call through to the
    // node.
    clock.advance(30'000);
    settleEvents();
    EXPECT_TRUE(page->controller().busy());
    EXPECT_EQ(node->callParams(QStringLiteral("commands.execute")).size(), 0u);

    // The node's return starts the delivery: its call and the answer come in real time.
    node->simulated().setOnline(true);
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        return pushed->done;
    }));
    const auto executed = node->callParams(QStringLiteral("commands.execute"));
    // Exactly one call: waiting offline and reconnecting must not deliver the command twice.
    ASSERT_EQ(executed.size(), 1u);
    EXPECT_EQ(executed[0]["command"], "/resume s2");
    EXPECT_EQ(executed[0]["botId"], "b1");
    EXPECT_EQ(executed[0]["conversationId"], "c1");
    EXPECT_EQ(node->currentSession(QStringLiteral("b1")), "s2");
}

TEST_F(AutomationNet, ATestDeliveryAndTheSecretStayWhereTheyBelong) {
    routines->putRoutine(Json::parse(R"({"routineId":"r1","botId":"b1","name":"Orders","trigger":"webhook","enabled":true,
        "granted":true,"url":"https://h.test/r","events":[]})"));
    frame = std::make_unique<test::NavigatorWindow>(motion(), QSize(900, 900));
    auto* page = new RoutinePage(automation(), QStringLiteral("b1"), QStringLiteral("r1"));
    const auto pushed = test::start(pushPage(frame->navigator->rootPage(), page));
    // Waits for the button to be enabled as well as present, since a click on a disabled one would
    // do nothing.
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        return find(QStringLiteral("routine-test")) && find(QStringLiteral("routine-test"))->isEnabled();
    }));
    click(find(QStringLiteral("routine-test")));
    auto* payload = find<QPlainTextEdit>(QStringLiteral("routine-test-payload"));
    ASSERT_TRUE(payload);
    click(find(QStringLiteral("routine-test-send")));
    // Waits for the page to be idle too, so that the copy click further down does not meet a busy
    // one.
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        return find(QStringLiteral("routine-receipt-0")) && !page->controller().busy();
    }));
    EXPECT_EQ(find<TextLabel>(QStringLiteral("routine-test-receipt"))->text(), "HTTP 202\n{\"ok\":true}");
    const auto tests = node->callParams(QStringLiteral("routines.test"));
    ASSERT_EQ(tests.size(), 1u);
    // Nothing was typed into the payload field, so this is the payload the page offers by itself.
    EXPECT_EQ(tests[0]["payload"], (Json{{"event_type", "test"}, {"message", "vudozor routine test"}}));

    click(find(QStringLiteral("routine-copy-secret")));
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        return !clipboard.empty() && !page->controller().busy();
    }));
    const QString secret = clipboard.back();
    // Gives the two searches below their meaning: a very short value could turn up by chance, and
    // an empty one is contained in any text.
    ASSERT_GE(secret.size(), 16);
    EXPECT_FALSE(storedFiles().contains(secret.toUtf8()));
    for (auto* label : frame->window->findChildren<QLabel*>()) EXPECT_FALSE(label->text().contains(secret));
}

// An upload goes on after its page closed, but never into the next session: a sign-out and a
// sign-in as another account while a chunk is out stop it there, and nothing more of the first
// account's files goes out, with the second account's token or any other.
TEST_F(AutomationNet, AnUploadEndsWithTheSessionItBeganIn) {
    service.addAccount(QStringLiteral("b@x"), QStringLiteral("pw"), QStringLiteral("t2"), QStringLiteral("u2"));
    fake::DeliveryNode& laptop = fake::DeliveryNode::add(service, QStringLiteral("n2"), QStringLiteral("Laptop"),
                                                         QStringLiteral("u2"));
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString path = files.filePath(QStringLiteral("skill.zip"));
    {
        // The inner scope closes the file, so all its bytes are written before an upload reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Two chunks.
        file.write(QByteArray(ExtensionInstallController::kChunkBytes + 10, 'x'));
    }
    struct Case {
        const char* name;
        fake::DeliveryNode* from;
        const char* nextEmail;
        bool pageClosed;
    };
    // The order matters: the first case ends signed in as b@x with the laptop selected, which is
    // where the second begins before it returns to a@x.
    const Case cases[] = {
        {"the page open", node, "b@x", false},
        {"the page closed", &laptop, "a@x", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(client->nodeRegistry().selectedNodeId(), c.from->nodeId());
        auto page = std::make_unique<ExtensionInstallController>(
            *client, *client, extensionServices(*client, client->nodeRegistry().selectedId(), motion(), opener).uploads,
            clock, c.from->nodeId(), QStringLiteral("skills"), std::nullopt);
        // Holds the answer to the first chunk, so the sign-out happens with exactly that one out.
        c.from->holdPutAt = 0;
        const auto uploading = test::start(page->upload({{QStringLiteral("skill.zip"), path}}, QStringLiteral("skill")));
        ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));
        // Destroys the controller while its upload is still running; `uploading` keeps the outcome
        // for the wait below.
        if (c.pageClosed) page.reset();

        runTask(client->logout());
        runTask(client->login(QString::fromLatin1(c.nextEmail), QStringLiteral("pw")));
        ASSERT_NE(client->nodeRegistry().selectedNodeId(), c.from->nodeId());
        // The chunk that was out is answered now: nothing follows it.
        ASSERT_TRUE(service.releaseHeld(QStringLiteral("/api/nodes/")));
        ASSERT_TRUE(waitFor([&] { return uploading->done; }));
        // The service saw the first chunk only (its log lists a held request again when answered).
        const QString second = QStringLiteral("offset=%1").arg(ExtensionInstallController::kChunkBytes);
        EXPECT_TRUE(service.httpLog().filter(second).isEmpty()) << service.httpLog().join(u'\n').toStdString();
        ASSERT_EQ(c.from->puts().size(), 1u);
        // The held chunk itself succeeded, so it was the change of session that stopped the upload
        // and not a failed put.
        EXPECT_EQ(c.from->puts()[0].status, 200);
        EXPECT_EQ(c.from->puts()[0].offset, 0);
        if (page) {
            EXPECT_EQ(page->error(), QStringLiteral("Session ended"));
            EXPECT_FALSE(page->busy());
            EXPECT_FALSE(page->importId());
        }
        // The next case starts from this session and needs the client online.
        ASSERT_TRUE(waitFor([&] { return client->connection().ready() && client->online(); }));
    }
}

} // namespace
} // namespace vudozor
