// Owned processes through the bridge and the native library, with the test child; the library's
// failure events, which no real child provokes, through a stand-in of the calls.

#include "app/data/errors.h"
#include "app/local/cancellation.h"
#include "app/local/owned_process.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib_errors.h"
#include "app/screen/bridge/native_lib.h"
#include "tests/support/async_test.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>

namespace vudozor {
namespace {

using test::runTask;
using test::start;
using test::waitFor;

const QString kChild = QStringLiteral(OWNED_CHILD_BINARY);

class OwnedProcessTest : public ::testing::Test {
protected:
    static NativeLibLocation location() {
        NativeLibLocation l;
        l.settingFolder = QStringLiteral(VUDOZOR_NATIVE_TEST_DIR);
        return l;
    }

    // Starts the test child. `onLine` is connected in the turn in which the start returns, as the
    // program's callers connect theirs: the child's first lines may be delivered in the very next
    // one, before a test that connected afterwards would hear them.
    std::unique_ptr<OwnedProcess> startChild(QStringList arguments, std::function<void(const QString&)> onLine = {},
                                             QIODevice* log = nullptr) {
        return runTask([](NativeLib& native, QStringList arguments, std::function<void(const QString&)> onLine,
                          QIODevice* log) -> QCoro::Task<std::unique_ptr<OwnedProcess>> {
            std::unique_ptr<OwnedProcess> process = co_await OwnedProcess::start(
                native, kChild, std::move(arguments), OwnedEnvironment{}, QStringLiteral("/tmp"), log);
            if (onLine) QObject::connect(process.get(), &OwnedProcess::lineReceived, process.get(), std::move(onLine));
            co_return process;
        }(native, std::move(arguments), std::move(onLine), log));
    }

    static int waitExit(OwnedProcess& process) { return runTask(process.exitCode(), 20000); }

    BridgeRuntime runtime{location()};
    NativeLib native{runtime};
};

QStringList numberedLines(int from, int to) {
    QStringList lines;
    for (int i = from; i <= to; ++i) lines << QStringLiteral("line %1").arg(i);
    return lines;
}

TEST_F(OwnedProcessTest, RecentKeepsTheLastEightyLinesAndRunOwnedAnswersAll) {
    QStringList seen;
    auto process = startChild({"lines", "100", "exit", "3"}, [&](const QString& l) { seen << l; });
    EXPECT_EQ(waitExit(*process), 3);
    EXPECT_FALSE(process->running());
    EXPECT_EQ(process->recent(), numberedLines(21, 100));
    EXPECT_EQ(seen, numberedLines(1, 100));

    const OwnedResult result = runTask(runOwned(native, kChild, {"lines", "100"}));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.lines, numberedLines(1, 100));
    EXPECT_EQ(result.output(), numberedLines(1, 100).join('\n'));
}

TEST_F(OwnedProcessTest, TheChildSeesExactlyItsEnvironmentAndOnlyItsPipes) {
    OwnedEnvironment env;
    env.insertOrAssign("ZED", "last");
    env.insertOrAssign("ALPHA", QStringLiteral("é 😀"));
    env.insertOrAssign("EMPTY", "");
    const OwnedResult environment = runTask(runOwned(native, kChild, {"env"}, env));
    EXPECT_EQ(environment.lines, (QStringList{"env ZED=last", QStringLiteral("env ALPHA=é 😀"), "env EMPTY="}));

    // Descriptors the client holds open, inheritable or not, stay out of the child.
    QFile held(QStringLiteral(OWNED_CHILD_BINARY));
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    const OwnedResult fds = runTask(runOwned(native, kChild, {"fds"}, OwnedEnvironment{}));
    EXPECT_EQ(fds.lines, (QStringList{"fd 0", "fd 1", "fd 2"}));
}

TEST_F(OwnedProcessTest, StopReachesTheChildAndEndsItsInput) {
    QStringList seen;
    auto stops = startChild({"echo", "exit", "0"}, [&](const QString& l) { seen << l; });
    stops->write();
    EXPECT_EQ(waitExit(*stops), 0);
    EXPECT_TRUE(seen.isEmpty());

    // A child that ignores the request still sees it, then the end of its input.
    QStringList echoed;
    auto ignores = startChild({"ignore-stop", "echo", "exit", "5"}, [&](const QString& l) { echoed << l; });
    ignores->write();
    EXPECT_EQ(waitExit(*ignores), 5);
    EXPECT_EQ(echoed, QStringList{"echo stop"});

    // runOwned's input reaches the child's standard input, which then ends (a secret such as a
    // pairing code travels this way, never on the command line).
    const OwnedResult fed = runTask(runOwned(native, kChild, {"echo", "exit", "4"}, std::nullopt, {}, "code 12345678\nmore\n"));
    EXPECT_EQ(fed.exitCode, 4);
    EXPECT_EQ(fed.lines, (QStringList{"echo code 12345678", "echo more"}));
}

TEST_F(OwnedProcessTest, WritesToAChildThatNeverReadsReturnAtOnce) {
    auto process = startChild({"sleep"});
    // Far more than a pipe holds, to a child that never reads: a write that waited for the child
    // would never return, so each one returning shows it was queued in the library.
    const QString block(200 * 1024, QLatin1Char('x'));
    for (int i = 0; i < 4; ++i) EXPECT_NO_THROW(native.ownedProcessWrite(process->id(), block, false)) << i;
    // Beyond the library's queue the input is refused, at once as well.
    EXPECT_THROW(native.ownedProcessWrite(process->id(), QString(1024 * 1024, QLatin1Char('y')), false), NativeLibError);
    process->write();
    EXPECT_TRUE(process->running());
    process->kill();
    EXPECT_EQ(waitExit(*process), 128 + SIGKILL);
}

bool childProcessGone(int pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) == "Z";  // a zombie nobody reaps has ended too
}

