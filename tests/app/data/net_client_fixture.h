#pragma once

#include "app/data/local_content.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "tests/support/async_test.h"
#include "tests/support/counting_http.h"
#include "tests/support/virtual_clock.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/simulated_node.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace vudozor::test {

// The printed message of a failure, or "" when there was none.
inline QString messageOf(const std::exception_ptr& error) {
    return error ? errorText(error) : QString();
}

// Preferences in memory whose writes fail while the disk is "full", as a file-backed store's do.
struct FillablePreferencesStore : MemoryPreferencesStore {
    bool full = false;
    int writes = 0;
    void set(const QString& key, Json value) override {
        if (full) throw StorageError(QStringLiteral("No space left on device"));
        ++writes;
        MemoryPreferencesStore::set(key, std::move(value));
    }
    void setMany(const std::vector<std::pair<QString, Json>>& values) override {
        if (full) throw StorageError(QStringLiteral("No space left on device"));
        ++writes;
        for (const auto& [key, value] : values) MemoryPreferencesStore::set(key, value);
    }
};

// A client with a content folder on the in-process fake, in virtual time, with in-memory stores:
// account a@x / pw / token t1 / user u1, and a simulated node n1.
struct NetClient {
    VirtualClock clock;
    std::unique_ptr<fake::FakeService> service = std::make_unique<fake::FakeService>();
    FillablePreferencesStore preferences;
    MemorySecretStore secrets;
    QTemporaryDir support;
    // The client's HTTP client when a test counts its requests; else the client makes its own.
    std::unique_ptr<CountingHttp> http;
    std::unique_ptr<VudozorClient> client;
    fake::SimulatedNode* sim = nullptr;

    explicit NetClient(bool withNode = true) {
        EXPECT_TRUE(service->listen());
        EXPECT_TRUE(support.isValid());
        service->addAccount(QStringLiteral("a@x"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        if (withNode) sim = &fake::SimulatedNode::add(*service, QStringLiteral("n1"), QStringLiteral("Desk"));
    }
    ~NetClient() {
        client.reset();
        VirtualClock::flush();
    }

    void storeToken(const QString& token = QStringLiteral("t1")) {
        runTask(secrets.write(AccountSession::kTokenKey, token));
    }
    void storeOwner(const QString& userId, const QString& token) {
        runTask(secrets.write(VudozorClient::kOwnerKeyPrefix + service->origin().toString(),
                              QStringLiteral(R"({"userId":"%1","session":"%2"})").arg(userId, token)));
    }
    VudozorClient& make() {
        client.reset();
        client = std::make_unique<VudozorClient>(
            ClientServices{service->origin(), preferences, secrets, clock, http.get(), support.path()});
        return *client;
    }
    // Starts with the stored token and waits until the relay link is restored (the selected
    // node synchronised).
    VudozorClient& startOnline() {
        make();
        runTask(client->initialize());
        EXPECT_TRUE(waitFor([&] { return client->restored().value() >= 1; }));
        return *client;
    }
    // The content folder of a user of the fake.
    QString folder(const QString& userId = QStringLiteral("u1")) const {
        return QDir(support.path())
            .filePath(QStringLiteral("content/%1/%2")
                          .arg(LocalContent::key(service->origin().toString()), LocalContent::key(userId)));
    }
    // Lets the 500 ms debounce run and waits until the folder's queued writes are on disk.
    void settle() {
        clock.advance(500);
        VirtualClock::flush();
        if (client && client->content()) runTask(client->content()->settled());
    }
    bool waitForCalls(const QString& method, int count) {
        return waitFor([&] { return sim->calls(method) >= count; });
    }
};

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline Json fileJson(const QString& path) {
    const QByteArray bytes = fileBytes(path);
    return bytes.isEmpty() ? Json() : Json::parse(bytes.toStdString());
}

inline void putFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Every file below root, relative to it, sorted.
inline QStringList filesUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

inline Json conversation(const char* id, const char* title = "") {
    Json c = Json::object();
    c["conversationId"] = id;
    c["title"] = title;
    return c;
}

inline Json bot(const QString& id) {
    Json b = Json::object();
    b["botId"] = id.toStdString();
    b["displayName"] = id.toStdString();
    return b;
}

inline QStringList idsOf(const Json& list, const char* key) {
    QStringList out;
    for (const auto& entry : list) out << qs(entry[key]);
    return out;
}

template <typename R>
QStringList idsOf(const RecordList<R>& list, const char* key) {
    QStringList out;
    for (const auto& entry : list) out << qs(entry.json()[key]);
    return out;
}

} // namespace vudozor::test
