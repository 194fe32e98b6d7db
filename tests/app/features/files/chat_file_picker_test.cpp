/*
 * Runs pickChatFile for the three ways a file can enter a chat: pasted image bytes, a dropped file
 * and a path on disk. It checks the record that comes back against the copy on disk. The picker
 * gets its computer from the FileAccess and the conversation from its argument, and both end up in
 * the record. The copy lies under pending-files in the client's content folder. A source that
 * can't be read has to throw StorageError and leave no copy behind.
 */
#include "app/features/files/chat_file_picker.h"

#include "app/data/local_content.h"
#include "tests/app/features/files/file_net_fixture.h"
#include "app/shell/feature_services.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace vudozor {
namespace {

using test::runTask;

using ChatFilePickerNetTest = test::FileNetFixture;

TEST_F(ChatFilePickerNetTest, StagesPastedDroppedAndLocalFilesUnderSafeNames) {
    QTemporaryDir local;
    const QString localPath = local.path() + QStringLiteral("/notes.txt");
    {
        // The inner block closes the file, so its bytes have reached the disk before the picker
        // reads it.
        QFile file(localPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("local notes");
    }
    // A pasted image brings no name, so the expected one is built from the fixture's clock. It
    // matches only while that clock stands at the same millisecond when the picker reads it.
    const QString clipboard = QStringLiteral("clipboard-%1.png").arg(clock.now().toMSecsSinceEpoch());
    struct Case {
        ChatFileSource source;
        QString name;
        QString stagedName;
        QByteArray bytes;
        QString mime;
    };
    // The full Windows path tests two steps at once: the folders are cut off for the shown name,
    // CON.txt, while the copy on disk becomes _CON.txt because CON is a reserved device name.
    DroppedFile dropped{QStringLiteral("C:\\Users\\mia\\CON.txt"), QStringLiteral("text/plain"), [] {
                            auto buffer = std::make_unique<QBuffer>();
                            buffer->setData("dropped");
                            return std::unique_ptr<QIODevice>(std::move(buffer));
                        }};
    const std::vector<Case> cases = {
        {{std::nullopt, std::nullopt, QByteArray("png-bytes"), false}, clipboard, clipboard, "png-bytes", "image/png"},
        {{dropped, std::nullopt, std::nullopt, false}, "CON.txt", "_CON.txt", "dropped", "text/plain"},
        {{std::nullopt, localPath, std::nullopt, false},
         "notes.txt",
         "notes.txt",
         "local notes",
         "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const std::optional<Json> staged = runTask(
            pickChatFile(fileAccess(*client, client->nodeRegistry().selectedId()), QStringLiteral("c-mia"), c.source));
        ASSERT_TRUE(staged);
        std::vector<std::string> keys;
        for (const auto& [key, value] : staged->items()) keys.push_back(key);
        // The comparison includes the order of the keys. It isn't alphabetical, so it holds only
        // with a Json type that keeps insertion order.
        EXPECT_EQ(keys, (std::vector<std::string>{"localPath", "name", "size", "nodeId", "conversationId", "mime"}));
        const QString path = qs((*staged)["localPath"]);
        EXPECT_TRUE(path.startsWith(client->content()->folder() + QStringLiteral("/pending-files/")));
        EXPECT_EQ(QFileInfo(path).fileName(), c.stagedName);
        EXPECT_EQ(qs((*staged)["name"]), c.name);
        EXPECT_EQ((*staged)["size"], c.bytes.size());
        EXPECT_EQ((*staged)["nodeId"], "studio");
        EXPECT_EQ((*staged)["conversationId"], "c-mia");
        EXPECT_EQ(qs((*staged)["mime"]), c.mime);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.bytes);
    }
}

TEST_F(ChatFilePickerNetTest, AMissingLocalFileFailsAndLeavesNothingStaged) {
    ChatFileSource source;
    source.localPath = support.path() + QStringLiteral("/absent.bin");
    EXPECT_THROW(runTask(pickChatFile(fileAccess(*client, client->nodeRegistry().selectedId()), QStringLiteral("c-mia"),
                                      source)),
                 StorageError);
    QDir pending(client->content()->folder() + QStringLiteral("/pending-files"));
    // An empty folder may stay behind. The loop also passes when pending-files was never made,
    // because a missing folder lists no entries.
    for (const QString& folder : pending.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(QDir(pending.filePath(folder)).entryList(QDir::Files).isEmpty());
}

} // namespace
} // namespace vudozor
