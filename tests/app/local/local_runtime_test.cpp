// The local runtime supervisor with the real native library against the fake service, whose
// downloads carry a stand-in node program: setup, pairing, status lines, restarts, markers,
// ports, stopping and following the account.

#include "app/data/account_session.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/local/local_runtime.h"
#include "app/local/runtime_installer.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/fake_local_runtime.h"
#include "tools/fake_service/fake_pairing.h"
#include "tools/fake_service/fake_service.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <set>

namespace vudozor {
namespace {

using test::runTask;
using test::VirtualClock;
using test::waitFor;

// This computer, with ports taken at will.
class TestSystem : public LinuxLocalSystem {
public:
    bool portFree(int port) const override { return !taken.count(port); }
    std::set<int> taken;
};

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The stand-in Hermes launcher holds each command it runs in a folder with "stand-in-hold" until
// the file goes, and lists the commands it was given in "stand-in-calls".
void holdCommandsIn(const QString& folder) {
    // A command that was killed while held left its record behind.
    QFile::remove(folder + "/stand-in-held");
    QFile::remove(folder + "/stand-in-calls");
    writeFile(folder + "/stand-in-hold", "");
}

void releaseCommandsIn(const QString& folder) {
    QFile::remove(folder + "/stand-in-hold");
}

// The process id of the command held in the folder, once it is held; 0 when none comes.
qint64 heldCommandIn(const QString& folder) {
    qint64 pid = 0;
    waitFor([&] {
        pid = readAll(folder + "/stand-in-held").toLongLong();
        return pid > 0;
    });
    return pid;
}

bool heldCommandGone(qint64 pid) {
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QStringList commandsIn(const QString& folder) {
    const QByteArray calls = readAll(folder + "/stand-in-calls");
    return calls == "<missing>" ? QStringList{} : QString::fromUtf8(calls).split('\n', Qt::SkipEmptyParts);
}

class LocalRuntimeNetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(work.isValid());
        ASSERT_TRUE(service.listen());
        service.addAccount("ada@example.com", "pw", "token-ada", userId);
        ASSERT_TRUE(downloads.ready()) << downloads.error().toStdString();
        // The support folder is the XDG data folder's, here a test folder.
        savedXdg = qgetenv("XDG_DATA_HOME");
        hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath("xdg")));
        settings.nodeSite = service.origin();
        settings.nodeDigestLinux = downloads.nodeDigest();
        runTask(secrets.write(AccountSession::kTokenKey, "token-ada"));
        client = std::make_unique<VudozorClient>(ClientServices{service.origin(), preferences, secrets, clock});
        runTask(client->initialize());
        runtime = makeRuntime();
    }
    ~LocalRuntimeNetTest() override {
        runtime.reset();
        client.reset();
        VirtualClock::flush();
        if (hadXdg) qputenv("XDG_DATA_HOME", savedXdg);
        else qunsetenv("XDG_DATA_HOME");
    }

    static NativeLibLocation nativeLocation() {
        NativeLibLocation l;
        l.settingFolder = QStringLiteral(VUDOZOR_NATIVE_TEST_DIR);
        return l;
    }

    std::unique_ptr<LocalRuntime> makeRuntime() {
        return std::make_unique<LocalRuntime>(*client, LocalRuntimeServices{native, system, clock, settings});
    }

    QString account(const QString& path = {}) const { return accountOf(userId, path); }
    QString accountOf(const QString& user, const QString& path = {}) const {
        return work.filePath("data/accounts/" + user + (path.isEmpty() ? "" : "/" + path));
    }

    void signInAs(const QString& email, const QString& user) {
        runTask(client->login(email, "pw"));
        ASSERT_TRUE(waitFor([&] { return runtime->userId() == user; }));
    }

    // Signs out and waits until the runtime has stopped what it ran.
    void signOut() {
        runTask(client->clearSession());
        ASSERT_TRUE(waitFor([&] {
            return !runtime->userId() && !runtime->running() && runtime->phase() == LocalPhase::idle;
        }));
    }

    // Sets up and waits until the node program reports "online".
    void setUpOnline() {
        runTask(runtime->initialize());
        auto setup = test::start(runtime->setup(location));
        ASSERT_TRUE(waitFor([&] { return setup->done; }, 60000)) << toString(runtime->phase()).toStdString();
        ASSERT_EQ(runtime->phase(), LocalPhase::online) << runtime->error().toStdString();
    }

    bool waitPhase(LocalPhase phase, int ms = 20000) {
        return waitFor([&] { return runtime->phase() == phase; }, ms);
    }

    // The node program is started anew with a script (after the running one has stopped).
    void restartWith(const QByteArray& script) {
        runTask(runtime->stop());
        writeFile(account("stand-in-script"), script);
        runTask(runtime->start());
    }

    bool meListsOnline(const QString& nodeId) {
        runTask(client->refreshMe());
        const std::optional<Json>& me = client->session().me();
        if (!me || !(*me).contains("nodes")) return false;
        for (const Json& node : (*me)["nodes"])
            if (node["nodeId"] == nodeId.toStdString()) return node["online"] == true;
        return false;
    }

    QString userId = QStringLiteral("user-ada");
    QByteArray savedXdg;
    bool hadXdg = false;
    QTemporaryDir work;
    fake::FakeService service;
    fake::FakePairing pairing{service};
    fake::FakeLocalRuntime downloads{service, pairing, QStringLiteral(STAND_IN_NODE_BINARY), work.filePath("fake")};
    VirtualClock clock;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    TestSystem system;
    BridgeRuntime bridge{nativeLocation()};
    NativeLib native{bridge};
    LocalSettings settings;
    LocalLocation location{work.filePath("rt"), work.filePath("data")};
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<LocalRuntime> runtime;
};

