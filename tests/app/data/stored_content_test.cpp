// A content folder and outbox written by an earlier build of the client (captured once and kept
// under tests/data/client/stored_content) must open and drain with the current one.
#include "app/data/node_data.h"
#include "tests/app/data/delivery_fixture.h"
#include "tests/app/data/net_client_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

using namespace vudozor;
using namespace vudozor::test;

namespace {

const QString kStored = QStringLiteral(VUDOZOR_SOURCE_DIR "/tests/data/client/stored_content");

void copyStoredContent(const QString& folder) {
    QDirIterator it(kStored, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = folder + QLatin1Char('/') + QDir(kStored).relativeFilePath(source);
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(source, target)) << qPrintable(target);
    }
}

std::vector<std::string> idsOf(const DeliveryQueue& queue) {
    std::vector<std::string> out;
    for (const auto& item : queue.items()) out.push_back(item->value("id", ""));
    return out;
}

} // namespace

TEST(StoredContentNet, AnEarlierFolderRestoresAndItsOutboxDrains) {
    DeliveryFixture f(/*online=*/false);
    f.node->simulated().upsertBot(bot("b1"));
    f.node->simulated().upsertConversation(conversation("c1", "Plans"));
    f.node->simulated().upsertConversation(conversation("c2", "Ops"));
    f.start();
    const QString folder = f.folder;
    f.stop();
    copyStoredContent(folder);

    VudozorClient& client = f.start();
    ASSERT_EQ(f.folder, folder);
    EXPECT_EQ(client.draftStore().drafts().find("A:c1") ? *client.draftStore().drafts().find("A:c1") : QString(),
              "half a thought");
    const auto node = client.nodeRegistry().findNode("A");
    ASSERT_TRUE(node);
    // The node documents of the earlier naming are a cache that is discarded and rebuilt from
    // the node; drafts and the outbox are kept.
    EXPECT_EQ(node->headSeq(), 0);
    EXPECT_EQ(f.states(), (std::vector<std::string>{"queued", "queued", "queued", "queued"}));
    const auto ids = idsOf(client.deliveries());
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3), (std::vector<std::string>{"m-1", "m-2", "m-3"}));
    EXPECT_EQ(f.calls("messages.send"), 0);

    f.setOnline(true);
    // Nobody waits for the command after the restart: it stays "completed" for the composer.
    ASSERT_TRUE(waitFor([&] { return f.states() == std::vector<std::string>{"completed"}; }));
    f.settle();
    std::vector<std::string> texts;
    for (const auto& params : f.node->callParams("messages.send")) texts.push_back(params.value("text", ""));
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(f.calls("commands.execute"), 1);
    EXPECT_EQ(f.node->callParams("commands.execute").front().value("command", ""), "/status");
    ASSERT_EQ(f.calls("hermes.settings.set"), 1);
    EXPECT_EQ(f.node->callParams("hermes.settings.set").front().value("value", Json()), Json("dark"));
    EXPECT_EQ(idsOf(client.deliveries()), (std::vector<std::string>{"m-3"}));
    EXPECT_EQ(f.storedStates(), (std::vector<std::string>{"completed"}));
}
