#pragma once

#include "app/data/local_content.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/chat_scenario.h"
#include "tools/fake_service/file_scenario.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor::test {

// A signed-in client with an open content folder on the fake, whose studio node holds the files
// of every kind; views stand in a shown navigator window.
class FileNetFixture : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        service.addAccount(QStringLiteral("mia@example.com"), QStringLiteral("pw"), QStringLiteral("t1"),
                           QStringLiteral("u1"));
        studio = fake::ChatScenario::install(service, 2).studio;
        files = fake::FileScenario::install(service, *studio);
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
    ~FileNetFixture() override {
        client.reset();
        VirtualClock::flush();
    }

    Json record(const char* fileId) const {
        for (const auto& f : files.files)
            if (f.record["fileId"] == fileId) return f.record;
        ADD_FAILURE() << "no file " << fileId;
        return Json::object();
    }
    QByteArray bytes(const char* fileId) const {
        for (const auto& f : files.files)
            if (f.record["fileId"] == fileId) return f.bytes;
        return {};
    }
    int downloads(const char* fileId) const {
        auto it = files.downloads->find(QString::fromLatin1(fileId));
        return it == files.downloads->end() ? 0 : it->second;
    }
    int fileRequests() const {
        return int(service.httpLog().filter(QStringLiteral("/files/")).size());
    }
    void place(QWidget* view, QSize size = QSize(700, 600)) {
        window = std::make_unique<NavigatorWindow>(size, view);
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            VirtualClock::flush();
            QCoreApplication::processEvents();
        }
    }
    bool settleUntil(const std::function<bool()>& done) {
        return waitFor([&] {
            settle();
            return done();
        });
    }
    template <typename T = QWidget>
    T* find(const QString& key) const {
        return window->window->findChild<T*>(key);
    }

    QTemporaryDir support;
    fake::FakeService service;
    fake::SimulatedNode* studio = nullptr;
    fake::FileScenario files;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<NavigatorWindow> window;
};

} // namespace vudozor::test
