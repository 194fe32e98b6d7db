/*
 * Checks that `KeychainSecretStore` answers both a write and a read with the code `secret_store`
 * when no session bus address is set, and that no file appears. The home, config and data folders
 * point into a temporary directory before the store is made; the directory is searched after the
 * calls, and the old environment is put back last.
 */
#include "app/platform/keychain_secret_store.h"
#include "app/platform/platform_exception.h"
#include "tests/support/async_test.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

// Without a keyring the store refuses; it never puts the secret into a file instead.
TEST(KeychainSecretStoreTest, WithoutAKeyringEveryOperationFailsAndNothingIsWritten) {
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "a session bus is present; this test must not touch the user's keyring";
    QTemporaryDir home;
    // `qgetenv` gives a null array for an unset variable and an empty one for an empty value; the
    // restoring below relies on that difference.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME"),
                     oldData = qgetenv("XDG_DATA_HOME");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());

    KeychainSecretStore store(QStringLiteral("vudozor-test"));
    auto codeOf = [](auto task) {
        try {
            test::runTask(std::move(task), 20000);
        } catch (const PlatformException& e) {
            return e.code();
        }
        return QStringLiteral("ok");
    };
    EXPECT_EQ(codeOf(store.write(QStringLiteral("session-token:x"), QStringLiteral("secret-token"))),
              QStringLiteral("secret_store"));
    EXPECT_EQ(codeOf(store.read(QStringLiteral("session-token:x"))), QStringLiteral("secret_store"));

    QStringList files;
    // Hidden files and subfolders are included, so a dot file or one under `config` or `data` is
    // found too.
    for (QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        files << it.next();
    EXPECT_TRUE(files.isEmpty()) << files.join(QLatin1Char(' ')).toStdString();

    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    if (oldData.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldData);
}

} // namespace
} // namespace vudozor
