#include "app/platform/freedesktop_notifier.h"
#include "app/platform/platform_exception.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/support/async_test.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

class FreedesktopNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "a session bus is present; these cases cover desktops without a notification service";
    }
    QString codeOfInitialize(FreedesktopNotifier& notifier) {
        try {
            test::runTask(notifier.initialize({QStringLiteral("vudozor"), QStringLiteral("app.vudozor.client"), {}}));
        } catch (const PlatformException& e) {
            return e.code();
        }
        return QStringLiteral("ok");
    }
    test::FakePlatform fake;
};

TEST_F(FreedesktopNotifierTest, WithoutAServiceTheTrayCarriesTheMessageAndItsClick) {
    fake.tray.install({});
    FreedesktopNotifier notifier(&fake.tray);
    ASSERT_EQ(codeOfInitialize(notifier), QStringLiteral("ok"));
    QStringList clicked;
    QObject::connect(&notifier, &OsNotifier::clicked, [&](const QString& p) { clicked << p; });
    test::runTask(notifier.show(7, QStringLiteral("Mia"), QStringLiteral("Done."), QStringLiteral("{\"a\":1}")));
    test::runTask(notifier.show(8, QStringLiteral("Leo"), QStringLiteral("Next?"), QStringLiteral("{\"b\":2}")));
    EXPECT_EQ(fake.tray.messages, (QStringList{"Mia: Done.", "Leo: Next?"}));
    Q_EMIT fake.tray.messageClicked();
    EXPECT_EQ(clicked, QStringList{"{\"b\":2}"}); // a balloon click means the latest message
    EXPECT_EQ(notifier.launchPayload(), std::nullopt);
}

TEST_F(FreedesktopNotifierTest, WithNeitherServiceNorTrayInitialisationFails) {
    fake.tray.available = false;
    FreedesktopNotifier notifier(&fake.tray);
    EXPECT_EQ(codeOfInitialize(notifier), QStringLiteral("unavailable"));
    EXPECT_THROW(test::runTask(notifier.show(1, QStringLiteral("t"), QStringLiteral("b"), QStringLiteral("{}"))),
                 PlatformException);
}

} // namespace
} // namespace vudozor
