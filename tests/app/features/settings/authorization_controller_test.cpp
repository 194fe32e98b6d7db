/*
 * Checks the controller that signs a provider in or out through relay calls, including the
 * device-code flow in which the user enters a code elsewhere while the controller polls. Each test
 * builds a controller from a provider entry, runs an action and answers the recorded call by hand.
 * The answer becomes or updates the controller's record, and a pending record schedules the next
 * poll on the virtual clock. Counting calls and active timers shows that polls neither double nor
 * outlive their reason.
 */
#include "app/features/settings/authorization_controller.h"
#include "app/platform/url_opener.h"
#include "tests/app/features/page_service_fakes.h"

#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// Every address handed over, whether or not it may be opened.
class RecordingAuthorizationOpener final : public UrlOpener {
public:
    // Records before it judges, so an empty list means that the controller did not even try to
    // open the address.
    bool open(const QUrl& url) override {
        asked.push_back(url.toString());
        return isOpenableUrl(url);
    }
    std::vector<QString> asked;
};

Json deviceProvider(Json loggedIn = false) {
    return Json{{"id", "acme"},
                {"name", "Acme"},
                {"status", {{"logged_in", loggedIn}}},
                {"flow", "device_code"},
                {"docs_url", "https://docs.acme.test/sign-in"},
                {"disconnectable", true}};
}

class AuthorizationControllerTest : public ::testing::Test {
protected:
    // The controller goes before the flush, so queued work runs with no controller alive but with
    // the clock, relay and opener still in place.
    void TearDown() override {
        controller.reset();
        VirtualClock::flush();
    }
    // Replaces the controller of an earlier call, so references returned before are dead
    // afterwards. The relay's record of calls is kept across controllers.
    AuthorizationController& make(Json provider) {
        controller = std::make_unique<AuthorizationController>(
            ProviderServices{relay, clock, opener, QStringLiteral("n1")}, std::move(provider));
        return *controller;
    }
    // Runs an action and answers its call.
    void act(AuthorizationAction action, Json answer) {
        // The flush lets the action send its call before the newest call is taken. An action that
        // sends nothing would leave an older call at the back.
        controller->run(action);
        VirtualClock::flush();
        relay.calls.back()->answer.complete(std::move(answer));
        VirtualClock::flush();
    }
    // The calls come in the order they were sent, as text, so a test also pins the order of the
    // fields and the absence of a sessionId.
    std::vector<std::string> sentParams() const {
        std::vector<std::string> out;
        for (const auto& call : relay.of(QStringLiteral("providers.authorize"))) out.push_back(json::dump(call->params));
        return out;
    }

    VirtualClock clock;
    test::FakeRelayCalls relay;
    RecordingAuthorizationOpener opener;
    std::unique_ptr<AuthorizationController> controller;
};

