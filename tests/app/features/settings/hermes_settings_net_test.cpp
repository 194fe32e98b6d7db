#include "app/data/detach.h"
#include "app/data/local_content.h"
#include "app/data/preferences_store.h"
#include "app/data/relay_transport.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/shell/feature_services.h"
#include "app/features/settings/hermes_settings.h"
#include "app/platform/url_opener.h"
#include "app/ui/client_texts.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/model_node.h"
#include "tools/fake_service/settings_node.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::runTask;
using test::settleEvents;
using test::waitFor;

// A signed-in client on the in-process fake, whose node "n1" has the demo's settings side.
class HermesSettingsNet : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        ASSERT_TRUE(home.isValid());
        service.addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        node = &fake::DeliveryNode::add(service, QStringLiteral("n1"), QStringLiteral("Desk"));
        new fake::ModelNode(*node);
        new fake::SettingsNode(*node);
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        ClientServices services{service.origin(), preferences, secrets, clock, nullptr, home.path()};
        // The interface's words for the client's own failures, as the shell hands them over.
        services.wording = clientCodeText;
        client = std::make_unique<VudozorClient>(services);
        runTask(client->initialize());
        runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        ASSERT_TRUE(waitFor([&] { return client->connection().ready() && client->online() && client->content(); }));
    }
    void TearDown() override {
        frame.reset();
        UiTest::TearDown();
    }
    ~HermesSettingsNet() override {
        client.reset();
        test::VirtualClock::flush();
    }
    QByteArray stored(const char* name) {
        runTask(client->flushContent());
        QFile file(client->content()->folder() + QLatin1Char('/') + QLatin1String(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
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

TEST_F(HermesSettingsNet, CredentialsStayOffDiskAndOutOfTheQueue) {
    auto* page = new HermesSettings(modelPageServices(*client, client->nodeRegistry().selectedId(), motion(), opener),
                                    QStringLiteral("bot-x"));
    frame = std::make_unique<test::NavigatorWindow>(motion(), QSize(900, 700), page);
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        return page->controller().hasData();
    }));
    QStringList notices;
    QObject::connect(&page->controller(), &HermesSettingsController::notice,
                     [&](const HermesNotice& n) { notices.push_back(hermesText(n, false)); });
    // The node keeps the credential; the page and the views file never see it.
    for (const SettingField& field : page->controller().fields())
        if (field.sensitive) {
            EXPECT_FALSE(field.json.contains("value")) << field.key.toStdString();
        }
    const QByteArray views = stored("views.json");
    EXPECT_TRUE(views.contains("auxiliary.vision.api_key"));
    EXPECT_FALSE(views.contains("sk-vision-demo-4471"));

    // The relay goes down and stays down.
    service.refuseSockets = true;
    service.dropClients();
    ASSERT_TRUE(waitFor([&] { return !client->connection().ready(); }));

    // A credential fails at once and is queued nowhere.
    detach(page, "save", [&] {
        return page->controller().save(QStringLiteral("auxiliary.vision.api_key"), true, Json("sk-typed-9981"));
    });
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        return !notices.isEmpty();
    }));
    EXPECT_EQ(notices, (QStringList{"Relay is disconnected"}));
    // Any other setting waits in the delivery queue, its notice with it.
    detach(page, "save", [&] {
        return page->controller().save(QStringLiteral("agent.max_turns"), false, Json(120));
    });
    settleEvents();
    const QByteArray queued = stored("deliveries.json");
    EXPECT_TRUE(queued.contains("agent.max_turns"));
    EXPECT_FALSE(queued.contains("sk-typed-9981"));
    EXPECT_EQ(notices.size(), 1);

    // Back online: the node takes it and the page says so. Time moves only until the reconnection
    // is under way; the link, the delivery and its answer come in real time.
    service.refuseSockets = false;
    ASSERT_TRUE(test::advanceUntilSent(
        clock, [&] { return client->connection().connecting() || client->connection().ready(); }, 60'000));
    ASSERT_TRUE(waitFor([&] {
        settleEvents();
        return notices.size() == 2;
    }));
    EXPECT_EQ(notices.back(), QStringLiteral("Saved to Hermes profile"));
    EXPECT_EQ(node->settings(QStringLiteral("bot-x"))["agent.max_turns"], 120);
    EXPECT_TRUE(node->settings(QStringLiteral("bot-x"))["auxiliary.vision.api_key"].is_null());
}

} // namespace
} // namespace vudozor
