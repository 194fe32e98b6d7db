/*
 * Puts a real client in front of a fake service, so that feature tests can drive views over actual
 * data calls. SetUp fills the service before the client starts and then waits until connection,
 * online state and content are all there, so a test body begins with a loaded client. A test puts
 * its view into a window with place, looks widgets up by key with find, and uses settleUntil for
 * whatever arrives later through the event loop.
 */
#pragma once

#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/chat_scenario.h"
#include "tools/fake_service/file_scenario.h"
#include "tools/fake_service/work_scenario.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vudozor::test {

// A signed-in English client with an open content folder on the fake, whose studio node holds
// the work conversation (tool steps, approvals, questions) and files of every kind.
class StudioNetFixture : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"),
                           QStringLiteral("u1"));
        studio = fake::ChatScenario::install(service, 2).studio;
        work = fake::WorkScenario::install(service, *studio);
        files = fake::FileScenario::install(service, *studio);
        // The same "t1" the account was added with. It has to be in the store before initialize()
        // runs, or the client would start signed out.
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        ClientServices services{service.origin(), preferences, secrets, clock};
        services.supportDir = support.path();
        client = std::make_unique<VudozorClient>(services);
        runTask(client->initialize());
        runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        ASSERT_TRUE(waitFor([&] { return client->connection().ready() && client->online() && client->content(); }));
    }
    void TearDown() override {
        window.reset();
        UiTest::TearDown();
    }
    // Ends the client before the flush, while the service, stores and folder it was given still
    // exist. Plain member destruction would leave no flush between them.
    ~StudioNetFixture() override {
        client.reset();
        VirtualClock::flush();
    }

    // A message of the work conversation as the node holds it.
    ChatMessage workMessage(const char* messageId) const {
        for (const fake::Json& held : studio->messages(QString::fromLatin1(fake::WorkScenario::kConversation)))
            if (held["messageId"] == messageId) return ChatMessage::fromJson(held);
        // An unknown id fails the test but still returns an empty message, so the caller runs on.
        ADD_FAILURE() << "no message " << messageId;
        return {};
    }
    void place(QWidget* view, QSize size = QSize(700, 600)) {
        window = std::make_unique<NavigatorWindow>(motion(), size, view);
        settle();
    }
    void settle() { settleEvents(); }
    bool settleUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            settle();
            return done();
        });
    }
    template <typename T = QWidget>
    T* find(const QString& key) const {
        // Needs place() first: until then window is null.
        return window->find<T>(key);
    }

    QTemporaryDir support;
    fake::FakeService service;
    fake::SimulatedNode* studio = nullptr;
    fake::WorkScenario work;
    fake::FileScenario files;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<NavigatorWindow> window;
};

} // namespace vudozor::test