TEST_F(LocalRuntimeNetTest, SetsUpPairsRunsAndFollowsTheAccount) {
    setUpOnline();
    for (const LocalStep& step : runtime->steps()) EXPECT_EQ(step.state, "done") << step.id.toStdString();
    EXPECT_EQ(runtime->steps().size(), 7u);
    ASSERT_TRUE(runtime->nodeId());
    const QString nodeId = *runtime->nodeId();
    EXPECT_TRUE(meListsOnline(nodeId));
    EXPECT_EQ(client->nodeRegistry().selectedNodeId(), nodeId);
    EXPECT_TRUE(runtime->running());
    // The claimed code pairs nothing more: the service's own pairing of it (the demo's timer) fails.
    ASSERT_EQ(pairing.codes().size(), 1u);
    EXPECT_FALSE(pairing.pair(pairing.codes().front().code, "node-x", "Another"));
    EXPECT_EQ(client->session().me().value()["nodes"].size(), 1u);
    EXPECT_EQ(readAll(work.filePath("xdg/app.vudozor.client/local-runtime.json")),
              "{\"runtime\":\"" + location.runtime().toUtf8() + "\",\"data\":\"" + location.data().toUtf8() + "\"}");

    // The code never stood on a command line: the node program read it from its input.
    ASSERT_EQ(downloads.claims().size(), 1u);
    const QStringList claim = downloads.claims().front();
    const qsizetype code = claim.indexOf("--code");
    ASSERT_GE(code, 0);
    EXPECT_EQ(claim.value(code + 1), "-");
    for (const auto& issued : pairing.codes())
        for (const QString& argument : claim) EXPECT_FALSE(argument.contains(issued.code));
    EXPECT_EQ(claim.mid(2, 3), (QStringList{"pair", "--relay", service.origin().toString()}));

    // Quitting stops it with "stop\n": the node goes offline, the phase idle.
    runTask(runtime->stop());
    EXPECT_EQ(runtime->phase(), LocalPhase::idle);
    EXPECT_FALSE(runtime->running());
    EXPECT_TRUE(waitFor([&] { return downloads.onlineNodes().isEmpty(); }));
    EXPECT_FALSE(meListsOnline(nodeId));
    EXPECT_TRUE(readAll(account("logs/desktop-node.log")).contains("{\"desktop\":{\"state\":\"stopping\"}}"));

    // Signing in on a computer set up for this account starts the agent without being asked.
    runtime = makeRuntime();
    runTask(runtime->initialize());
    ASSERT_TRUE(waitPhase(LocalPhase::online)) << runtime->error().toStdString();
    EXPECT_EQ(runtime->nodeId(), nodeId);
    EXPECT_EQ(downloads.claims().size(), 1u);

    // Signing out stops it and forgets the node and the steps.
    runTask(client->clearSession());
    ASSERT_TRUE(waitFor([&] { return !runtime->running() && !runtime->userId(); }));
    ASSERT_TRUE(waitPhase(LocalPhase::idle));
    EXPECT_FALSE(runtime->nodeId());
    for (const LocalStep& step : runtime->steps()) EXPECT_EQ(step.state, "pending");
    EXPECT_TRUE(waitFor([&] { return downloads.onlineNodes().isEmpty(); }));
}

