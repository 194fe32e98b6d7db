// Files replaced and appended so that a crash loses neither them nor the folders made for them:
// which folders a write syncs.
#include "app/data/atomic_file.h"

#include "app/data/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

using namespace vudozor;

namespace {

// The folders a write synced, relative to the root, in order and separated by spaces ("." for the
// root itself).
class SyncLog {
public:
    explicit SyncLog(QString root) : root_(std::move(root)) {}

    FolderSynced observer() {
        return [this](const QString& folder) {
            const QMutexLocker lock(&mutex_);
            folders_ << QDir(root_).relativeFilePath(folder);
        };
    }
    // What was synced since the last call.
    std::string take() {
        const QMutexLocker lock(&mutex_);
        return std::exchange(folders_, {}).join(QLatin1Char(' ')).toStdString();
    }

private:
    QString root_;
    QMutex mutex_;
    QStringList folders_;
};

} // namespace

// A name is only on the disk once the folder holding it is synced: a file's, once its rename is,
// and a folder made for it, once its parent is. Folders that stood already are not synced again.
TEST(AtomicFile, AReplacedFileAndEachFolderMadeForItAreSyncedOnce) {
    struct Case {
        const char* name;
        QStringList standing;
        QString file;
        std::string synced;
    };
    const Case cases[] = {
        {"in a standing folder", {"a"}, "a/f.json", "a"},
        {"one folder made", {"a"}, "a/b/f.json", "a a/b"},
        {"three folders made", {}, "a/b/c/f.json", ". a a/b a/b/c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (const QString& folder : c.standing) ASSERT_TRUE(QDir(root.path()).mkpath(folder));
        SyncLog log(root.path());
        const QString path = root.filePath(c.file);
        atomicWriteFile(path, "one", {}, log.observer());
        EXPECT_EQ(log.take(), c.synced);
        // The second write finds every folder made: only the rename's folder is synced.
        atomicWriteFile(path, "two", {}, log.observer());
        EXPECT_EQ(log.take(), QFileInfo(c.file).path().toStdString());
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), QByteArray("two"));
    }
}

// A file that an append makes gives its folder a new name, as a rename does; later appends add
// no name.
TEST(AtomicFile, AnAppendThatMakesItsFileSyncsItsFolderOnce) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    SyncLog log(root.path());
    const QString path = root.filePath(QStringLiteral("j/journal.log"));
    appendToFile(path, "a\n", log.observer());
    EXPECT_EQ(log.take(), ". j");
    appendToFile(path, "b\n", log.observer());
    EXPECT_EQ(log.take(), "");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("a\nb\n"));
}

// A folder whose parent fails to sync is not known to be on the disk: the write fails, and the
// next write into it makes it again and syncs its parent, however many writes found it standing.
TEST(AtomicFile, AFolderWhoseParentFailedToSyncIsSyncedByTheNextWrite) {
    struct Case {
        const char* failing;
        std::string synced;
    };
    // a/b/c/f.json with no folder standing: which parent refuses, and what the next write syncs.
    const Case cases[] = {
        {".", ". a a/b a/b/c"},
        {"a", "a a/b a/b/c"},
        {"a/b", "a/b a/b/c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString path = root.filePath(QStringLiteral("a/b/c/f.json"));
        const QString failing = QDir::cleanPath(root.filePath(QString::fromLatin1(c.failing)));
        const FolderSynced refusing = [&](const QString& folder) {
            if (folder == failing) throw StorageError(QStringLiteral("cannot sync %1").arg(folder));
        };
        EXPECT_THROW(atomicWriteFile(path, "one", {}, refusing), StorageError);
        EXPECT_FALSE(QFileInfo::exists(path));
        SyncLog log(root.path());
        for (const char* content : {"two", "three"}) {
            atomicWriteFile(path, content, {}, log.observer());
            QFile written(path);
            ASSERT_TRUE(written.open(QIODevice::ReadOnly));
            EXPECT_EQ(written.readAll(), QByteArray(content));
        }
        // The first of them made and synced what the failure left unsure, the second found it.
        EXPECT_EQ(log.take(), c.synced + " a/b/c");
    }
}