TEST_F(AuthorizationControllerTest, StartOpensTheAddressShowsTheCodeAndPollsAtTheNodesInterval) {
    auto& page = make(deviceProvider());
    EXPECT_FALSE(page.authorized());
    EXPECT_TRUE(page.deviceCode());
    // This answer has no status, yet a session with a code counts as pending. The https address is
    // opened without being asked for.
    act(AuthorizationAction::start, Json{{"session_id", "a"},
                                         {"user_code", "XY-12"},
                                         {"verification_url", "https://v.test"},
                                         {"poll_interval", 2.7}});
    EXPECT_EQ(opener.asked, std::vector<QString>{QStringLiteral("https://v.test")});
    EXPECT_TRUE(page.pending());
    EXPECT_EQ(page.userCode(), QStringLiteral("XY-12"));
    EXPECT_EQ(page.statusLine(), QStringLiteral("pending"));
    EXPECT_FALSE(page.busy());

    // The interval of 2.7 seconds is cut to 2: nothing is sent at 1999 ms, and the poll goes out
    // at 2000.
    clock.advance(1999);
    VirtualClock::flush();
    EXPECT_EQ(relay.calls.size(), 1u);
    clock.advance(1);
    VirtualClock::flush();
    ASSERT_EQ(relay.calls.size(), 2u);
    EXPECT_EQ(sentParams(), (std::vector<std::string>{R"({"provider":"acme","action":"start"})",
                                                      R"({"provider":"acme","action":"poll","sessionId":"a"})"}));
    // A poll that answers only its status keeps the code, the session and the address.
    relay.calls.back()->answer.complete(Json{{"status", "pending"}});
    VirtualClock::flush();
    EXPECT_EQ(page.userCode(), QStringLiteral("XY-12"));
    EXPECT_TRUE(page.hasSession());
    EXPECT_EQ(page.verificationText(), QStringLiteral("https://v.test"));
    EXPECT_EQ(opener.asked.size(), 1u);
    EXPECT_TRUE(page.pollScheduled());

    // Check status while pending replaces the timer: one poll follows, not two.
    act(AuthorizationAction::poll, Json{{"status", "pending"}});
    // The manual check could leave the old timer beside the new one; one active timer shows that
    // the old one was dropped.
    EXPECT_EQ(clock.activeTimers(), 1);
    clock.advance(2000);
    VirtualClock::flush();
    // Four calls in all: the start, the first timed poll, the manual check and the one timed poll
    // after it.
    EXPECT_EQ(relay.of(QStringLiteral("providers.authorize")).size(), 4u);
    relay.calls.back()->answer.complete(Json{{"status", "approved"}});
    VirtualClock::flush();
    EXPECT_TRUE(page.authorized());
    EXPECT_FALSE(page.pollScheduled());
    // A whole minute passes with no further call, so approval ends the polling.
    clock.advance(60000);
    VirtualClock::flush();
    EXPECT_EQ(relay.calls.size(), 4u);
}

TEST_F(AuthorizationControllerTest, PollDelays) {
    struct Case {
        const char* name;
        Json interval;
        int64_t ms;
    };
    // Numbers are cut to whole seconds and kept between one second and one day (86,400 s), so 0.4
    // becomes 1000 ms and 1e300 stays in range. Anything that is not a number gives five seconds,
    // even the text "2".
    const Case cases[] = {
        {"fraction cut", 2.7, 2000}, {"whole", 3, 3000},     {"missing", nullptr, 5000}, {"text", "2", 5000},
        {"zero", 0, 1000},           {"below one", 0.4, 1000}, {"negative", -3, 1000},  {"huge", 1e300, 86'400'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AuthorizationController::pollDelayMs(c.interval), c.ms);
    }
    // The page waits as long: a start without an interval polls after five seconds.
    make(deviceProvider());
    act(AuthorizationAction::start, Json{{"session_id", "a"}, {"user_code", "C"}});
    EXPECT_TRUE(controller->pending());
    clock.advance(4999);
    VirtualClock::flush();
    EXPECT_EQ(relay.calls.size(), 1u);
    clock.advance(1);
    VirtualClock::flush();
    EXPECT_EQ(relay.calls.size(), 2u);
}

TEST_F(AuthorizationControllerTest, CancelAndDisconnectDropTheRecord) {
    auto& page = make(deviceProvider());
    act(AuthorizationAction::start, Json{{"status", "pending"}, {"session_id", "a"}, {"user_code", "C"}});
    act(AuthorizationAction::cancel, Json::object());
    EXPECT_FALSE(page.record());
    EXPECT_FALSE(page.pollScheduled());
    // The cancel names the session it ends, although the record that held it is dropped
    // afterwards.
    EXPECT_EQ(sentParams().back(), R"({"provider":"acme","action":"cancel","sessionId":"a"})");

    // Logged in on the list; a disconnect shows signed out although the entry still says so.
    auto& signedIn = make(deviceProvider(true));
    EXPECT_TRUE(signedIn.authorized());
    // "approved" would mean signed in as the answer to a poll; as the answer to a disconnect it
    // must not.
    act(AuthorizationAction::disconnect, Json{{"status", "approved"}});
    EXPECT_FALSE(signedIn.authorized());
    EXPECT_FALSE(signedIn.record());
    EXPECT_EQ(sentParams().back(), R"({"provider":"acme","action":"disconnect"})");
}