TEST_F(LocalRuntimeNetTest, StatusLinesExitsAndUpdateMarkers) {
    setUpOnline();

    // A "failed" status fails step "start" with its detail.
    restartWith("fail Model key missing\n");
    ASSERT_TRUE(waitPhase(LocalPhase::failed));
    EXPECT_EQ(runtime->error(), "Model key missing");
    EXPECT_EQ(runtime->steps().back(), (LocalStep{"start", "failed", "Model key missing"}));

    // Another exit code: the last line that is not blank, else "exit <code>".
    restartWith("print last words\nexit 3\n");
    ASSERT_TRUE(waitPhase(LocalPhase::failed));
    EXPECT_EQ(runtime->error(), "{\"desktop\":{\"state\":\"online\"}}");

    // Exit 75 restarts at once and applies the markers: both there, the previous program returns.
    int starts = 0;
    bool wasRunning = runtime->running();
    QObject::connect(runtime.get(), &LocalRuntime::changed, [&] {
        if (runtime->running() && !wasRunning) ++starts;
        wasRunning = runtime->running();
    });
    const QString bin = account("bin");
    writeFile(bin + "/vudozor-node.cjs.previous", "previous program");
    writeFile(bin + "/update-pending", "");
    writeFile(bin + "/update-tried", "");
    writeFile(bin + "/update-rejected", "older");
    restartWith("exit 75\n");
    ASSERT_TRUE(waitFor([&] { return starts >= 2; }));
    EXPECT_FALSE(QFile::exists(bin + "/update-pending"));
    EXPECT_EQ(readAll(bin + "/vudozor-node.cjs"), "previous program");
    EXPECT_EQ(readAll(bin + "/update-rejected"), "");
    const QStringList recycled = QDir(bin + "/recycle").entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(recycled.size(), 2);
    EXPECT_TRUE(recycled[0].startsWith("update-rejected-"));
    EXPECT_EQ(readAll(bin + "/recycle/" + recycled[0]), "older");
    EXPECT_TRUE(recycled[1].startsWith("update-tried-"));
    EXPECT_EQ(recycled[0].mid(16), recycled[1].mid(13));

    // A child that asks again within 60 s of its start waits 1, 2, 4, 8, 16 s; the sixth such
    // request in a row fails.
    for (const int64_t wait : {1000, 2000, 4000, 8000, 16000}) {
        SCOPED_TRACE(wait);
        const int before = starts;
        ASSERT_TRUE(waitFor([&] { return !runtime->running(); }));
        clock.advance(wait - 1);
        VirtualClock::flush();
        EXPECT_EQ(starts, before);
        clock.advance(1);
        ASSERT_TRUE(waitFor([&] { return starts == before + 1; }));
    }
    ASSERT_TRUE(waitPhase(LocalPhase::failed));
    EXPECT_EQ(runtime->error(), "exit 75");
    EXPECT_EQ(runtime->steps().back().detail, "exit 75");
}

