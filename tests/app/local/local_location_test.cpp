// The local runtime's folders: checks and preparation under Windows' and Linux' rules, the
// pointer, marker and manifest files, and the system commands' exact command lines.

#include "app/local/local_location.h"
#include "app/local/runtime_installer.h"
#include "tests/app/local/fake_local_system.h"
#include "tests/support/async_test.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vudozor {
namespace {

using test::FakeLocalSystem;
using test::RecordingRunner;
using test::runTask;

// The 64-bit type matters: 100 * GiB is 107374182400, far beyond 32 bits.
constexpr int64_t GiB = int64_t(1) << 30;

// One row of a check table. An empty problem means the folder is accepted; existing is expected
// only where the folder already holds the marker of the kind asked for.
struct FolderCase {
    const char* name;
    QString path;
    FolderKind kind;
    std::optional<QString> problem;
    bool existing;
};

// Runs every row even after a mismatch, and the trace names the row that failed. The returned path
// can be compared with the given one because the fake's absolutePath changes nothing.
void expectChecks(const FakeLocalSystem& system, const std::vector<FolderCase>& cases) {
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderCheck check = checkFolder(system, c.path, c.kind);
        EXPECT_EQ(check.path, c.path);
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.existing, c.existing);
    }
}

TEST(LocalLocationTest, FoldersAreCheckedByWindowsRules) {
    FakeLocalSystem system(PathStyle::windows);
    system.fixedRoots = {{"C:\\", true}, {"D:\\", true}, {"E:\\", true}, {"F:\\", true}};
    // Drive F is fixed but has no entry here, so its free space is unknown, and that must not
    // refuse a folder. Drive E gets 5.9 GiB, cut to 6335076761 bytes: too little for a runtime but
    // enough for data.
    system.free = {{"C:\\", 100 * GiB}, {"D:\\", 10 * GiB}, {"E:\\", int64_t(5.9 * double(GiB))}};
    // D:\old holds the data marker while D:\busy holds only other entries. The marker file's name
    // depends on the kind, so D:\old is reused as a data folder yet is merely "not-empty" as a
    // runtime folder.
    system.paths = {"C:\\", "D:\\", "E:\\", "F:\\", "D:\\old", "D:\\old\\vudozor-data.json", "D:\\busy"};
    system.withEntries = {"D:\\old", "D:\\busy"};
    // The install folder is matched without regard to case but by whole path parts: "Vudozor2"
    // begins with the same text as "Vudozor" and is still accepted.
    expectChecks(system, {
        {"new folder, 10 GiB free: runtime", "D:\\vudozor\\runtime", FolderKind::runtime, std::nullopt, false},
        {"new folder, 10 GiB free: data", "D:\\vudozor\\data", FolderKind::data, std::nullopt, false},
        {"no drive", "vudozor", FolderKind::runtime, QStringLiteral("relative"), false},
        {"network share", "\\\\srv\\share", FolderKind::data, QStringLiteral("not-fixed"), false},
        {"install folder in other case", "c:\\PROGRAM FILES\\vudozor\\data", FolderKind::data, QStringLiteral("install-dir"), false},
        {"a sibling of the install folder", "C:\\Program Files\\Vudozor2", FolderKind::data, std::nullopt, false},
        {"data marker: reused", "D:\\old", FolderKind::data, std::nullopt, true},
        {"data marker, runtime kind", "D:\\old", FolderKind::runtime, QStringLiteral("not-empty"), false},
        {"other entries", "D:\\busy", FolderKind::data, QStringLiteral("not-empty"), false},
        {"5.9 GiB: runtime", "E:\\rt", FolderKind::runtime, QStringLiteral("space"), false},
        {"5.9 GiB: data", "E:\\data", FolderKind::data, std::nullopt, false},
        {"free space unknown", "F:\\rt", FolderKind::runtime, std::nullopt, false},
    });
    // The free bytes come from the nearest existing ancestor: the root of drive D.
    system.freeAsked.clear();
    const FolderCheck check = checkFolder(system, "D:\\vudozor\\runtime", FolderKind::runtime);
    EXPECT_EQ(check.freeBytes, 10 * GiB);
    // Neither D:\vudozor nor its child exists, so the search climbs to D:\. The single entry also
    // shows that one check asks for the free bytes once.
    EXPECT_EQ(system.freeAsked, QStringList{"D:\\"});
}

