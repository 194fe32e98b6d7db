/*
 * Checks which files and links may be handed to the desktop, and which error code a refusal
 * carries. OpenedUrls takes over the URL schemes used here, so a request that would start a
 * program ends up in a list. The file tests make real files in a temporary folder, run
 * DesktopFileActions on them and compare both the code and that list; the link test does the same
 * with DesktopUrlOpener.
 */
#include "app/platform/file_actions.h"
#include "app/platform/platform_exception.h"
#include "app/platform/url_opener.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/support/async_test.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

// Catches what the desktop would be asked to open instead of starting programs.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // The handlers are global to the process, so two of these objects at a time would take each
    // other's URLs. The slot is found by its name as text, so renaming open() breaks this without
    // a compile error.
    OpenedUrls() {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // The handlers refer to this object and must be removed before it goes, or a later test's URL
    // would be sent to a dead object.
    ~OpenedUrls() override {
        for (const char* scheme : {"file", "http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

class FileActionsTest : public ::testing::Test {
protected:
    // Sets the permissions explicitly after writing, so that the executable bit is there only when
    // a test asks for it.
    QString make(const QString& name, QFileDevice::Permissions extra = {}) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | extra);
        return path;
    }

    // Turns the outcome into one word for the tables: the exception's code, or "ok". Exceptions of
    // other types are not caught and fail the test.
    QString codeOf(const QString& method, const QString& path) {
        try {
            test::runTask(actions.invoke(method, path));
        } catch (const PlatformException& e) {
            return e.code();
        }
        return QStringLiteral("ok");
    }

    QTemporaryDir dir;
    OpenedUrls opened;
    DesktopFileActions actions;
};

TEST_F(FileActionsTest, ProgramsAndScriptsAreBlockedByNameBitAndLinkTarget) {
    struct Case {
        const char* name;
        bool executable;
        bool blocked;
    };
    // Case does not matter, and dots and spaces at the end are ignored, so "setup.exe. ." counts
    // as exe. Only the last suffix decides: photo.exe.png is a picture, and a file just called exe
    // has no suffix at all. The executable bit blocks whatever the name, as with data.csv.
    const Case cases[] = {
        {"report.docx", false, false}, {"notes.txt", false, false},     {"archive.tar.gz", false, false},
        {"README", false, false},      {"setup.exe", false, true},      {"SETUP.EXE", false, true},
        {"setup.exe.", false, true},   {"setup.exe ", false, true},     {"setup.exe. .", false, true},
        {"a.msi", false, true},        {"a.bat", false, true},          {"a.cmd", false, true},
        {"a.com", false, true},        {"a.ps1", false, true},          {"a.vbs", false, true},
        {"a.js", false, true},         {"a.jse", false, true},          {"a.wsf", false, true},
        {"a.hta", false, true},        {"a.scr", false, true},          {"a.lnk", false, true},
        {"a.cpl", false, true},        {"a.reg", false, true},          {"install.sh", false, true},
        {"app.desktop", false, true},  {"runner", true, true},          {"data.csv", true, true},
        {"exe", false, false},         {"photo.exe.png", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path =
            make(QString::fromUtf8(c.name), c.executable ? QFileDevice::ExeOwner : QFileDevice::Permissions());
        EXPECT_EQ(isBlockedFileType(path), c.blocked);
    }
}

// Either side is enough to block: innocent.txt for the script it points to, also.txt for its
// target's executable bit, evil.exe for its own name although the target is plain text. A link
// whose target is missing cannot be judged and is blocked too.
TEST_F(FileActionsTest, ALinkIsJudgedByItsTargetToo) {
    const QString script = make(QStringLiteral("tool.sh"));
    const QString runner = make(QStringLiteral("runner"), QFileDevice::ExeOwner);
    const QString plain = make(QStringLiteral("plain.txt"));
    ASSERT_TRUE(QFile::link(script, dir.filePath(QStringLiteral("innocent.txt"))));
    ASSERT_TRUE(QFile::link(runner, dir.filePath(QStringLiteral("also.txt"))));
    ASSERT_TRUE(QFile::link(plain, dir.filePath(QStringLiteral("evil.exe"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("dangling.txt"))));
    EXPECT_TRUE(isBlockedFileType(dir.filePath(QStringLiteral("innocent.txt"))));
    EXPECT_TRUE(isBlockedFileType(dir.filePath(QStringLiteral("also.txt"))));
    EXPECT_TRUE(isBlockedFileType(dir.filePath(QStringLiteral("evil.exe"))));
    EXPECT_TRUE(isBlockedFileType(dir.filePath(QStringLiteral("dangling.txt"))));
    ASSERT_TRUE(QFile::link(plain, dir.filePath(QStringLiteral("fine.txt"))));
    EXPECT_FALSE(isBlockedFileType(dir.filePath(QStringLiteral("fine.txt"))));
}

TEST_F(FileActionsTest, OpenHandsOnlySafeExistingFilesToTheDesktop) {
    // The space and the # test the way from path to URL: read as a plain URL string, everything
    // after the # would become a fragment and the path would be cut short.
    const QString doc = make(QStringLiteral("report 1#.pdf"));
    const QString exe = make(QStringLiteral("setup.exe"));
    EXPECT_EQ(codeOf(QStringLiteral("open"), doc), QStringLiteral("ok"));
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toLocalFile(), doc);

    struct Case {
        QString method, path, code;
    };
    // Each refusal has its own code. The path must be absolute and without a line break before it
    // is looked up, and a method that is not known is refused even for a file that could be
    // opened.
    const Case cases[] = {
        {"open", exe, "blocked_type"},
        {"openWith", exe, "blocked_type"},
        {"open", "relative/report.pdf", "invalid_path"},
        {"open", "", "invalid_path"},
        {"open", dir.filePath("a\nb.pdf"), "invalid_path"},
        {"open", dir.filePath("missing.pdf"), "not_found"},
        {"delete", doc, "unknown_method"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.method + " " + c.path).toStdString());
        EXPECT_EQ(codeOf(c.method, c.path), c.code);
    }
    EXPECT_EQ(opened.urls.size(), 1); // nothing else reached the desktop
}

TEST_F(FileActionsTest, BlockedFilesCanStillBeShownInTheirFolder) {
    const QString exe = make(QStringLiteral("setup.exe"));
    // Without a file manager on the bus the folder itself opens.
    EXPECT_EQ(codeOf(QStringLiteral("reveal"), exe), QStringLiteral("ok"));
    ASSERT_EQ(opened.urls.size(), 1);
    // Compares canonical paths, because the temporary folder may itself be reached through a link
    // and then has two spellings.
    EXPECT_EQ(QDir(opened.urls[0].toLocalFile()).canonicalPath(), QDir(dir.path()).canonicalPath());
}

// The text is compared whole, code included, so a change of wording in the program shows up here.
TEST_F(FileActionsTest, BlockedTypeTextIsTheOneTheViewerExpects) {
    const QString exe = make(QStringLiteral("setup.exe"));
    try {
        test::runTask(actions.invoke(QStringLiteral("open"), exe));
        FAIL();
    } catch (const PlatformException& e) {
        EXPECT_EQ(e.toString(),
                  QStringLiteral("PlatformException(blocked_type, Programs and scripts can't be opened directly)"));
    }
}

// The flag picks the method: false gives open, true gives openWith. The fake records the calls, so
// the desktop is not involved.
TEST_F(FileActionsTest, OpenAttachmentGoesThroughTheGivenFileActions) {
    test::FakePlatform fake;
    const QString doc = make(QStringLiteral("a.xlsx"));
    test::runTask(openAttachment(fake.files, doc, false));
    test::runTask(openAttachment(fake.files, doc, true));
    EXPECT_EQ(fake.files.calls, (QStringList{"open " + doc, "openWith " + doc}));
}

TEST(UrlOpenerTest, OnlyWebAndMailLinksLeaveTheProgram) {
    struct Case {
        const char* url;
        bool openable;
    };
    const Case cases[] = {
        {"https://vudozor.example/docs", true},
        {"http://127.0.0.1:8787/", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"mailto:help@vudozor.example", true},
        {"https://", false},
        {"mailto:", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/a", false},
        {"vudozor://open", false},
        {"ms-settings:privacy", false},
        {"/tmp/report.pdf", false},
        {"", false},
    };
    OpenedUrls opened;
    DesktopUrlOpener opener;
    int expected = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(isOpenableUrl(url), c.openable);
        EXPECT_EQ(opener.open(url), c.openable);
        if (c.openable) ++expected;
    }
    // One URL for each openable case: the refused ones were not passed on, and no accepted one was
    // lost or opened twice.
    EXPECT_EQ(opened.urls.size(), expected);
}

} // namespace
} // namespace vudozor

#include "file_actions_test.moc"