// After a child that ran for more than a minute asks for a restart (at once), the restarted
// child asking again at once is already a repeat: it waits 1 s, not nothing.
TEST_F(LocalRuntimeNetTest, ARestartAfterALongRunBacksOffFromTheFirstRepeat) {
    setUpOnline();
    int starts = 0;
    bool wasRunning = runtime->running();
    QObject::connect(runtime.get(), &LocalRuntime::changed, [&] {
        if (runtime->running() && !wasRunning) {
            // The first child of the script runs 61 s before it asks.
            if (++starts == 1) clock.advance(LocalRuntime::kQuickRestartMs + 1000);
        }
        wasRunning = runtime->running();
    });
    restartWith("exit 75\n");
    ASSERT_TRUE(waitFor([&] { return starts == 2; }));
    ASSERT_TRUE(waitFor([&] { return !runtime->running(); }));
    clock.advance(999);
    VirtualClock::flush();
    EXPECT_FALSE(waitFor([&] { return starts > 2; }, 300));
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return starts == 3; }));
    ASSERT_TRUE(waitFor([&] { return !runtime->running(); }));
    clock.advance(1999);
    VirtualClock::flush();
    EXPECT_EQ(starts, 3);
    runTask(runtime->stop());
}

TEST_F(LocalRuntimeNetTest, StopKillsAChildThatIgnoresIt) {
    setUpOnline();
    restartWith("ignore-stop\n");
    ASSERT_TRUE(waitPhase(LocalPhase::online));
    auto stopping = test::start(runtime->stop());
    ASSERT_TRUE(waitPhase(LocalPhase::stopping));
    clock.advance(LocalRuntime::kStopGraceMs - 1);
    VirtualClock::flush();
    EXPECT_TRUE(runtime->running());
    clock.advance(1);
    ASSERT_TRUE(waitFor([&] { return stopping->done; }));
    EXPECT_EQ(runtime->phase(), LocalPhase::idle);
    EXPECT_FALSE(runtime->running());
}