TEST_F(OwnedProcessTest, KillEndsTheChildAndWhatItStartedAndReportsTheSignal) {
    int grandchild = 0;
    auto process = startChild({"grandchild", "sleep"}, [&](const QString& l) {
        if (l.startsWith(QLatin1String("grandchild "))) grandchild = l.mid(11).toInt();
    });
    ASSERT_TRUE(waitFor([&] { return grandchild > 0; }, 10000));
    process->kill();
    // A child ended by a signal reports 128 plus the signal's number.
    EXPECT_EQ(waitExit(*process), 128 + SIGKILL);
    EXPECT_TRUE(waitFor([&] { return childProcessGone(grandchild); }, 10000));
    EXPECT_NO_THROW(process->kill());
    EXPECT_NO_THROW(process->write());
}

TEST_F(OwnedProcessTest, AMissingProgramEndsWithMinusOneAndTheLibrarysText) {
    const OwnedResult result = runTask(runOwned(native, QStringLiteral("/nonexistent/tool"), {}));
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_TRUE(result.lines.isEmpty());
    auto process = runTask(OwnedProcess::start(native, QStringLiteral("no-such-tool-anywhere"), {}, OwnedEnvironment{},
                                               QStringLiteral("/tmp")));
    EXPECT_EQ(waitExit(*process), -1);
    EXPECT_EQ(process->recent().last(), "Cannot start no-such-tool-anywhere: No such file or directory");
}

TEST_F(OwnedProcessTest, IdsDifferPerStartAndLinesAreTeedToTheLog) {
    QBuffer log;
    log.open(QIODevice::WriteOnly);
    auto first = startChild({"lines", "2", "err", "oops"}, {}, &log);
    auto second = startChild({"exit", "0"});
    const QString prefix = QStringLiteral("owned-%1-").arg(QCoreApplication::applicationPid());
    EXPECT_TRUE(first->id().startsWith(prefix));
    EXPECT_TRUE(second->id().startsWith(prefix));
    EXPECT_NE(first->id(), second->id());
    EXPECT_EQ(waitExit(*first), 0);
    EXPECT_EQ(waitExit(*second), 0);
    const QList<QByteArray> logged = log.data().split('\n');
    EXPECT_TRUE(logged.contains("line 1") && logged.contains("line 2") && logged.contains("oops"));
    EXPECT_TRUE(log.data().endsWith('\n'));
}

// The library's own failures and stray events, which no real child provokes.
class ScriptedApi : public NativeLibApi {
public:
    NativeStreamPtr<OwnedEvent> ownedProcessRun(const QString&, const QString&, const QStringList&, const QString&,
                                                const QStringList&) override {
        stream = std::make_shared<NativeStream<OwnedEvent>>();
        return stream;
    }
    void ownedProcessWrite(const QString&, const QString&, bool) override { ++writes; }
    void ownedProcessKill(const QString&) override { ++kills; }
    NativeStreamPtr<ScreenFrame> watchScreen(const QString&, const QString&) override { return {}; }
    void screenInput(const QString&, const ScreenInput&) override {}

    NativeStreamPtr<OwnedEvent> stream;
    int writes = 0;
    int kills = 0;
};

// A native library over a scripted api, which `api` points to once the library has made it.
NativeLib scriptedLib(ScriptedApi*& api) {
    return NativeLib([&api] {
        auto made = std::make_unique<ScriptedApi>();
        api = made.get();
        return made;
    });
}

TEST(OwnedProcessScriptedTest, AFailureAfterTwoLinesEndsWithMinusOne) {
    ScriptedApi* api = nullptr;
    NativeLib native = scriptedLib(api);
    auto result = start(runOwned(native, "tool", {}, OwnedEnvironment{}));
    ASSERT_TRUE(waitFor([&] { return api && api->stream; }));
    api->stream->add({1, "one", 0});
    api->stream->add({2, "two", 0});
    api->stream->add({4, "Cannot read the child's output", 0});
    api->stream->add({1, "late", 0});
    api->stream->add({3, "", 0});
    ASSERT_TRUE(waitFor([&] { return result->done; }));
    ASSERT_FALSE(result->error);
    EXPECT_EQ(result->value->exitCode, -1);
    EXPECT_EQ(result->value->lines, (QStringList{"one", "two"}));
}

