/*
 * Plants hand-written content files and preference values, lets a client load them, and checks the
 * restored state through the client's stores. The content test then has the client save and
 * compares the files with the originals, so the files must exist before openContent runs and the
 * saves must finish before they are read again. The preferences test works on an in-memory store
 * and reads it back at the end.
 */
#include "app/data/local_content.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "tests/support/async_test.h"
#include "tests/support/virtual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vudozor;
using namespace vudozor::test;

namespace {

// The files a client of today leaves on the disk, written out by hand in their exact form: the
// account document (per-user interface state included), a node's index, the read views and the
// outbox. A client reading them must hold the same state, and write them back the same.
// The folder's naming of node documents; without it they are taken for another naming and go.
const char* kLayout = R"({"version":3})";
const char* kAccount =
    R"({"me":{"user":{"userId":"u1","email":"mia@example.com"},"nodes":[{"nodeId":"n1","name":"Laptop","online":false}]},"selectedNodeId":"n1","workspace":{"conversation:n1":"c1","scroll:n1:c1":120.5},"drafts":{"n1:c1":"half a thought","n1:c2":"/compact"},"quotes":{"n1:c1":"> the quoted line"},"routineDrafts":{"n1:c1":{"executionId":"e1","name":"Daily digest"}},"attachments":{"n1:c1":[{"localPath":"/tmp/a.txt","name":"a.txt","size":1,"mime":"text/plain"}]}})";
const char* kIndex =
    R"({"bots":[{"botId":"b1","displayName":"Mia","archived":false}],"groups":[],"conversations":[{"conversationId":"c1","kind":"dm","botId":"b1"}],"latest":[{"messageId":"m1","conversationId":"c1","kind":"text","status":"done","createdAt":"2026-03-01T10:00:00Z","seq":7,"author":{"type":"bot","id":"b1"},"content":{"text":"Hello"}}],"headSeq":7,"node":{"name":"Laptop"},"flows":[],"activities":{"c1":{"state":"idle","stalled":false}},"owner":{"nodeId":"n1"}})";
const char* kViews = R"({"values":{"[\"n1\",\"bots.list\",{}]":{"bots":[]}}})";
const char* kDeliveries =
    R"({"items":[{"id":"m1","nodeId":"n1","method":"messages.send","params":{"conversationId":"c1","text":"hi","clientMsgId":"m1"},"state":"failed","error":"x","files":[]}]})";

// A file that cannot be opened yields a null Json, so a document that is absent shows up as a
// failed comparison in the test.
Json readJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return json::parse(file.readAll().toStdString());
}

// ASSERT_TRUE returns from this helper only: after a failed open the calling test is marked as
// failed but keeps running. The text is flushed when the file object closes at the end of the
// scope.
void writeFile(const QString& path, const char* text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

TEST(StoredFiles, ContentFolderAndOutboxOfTodayRestoreUnchanged) {
    QTemporaryDir support;
    VirtualClock clock;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    const QUrl origin(QStringLiteral("http://127.0.0.1:1"));
    // The path is the support folder, a key of the origin and a key of the user id. Both have to
    // match what the client is built with and what openContent is given, or the planted files are
    // not found.
    const QString folder =
        support.path() + "/content/" + LocalContent::key(origin.toString()) + "/" + LocalContent::key("u1");
    writeFile(folder + "/layout.json", kLayout);
    writeFile(folder + "/account.json", kAccount);
    writeFile(folder + "/nodes/n1/index.json", kIndex);
    writeFile(folder + "/views.json", kViews);
    writeFile(folder + "/deliveries.json", kDeliveries);

    VudozorClient client(ClientServices{origin, preferences, secrets, clock, nullptr, support.path()});
    runTask(client.openContent(QStringLiteral("u1")));
    ASSERT_TRUE(client.content());

    // What the pages read.
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), QStringLiteral("n1"));
    EXPECT_EQ(*client.draftStore().drafts().find(QStringLiteral("n1:c1")), QStringLiteral("half a thought"));
    EXPECT_EQ(*client.draftStore().quotes().find(QStringLiteral("n1:c1")), QStringLiteral("> the quoted line"));
    EXPECT_EQ(client.draftStore().routineDrafts().find(QStringLiteral("n1:c1"))->at("executionId"), "e1");
    EXPECT_EQ(client.draftStore().attachments().find(QStringLiteral("n1:c1"))->size(), 1u);
    // The fraction shows that the scroll position is not rounded on its way in.
    EXPECT_EQ(client.draftStore().workspace().at("scroll:n1:c1"), 120.5);
    ASSERT_TRUE(client.nodeRegistry().findNode(QStringLiteral("n1")));
    EXPECT_EQ(client.nodeRegistry().findNode(QStringLiteral("n1"))->headSeq(), 7);
    EXPECT_EQ(client.nodeRegistry().findNode(QStringLiteral("n1"))->latest().size(), 1);
    ASSERT_EQ(client.deliveries().items().size(), 1u);

    // Written back as they were, key for key and in the same order.
    client.saveContent(QStringLiteral("n1"));
    runTask(client.flushContent());
    runTask(client.deliveries().save());
    runTask(client.content()->settled());
    // Both sides go through the same parse and dump, so spacing in a file does not count, while a
    // lost, added or changed value does.
    EXPECT_EQ(json::dump(readJson(folder + "/account.json")), json::dump(json::parse(kAccount)));
    EXPECT_EQ(json::dump(readJson(folder + "/nodes/n1/index.json")), json::dump(json::parse(kIndex)));
    EXPECT_EQ(json::dump(readJson(folder + "/views.json")), json::dump(json::parse(kViews)));
    EXPECT_EQ(json::dump(readJson(folder + "/deliveries.json")), json::dump(json::parse(kDeliveries)));
    EXPECT_EQ(json::dump(readJson(folder + "/layout.json")), json::dump(json::parse(kLayout)));
    client.dispose();
}

TEST(StoredFiles, PreferencesOfTodayRestoreUnchanged) {
    VirtualClock clock;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    const Json stored = json::parse(
        R"({"language":"en","theme":"dark","sidebar-width":312.5,"chat-focus":true,"chat-timestamps":false,"node":"n1"})");
    // The store is filled before the client exists, as an earlier run would have left it. Values
    // keep their JSON types: 312.5 stays a number and true a boolean.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        preferences.set(QString::fromStdString(it.key()), it.value());

    VudozorClient client(ClientServices{QUrl(QStringLiteral("http://127.0.0.1:1")), preferences, secrets, clock});
    runTask(client.initialize());
    EXPECT_EQ(client.preferences().locale(), QStringLiteral("en"));
    EXPECT_EQ(client.preferences().appearance(), QStringLiteral("dark"));
    EXPECT_EQ(client.preferences().sidebarWidth(), std::optional<double>(312.5));
    // The stored key is chat-focus but the lookup takes focus. The two flags hold opposite values,
    // so a lookup that gave one fixed answer would fail here.
    EXPECT_TRUE(client.preferences().chatDisplay(QStringLiteral("focus")));
    EXPECT_FALSE(client.preferences().chatDisplay(QStringLiteral("timestamps")));
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), QStringLiteral("n1"));
    // Reading them wrote nothing over them.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        EXPECT_EQ(preferences.get(QString::fromStdString(it.key())), it.value()) << it.key();
    client.dispose();
}
