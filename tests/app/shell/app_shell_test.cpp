#include "app/shell/app_shell.h"

#include "app/data/vudozor_client.h"
#include "app/features/composer/composer_platform.h"
#include "app/features/files/file_viewer_scope.h"
#include "app/features/settings/bot_editor.h"
#include "app/platform/copies_folder.h"
#include "app/platform/desktop_host.h"
#include "app/platform/platform.h"
#include "office_editor/core/office_shared_services.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::runTask;
using test::VirtualClock;

using AppShellTest = test::UiTest;

TEST_F(AppShellTest, ComposesTheProgramInsideTheWindowAndEndsInReverseOrder) {
    test::FakePlatform fake;
    AppShell shell(fake.take(), look, clock);
    EXPECT_FALSE(shell.client());
    runTask(shell.start());
    ASSERT_TRUE(shell.client());
    ASSERT_TRUE(shell.view());
    EXPECT_EQ(shell.view()->parentWidget(), fake.window.window());
    EXPECT_FALSE(shell.host().isTornDown());
    // A second start makes nothing new.
    VudozorClient* client = shell.client();
    runTask(shell.start());
    EXPECT_EQ(shell.client(), client);

    shell.shutDown();
    EXPECT_FALSE(shell.client());
    EXPECT_FALSE(shell.view());
}

// The file viewer's services are the platform's own facilities, made once and reachable from every
// page; the profile-archive import opens the bot editor over the view.
TEST_F(AppShellTest, PagesReachTheFileViewerServicesMadeOfThePlatform) {
    test::FakePlatform fake;
    AppShell shell(fake.take(), look, clock);
    runTask(shell.start());
    ASSERT_TRUE(shell.view());
    const FileViewerServices services = FileViewerScope::of(shell.view()->navigator());
    EXPECT_EQ(services.files, &fake.files);
    EXPECT_EQ(services.urls, &fake.urls);
    EXPECT_TRUE(services.save);
    // Copies for other applications go into a folder of this run's own made in the system's
    // temporary folder, which lies on the disk; never into the session's runtime folder, which is
    // held in memory.
    ASSERT_TRUE(services.copies);
    EXPECT_EQ(QDir::cleanPath(services.copies->temporaryFolder()), QDir::cleanPath(QDir::tempPath()));
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        EXPECT_NE(QDir::cleanPath(services.copies->temporaryFolder()), QDir::cleanPath(runtime));
    }
    // The office fonts every preview shares are registered once the window stands, before any
    // office file is opened.
    ASSERT_TRUE(services.office);
    EXPECT_TRUE(test::waitFor([&] { return services.office->fonts().registered(); }));
    ASSERT_TRUE(services.importArchive);
    EXPECT_FALSE(shell.view()->findChild<BotEditor*>());
    services.importArchive(QStringLiteral("studio"), Json{{"fileId", "f-bot"}, {"name", "helper.tar.gz"}});
    VirtualClock::flush();
    // The import is for the archive's computer.
    auto* editor = shell.view()->findChild<BotEditor*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->controller().nodeId(), QStringLiteral("studio"));
    shell.shutDown();
}

// "/quit" in a composer quits as the tray's Quit does: the stop hook, then the host's tear-down.
TEST_F(AppShellTest, TheComposersQuitEndsTheProgramThroughTheHost) {
    test::FakePlatform fake;
    AppShell shell(fake.take(), look, clock);
    runTask(shell.start());
    ASSERT_TRUE(shell.view());
    QSignalSpy finished(&shell, &AppShell::finished);
    shell.composerPlatform().quit();
    VirtualClock::flush();
    EXPECT_TRUE(shell.host().isTornDown());
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(AppShellTest, AnExitRequestBeforeTheViewExistsEndsTheProgram) {
    test::FakePlatform fake;
    AppShell shell(fake.take(), look, clock);
    QSignalSpy finished(&shell, &AppShell::finished);
    fake.exitRequests.request();
    VirtualClock::flush();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_TRUE(shell.host().isTornDown());
    EXPECT_TRUE(fake.log->contains(QStringLiteral("window.destroy")));
}

} // namespace
} // namespace vudozor