TEST(OwnedProcessScriptedTest, StreamErrorsAndUnknownKindsEndTheRunAndNothingIsSentAfterTheExit) {
    struct Case {
        const char* name;
        std::function<void(NativeStream<OwnedEvent>&)> end;
        QString lastRecent;
    };
    const Case cases[] = {
        {"stream error", [](auto& s) { s.fail(std::make_exception_ptr(NativeLibError(QStringLiteral("port lost")))); },
         "port lost"},
        {"unknown kind", [](auto& s) { s.add({9, "?", 0}); }, "a"},
        {"end without exit", [](auto& s) { s.end(); }, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedApi* api = nullptr;
        NativeLib native = scriptedLib(api);
        auto process = runTask(OwnedProcess::start(native, "tool", {}, OwnedEnvironment{}, "/tmp"));
        api->stream->add({1, "a", 0});
        c.end(*api->stream);
        EXPECT_EQ(runTask(process->exitCode()), -1);
        EXPECT_EQ(process->recent().last(), c.lastRecent);
        process->write();
        process->kill();
        EXPECT_EQ(api->writes, 0);
        EXPECT_EQ(api->kills, 0);
    }
}

// The program's callers connect in the turn in which the start returns: a line the library sends at
// once (the bridge posts it) comes in a later turn and reaches them.
TEST(OwnedProcessScriptedTest, ALineSentAtOnceReachesAListenerConnectedWhenTheStartReturns) {
    class AtOnce final : public ScriptedApi {
    public:
        NativeStreamPtr<OwnedEvent> ownedProcessRun(const QString& id, const QString& program,
                                                    const QStringList& arguments, const QString& folder,
                                                    const QStringList& environment) override {
            auto events = ScriptedApi::ownedProcessRun(id, program, arguments, folder, environment);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [events] {
                    events->add({1, "first", 0});
                    events->add({3, "", 0});
                },
                Qt::QueuedConnection);
            return events;
        }
    };
    NativeLib native([] { return std::make_unique<AtOnce>(); });
    QStringList seen;
    auto process = runTask([](NativeLib& native, QStringList& seen) -> QCoro::Task<std::unique_ptr<OwnedProcess>> {
        std::unique_ptr<OwnedProcess> started =
            co_await OwnedProcess::start(native, "tool", {}, OwnedEnvironment{}, "/tmp");
        QObject::connect(started.get(), &OwnedProcess::lineReceived, started.get(),
                         [&seen](const QString& line) { seen << line; });
        co_return started;
    }(native, seen));
    EXPECT_EQ(runTask(process->exitCode()), 0);
    EXPECT_EQ(seen, QStringList{"first"});
}

// A run ends its child when its cancellation is cancelled, or goes with its owner, while the child
// runs, and when that happened before the child started.
TEST(OwnedProcessScriptedTest, ARunsCancellationEndsItsChild) {
    struct Case {
        const char* name;
        bool beforeTheStart;
        std::function<void(std::unique_ptr<Cancellation>&)> end;
    };
    const auto cancel = [](std::unique_ptr<Cancellation>& c) { c->cancel(); };
    const auto drop = [](std::unique_ptr<Cancellation>& c) { c.reset(); };
    const Case cases[] = {
        {"cancelled while it runs", false, cancel},
        {"gone while it runs", false, drop},
        {"cancelled before it started", true, cancel},
        {"gone before it started", true, drop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedApi* api = nullptr;
        NativeLib native = scriptedLib(api);
        auto cancellation = std::make_unique<Cancellation>();
        auto run = start(runOwned(native, "tool", {}, OwnedEnvironment{}, {}, {}, cancellation.get()));
        if (c.beforeTheStart) c.end(cancellation);
        ASSERT_TRUE(waitFor([&] { return api && api->stream; }));
        // The start has returned and the run waits for the child's exit.
        for (int turn = 0; turn < 10; ++turn) QCoreApplication::processEvents();
        EXPECT_FALSE(run->done);
        if (!c.beforeTheStart) {
            EXPECT_EQ(api->kills, 0);
            c.end(cancellation);
        }
        EXPECT_EQ(api->kills, 1);
        api->stream->add({3, "", 128 + SIGKILL});
        ASSERT_TRUE(waitFor([&] { return run->done; }));
        EXPECT_EQ(run->value->exitCode, 128 + SIGKILL);
    }
}

TEST(OwnedProcessScriptedTest, AFailedLoadIsTheStartsFailure) {
    NativeLib native([]() -> std::unique_ptr<NativeLibApi> { throw StateError(QStringLiteral("no library")); });
    auto started = start(OwnedProcess::start(native, "tool", {}, OwnedEnvironment{}, "/tmp"));
    ASSERT_TRUE(waitFor([&] { return started->done; }));
    ASSERT_TRUE(started->error);
    EXPECT_THROW(std::rethrow_exception(started->error), StateError);
}

} // namespace
} // namespace vudozor
