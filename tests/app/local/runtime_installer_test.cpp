// The runtime installer against the fake service's downloads: resumable, verified downloads and
// their faults, and a whole run through the native library.

#include "app/local/runtime_installer.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/fake_local_runtime.h"
#include "tools/fake_service/fake_pairing.h"
#include "tools/fake_service/fake_service.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using fake::FakeLocalRuntime;
using test::VirtualClock;
using test::waitFor;

// A file that cannot be opened yields the text "<missing>", so a comparison with expected bytes
// fails legibly and an absent file is never taken for an empty one.
QByteArray installedBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Makes the parent folders first, since "dl" does not exist when a test plants its first partial.
// A failed ASSERT leaves only this helper: the failure is recorded, but the calling test goes on.
void writeInstalled(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Lower-case hex of the SHA-256, the form in which the tests hand a download its expected digest.
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

class RuntimeInstallerNetTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running. The Node.js site and digest are
    // pointed at the fake, so the node step fetches from it and checks against the archive it
    // serves. The native library is loaded before any test starts work.
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(service.listen());
        ASSERT_TRUE(downloads.ready()) << downloads.error().toStdString();
        settings.nodeSite = service.origin();
        settings.nodeDigestLinux = downloads.nodeDigest();
        test::runTask(native.ensureNative());
    }

    static NativeLibLocation nativeLocation() {
        NativeLibLocation l;
        l.settingFolder = QStringLiteral(VUDOZOR_NATIVE_TEST_DIR);
        return l;
    }

    // Each call builds a new installer over the same location, so recorded steps carry over while
    // an installer's own state, such as a cancel, does not. The progress callback captures the
    // fixture, which must therefore outlive the installer.
    std::unique_ptr<RuntimeInstaller> installer() {
        return std::make_unique<RuntimeInstaller>(InstallerServices{system, commands, native, http, clock, settings}, location,
                                                  service.origin(),
                                                  [this](const QString& step, const QString& state, const QString& detail) {
                                                      // Entries read "step state" or "step state detail",
                                                      // as in "node done" and "repository running 100%";
                                                      // an empty detail adds no trailing space.
                                                      progress << step + " " + state + (detail.isEmpty() ? "" : " " + detail);
                                                  });
    }

    // Runs a task until it ends, moving virtual time by `advanceMs` once the fake has answered.
    template <typename Task>
    QString failureOf(Task task) {
        // Turns a task's outcome into text to compare: empty for success, otherwise the error's
        // message. The virtual clock is not moved here, so tests of time-outs start their task
        // directly and advance the clock themselves.
        auto outcome = test::start(std::move(task));
        EXPECT_TRUE(waitFor([&] { return outcome->done; }, 20000));
        if (!outcome->error) return "";
        // Handlers are tried in order, so a ClientError gives its toString() text, which carries
        // the step's name, before the general handler can answer with what().
        try {
            std::rethrow_exception(outcome->error);
        } catch (const ClientError& e) {
            return e.toString();
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // Members are built in this order and destroyed in reverse. Later ones take earlier ones by
    // name (downloads needs service, pairing and work; commands needs native, which needs bridge),
    // and the temporary folder goes last, after everything that may use it.
    QTemporaryDir work;
    fake::FakeService service;
    fake::FakePairing pairing{service};
    FakeLocalRuntime downloads{service, pairing, QStringLiteral(STAND_IN_NODE_BINARY), work.filePath("fake")};
    VirtualClock clock;
    QNetworkAccessManager http;
    LinuxLocalSystem system;
    BridgeRuntime bridge{nativeLocation()};
    NativeLib native{bridge};
    OwnedCommandRunner commands{native};
    LocalSettings settings;
    // Read anew by each installer() call, so a test can assign another location to start from an
    // empty installation.
    LocalLocation location{work.filePath("rt"), work.filePath("data")};
    QStringList progress;
};

TEST_F(RuntimeInstallerNetTest, DownloadsResumeAndRewriteByTheAnswer) {
    QByteArray body(5000, Qt::Uninitialized);
    // Random content makes a piece written at the wrong offset change the digest, which a repeated
    // byte would hide.
    for (char& c : body) c = char(QRandomGenerator::global()->generate());
    downloads.setRuntimeArchive(body);
    const QString file = work.filePath("dl/archive.tar.gz");
    const QUrl uri = service.origin().resolved(QUrl("/downloads/hermes/v0.22.6-r1/linux-x64.tar.gz"));
    auto inst = installer();

    // 1,000 of 5,000 bytes: the rest is asked for and appended.
    writeInstalled(file + ".part", body.left(1000));
    EXPECT_EQ(failureOf(inst->download({"repository", uri, file, hex(body), 5000, {}})), "");
    // The range starts at the partial's length: 1,000 bytes present, so the request begins at
    // offset 1000.
    EXPECT_EQ(downloads.ranges(), QStringList{"bytes=1000-"});
    EXPECT_EQ(installedBytes(file), body);
    EXPECT_FALSE(QFile::exists(file + ".part"));
    EXPECT_EQ(progress.last(), "repository running 100%");

    // A server that answers 200 to the range: the partial is written anew from the start.
    QFile::remove(file);
    // These bytes are deliberately wrong. Appending the full answer to them would give 6,000 bytes
    // and a digest mismatch, so success shows that they were discarded.
    writeInstalled(file + ".part", QByteArray(1000, 'x'));
    downloads.failNext("/linux-x64.tar.gz", FakeLocalRuntime::Fault::ignoreRange);
    EXPECT_EQ(failureOf(inst->download({"repository", uri, file, hex(body), 5000, {}})), "");
    EXPECT_EQ(installedBytes(file), body);

    // A complete file is hashed before it is skipped: one with other bytes is fetched again.
    writeInstalled(file, QByteArray(5000, 'y'));
    // The planted file has the right size, 5,000 bytes, so only its hash tells it apart. The
    // request count rises by one for the refetch, then stays put when the same call finds the good
    // file.
    const int before = service.httpLog().size();
    EXPECT_EQ(failureOf(inst->download({"repository", uri, file, hex(body), 5000, {}})), "");
    EXPECT_EQ(installedBytes(file), body);
    EXPECT_EQ(service.httpLog().size(), before + 1);
    EXPECT_EQ(failureOf(inst->download({"repository", uri, file, hex(body), 5000, {}})), "");
    EXPECT_EQ(service.httpLog().size(), before + 1);
}

TEST_F(RuntimeInstallerNetTest, DownloadFaultsFailTheirStep) {
    const QByteArray body = downloads.runtimeArchive();
    const QUrl uri = service.origin().resolved(QUrl("/downloads/hermes/v0.22.6-r1/linux-x64.tar.gz"));
    const QString file = work.filePath("dl/runtime.tar.gz");
    const qint64 size = body.size();
    auto inst = installer();
    using Fault = FakeLocalRuntime::Fault;
    // One planted fault per row. A non-empty partial is put in place first, so that the download
    // asks for a range; the fault is dereferenced without a check, so every row must set one.
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        QByteArray partial;
        QString failure;
    };
    const Case cases[] = {
        {"range elsewhere", Fault::wrongRange, body.left(100), "repository: Invalid download range"},
        {"cut short", Fault::cutShort, {}, "repository: Incomplete download"},
        {"not found", Fault::notFound, {}, "repository: HTTP 404"},
        {"other bytes", Fault::corrupt, {}, "repository: download digest mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both names are cleared, or a leftover from the previous row would turn this download
        // into a resume or a skip.
        QFile::remove(file);
        QFile::remove(file + ".part");
        if (!c.partial.isEmpty()) writeInstalled(file + ".part", c.partial);
        downloads.failNext("/linux-x64.tar.gz", *c.fault);
        EXPECT_EQ(failureOf(inst->download({"repository", uri, file, hex(body), size, {}})), c.failure);
        // The final name must not appear after a failure, whatever was left under ".part".
        EXPECT_FALSE(QFile::exists(file));
        // A refused range leaves the partial as it was.
        if (!c.partial.isEmpty()) {
            EXPECT_EQ(installedBytes(file + ".part"), c.partial);
        }
    }

    // 60 s without data: a time-out; a cancel ends a stalled download at once.
    QFile::remove(file + ".part");
    downloads.failNext("/linux-x64.tar.gz", Fault::stall);
    auto stalled = test::start(inst->download({"repository", uri, file, hex(body), size, {}}));
    // Bytes in the partial show that the transfer is under way before the clock moves, so the
    // time-out measured is one between data.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(file + ".part").size() > 0; }));
    // 59 s of silence must not end the download; one more second reaches the 60 s limit. The flush
    // gives anything already due its chance to run before the check.
    clock.advance(59'000);
    VirtualClock::flush();
    EXPECT_FALSE(stalled->done);
    clock.advance(1'000);
    ASSERT_TRUE(waitFor([&] { return stalled->done; }));
    ASSERT_TRUE(stalled->error);
    EXPECT_EQ(errorText(stalled->error), "No data for 60 s");

    downloads.failNext("/linux-x64.tar.gz", Fault::stall);
    auto cancelled = test::start(inst->download({"repository", uri, file, hex(body), size, {}}));
    ASSERT_TRUE(waitFor([&] { return QFileInfo(file + ".part").size() > 0; }));
    inst->cancel();
    ASSERT_TRUE(waitFor([&] { return cancelled->done; }));
    EXPECT_EQ(errorText(cancelled->error), "cancelled");
    // A cancel lasts: the same installer refuses a later download too, though no fault is planted
    // for it. Here failureOf shows the step's prefix, which errorText above leaves out.
    EXPECT_EQ(failureOf(inst->download({"repository", uri, file, hex(body), size, {}})), "repository: cancelled");
}

TEST_F(RuntimeInstallerNetTest, ARunInstallsVerifiesAndRecordsEachStep) {
    auto inst = installer();
    ASSERT_EQ(failureOf(inst->run()), "");
    EXPECT_EQ(location.completed(), (QStringList{"node", "repository", "python-deps", "verify"}));
    EXPECT_TRUE(QFileInfo(location.nodeExecutable()).isExecutable());
    EXPECT_TRUE(QFileInfo(location.launcher()).isExecutable());
    EXPECT_TRUE(QFileInfo(work.filePath("rt/bootstrap-home/cache")).isSymLink());
    EXPECT_EQ(QFileInfo(work.filePath("rt/bootstrap-home/cache")).symLinkTarget(), work.filePath("rt/cache"));
    EXPECT_EQ(installedBytes(work.filePath("rt/bootstrap-home/config.yaml")), "model: stand-in\n");
    EXPECT_TRUE(progress.contains("repository running 100%"));

    // Everything recorded: each step still reports done, and verify runs again.
    progress.clear();
    // A second installer does this run, so skipping the finished steps cannot rest on anything the
    // first one held in memory. The unchanged request count shows that nothing was downloaded
    // again.
    const int before = service.httpLog().size();
    ASSERT_EQ(failureOf(installer()->run()), "");
    EXPECT_EQ(progress, (QStringList{"node done", "repository done", "python-deps done", "verify running", "verify done"}));
    EXPECT_EQ(service.httpLog().size(), before);

    // The node program comes with its digest document; a wrong program is not kept.
    const QString bin = work.filePath("data/accounts/u/bin");
    ASSERT_EQ(failureOf(inst->fetchNodeProgram(bin)), "");
    EXPECT_TRUE(QFile::exists(bin + "/vudozor-node.cjs"));
}

TEST_F(RuntimeInstallerNetTest, NothingUnverifiedIsKept) {
    using Fault = FakeLocalRuntime::Fault;
    // The plant sets up one fault in the fake, and the flag picks which operation meets it. The
    // failure's prefix names the step that stopped: "node" and "repository" for a run, "account"
    // for the node program.
    struct Case {
        const char* name;
        std::function<void()> plant;
        bool program;  // the node program instead of a run
        QString failure;
    };
    // A run reaches "repository" only once its node step has passed. That step still passes with
    // digests omitted, because its digest comes from the settings filled in SetUp.
    const Case cases[] = {
        {"Node.js archive", [this] { downloads.failNext(FakeLocalRuntime::kNodeArchive, Fault::corrupt); }, false,
         "node: download digest mismatch"},
        {"runtime archive", [this] { downloads.failNext("/linux-x64.tar.gz", Fault::corrupt); }, false,
         "repository: download digest mismatch"},
        {"node program", [this] { downloads.failNext("vudozor-node.cjs", Fault::corrupt); }, true,
         "account: download digest mismatch"},
        {"no runtime digest", [this] { downloads.omitDigests = true; }, false, "repository: download digest missing"},
        {"no program digest", [this] { downloads.omitDigests = true; }, true, "account: download digest missing"},
        {"program not found", [this] { downloads.failNext("vudozor-node.json", Fault::notFound); }, true,
         "account: Node download failed: HTTP 404"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh root per row (rt1, rt2 and so on) keeps steps recorded by an earlier row from
        // being skipped in this one.
        location = LocalLocation(work.filePath(QStringLiteral("rt%1").arg(++n)), work.filePath("data"));
        // Reset before planting: afterwards it would undo the rows that set this flag, and without
        // it the flag would leak into the rows that follow them.
        downloads.omitDigests = false;
        c.plant();
        const QString bin = work.filePath(QStringLiteral("bin%1").arg(n));
        // The temporary installer lives until the end of this full expression, and failureOf waits
        // inside it, so the installer is still there while its task runs.
        EXPECT_EQ(failureOf(c.program ? installer()->fetchNodeProgram(bin) : installer()->run()), c.failure);
        // This bears on the node program rows, as a run is never given this folder.
        EXPECT_FALSE(QFile::exists(bin + "/vudozor-node.cjs"));
    }
}

} // namespace
} // namespace vudozor