TEST_F(LocalRuntimeNetTest, PortsAreChosenAmongFreeTriples) {
    setUpOnline();
    const QString portFile = account("hermes-api-port");
    EXPECT_EQ(readAll(portFile), "18642");
    struct Case {
        const char* name;
        QByteArray stored;
        std::set<int> taken;
        QByteArray chosen;
    };
    std::set<int> everything;
    for (int p = 18642; p <= 18740; ++p) everything.insert(p);
    everything.insert(18700);
    const Case cases[] = {
        {"stored and free", "18700", {}, "18700"},
        {"stored with spaces", " 18700\n", {}, "18700"},
        {"stored but 18701 taken", "18700", {18701}, "18642"},
        {"first triple taken", "x", {18643}, "18645"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(runtime->stop());
        writeFile(portFile, c.stored);
        system.taken = c.taken;
        runTask(runtime->start());
        ASSERT_TRUE(runtime->running()) << runtime->error().toStdString();
        EXPECT_EQ(readAll(portFile), c.chosen);
    }
    runTask(runtime->stop());
    system.taken = everything;
    runTask(runtime->start());
    EXPECT_EQ(runtime->phase(), LocalPhase::failed);
    EXPECT_EQ(runtime->error(), "start: No local Hermes port is available");
}

TEST_F(LocalRuntimeNetTest, PairingsOfOtherRelaysAndUnsafeAccounts) {
    setUpOnline();
    runTask(runtime->stop());
    // A pairing made with another relay is reported and nothing starts.
    writeFile(account("node.json"), "{\"relayUrl\":\"https://other.example/\",\"nodeId\":\"n-9\"}");
    runtime = makeRuntime();
    runTask(runtime->initialize());
    ASSERT_TRUE(waitPhase(LocalPhase::failed));
    EXPECT_EQ(runtime->error(), "This computer was paired with another Relay: https://other.example/");
    EXPECT_FALSE(runtime->running());

    // The migration from the web origin to the API origin keeps a copy and rewrites node.json whole.
    settings.apiOrigin = service.origin().toString();
    settings.webOrigin = "https://web.example";
    writeFile(account("node.json"), "{\"relayUrl\":\"https://web.example/\",\"nodeId\":\"n-7\",\"extra\":1}");
    runtime = makeRuntime();
    runTask(runtime->initialize());
    ASSERT_TRUE(waitFor([&] { return runtime->nodeId() == QString("n-7"); }));
    EXPECT_EQ(readAll(account("node.json.before-api-domain")), "{\"relayUrl\":\"https://web.example/\",\"nodeId\":\"n-7\",\"extra\":1}");
    EXPECT_EQ(readAll(account("node.json")),
              "{\"relayUrl\":\"" + service.origin().toString().toUtf8() + "\",\"nodeId\":\"n-7\",\"extra\":1}\n");
    runTask(runtime->stop());
}

TEST_F(LocalRuntimeNetTest, AnAccountIdThatCannotNameAFolderGetsNothing) {
    runtime.reset();
    client.reset();
    service.addAccount("eve@example.com", "pw", "token-eve", "../eve");
    runTask(secrets.write(AccountSession::kTokenKey, "token-eve"));
    client = std::make_unique<VudozorClient>(ClientServices{service.origin(), preferences, secrets, clock});
    runTask(client->initialize());
    runtime = makeRuntime();
    runTask(runtime->initialize());
    ASSERT_TRUE(waitFor([&] { return runtime->userId() == QString("../eve"); }));
    runTask(runtime->setup(location));
    EXPECT_EQ(runtime->phase(), LocalPhase::failed);
    EXPECT_EQ(runtime->error(), "Unsupported account id");
    EXPECT_FALSE(QFileInfo::exists(location.runtime()));
    EXPECT_FALSE(QFileInfo::exists(location.data()));
}

// A start whose preparation a sign-out overtakes ends there: its held command is ended, nothing
// more of the signed-out account runs, and no account is read after the sign-out.
TEST_F(LocalRuntimeNetTest, ASignOutDuringTheStartsPreparationEndsIt) {
    setUpOnline();
    runTask(runtime->stop());
    const QString home = account("hermes");
    holdCommandsIn(home);
    auto starting = test::start(runtime->start());
    const qint64 held = heldCommandIn(home);
    ASSERT_GT(held, 0);
    EXPECT_EQ(runtime->phase(), LocalPhase::starting);

    signOut();
    ASSERT_TRUE(waitFor([&] { return heldCommandGone(held); }));
    releaseCommandsIn(home);
    ASSERT_TRUE(waitFor([&] { return starting->done; }));
    EXPECT_EQ(commandsIn(home), QStringList{"pm install --extra all"});
    EXPECT_EQ(runtime->phase(), LocalPhase::idle);
    EXPECT_FALSE(runtime->running());
    EXPECT_EQ(runtime->error(), "");
    EXPECT_EQ(QDir(work.filePath("data/accounts")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{userId});
    EXPECT_TRUE(downloads.onlineNodes().isEmpty());
}

// A switch from one account to another while the first one's start prepares: only the second
// account's node program runs, and the runtime supervises it (a stop takes it offline).
TEST_F(LocalRuntimeNetTest, AnAccountSwitchDuringAStartRunsOnlyTheNewAccountsNodeProgram) {
    const QString bea = QStringLiteral("user-bea");
    service.addAccount("bea@example.com", "pw", "token-bea", bea);
    setUpOnline();
    signOut();
    signInAs("bea@example.com", bea);
    auto beaSetup = test::start(runtime->setup(location));
    ASSERT_TRUE(waitFor([&] { return beaSetup->done; }, 60000));
    ASSERT_EQ(runtime->phase(), LocalPhase::online) << runtime->error().toStdString();
    const QString beaNode = runtime->nodeId().value_or(QString());
    signOut();

    // Ada signs in; her computer is set up, so her agent starts, and its preparation is held.
    const QString adaHome = account("hermes");
    holdCommandsIn(adaHome);
    signInAs("ada@example.com", userId);
    const qint64 held = heldCommandIn(adaHome);
    ASSERT_GT(held, 0);
    signOut();
    signInAs("bea@example.com", bea);
    ASSERT_TRUE(waitFor([&] { return heldCommandGone(held); }));
    releaseCommandsIn(adaHome);
    ASSERT_TRUE(waitPhase(LocalPhase::online)) << runtime->error().toStdString();
    EXPECT_EQ(runtime->nodeId(), beaNode);
    EXPECT_EQ(commandsIn(adaHome), QStringList{"pm install --extra all"});
    EXPECT_FALSE(waitFor([&] { return downloads.onlineNodes().size() > 1; }, 500));
    EXPECT_EQ(downloads.onlineNodes(), QStringList{beaNode});

    runTask(runtime->stop());
    EXPECT_TRUE(waitFor([&] { return downloads.onlineNodes().isEmpty(); }));
    EXPECT_FALSE(runtime->running());
}

// The runtime going while a start or a setup waits for a command: the command is ended, and the
// work that waited touches nothing of the runtime when it resumes.
TEST_F(LocalRuntimeNetTest, TheRuntimeGoingWhileAStartOrASetupWaitsEndsTheirCommands) {
    for (const bool duringSetup : {true, false}) {
        SCOPED_TRACE(duringSetup ? "setup" : "start");
        runtime = makeRuntime();
        if (duringSetup) {
            runTask(runtime->initialize());
        } else {
            setUpOnline();
            runTask(runtime->stop());
        }
        const QString home = account("hermes");
        QDir().mkpath(home);
        holdCommandsIn(home);
        auto working = test::start(duringSetup ? runtime->setup(location) : runtime->start());
        const qint64 held = heldCommandIn(home);
        ASSERT_GT(held, 0);

        runtime.reset();
        ASSERT_TRUE(waitFor([&] { return heldCommandGone(held); }));
        releaseCommandsIn(home);
        ASSERT_TRUE(waitFor([&] { return working->done; }));
        EXPECT_EQ(commandsIn(home), QStringList{"pm install --extra all"});
        // The setup fetched no node program and paired nothing; the start started none.
        if (duringSetup) {
            EXPECT_FALSE(QFile::exists(account("bin")));
        }
        EXPECT_EQ(QFile::exists(account("node.json")), !duringSetup);
        EXPECT_TRUE(downloads.onlineNodes().isEmpty());
    }
}

// "Cancel" while "verify" runs its commands: the running one ends, none follows, and "verify"
// is not recorded as done.
TEST_F(LocalRuntimeNetTest, ACancelDuringVerifyEndsItsCommandAndRecordsNothing) {
    runTask(runtime->initialize());
    const QString bootstrap = location.runtime() + "/bootstrap-home";
    QDir().mkpath(bootstrap);
    holdCommandsIn(bootstrap);
    auto setup = test::start(runtime->setup(location));
    const qint64 held = heldCommandIn(bootstrap);
    ASSERT_GT(held, 0);
    runtime->cancelSetup();
    ASSERT_TRUE(waitFor([&] { return heldCommandGone(held); }));
    releaseCommandsIn(bootstrap);
    ASSERT_TRUE(waitFor([&] { return setup->done; }));
    EXPECT_EQ(runtime->phase(), LocalPhase::failed);
    EXPECT_EQ(runtime->error(), "cancelled");
    EXPECT_EQ(runtime->steps()[3], (LocalStep{"verify", "failed", "cancelled"}));
    for (int i = 4; i < 7; ++i) EXPECT_EQ(runtime->steps()[i].state, "pending") << i;
    EXPECT_EQ(commandsIn(bootstrap), QStringList{"pm install --extra all"});
    EXPECT_EQ(location.completed(), (QStringList{"node", "repository", "python-deps"}));
    EXPECT_FALSE(QFile::exists(account("hermes")));
}

} // namespace
} // namespace vudozor