TEST_F(AuthorizationControllerTest, AddressesOnlyHttpsOpensByItself) {
    struct Case {
        const char* url;
        bool openable;
    };
    // An http address is not opened by itself but may still be opened on request; the other two
    // schemes are refused for both. None of this is an error for the user.
    const Case cases[] = {{"http://v.test", true}, {"file:///x", false}, {"javascript:alert(1)", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        opener.asked.clear();
        auto& page = make(deviceProvider());
        act(AuthorizationAction::start, Json{{"session_id", "a"}, {"user_code", "C"}, {"verification_url", c.url}});
        EXPECT_TRUE(opener.asked.empty());
        EXPECT_EQ(page.verificationOpenable(), c.openable);
        EXPECT_TRUE(page.errorText().isEmpty());
        // The sign-in goes on.
        EXPECT_TRUE(page.pollScheduled());
    }
}

TEST_F(AuthorizationControllerTest, ProvidersWithoutIdManualOnesAndFailures) {
    // Without an "id" the "provider" field names the provider in calls, but it is not used as a
    // title.
    auto& byProvider = make(Json{{"provider", "legacy"}, {"flow", "device_code"}});
    EXPECT_EQ(byProvider.title(), QString());
    // A session and a "failed" status together: the status decides, so nothing is pending.
    act(AuthorizationAction::start, Json{{"status", "failed"}, {"error_message", "Denied"}, {"session_id", "z"}});
    EXPECT_EQ(sentParams().back(), R"({"provider":"legacy","action":"start"})");
    // Ended: the error shows under the code and nothing polls.
    EXPECT_EQ(byProvider.statusLine(), QStringLiteral("Denied"));
    EXPECT_FALSE(byProvider.pending());
    EXPECT_FALSE(byProvider.pollScheduled());

    auto& manual = make(Json{{"id", "cli"}, {"flow", "manual"}, {"cli_command", "hermes login cli"}});
    // With no name in the entry the id serves as the title.
    EXPECT_EQ(manual.title(), QStringLiteral("cli"));
    EXPECT_FALSE(manual.deviceCode());
    EXPECT_EQ(manual.cliCommand(), QStringLiteral("hermes login cli"));
    EXPECT_FALSE(manual.docsUrl());

    // A failed call shows its text, keeps the record and stops polling.
    auto& failing = make(deviceProvider());
    // An interval of 1 puts the first poll at 1000 ms, and it is that poll which fails below.
    act(AuthorizationAction::start, Json{{"session_id", "a"}, {"user_code", "C"}, {"poll_interval", 1}});
    clock.advance(1000);
    VirtualClock::flush();
    relay.calls.back()->answer.fail(RelayError(QStringLiteral("Relay is disconnected"), QStringLiteral("disconnected")));
    VirtualClock::flush();
    EXPECT_EQ(failing.errorText(), QStringLiteral("Relay is disconnected"));
    EXPECT_EQ(failing.userCode(), QStringLiteral("C"));
    EXPECT_FALSE(failing.pollScheduled());
    EXPECT_FALSE(failing.busy());
    ASSERT_TRUE(failing.docsUrl());
    EXPECT_TRUE(failing.openDocs());
    EXPECT_EQ(opener.asked.back(), QStringLiteral("https://docs.acme.test/sign-in"));
}

TEST_F(AuthorizationControllerTest, APendingPollEndsWithThePage) {
    make(deviceProvider());
    act(AuthorizationAction::start, Json{{"session_id", "a"}, {"user_code", "C"}});
    EXPECT_EQ(clock.activeTimers(), 1);
    // The timer must go with its controller; firing later, it would call into an object that no
    // longer exists.
    controller.reset();
    EXPECT_EQ(clock.activeTimers(), 0);
}

} // namespace
} // namespace vudozor