TEST(LocalLocationTest, FoldersAreCheckedByLinuxRules) {
    FakeLocalSystem system(PathStyle::posix);
    system.install = "/opt/Vudozor";
    // The roots nest: a path in /mnt/nfs is also inside "/", and the longer root decides that it
    // is not fixed.
    system.fixedRoots = {{"/", true}, {"/mnt/nfs", false}};
    // /mnt/small has its own free bytes but no entry among the fixed roots, so it is fixed through
    // "/". Its two rows therefore test space alone.
    system.free = {{"/mnt/small", int64_t(5.9 * double(GiB))}, {"/", 10 * GiB}};
    system.paths = {"/", "/home", "/home/ada", "/home/ada/old", "/home/ada/old/vudozor-data.json", "/home/ada/busy",
                    "/mnt/small", "/mnt/nfs"};
    system.withEntries = {"/home/ada/old", "/home/ada/busy"};
    // Under these rules a path is absolute only with a leading slash, so "D:\vudozor" is refused
    // as relative before its drive could matter.
    expectChecks(system, {
        {"new folder: runtime", "/home/ada/vudozor/runtime", FolderKind::runtime, std::nullopt, false},
        {"new folder: data", "/home/ada/vudozor/data", FolderKind::data, std::nullopt, false},
        {"no leading slash", "vudozor", FolderKind::runtime, QStringLiteral("relative"), false},
        {"a Windows path", "D:\\vudozor", FolderKind::runtime, QStringLiteral("relative"), false},
        {"network file system", "/mnt/nfs/vudozor", FolderKind::data, QStringLiteral("not-fixed"), false},
        {"inside the install folder", "/opt/Vudozor/data", FolderKind::data, QStringLiteral("install-dir"), false},
        // Linux file names are case-sensitive: another case is another folder.
        {"install folder in other case", "/opt/vudozor/data", FolderKind::data, std::nullopt, false},
        {"data marker: reused", "/home/ada/old", FolderKind::data, std::nullopt, true},
        {"data marker, runtime kind", "/home/ada/old", FolderKind::runtime, QStringLiteral("not-empty"), false},
        {"other entries", "/home/ada/busy", FolderKind::data, QStringLiteral("not-empty"), false},
        {"5.9 GiB: runtime", "/mnt/small/rt", FolderKind::runtime, QStringLiteral("space"), false},
        {"5.9 GiB: data", "/mnt/small/data", FolderKind::data, std::nullopt, false},
    });
    // The table above left its own ancestors in the list; without clearing, the comparison below
    // would see those too.
    system.freeAsked.clear();
    EXPECT_EQ(checkFolder(system, "/home/ada/vudozor/runtime", FolderKind::runtime).freeBytes, 10 * GiB);
    // /home/ada is the deepest listed path above the asked one, so it is used rather than "/",
    // though the bytes come from the "/" entry.
    EXPECT_EQ(system.freeAsked, QStringList{"/home/ada"});
}

// Uses the real file system, so the temporary folder has to lie on a local disk for these checks
// to hold.
TEST(LocalLocationTest, TheLinuxSystemAnswersForThisComputer) {
    LinuxLocalSystem system;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(system.support().platform, LocalPlatform::linux);
    // None of a, b and c has been created, so the climb ends at the temporary folder itself.
    EXPECT_EQ(system.existingAncestor(dir.filePath("a/b/c")), dir.path());
    EXPECT_TRUE(system.freeBytes(dir.filePath("a/b")).has_value());
    EXPECT_TRUE(system.isFixedDisk(dir.path()));
    // Checked as data although it is named "runtime": the data kind accepts less free space, so
    // the result depends less on the size of the temporary disk.
    const FolderCheck fresh = checkFolder(system, dir.filePath("runtime"), FolderKind::data);
    EXPECT_EQ(fresh.problem, std::nullopt);
    qputenv("XDG_DATA_HOME", "/srv/xdg");
    // The same object gives a different answer further down once the variable is gone, so the
    // folder is worked out at each call and not kept from construction.
    EXPECT_EQ(system.appSupportDirectory(), "/srv/xdg/app.vudozor.client");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(system.appSupportDirectory(), QDir::homePath() + "/.local/share/app.vudozor.client");
}

