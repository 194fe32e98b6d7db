#include "app/data/detach.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/settings/password_page.h"
#include "app/features/settings/settings_page.h"
#include "app/local/local_runtime_control.h"
#include "app/platform/url_opener.h"
#include "app/shell/feature_services.h"
#include "app/ui/navigator.h"
#include "app/ui/text_field.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/fake_service.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::runTask;
using test::settleEvents;
using test::waitFor;

// This computer's agent: its stop notes what the service had heard by then.
class NotingRuntime final : public LocalRuntimeControl {
public:
    explicit NotingRuntime(const fake::FakeService& service) : service_(service) {}
    const LocalSupport& support() const override { return support_; }
    LocalPhase phase() const override { return LocalPhase::online; }
    const QString& error() const override { return error_; }
    const std::vector<LocalStep>& steps() const override { return steps_; }
    const std::optional<LocalLocation>& location() const override { return location_; }
    const std::optional<QString>& userId() const override { return user_; }
    const std::optional<QString>& nodeId() const override { return node_; }
    bool running() const override { return true; }
    bool working() const override { return false; }
    QCoro::Task<void> setup(LocalLocation) override { co_return; }
    QCoro::Task<void> start() override { co_return; }
    // Takes a copy of the log, so requests that arrive later do not change what was noted.
    QCoro::Task<void> stop() override {
        heardAtStop = service_.httpLog();
        ++stops;
        co_return;
    }
    void cancelSetup() override {}

    // Empty until the first stop, which keeps "not stopped" apart from "stopped before anything
    // was heard".
    std::optional<QStringList> heardAtStop;
    int stops = 0;

private:
    const fake::FakeService& service_;
    LocalSupport support_{LocalPlatform::linux};
    QString error_;
    std::vector<LocalStep> steps_;
    std::optional<LocalLocation> location_ = LocalLocation(QStringLiteral("/srv/rt"), QStringLiteral("/srv/data"));
    std::optional<QString> user_ = QStringLiteral("u1");
    std::optional<QString> node_;
};

// A signed-in client on the in-process stand-in, the settings page pushed over a first page.
class SettingsPageNet : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The service has to listen before its origin is handed to the client below.
        ASSERT_TRUE(service.listen());
        ASSERT_TRUE(home.isValid());
        service.addAccount(QStringLiteral("ab@x.org"), QStringLiteral("old-password"), QStringLiteral("t1"),
                           QStringLiteral("u1"));
        service.addNode(QStringLiteral("n1"), QStringLiteral("Desk"));
        // The same token as the account's, so the client starts signed in without a login request.
        runTask(secrets.write(AccountSession::kTokenKey, QStringLiteral("t1")));
        client = std::make_unique<VudozorClient>(
            ClientServices{service.origin(), preferences, secrets, clock, nullptr, home.path()});
        runTask(client->initialize());
        runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        // The page below is built with the node selected at that moment, so the connection has to
        // be ready first.
        ASSERT_TRUE(waitFor([&] { return client->connection().ready(); }));
        frame = std::make_unique<test::NavigatorWindow>(motion(), QSize(900, 700), new QWidget);
        page = new SettingsPage(
            settingsPageServices(*client, client->nodeRegistry().selectedId(), &runtime, motion(), opener, {}));
        // Detached, so that the setup goes on while the page is open.
        detach(frame->navigator, "test push", [&] { return pushPage(frame->navigator->rootPage(), page); });
        settleEvents();
        clock.advance(1000);
        settleEvents();
        ASSERT_EQ(frame->navigator->depth(), 1);
    }
    void TearDown() override {
        // The page works on services taken from the client, so the window goes first; the client
        // follows in the destructor.
        frame.reset();
        UiTest::TearDown();
    }
    ~SettingsPageNet() override {
        // Done in the destructor's body, while the service, the stores and the folder still exist
        // for work that the flush runs.
        client.reset();
        test::VirtualClock::flush();
    }
    void click(QWidget* view) {
        // A failed ASSERT leaves this helper, not the calling test.
        ASSERT_TRUE(view);
        QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
        settleEvents();
    }
    bool signedIn() const { return client->session().token().has_value(); }
    // Matches a whole log entry, method and path together.
    bool heard(const QString& request) const { return service.httpLog().contains(request); }

    // Must stay above runtime, which keeps a reference to it.
    fake::FakeService service;
    NotingRuntime runtime{service};
    QTemporaryDir home;
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    test::NoOpener opener;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<test::NavigatorWindow> frame;
    SettingsPage* page = nullptr;
};

TEST_F(SettingsPageNet, SignOutStopsTheAgentThenPostsLogoutThenLeavesTheFirstPage) {
    click(frame->find(QStringLiteral("settings-sign-out")));
    ASSERT_TRUE(waitFor([&] { return !signedIn(); }));
    // Proves that the agent was stopped at all before the copied log is read.
    ASSERT_TRUE(runtime.heardAtStop);
    EXPECT_FALSE(runtime.heardAtStop->contains(QStringLiteral("POST /api/auth/logout")));
    // The local sign-out does not wait for the service's answer.
    EXPECT_TRUE(waitFor([&] { return heard(QStringLiteral("POST /api/auth/logout")); }));
    EXPECT_EQ(runtime.stops, 1);
    // The page leaves once the service's answer has come in.
    ASSERT_TRUE(waitFor([&] { return frame->navigator->depth() == 0; }));
}

TEST_F(SettingsPageNet, APasswordChangeSignsOutWithoutTheServicesSignOut) {
    click(frame->find(QStringLiteral("settings-password")));
    clock.advance(1000);
    settleEvents();
    auto* password = frame->find<PasswordPage>(QStringLiteral("password-page"));
    ASSERT_TRUE(password);
    // The first try uses a wrong current password; the refusal must leave both fields and the
    // sign-in as they were.
    QTest::keyClicks(password->currentField(), QStringLiteral("wrong"));
    QTest::keyClicks(password->newField(), QStringLiteral("new-password"));
    click(frame->find(QStringLiteral("password-change")));
    ASSERT_TRUE(waitFor([&] { return !password->errorText().isEmpty(); }));
    EXPECT_EQ(password->errorText(), "Current password incorrect");
    EXPECT_EQ(password->currentField()->text(), "wrong");
    EXPECT_EQ(password->newField()->text(), "new-password");
    EXPECT_TRUE(signedIn());

    // Just the current password is replaced. The new one is still in its field from the first try.
    password->currentField()->setText(QStringLiteral("old-password"));
    click(frame->find(QStringLiteral("password-change")));
    ASSERT_TRUE(waitFor([&] { return !signedIn(); }));
    // One refused and one accepted request.
    EXPECT_EQ(service.httpLog().count(QStringLiteral("POST /api/auth/password/change")), 2);
    EXPECT_FALSE(heard(QStringLiteral("POST /api/auth/logout")));
    EXPECT_EQ(service.accountByEmail(QStringLiteral("ab@x.org"))->password, "new-password");
    // This path ends the sign-in without stopping the agent, unlike the sign-out button.
    EXPECT_EQ(runtime.stops, 0);
    ASSERT_TRUE(waitFor([&] { return frame->navigator->depth() == 0; }));
}

} // namespace
} // namespace vudozor
