/*
 * Drives a custom source page against an in-process service and checks where a typed API key ends
 * up. The fixture starts the service, adds a node with a model side, stores a session token and
 * brings the client online before the page is built. The test types into the page, saves, and then
 * looks in three places: the request the node received, the files under the temporary home and the
 * Qt log lines gathered by a message handler. The content flush has to come before the file scan,
 * so that the scan sees what it writes.
 */
#include "app/data/local_content.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/shell/feature_services.h"
#include "app/features/settings/custom_source_page.h"
#include "app/platform/url_opener.h"
#include "app/ui/buttons.h"
#include "app/ui/text_field.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/model_node.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::runTask;
using test::settleEvents;
using test::waitFor;

// Qt takes a plain function as its message handler, so the test hands its vector over through this
// global. While it is null, messages are dropped.
std::vector<QString>* capturedLog = nullptr;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (capturedLog) capturedLog->push_back(message);
}

// A signed-in client on the in-process fake, whose node "n1" has the demo's model side.
class CustomSourceNet : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        ASSERT_TRUE(home.isValid());
        service.addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        node = &fake::DeliveryNode::add(service, QStringLiteral("n1"), QStringLiteral("Desk"));
        new fake::ModelNode(*node);
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        // The token is stored before the client starts, and it is the same "t1" the account was
        // given. The home path is the directory the file scan walks later.
        client = std::make_unique<VudozorClient>(
            ClientServices{service.origin(), preferences, secrets, clock, nullptr, home.path()});
        runTask(client->initialize());
        runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        ASSERT_TRUE(waitFor([&] { return client->connection().ready() && client->online(); }));
    }
    void TearDown() override {
        frame.reset();
        UiTest::TearDown();
    }
    ~CustomSourceNet() override {
        // Flushing after the client is gone lets leftover work run out while the stores and the
        // service, which are members, still exist.
        client.reset();
        test::VirtualClock::flush();
    }

    fake::FakeService service;
    fake::DeliveryNode* node = nullptr;
    QTemporaryDir home;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    test::NoOpener opener;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<test::NavigatorWindow> frame;
};

TEST_F(CustomSourceNet, ATypedKeyReachesTheNodeAndNothingElse) {
    const QString key = QStringLiteral("sk-live-7Qm2Zx91");
    std::vector<QString> log;
    capturedLog = &log;
    const QtMessageHandler previous = qInstallMessageHandler(capture);

    auto* page = new CustomSourcePage(modelPageServices(*client, client->nodeRegistry().selectedId(), motion(), opener),
                                      std::nullopt);
    frame = std::make_unique<test::NavigatorWindow>(motion(), QSize(900, 700), page);
    settleEvents();
    QTest::keyClicks(frame->find<TextField>(QStringLiteral("custom-source-name")), QStringLiteral("Mine"));
    QTest::keyClicks(frame->find<TextField>(QStringLiteral("custom-source-url")), QStringLiteral("https://x.test/v1"));
    QTest::keyClicks(page->keyField(), key);
    QTest::mouseClick(frame->find(QStringLiteral("custom-source-save")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->controller().savedId().has_value(); }));
    // The model count shows up separately from the saved id, so waiting for it keeps that work
    // inside the logged and scanned period.
    ASSERT_TRUE(waitFor([&] { return frame->find(QStringLiteral("source-model-count")) != nullptr; }));
    settleEvents();
    EXPECT_TRUE(page->keyField()->text().isEmpty());
    const std::vector<fake::Json> sets = node->callParams(QStringLiteral("providers.set"));
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0]["apiKey"], key.toStdString());

    // Written out as a quit would: no file under the home holds the key, no log line either.
    runTask(client->flushContent());
    qInstallMessageHandler(previous);
    capturedLog = nullptr;
    int files = 0;
    // QDirIterator leaves hidden files out unless the filter names them.
    QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ++files;
        EXPECT_FALSE(file.readAll().contains(key.toUtf8())) << file.fileName().toStdString();
    }
    // An empty home would pass the loop without a single check, so at least one file must have
    // been read.
    EXPECT_GT(files, 0);
    for (const QString& line : log) EXPECT_FALSE(line.contains(key)) << line.toStdString();
}

} // namespace
} // namespace vudozor
