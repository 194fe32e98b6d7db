#include "app/platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vudozor {
namespace {

// The permission bits of what is at `path` itself (a link is not followed).
mode_t privateFolderModeOf(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

// A folder is private when it is a folder (not a link to one), belongs to the expected user and
// grants nobody else any right. Someone else's folder cannot be made without a second account, so
// the cases that need one name another user as the expected owner instead.
TEST(PrivateFolderTest, OnlyAFolderOfTheOwnersAloneIsPrivate) {
    const unsigned me = PrivateFolder::currentUser();
    const unsigned someoneElse = me + 4242;
    struct Case {
        const char* what;
        // Puts something at the path before it is made; empty: nothing.
        const char* before;
        bool tighten;
        unsigned owner;
        PrivateFolder::Fault fault;
        // The rights left on the folder afterwards; 0: no folder there.
        mode_t mode;
    };
    const Case cases[] = {
        {"nothing there: made owner-only", "", false, me, PrivateFolder::Fault::none, 0700},
        {"this user's owner-only folder", "folder 0700", false, me, PrivateFolder::Fault::none, 0700},
        {"open to others, not tightened", "folder 0755", false, me, PrivateFolder::Fault::openToOthers, 0755},
        {"open to others, closed to them", "folder 0777", true, me, PrivateFolder::Fault::none, 0700},
        {"someone else's folder", "folder 0700", true, someoneElse, PrivateFolder::Fault::otherOwner, 0700},
        {"someone else's open folder stays as it is", "folder 0777", true, someoneElse,
         PrivateFolder::Fault::otherOwner, 0777},
        {"a link to a private folder", "link", true, me, PrivateFolder::Fault::notAFolder, 0},
        {"a file", "file", true, me, PrivateFolder::Fault::notAFolder, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString path = home.filePath(QStringLiteral("private"));
        const QString target = home.filePath(QStringLiteral("target"));
        const QByteArray before(c.before);
        if (before.startsWith("folder")) {
            ASSERT_TRUE(QDir().mkdir(path));
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(before.mid(7).toInt(nullptr, 8))), 0);
        } else if (before == "link") {
            ASSERT_TRUE(QDir().mkdir(target));
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0755), 0);
            ASSERT_TRUE(QFile::link(target, path));
        } else if (before == "file") {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const PrivateFolder::Fault fault = PrivateFolder::make(path, c.tighten, c.owner);
        EXPECT_EQ(fault, c.fault) << PrivateFolder::describe(fault).toStdString();
        EXPECT_EQ(PrivateFolder::check(path, c.owner), c.fault);
        if (c.mode != 0) {
            EXPECT_EQ(privateFolderModeOf(path), c.mode);
        }
        // Nothing is changed through a link.
        if (before == "link") {
            EXPECT_EQ(privateFolderModeOf(target), mode_t(0755));
        }
    }
}

TEST(PrivateFolderTest, MissingParentsAreMade) {
    QTemporaryDir home;
    const QString path = home.filePath(QStringLiteral("a/b/private"));
    EXPECT_EQ(PrivateFolder::make(path, false), PrivateFolder::Fault::none);
    EXPECT_EQ(privateFolderModeOf(path), mode_t(0700));
}

} // namespace
} // namespace vudozor
