// Loading the native library once per process, refusing one built for another interface, and the
// calls' state before the load.

#include "app/data/errors.h"
#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "tests/support/async_test.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::start;
using test::waitFor;

// A location where only the setting's folder can hold the library, since the executable's folder
// does not exist. The development folder keeps its default.
NativeLibLocation folder(const QString& path) {
    NativeLibLocation location;
    location.settingFolder = path;
    location.executableFolder = QStringLiteral("/nonexistent/bin");
    return location;
}

// Rethrows the stored exception to reach its printed form. One that is not a `ClientError` passes
// through and fails the test.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const ClientError& e) {
        return e.toString();
    }
}

// Counts what reaches the library; used where nothing may.
class CountingApi : public NativeLibApi {
public:
    // Holds a reference, because the object itself belongs to the `NativeLib` under test; the
    // counter must outlive that object.
    explicit CountingApi(int& calls) : calls_(calls) {}
    NativeStreamPtr<OwnedEvent> ownedProcessRun(const QString&, const QString&, const QStringList&, const QString&,
                                                const QStringList&) override {
        ++calls_;
        return std::make_shared<NativeStream<OwnedEvent>>();
    }
    void ownedProcessWrite(const QString&, const QString&, bool) override { ++calls_; }
    void ownedProcessKill(const QString&) override { ++calls_; }
    NativeStreamPtr<ScreenFrame> watchScreen(const QString&, const QString&) override {
        ++calls_;
        return std::make_shared<NativeStream<ScreenFrame>>();
    }
    void screenInput(const QString&, const ScreenInput&) override { ++calls_; }

private:
    int& calls_;
};

TEST(NativeLibTest, TwoFirstCallsOpenTheLibraryOnce) {
    BridgeRuntime runtime(folder(VUDOZOR_NATIVE_TEST_DIR));
    NativeLib native(runtime);
    auto first = start(native.ensureNative());
    // Started before the first call is awaited, so it can meet a load still in progress and must
    // join it instead of opening the library again.
    auto second = start(native.ensureNative());
    ASSERT_TRUE(waitFor([&] { return first->done && second->done; }));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    EXPECT_EQ(runtime.openCount(), 1);
    EXPECT_TRUE(native.initialised());
    auto later = start(native.ensureNative());
    ASSERT_TRUE(waitFor([&] { return later->done; }));
    EXPECT_FALSE(later->error);
    EXPECT_EQ(runtime.openCount(), 1);
}

TEST(NativeLibTest, AFailedLoadFailsEveryLaterCallWithTheSameError) {
    struct Case {
        const char* name;
        QString folder;
        QString contains;
    };
    // The first row fails because there is no file to open, and its error names the library. The
    // second finds a library, but its content hash differs from the bridge's.
    const Case cases[] = {
        {"missing", QStringLiteral("/nonexistent/native"), QStringLiteral("libvudozor_screen.so")},
        {"another interface", QStringLiteral(VUDOZOR_NATIVE_OTHER_DIR), QStringLiteral("are out of sync")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeRuntime runtime(folder(c.folder));
        NativeLib native(runtime);
        auto first = start(native.ensureNative());
        ASSERT_TRUE(waitFor([&] { return first->done; }));
        ASSERT_TRUE(first->error);
        const QString text = failureText(first->error);
        EXPECT_TRUE(text.startsWith(QLatin1String("Bad state: "))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.contains)) << text.toStdString();
        auto again = start(native.ensureNative());
        ASSERT_TRUE(waitFor([&] { return again->done; }));
        // Two `exception_ptr` values are equal only when they refer to the same exception object,
        // so the first failure is kept and handed out again, not rebuilt with the same text.
        EXPECT_EQ(again->error, first->error);
        // A failed open counts as well and is not tried again: still 1 after two calls.
        EXPECT_EQ(runtime.openCount(), 1);
        EXPECT_FALSE(native.initialised());
        EXPECT_THROW(native.ownedProcessKill(QStringLiteral("owned-1-0")), StateError);
    }
}

TEST(NativeLibTest, TheOtherInterfaceIsNamedByBothValues) {
    BridgeRuntime runtime(folder(VUDOZOR_NATIVE_OTHER_DIR));
    NativeLib native(runtime);
    auto load = start(native.ensureNative());
    ASSERT_TRUE(waitFor([&] { return load->done; }));
    // 324478056 comes from the library in the other folder and 1448296962 from the bridge, so this
    // text has to follow when either hash changes.
    EXPECT_EQ(failureText(load->error),
              QStringLiteral("Bad state: The native library (content hash 324478056) and the bridge (content hash "
                             "1448296962) are out of sync"));
}

TEST(NativeLibTest, CallsBeforeTheLoadFailAndSendNothing) {
    int calls = 0;
    // The factory takes the place of opening a library: `ensureNative()` gets the API from it, and
    // before that there is no object that could count a call.
    NativeLib native([&calls] { return std::make_unique<CountingApi>(calls); });
    EXPECT_THROW(native.ownedProcessRun("owned-1-0", "/bin/true", {}, {}, {}), StateError);
    EXPECT_THROW(native.ownedProcessWrite("owned-1-0", "stop\n", true), StateError);
    EXPECT_THROW(native.ownedProcessKill("owned-1-0"), StateError);
    EXPECT_THROW(native.watchScreen("w", "ws://127.0.0.1:1/"), StateError);
    EXPECT_THROW(native.screenInput("w", ScreenInput{}), StateError);
    try {
        // `EXPECT_THROW` checks only the type, so the call is repeated here to compare the text.
        native.ownedProcessKill("owned-1-0");
    } catch (const StateError& e) {
        EXPECT_EQ(e.toString(), "Bad state: The native library bridge is not initialised");
    }
    EXPECT_EQ(calls, 0);
    auto load = start(native.ensureNative());
    ASSERT_TRUE(waitFor([&] { return load->done; }));
    // The same object works once loaded: the call that threw above now reaches the API and raises
    // the count from 0 to 1.
    native.ownedProcessKill("owned-1-0");
    EXPECT_EQ(calls, 1);
}

// Only the setting's folder and the program's own folder are searched (and, in development builds,
// the build folder under the working directory).
TEST(NativeLibTest, TheLibraryIsFoundWhereItsSettingOrTheProgramSays) {
    NativeLibLocation location;
    // The setting's folder wins over the program's folder when it holds the library.
    location.settingFolder = QStringLiteral(VUDOZOR_NATIVE_TEST_DIR);
    location.executableFolder = QStringLiteral("/opt/vudozor");
    EXPECT_EQ(location.libraryPath(), QStringLiteral(VUDOZOR_NATIVE_TEST_DIR "/libvudozor_screen.so"));
    // With no library in the setting's folder the program's folder is named, although the test
    // puts nothing there: `libraryPath()` gives a path to try, not a promise that a file exists.
    location.settingFolder = QStringLiteral("/nonexistent");
    EXPECT_EQ(location.libraryPath(), QStringLiteral("/opt/vudozor/libvudozor_screen.so"));
    // A development folder that holds the library goes before the program's folder, here while the
    // setting's folder has none.
    location.developmentFolder = QStringLiteral(VUDOZOR_NATIVE_TEST_DIR);
    EXPECT_EQ(location.libraryPath(), QStringLiteral(VUDOZOR_NATIVE_TEST_DIR "/libvudozor_screen.so"));
}

} // namespace
} // namespace vudozor