TEST(LocalLocationTest, PathsOfEachPlatform) {
    // The platform is passed in, so separators and program names follow it and not the computer
    // that runs the test.
    const LocalLocation windows("D:\\rt", "D:\\data", LocalPlatform::windows);
    EXPECT_EQ(windows.account("user-1"), "D:\\data\\accounts\\user-1");
    EXPECT_EQ(windows.nodeExecutable(), "D:\\rt\\node\\node-v24.22.1-win-x64\\node.exe");
    EXPECT_EQ(windows.launcher(), "D:\\rt\\hermes-runtimes\\v0.22.6-r1\\bin\\hermes.exe");
    EXPECT_EQ(windows.tools(), "D:\\rt\\hermes-runtimes\\v0.22.6-r1\\tools");
    EXPECT_EQ(windows.checkout(), "D:\\rt\\hermes-runtimes\\v0.22.6-r1\\hermes-agent");
    // The cache lies beside the versioned runtime folder, not in it, while launcher, tools and
    // checkout all sit under v0.22.6-r1.
    EXPECT_EQ(windows.cache(), "D:\\rt\\cache\\uv");
    EXPECT_EQ(windows.manifest(), "D:\\rt\\vudozor-runtime.json");
    const LocalLocation linux("/rt", "/data", LocalPlatform::linux);
    EXPECT_EQ(linux.nodeExecutable(), "/rt/node/node-v24.22.1-linux-x64/bin/node");
    EXPECT_EQ(linux.launcher(), "/rt/hermes-runtimes/v0.22.6-r1/bin/hermes");
    EXPECT_EQ(linux.logs(), "/rt/logs");
}

// The text for a file that cannot be opened differs from an empty file's bytes, so a failed
// comparison shows which of the two happened.
QByteArray locationBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

