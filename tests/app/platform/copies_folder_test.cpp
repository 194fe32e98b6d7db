#include "app/platform/copies_folder.h"

#include "app/data/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace vudozor {
namespace {

// What is in the temporary folder, by name.
QStringList copiesFolderEntries(const QTemporaryDir& temp) {
    return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Each run makes its folder only when a copy is first made, directly in the temporary folder it was
// given, owner-only, and keeps it for the rest of the run; every run gets a new one.
TEST(CopiesFolderTest, EachRunMakesAFolderOfItsOwnOnFirstUseAndKeepsIt) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    QSet<QString> made;
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        CopiesFolder folder(temp.path());
        EXPECT_EQ(copiesFolderEntries(temp).size(), made.size());
        const QString path = folder.path();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(temp.path()).absolutePath());
        EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("vudozor-files-")));
        EXPECT_FALSE(made.contains(path));
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 07777, mode_t(0700));
        EXPECT_EQ(folder.path(), path);
        made.insert(path);
    }
    EXPECT_EQ(copiesFolderEntries(temp).size(), made.size());
}

// A cleaner of the temporary folder may remove the run's folder while the program runs: the next
// copy gets a new one, again made in one step under a new name.
TEST(CopiesFolderTest, AFolderThatIsGoneIsMadeAnew) {
    QTemporaryDir temp;
    CopiesFolder folder(temp.path());
    const QString first = folder.path();
    ASSERT_TRUE(QDir(first).removeRecursively());
    const QString second = folder.path();
    EXPECT_NE(second, first);
    EXPECT_EQ(QFileInfo(second).absolutePath(), QDir(temp.path()).absolutePath());
    EXPECT_TRUE(QFileInfo(second).isDir());
    EXPECT_EQ(copiesFolderEntries(temp), QStringList{QFileInfo(second).fileName()});
}

// Where no folder can be made, the copy is refused with the reason, and nothing is made elsewhere.
TEST(CopiesFolderTest, WhereNoFolderCanBeMadeNoneIsGiven) {
    QTemporaryDir temp;
    struct Case {
        const char* what;
        QString temporaryFolder;
        QString refused;
    };
    const QString missing = temp.filePath(QStringLiteral("missing"));
    const Case cases[] = {
        {"no temporary folder", QString(), QStringLiteral("There is no private folder for copies here")},
        {"a temporary folder that is not there", missing,
         QStringLiteral("The folder %1/vudozor-files-XXXXXX could not be made").arg(missing)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CopiesFolder folder(c.temporaryFolder);
        try {
            folder.path();
            ADD_FAILURE() << "a folder was given";
        } catch (const StorageError& error) {
            EXPECT_EQ(error.message(), c.refused);
        }
        EXPECT_TRUE(copiesFolderEntries(temp).isEmpty());
    }
}

} // namespace
} // namespace vudozor