TEST(LocalLocationTest, PointerMarkersAndManifestAreByteExact) {
    QTemporaryDir dir;
    FakeLocalSystem system(PathStyle::posix);
    system.appSupport = dir.filePath("support");
    // The quote in the data folder's name forces escaping in the pointer file, so the exact bytes
    // below and the reload test both directions.
    const LocalLocation location(dir.filePath("rt"), dir.filePath("da\"ta"));
    // No pointer file is an ordinary state and gives an empty result; only a malformed one throws,
    // as the end of this test shows.
    EXPECT_EQ(LocalLocation::load(system), std::nullopt);
    // The support folder has not been created by the test, so saving has to make it.
    location.save(system);
    EXPECT_EQ(locationBytes(dir.filePath("support/local-runtime.json")),
              "{\"runtime\":\"" + dir.filePath("rt").toUtf8() + "\",\"data\":\"" + dir.filePath("da\\\"ta").toUtf8() + "\"}");
    const std::optional<LocalLocation> loaded = LocalLocation::load(system);
    // Stops the test here when nothing was loaded, because the next line dereferences the result.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, location);

    EXPECT_EQ(markerDocument(FolderKind::runtime), "{\"schema\":1,\"done\":[]}");
    EXPECT_EQ(markerDocument(FolderKind::data), "{\"schema\":1}");
    ASSERT_TRUE(QDir().mkpath(location.runtime()));
    // The runtime folder exists but has no manifest yet, which reads as no steps done and not as
    // an error.
    EXPECT_TRUE(location.completed().isEmpty());
    location.record({"node", "repository"});
    // Recording writes the version fields along with the steps. They are what completed() later
    // compares, so steps recorded for one runtime version do not count for another.
    EXPECT_EQ(locationBytes(location.manifest()),
              "{\"schema\":1,\"hermes\":{\"version\":\"v0.22.6\",\"commit\":\"f0d94882e89ab8d4098b5bb2f166adfb9ee0a0ab\","
              "\"runtime\":\"v0.22.6-r1\"},\"node\":\"24.22.1\",\"done\":[\"node\",\"repository\"]}");
    EXPECT_EQ(location.completed(), (QStringList{"node", "repository"}));

    // Another runtime version completes nothing; so does a marker without a manifest's fields.
    for (const QByteArray& other : {QByteArray("{\"schema\":1,\"hermes\":{\"runtime\":\"v0.22.5-r2\"},\"done\":[\"node\"]}"),
                                    markerDocument(FolderKind::runtime), QByteArray("not json")}) {
        QFile f(location.manifest());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(other);
        // Closing writes out the buffered bytes before completed() opens the file on its own.
        f.close();
        EXPECT_TRUE(location.completed().isEmpty()) << other.toStdString();
    }

    // A pointer that is not an object with the two texts is refused.
    QFile pointer(LocalLocation::pointerPath(system));
    ASSERT_TRUE(pointer.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Valid JSON with both keys, but "runtime" is a number: being parseable is not enough, the
    // types are checked too.
    pointer.write("{\"runtime\":1,\"data\":\"x\"}");
    pointer.close();
    EXPECT_THROW(LocalLocation::load(system), FormatException);
}

TEST(LocalLocationTest, PreparingRestrictsOnlyFreshFolders) {
    QTemporaryDir dir;
    LinuxLocalSystem system;
    // Neither "fresh" nor "runtime" exists, so preparing must create the parent as well.
    const QString fresh = dir.filePath("fresh/runtime");
    runTask(prepareFolder(system, fresh, FolderKind::runtime));
    EXPECT_EQ(locationBytes(fresh + "/vudozor-runtime.json"), "{\"schema\":1,\"done\":[]}");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the access rights: 0700 is the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A folder that holds its marker is left as it is, access rights included.
    ASSERT_TRUE(QFile::setPermissions(fresh, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                 QFileDevice::ReadGroup | QFileDevice::ExeGroup));
    runTask(prepareFolder(system, fresh, FolderKind::runtime));
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    // 0750 is owner 7 plus group read and enter 5. Had the second call restricted the folder
    // again, this would be 0700.
    EXPECT_EQ(st.st_mode & 0777, 0750u);

    // A folder with other entries gets its marker but keeps its rights.
    const QString used = dir.filePath("used");
    ASSERT_TRUE(QDir().mkpath(used + "/x"));
    ASSERT_TRUE(QFile::setPermissions(used, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther));
    // checkFolder would report "not-empty" for this folder, but prepareFolder does not refuse it.
    // Callers that want the refusal must check first.
    runTask(prepareFolder(system, used, FolderKind::data));
    EXPECT_EQ(locationBytes(used + "/vudozor-data.json"), "{\"schema\":1}");
    ASSERT_EQ(::stat(QFile::encodeName(used).constData(), &st), 0);
    // 0705 holds the rights set above, so writing the marker left them alone.
    EXPECT_EQ(st.st_mode & 0777, 0705u);
}

TEST(LocalLocationTest, WindowsCommandLinesAndTheirFailures) {
    RecordingRunner runner;
    // Each answer is an exit code and its output: first the user's line with the SID, then the
    // access command succeeding silently.
    runner.answers = {{0, {"\"desk\\ada\",\"S-1-5-21-1004-2001\""}}, {0, {}}};
    runTask(windows_system::makePrivate(runner, "C:\\Windows", "D:\\Vudozor Data"));
    // The order is fixed, because the SID read by the first command goes into the second. There it
    // follows a star, which tells icacls that a SID and not an account name comes next.
    // /inheritance:r removes inherited entries, and (OI)(CI) passes the new ones on to files and
    // subfolders.
    EXPECT_EQ(runner.commands,
              (QStringList{"C:\\Windows\\System32\\whoami.exe /user /fo csv /nh",
                           "C:\\Windows\\System32\\icacls.exe D:\\Vudozor Data /inheritance:r /grant:r "
                           "*S-1-5-21-1004-2001:(OI)(CI)F *S-1-5-18:(OI)(CI)F *S-1-5-32-544:(OI)(CI)F"}));

    struct Case {
        std::vector<OwnedResult> answers;
        QString error;
    };
    // The first row has a readable SID but exit code 1, so the exit code counts even when the
    // output looks right. The second succeeds without a SID, and the third reads the SID but fails
    // in the second command with code 5.
    const Case cases[] = {
        {{{1, {"\"desk\\ada\",\"S-1-5-21-1\""}}}, "Cannot read the user SID"},
        {{{0, {"no identifier here"}}}, "Cannot read the user SID"},
        {{{0, {"\"a\",\"S-1-5-21-1\""}}, {5, {"Access is denied."}}}, "Cannot restrict folder access, path = 'D:\\x'"},
    };
    for (const Case& c : cases) {
        RecordingRunner failing;
        failing.answers = c.answers;
        try {
            // Reaching the line after this call means nothing was thrown. That has to be reported
            // explicitly, since the message is compared only in the handler.
            runTask(windows_system::makePrivate(failing, "C:\\Windows", "D:\\x"));
            ADD_FAILURE() << "no failure";
        } catch (const LocalFileError& error) {
            EXPECT_EQ(error.message(), c.error);
        }
    }

    // Inside PowerShell's single quotes a quote is written twice, so o'neil becomes o''neil.
    // Undoubled, it would end the path early and the rest would be read as code.
    EXPECT_EQ(windows_system::junctionArguments("C:\\Users\\o'neil\\hermes\\cache", "D:\\rt\\cache"),
              (QStringList{"-NoProfile", "-Command",
                           "New-Item -ItemType Junction -Path 'C:\\Users\\o''neil\\hermes\\cache' -Target 'D:\\rt\\cache' | Out-Null"}));
    // The slash becomes a backslash but the drive letter keeps its case. A share has no drive
    // letter, so its root is empty.
    EXPECT_EQ(windows_system::driveRoot("d:/x"), "d:\\");
    EXPECT_EQ(windows_system::driveRoot("\\\\srv\\share"), "");
}

TEST(LocalLocationTest, AgentChildrenSeeOnlyTheirOwnFamiliesOfVariables) {
    // Three names test the prefixes in differing case: hermes_home, Uv_Cache_Dir and VUDOZOR_HOME
    // must go. HERMESX lacks the underscore and MY_UV_X has its prefix in the middle, so both
    // stay.
    OwnedEnvironment inherited;
    for (const char* name : {"PATH", "hermes_home", "Uv_Cache_Dir", "VUDOZOR_HOME", "HERMESX", "MY_UV_X", "HOME"})
        inherited.insertOrAssign(QString::fromLatin1(name), QStringLiteral("v"));
    OwnedEnvironment extra;
    extra.insertOrAssign(QStringLiteral("HERMES_HOME"), QStringLiteral("/h"));
    extra.insertOrAssign(QStringLiteral("PATH"), QStringLiteral("/bin"));
    // The extra variables are applied after the filtering, otherwise the HERMES_HOME given here
    // would be dropped like the inherited one.
    const OwnedEnvironment env = isolatedEnvironment(inherited, extra);
    QStringList names;
    for (const auto& [name, value] : env) names << name + "=" + value;
    // The order is compared too: PATH keeps its first place with the new value, and HERMES_HOME
    // comes last as a new entry.
    EXPECT_EQ(names, (QStringList{"PATH=/bin", "HERMESX=v", "MY_UV_X=v", "HOME=v", "HERMES_HOME=/h"}));
}

// An account id becomes a folder name under "accounts", so an id such as ".." or "a/b" would point
// somewhere else.
TEST(LocalLocationTest, OnlySafeAccountIdsNameFolders) {
    struct Case {
        QString id;
        bool safe;
    };
    // The length limits are tested at their edges: 64 characters pass, while 65 and none fail. "ü"
    // shows that being a letter is not enough; the accepted rows use ASCII letters, digits, "-"
    // and "_".
    const Case cases[] = {{"user-1_A", true}, {QString(64, 'a'), true}, {"", false},        {QString(65, 'a'), false},
                          {"..", false},      {"a/b", false},           {"a\\b", false},    {"C:", false},
                          {"ü", false},       {"a b", false},           {".hidden", false}, {"a\nb", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        EXPECT_EQ(isSafeAccountId(c.id), c.safe);
    }
}

} // namespace
} // namespace vudozor
