/*
 * Tests the client that joins account, session token, computer list, relay link, drafts and
 * preferences. The first tests build it without starting it and check local state and signals.
 * Most of the Net tests use ClientFixture, which puts it on an in-process fake service in virtual
 * time: a token is stored or a login made, the account is read over HTTP, a computer is selected,
 * and the relay link then raises the restored counter. Tests wait for that counter or another
 * visible state before acting, because the link can come up after the awaited call has returned.
 */
#include "app/data/errors.h"
#include "app/data/vudozor_client.h"
#include "tests/support/async_test.h"
#include "tests/support/counting_http.h"
#include "tests/support/virtual_clock.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/simulated_node.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <memory>

using namespace vudozor;
using namespace vudozor::fake;
using vudozor::test::CountingHttp;
using vudozor::test::runTask;
using vudozor::test::VirtualClock;
using vudozor::test::waitFor;

namespace {

// The entry of the secret store that holds the session token. storeToken() fills it before a
// start, and the tests look at it again to see whether a sign-in or sign-out reached the store.
const QString kTokenKey = QStringLiteral("gdpmgvg-fywjwah");

// Log lines hold method and path, such as GET /api/me, so a test can take a count before a step
// and compare it afterwards.
int countLog(const FakeService& service, const QString& line) {
    return int(service.httpLog().count(line));
}

// A client on the in-process fake, in virtual time, with in-memory stores.
struct ClientFixture {
    VirtualClock clock;
    // Held by pointer so that a test can destroy it in the middle of a run and leave the client
    // with nobody to talk to.
    std::unique_ptr<FakeService> service = std::make_unique<FakeService>();
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    // The client's HTTP client when a test counts its requests; else the client makes its own.
    std::unique_ptr<CountingHttp> http;
    // Declared last, so it would also be the first member destroyed: it works with the raw pointer
    // from http and with the clock and stores above.
    std::unique_ptr<VudozorClient> client;

    // ASSERT macros return from the function and cannot be used in a constructor, hence EXPECT.
    // Listening has to come before make(), which passes the service's origin to the client.
    ClientFixture() { EXPECT_TRUE(service->listen()); }
    ~ClientFixture() {
        // The client goes first and the flush follows, so work it left behind can finish while the
        // clock, the stores and the service still exist.
        client.reset();
        VirtualClock::flush();
    }

    void storeToken(const QString& token) { runTask(secrets.write(kTokenKey, token)); }
    // Reads http at this moment: a test that counts requests has to set it before calling make()
    // or startOnline(). With http empty the client gets a null pointer.
    VudozorClient& make() {
        client =
            std::make_unique<VudozorClient>(ClientServices{service->origin(), preferences, secrets, clock, http.get()});
        return *client;
    }
    // The key contains the service's origin, so records for different services do not overwrite
    // each other.
    QString ownerKey() const { return VudozorClient::kOwnerKeyPrefix + service->origin().toString(); }
    // Starts the client with the stored token and waits until the relay link is restored.
    VudozorClient& startOnline() {
        // Needs an account and a stored token first; without them the link is not restored and the
        // wait below fails.
        make();
        runTask(client->initialize());
        EXPECT_TRUE(waitFor([&] { return client->restored().value() >= 1; }));
        return *client;
    }
};

} // namespace

// The client is built but not started, so no service is needed. The arguments are the Chinese
// text, then the English one, and the language must match in full and in case: zh-CN, ZH and the
// empty string give English.
TEST(VudozorClient, TrPicksChineseOnlyForExactlyZh) {
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    VirtualClock clock;
    VudozorClient client(ClientServices{QUrl("http://127.0.0.1:1"), preferences, secrets, clock});
    EXPECT_EQ(client.tr("中", "en"), "中"); // the default language is "zh"
    struct Case {
        const char* locale;
        const char* expected;
    } cases[] = {{"zh", "中"}, {"en", "en"}, {"zh-CN", "en"}, {"ZH", "en"}, {"", "en"}, {"zh_TW", "en"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // The first argument is the appearance; passing nullopt makes this a change of the
        // language alone.
        runTask(client.preferences().update(std::nullopt, QString::fromUtf8(c.locale)));
        EXPECT_EQ(client.tr("中", "en"), QString::fromUtf8(c.expected));
        EXPECT_EQ(client.zh(), std::string(c.locale) == "zh");
    }
}

TEST(VudozorClient, InterfaceStateChangesNotify) {
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    VirtualClock clock;
    VudozorClient client(ClientServices{QUrl("http://127.0.0.1:1"), preferences, secrets, clock});
    // Each change tells its own key on the draft store and nothing on the client, so that a
    // keystroke reaches only the composer it was typed in.
    QSignalSpy changed(&client.activeConversationChanged(), &ValueCounter::changed);
    DraftStore& store = client.draftStore();
    QSignalSpy drafts(&store, &DraftStore::draftChanged);
    QSignalSpy quotes(&store, &DraftStore::quoteChanged);
    QSignalSpy attachments(&store, &DraftStore::attachmentsChanged);
    QSignalSpy routines(&store, &DraftStore::routineDraftChanged);
    QSignalSpy workspace(&store, &DraftStore::workspaceChanged);
    // keyed is the spy that must fire once with key, or null when the draft store should stay
    // silent; notifications counts signals of activeConversationChanged.
    struct Case {
        const char* label;
        std::function<void()> change;
        QSignalSpy* keyed;
        const char* key;
        int notifications;
    } cases[] = {
        {"draft", [&] { client.draftStore().setDraft("A:c1", QStringLiteral("hi")); }, &drafts, "A:c1", 0},
        {"removing a draft", [&] { client.draftStore().setDraft("A:c1", std::nullopt); }, &drafts, "A:c1", 0},
        {"removing an absent draft", [&] { client.draftStore().setDraft("A:c1", std::nullopt); }, nullptr, nullptr, 0},
        {"quote", [&] { client.draftStore().setQuote("A:c1", QStringLiteral("q")); }, &quotes, "A:c1", 0},
        {"attachments", [&] { client.draftStore().setAttachments("A:c1", Json::array()); }, &attachments, "A:c1", 0},
        {"routine draft", [&] { client.draftStore().setRoutineDraft("r1", Json::object()); }, &routines, "r1", 0},
        {"workspace", [&] { client.draftStore().setWorkspaceValue("conversation:A", "c1"); }, &workspace,
         "conversation:A", 0},
        {"active conversation", [&] { client.setActiveConversationId(QStringLiteral("c1")); }, nullptr, nullptr, 1},
        {"the same active conversation", [&] { client.setActiveConversationId(QStringLiteral("c1")); }, nullptr,
         nullptr, 0},
    };
    QSignalSpy* spies[] = {&drafts, &quotes, &attachments, &routines, &workspace};
    // The steps share one client and build on each other: the first sets a draft, the second
    // removes it, and the third then finds nothing to remove and must be silent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        changed.clear();
        for (QSignalSpy* spy : spies) spy->clear();
        c.change();
        EXPECT_EQ(changed.count(), c.notifications);
        for (QSignalSpy* spy : spies) {
            if (spy != c.keyed) {
                EXPECT_EQ(spy->count(), 0);
                continue;
            }
            // ASSERT, because at(0) on an empty spy would read past its end.
            ASSERT_EQ(spy->count(), 1);
            EXPECT_EQ(spy->at(0).at(0).toString(), QString::fromUtf8(c.key));
        }
    }
    EXPECT_FALSE(client.draftStore().drafts().contains("A:c1"));
    EXPECT_EQ(*client.draftStore().quotes().find("A:c1"), "q");
    EXPECT_EQ(client.draftStore().workspace(), Json::parse(R"({"conversation:A":"c1"})"));
    EXPECT_EQ(client.activeConversationId(), "c1");
}

TEST(VudozorClient, NodePlaceholderAndNotifications) {
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    VirtualClock clock;
    VudozorClient client(ClientServices{QUrl("http://127.0.0.1:1"), preferences, secrets, clock});
    EXPECT_FALSE(client.nodeRegistry().selectedNodeId());
    // With nothing selected, node() still returns an object, and the empty id finds that same one,
    // so callers get a reference without checking for a selection first.
    NodeData& placeholder = client.nodeRegistry().node();
    EXPECT_EQ(client.nodeRegistry().findNode("").get(), &placeholder);
    EXPECT_FALSE(client.online());

    QSignalSpy notices(&client.noticesChanged(), &ValueCounter::changed);
    QSignalSpy errors(&client.errors(), &ErrorSink::changed);
    QSignalSpy opened(&client, &VudozorClient::notificationOpened);
    client.openNotification(Json::parse(R"({"notificationId":"n1"})"));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(client.takePendingNotification(), Json::parse(R"({"notificationId":"n1"})"));
    // The first take also empties the slot, so the same notification is not handed out twice.
    EXPECT_FALSE(client.takePendingNotification());
    client.setNotificationState(NotificationFailure::cannotShow);
    // No argument means keep the current failure, so of the three calls here two change something
    // and the notices count ends at 2.
    client.setNotificationState();
    EXPECT_EQ(client.notificationFailure(), NotificationFailure::cannotShow);
    client.setNotificationState(NotificationFailure::none);
    EXPECT_EQ(client.notificationFailure(), NotificationFailure::none);
    client.reportError("boom");
    EXPECT_EQ(client.errors().text(), "boom");
    // The failure kept without a new one tells nothing.
    EXPECT_EQ(notices.count(), 2);
    EXPECT_EQ(errors.count(), 1);

    client.dispose();
    client.reportError("later");
    client.setNotificationState(NotificationFailure::cannotShow);
    EXPECT_EQ(notices.count(), 2); // a disposed client notifies nobody
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(client.disposed());
}

namespace {

// The session counters by name, for the cases below.
const std::vector<std::pair<std::string, ValueCounter& (SessionInfo::*)() const>> kSessionCounters = {
    {"account", &SessionInfo::accountChanged},   {"relay", &SessionInfo::relayChanged},
    {"online", &SessionInfo::onlineChanged},     {"computers", &SessionInfo::computersOnlineChanged},
    {"language", &SessionInfo::languageChanged}, {"conversation", &SessionInfo::activeConversationChanged},
    {"notices", &SessionInfo::noticesChanged},
};

// Values come in the order of kSessionCounters, which raisedBetween relies on to match an index
// with a name.
std::vector<int64_t> sessionCounts(const SessionInfo& session) {
    std::vector<int64_t> counts;
    for (const auto& [name, counter] : kSessionCounters) counts.push_back((session.*counter)().value());
    return counts;
}

// The names of the counters raised between two readings.
std::set<std::string> raisedBetween(const std::vector<int64_t>& before, const std::vector<int64_t>& after) {
    // Compares values for inequality: a counter raised twice within a step shows up once, so the
    // result tells which counters moved but not how often.
    std::set<std::string> raised;
    for (size_t i = 0; i < kSessionCounters.size(); ++i)
        if (after[i] != before[i]) raised.insert(kSessionCounters[i].first);
    return raised;
}

} // namespace

TEST(VudozorClient, EachSessionCounterTellsOnlyItsOwnFact) {
    MemoryPreferencesStore preferences;
    MemorySecretStore secrets;
    VirtualClock clock;
    VudozorClient client(ClientServices{QUrl("http://127.0.0.1:1"), preferences, secrets, clock});
    // raised is the exact set expected from a step: an extra counter fails the case as much as a
    // missing one.
    struct Case {
        const char* step;
        std::function<void()> run;
        std::set<std::string> raised;
    } cases[] = {
        {"language to English", [&] { runTask(client.preferences().update(std::nullopt, "en")); }, {"language"}},
        {"language unchanged", [&] { runTask(client.preferences().update(std::nullopt, "en")); }, {}},
        {"appearance", [&] { runTask(client.preferences().update("dark")); }, {}},
        {"sidebar width", [&] { runTask(client.preferences().setSidebarWidth(300)); }, {}},
        {"chat display switch", [&] { runTask(client.preferences().setChatDisplay("focus", true)); }, {}},
        {"active conversation", [&] { client.setActiveConversationId("c1"); }, {"conversation"}},
        {"same active conversation", [&] { client.setActiveConversationId("c1"); }, {}},
        {"notification failure", [&] { client.setNotificationState(NotificationFailure::cannotShow); }, {"notices"}},
        {"notification failure kept", [&] { client.setNotificationState(); }, {}},
        {"notifications enabled", [&] { client.setNotificationsEnabled(); }, {"notices"}},
        {"error text", [&] { client.reportError("boom"); }, {}},
        {"foreground notice", [&] { client.setForegroundNotice(Json::object()); }, {}},
        {"draft", [&] { client.draftStore().setDraft("A:c1", QStringLiteral("hi")); }, {}},
        {"paused", [&] { client.pause(); }, {"relay"}},
        {"resumed", [&] { client.resume(); }, {"relay"}},
        {"account record", [&] { client.session().setMe(Json::parse(R"({"user":{"userId":"u1"}})")); }, {"account"}},
        {"token", [&] { client.session().setToken(QStringLiteral("t1")); }, {"account"}},
        {"node selected", [&] { client.nodeRegistry().select(QStringLiteral("A")); }, {}},
    };
    // Order matters, as the client carries its state on: the repeated language is no change
    // because the step before set it, and resumed needs paused before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        // The client is read through SessionInfo; a fresh reading per step keeps earlier changes
        // out of the comparison.
        const std::vector<int64_t> before = sessionCounts(client);
        c.run();
        EXPECT_EQ(raisedBetween(before, sessionCounts(client)), c.raised);
    }
}

TEST(VudozorClientNet, OnlineCountersFollowTheComputersStatus) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode& alpha = SimulatedNode::add(*f.service, "A", "Alpha");
    SimulatedNode& beta = SimulatedNode::add(*f.service, "B", "Beta");
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    // online() follows the selected computer, here A as the first one listed, and needs the relay
    // link as well.
    ASSERT_EQ(client.nodeRegistry().selectedNodeId(), "A");
    ASSERT_TRUE(client.online());
    // done tells when the change has reached the client, which takes a trip over the socket; the
    // three flags say whether the counter of that name must have moved.
    struct Case {
        const char* step;
        std::function<void()> run;
        std::function<bool()> done;
        bool relay;
        bool online;
        bool computers;
    } cases[] = {
        // Another computer going away changes which computers are online, not online().
        {"B offline", [&] { beta.setOnline(false); }, [&] { return !client.nodeRegistry().findNode("B")->online(); },
         false, false, true},
        {"A offline", [&] { alpha.setOnline(false); }, [&] { return !client.online(); }, false, true, true},
        {"A online", [&] { alpha.setOnline(true); }, [&] { return client.online(); }, false, true, true},
        // The link dropping takes online() with it; the computers keep their own flags.
        {"relay closed", [&] { f.service->closeClients(1001, "going away"); },
         [&] { return !client.connection().ready(); }, true, true, false},
    };
    // With B already away, A going offline leaves no computer online, and bringing A back gives
    // one again. Closing the link then meets a selected computer that is online, so online() has
    // something to lose.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        const std::vector<int64_t> before = sessionCounts(client);
        c.run();
        ASSERT_TRUE(waitFor(c.done));
        const std::set<std::string> raised = raisedBetween(before, sessionCounts(client));
        EXPECT_EQ(raised.contains("relay"), c.relay);
        EXPECT_EQ(raised.contains("online"), c.online);
        EXPECT_EQ(raised.contains("computers"), c.computers);
        for (const char* unrelated : {"language", "conversation", "notices"})
            EXPECT_FALSE(raised.contains(unrelated)) << unrelated;
    }
}

TEST(VudozorClientNet, InitializeSelectsTheFirstListedNodeWhenTheStoredOneIsGone) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(*f.service, "A", "Alpha");
    // Set straight on the node before the client starts, so the client learns it from its first
    // reading of the computers and not from a change.
    SimulatedNode::add(*f.service, "B", "Beta").node().online = false;
    // The stored choice C is not among the listed computers A and B, which forces the fallback to
    // the first.
    f.preferences.set("node", Json("C"));
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();

    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), "A");
    EXPECT_TRUE(client.nodeRegistry().findNode("A")->online());
    EXPECT_FALSE(client.nodeRegistry().findNode("B")->online());
    EXPECT_EQ(&client.nodeRegistry().node(), client.nodeRegistry().findNode("A").get());
    EXPECT_EQ(client.errors().text(), "");
    ASSERT_TRUE(client.session().me());
    EXPECT_EQ((*client.session().me())["user"]["userId"], "u1");
    EXPECT_TRUE(client.connection().ready());
    EXPECT_TRUE(client.online());
    // The owner record ties the content folder to this token.
    EXPECT_EQ(f.secrets.values().value(f.ownerKey()), R"({"userId":"u1","session":"t1"})");
    // Restoring the link refreshed the account once more and raised the counter once.
    EXPECT_EQ(countLog(*f.service, "GET /api/me"), 2);
    EXPECT_EQ(client.restored().value(), 1);
}

TEST(VudozorClientNet, InitializeWithoutNodesSelectsNone) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    // A stored choice alone selects nothing: C is not listed, and there is no first computer to
    // fall back to.
    f.preferences.set("node", Json("C"));
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    EXPECT_FALSE(client.nodeRegistry().selectedNodeId());
    NodeData& placeholder = client.nodeRegistry().node();
    EXPECT_EQ(client.nodeRegistry().findNode("").get(), &placeholder);
    EXPECT_FALSE(client.online());
}

TEST(VudozorClientNet, InitializeWithoutTokenStaysSignedOut) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    VudozorClient& client = f.make();
    // No token was stored, so initialize() ends without asking the service anything; the empty
    // HTTP log and the socket count of zero show it.
    runTask(client.initialize());
    EXPECT_FALSE(client.session().token());
    EXPECT_TRUE(f.service->httpLog().isEmpty());
    EXPECT_EQ(f.service->webSocketsOpened(), 0);
}

TEST(VudozorClientNet, AccountCheckFailures) {
    // errorText is what the client shows after the start; relayTried says whether a socket was
    // opened despite the failed account check.
    struct Case {
        const char* label;
        HttpResponse response;
        bool signedIn;
        const char* errorText;
        bool relayTried;
    };
    const Case cases[] = {
        {"401 signs out and keeps the text", HttpResponse::error(401, "Session expired", "unauthorized"), false,
         "Session expired", false},
        {"403 shows the text and still tries the relay", HttpResponse::error(403, "Forbidden", "forbidden"), true,
         "Forbidden", true},
        {"502 is a connection failure: no text, relay tried", HttpResponse::html(502), true, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new fixture per case, since the 401 case signs out and wipes the token.
        ClientFixture f;
        f.service->addAccount("a@x", "pw", "t1", "u1");
        SimulatedNode::add(*f.service, "A", "Alpha");
        f.storeToken("t1");
        f.service->failNextHttp("/api/me", c.response);
        // No "hello.ok": a restored link would clear the error text before the test reads it.
        f.service->answerHello = false;
        VudozorClient& client = f.make();
        QSignalSpy changed(&client.accountChanged(), &ValueCounter::changed);
        runTask(client.initialize());
        EXPECT_EQ(client.errors().text(), QString::fromUtf8(c.errorText));
        EXPECT_EQ(client.session().token().has_value(), c.signedIn);
        EXPECT_EQ(f.secrets.values().contains(kTokenKey), c.signedIn);
        // None of the three answers brought an account record, so me() is empty even where the
        // token stays.
        EXPECT_FALSE(client.session().me());
        EXPECT_GT(changed.count(), 0);
        if (c.relayTried) {
            EXPECT_TRUE(waitFor([&] { return f.service->webSocketsOpened() == 1; }));
        } else {
            // Pending work gets its chance to run first; a zero read too early would show little.
            VirtualClock::flush();
            EXPECT_EQ(f.service->webSocketsOpened(), 0);
            EXPECT_TRUE(client.nodeRegistry().nodes().empty());
        }
    }
}

TEST(VudozorClientNet, RefreshAnswering401SignsOut) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(*f.service, "A", "Alpha");
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    // Set after startOnline(), so the account check of the start succeeds and the refresh below
    // meets the 401.
    f.service->failNextHttp("/api/me", HttpResponse::error(401, "Session expired", "unauthorized"));
    runTask(client.refreshMe());
    EXPECT_FALSE(client.session().token());
    EXPECT_FALSE(f.secrets.values().contains(kTokenKey));
    EXPECT_FALSE(client.nodeRegistry().selectedNodeId());
    EXPECT_TRUE(client.nodeRegistry().nodes().empty());
    EXPECT_FALSE(client.connection().ready());
    // Refresh signs out without the text that a failed bootstrap would leave.
    EXPECT_EQ(client.errors().text(), "");
    // No sign-out request: only the user's sign-out tells the service.
    EXPECT_EQ(countLog(*f.service, "POST /api/auth/logout"), 0);
}

TEST(VudozorClientNet, LoginAndLogout) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(*f.service, "A", "Alpha");
    VudozorClient& client = f.make();
    runTask(client.initialize());

    // The service's refusal reaches the caller as an exception, and no token is left from the
    // attempt.
    EXPECT_THROW(runTask(client.login("a@x", "wrong")), RelayError);
    EXPECT_FALSE(client.session().token());

    runTask(client.login("a@x", "pw"));
    EXPECT_EQ(client.session().token(), "t1");
    EXPECT_EQ(f.secrets.values().value(kTokenKey), "t1");
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), "A");
    // login() returns with the token and the computer in place; the relay link follows on its own.
    ASSERT_TRUE(waitFor([&] { return client.restored().value() == 1; }));
    // Gives logout something to clear: both the draft and the workspace value must be gone
    // afterwards.
    client.draftStore().setDraft("A:c1", "unsent");
    client.draftStore().setWorkspaceValue("conversation:A", "c1");

    // The fake refuses a sign-out without a valid bearer, so success shows the old token was sent.
    runTask(client.logout());
    EXPECT_EQ(countLog(*f.service, "POST /api/auth/logout"), 1);
    EXPECT_FALSE(client.session().token());
    EXPECT_FALSE(client.session().me());
    EXPECT_FALSE(f.secrets.values().contains(kTokenKey));
    EXPECT_FALSE(client.connection().ready());
    EXPECT_FALSE(client.nodeRegistry().selectedNodeId());
    EXPECT_TRUE(client.nodeRegistry().nodes().empty());
    EXPECT_TRUE(client.draftStore().drafts().empty());
    EXPECT_EQ(client.draftStore().workspace(), Json::object());
    // The owner record stays, so a later sign-in of the same user finds the folder again.
    EXPECT_TRUE(f.secrets.values().contains(f.ownerKey()));
}

TEST(VudozorClientNet, ASignInWhileTheStoredSessionsLinkWaitsForItsUpgradeLinksTheNewSession) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    f.service->addAccount("b@x", "pw", "t2", "u2");
    SimulatedNode::add(*f.service, "A", "Alpha");
    // The stored session belongs to the second account, and the sign-in below uses the first, so
    // the token in a hello tells which session sent it.
    f.storeToken("t2");
    f.service->holdUpgrades = true;
    VudozorClient& client = f.make();
    // The stored session's start connects; the service answers its upgrade only after the
    // sign-in of another account has come and gone.
    auto started = vudozor::test::start(client.initialize());
    // One upgrade is waiting, so the stored session is in the middle of connecting when the
    // sign-in comes.
    ASSERT_TRUE(waitFor([&] { return f.service->heldUpgradeCount() == 1; }));
    runTask(client.login("a@x", "pw"));
    EXPECT_EQ(client.session().token(), "t1");
    // Cleared before the release so that a later upgrade is answered at once.
    f.service->holdUpgrades = false;
    EXPECT_EQ(f.service->releaseHeldUpgrades(), 1);
    ASSERT_TRUE(waitFor([&] { return started->done; }));
    ASSERT_TRUE(waitFor([&] { return client.connection().ready(); }));
    ASSERT_TRUE(waitFor([&] { return f.service->readyClientCount() == 1; }));
    std::vector<std::string> hellos;
    // The token t2 must not turn up: the connection begun for it may finish its upgrade, but the
    // service must see a single hello, with t1.
    for (const Json& e : f.service->receivedEnvelopes())
        if (e["type"] == "hello") hellos.push_back(e["payload"]["token"].get<std::string>());
    EXPECT_EQ(hellos, std::vector<std::string>{"t1"});
    ASSERT_TRUE(waitFor([&] { return client.restored().value() >= 1; }));
}

TEST(VudozorClientNet, SignInAnswerWithoutTokenAsksForVerification) {
    ClientFixture f;
    VudozorClient& client = f.make();
    runTask(client.initialize());
    // Written as try and catch because several fields of the error are checked, which plain
    // EXPECT_THROW does not allow for.
    try {
        runTask(client.acceptSession(Json::parse(R"({"token":null})")));
        FAIL() << "expected a RelayError";
    } catch (const RelayError& e) {
        // Worded by the client's table (none here: the code's name).
        EXPECT_EQ(e.clientCode(), ClientCode::verificationRequired);
        EXPECT_EQ(e.message(), client.describe(ClientCode::verificationRequired));
        EXPECT_EQ(e.code(), "verification_required");
        // No HTTP answer is behind this error, as the JSON was handed in directly, so the status
        // is 0.
        EXPECT_EQ(e.status(), 0);
    }
    EXPECT_FALSE(client.session().token());
}

TEST(VudozorClientNet, LogoutWithTheServiceUnreachableSignsOutLocally) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(*f.service, "A", "Alpha");
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    f.service.reset(); // nothing listens on the port any more
    // Failing to reach the service is swallowed, unlike a refusal by the service, which
    // LogoutPassesARefusalOnAfterSigningOut expects to be thrown.
    EXPECT_NO_THROW(runTask(client.logout()));
    EXPECT_FALSE(client.session().token());
    EXPECT_FALSE(f.secrets.values().contains(kTokenKey));
    EXPECT_TRUE(client.nodeRegistry().nodes().empty());
    EXPECT_EQ(client.errors().text(), "");
}

TEST(VudozorClientNet, LogoutPassesARefusalOnAfterSigningOut) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    f.service->failNextHttp("/api/auth/logout", HttpResponse::error(403, "Not allowed", "forbidden"));
    // The exception does not stop the local sign-out, so the checks below find the token and the
    // stored secret gone even though the call failed.
    EXPECT_THROW(runTask(client.logout()), RelayError);
    EXPECT_FALSE(client.session().token());
    EXPECT_FALSE(f.secrets.values().contains(kTokenKey));
}

TEST(VudozorClientNet, SignInWhileAnOlderBootstrapWaitsDropsTheOlderAnswer) {
    ClientFixture f;
    f.service->addAccount("old@x", "pw", "t-old", "u-old");
    // The last argument ties the computer to a user, so the selected computer shows whose list was
    // taken.
    SimulatedNode::add(*f.service, "X", "Old computer", "u-old");
    f.service->addAccount("new@x", "pw", "t-new", "u-new");
    SimulatedNode::add(*f.service, "Y", "New computer", "u-new");
    f.storeToken("t-old");
    HttpResponse held;
    held.hold = true;
    // The held answer is used up by the first account request, that of the old session; the
    // request made by the sign-in gets a normal answer.
    f.service->failNextHttp("/api/me", held);

    VudozorClient& client = f.make();
    // The outcome is shared: the start may finish after this test has given up on it.
    const auto initializing = vudozor::test::start(client.initialize());
    ASSERT_TRUE(waitFor([&] { return f.service->heldCount() == 1; }));

    runTask(client.login("new@x", "pw"));
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), "Y");

    // The old session's account record arrives now and must change nothing.
    ASSERT_TRUE(f.service->releaseHeld("/api/me"));
    ASSERT_TRUE(waitFor([&] { return initializing->done; }));
    EXPECT_FALSE(initializing->error);
    VirtualClock::flush();
    EXPECT_EQ(client.session().token(), "t-new");
    EXPECT_EQ((*client.session().me())["user"]["userId"], "u-new");
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), "Y");
    EXPECT_FALSE(client.nodeRegistry().findNode("X"));
    EXPECT_EQ(client.errors().text(), "");
    // A late write by the old session would have put u-old and t-old here.
    EXPECT_EQ(f.secrets.values().value(f.ownerKey()), R"({"userId":"u-new","session":"t-new"})");
}

TEST(VudozorClientNet, AnswersAfterDisposeAreDropped) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(*f.service, "A", "Alpha");
    f.storeToken("t1");
    HttpResponse held;
    held.hold = true;
    f.service->failNextHttp("/api/me", held);
    VudozorClient& client = f.make();
    // The task is kept but not awaited, since its answer is held and waiting for it here would
    // block the test.
    auto initializing = client.initialize();
    ASSERT_TRUE(waitFor([&] { return f.service->heldCount() == 1; }));
    client.dispose();
    // Taken after dispose(), so the comparison at the end covers what the late answer does and not
    // what disposing did.
    const std::vector<int64_t> before = sessionCounts(client);
    f.service->releaseHeld("/api/me");
    VirtualClock::flush();
    // Half a minute of virtual time lets a timer such as a reconnection fire if one were still
    // set.
    f.clock.advance(31'000);
    EXPECT_FALSE(client.session().me());
    EXPECT_FALSE(client.nodeRegistry().selectedNodeId());
    EXPECT_EQ(f.service->webSocketsOpened(), 0);
    EXPECT_EQ(sessionCounts(client), before);
}

TEST(VudozorClientNet, RelayRefusalSignsOut) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(*f.service, "A", "Alpha");
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    // This close makes the client give up its token, where a plain drop, as in
    // EveryRestorationRaisesTheCounter, makes it reconnect.
    f.service->closeClients(4401, "unauthorized");
    ASSERT_TRUE(waitFor([&] { return !client.session().token(); }));
    ASSERT_TRUE(waitFor([&] { return client.nodeRegistry().nodes().empty(); }));
    EXPECT_FALSE(f.secrets.values().contains(kTokenKey));
    EXPECT_EQ(countLog(*f.service, "POST /api/auth/logout"), 0);
    f.clock.advance(60'000);
    EXPECT_EQ(f.service->webSocketsOpened(), 1); // no reconnection without a token
}

TEST(VudozorClientNet, ProtocolErrorBecomesTheErrorText) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    QSignalSpy changed(&client.errors(), &ErrorSink::changed);
    // The client refuses this envelope, reports it with the prefix Protocol and keeps the link up:
    // a bad message does not cost the connection.
    f.service->sendRawText(R"({"v":2,"id":"x","type":"ping","payload":{}})");
    ASSERT_TRUE(waitFor([&] { return !client.errors().text().isEmpty(); }));
    EXPECT_TRUE(client.errors().text().startsWith("Protocol: ")) << client.errors().text().toStdString();
    EXPECT_GT(changed.count(), 0);
    EXPECT_TRUE(client.connection().ready());
}

TEST(VudozorClientNet, EveryRestorationRaisesTheCounter) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(*f.service, "A", "Alpha");
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    f.service->dropClients();
    ASSERT_TRUE(waitFor([&] { return !client.connection().ready(); }));
    f.clock.advance(1'000); // the first reconnection waits 1 s
    // The first restoration came in startOnline(), so 2 means one more; two opened sockets rule
    // out an extra attempt in between.
    ASSERT_TRUE(waitFor([&] { return client.restored().value() == 2; }));
    EXPECT_EQ(f.service->webSocketsOpened(), 2);
    EXPECT_EQ(client.errors().text(), "");
}

TEST(VudozorClientNet, PauseAndResume) {
    ClientFixture f;
    // Has to be set before startOnline(), which creates the client; the waiting() check further
    // down needs it.
    f.http = std::make_unique<CountingHttp>();
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(*f.service, "A", "Alpha");
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();

    client.pause();
    EXPECT_FALSE(client.connection().autoReconnect());
    f.service->dropClients();
    ASSERT_TRUE(waitFor([&] { return !client.connection().ready(); }));
    // A client that is not paused reconnects after 1 second; here 30 seconds pass without a new
    // socket.
    f.clock.advance(30'000);
    EXPECT_EQ(f.service->webSocketsOpened(), 1); // paused: a lost link stays down

    client.resume(); // not live: a full bootstrap reconnects
    EXPECT_TRUE(client.connection().autoReconnect());
    ASSERT_TRUE(waitFor([&] { return client.restored().value() == 2; }));
    EXPECT_EQ(f.service->webSocketsOpened(), 2);

    // Live: only the account is refreshed.
    const int meCalls = countLog(*f.service, "GET /api/me");
    client.resume();
    ASSERT_TRUE(waitFor([&] { return countLog(*f.service, "GET /api/me") == meCalls + 1; }));
    VirtualClock::flush();
    EXPECT_EQ(f.service->webSocketsOpened(), 2);

    // Ready but silent for more than 40 s: no longer live, so resuming reconnects. (Time moves
    // once the account's answer has come in.)
    ASSERT_TRUE(waitFor([&] { return f.http->waiting() == 0; }));
    f.clock.advance(41'000);
    // Both are asserted, because ready() alone is not enough for resume(): a link that is ready
    // but no longer live must lead to a third socket.
    ASSERT_TRUE(client.connection().ready());
    ASSERT_FALSE(client.connection().live());
    client.resume();
    ASSERT_TRUE(waitFor([&] { return f.service->webSocketsOpened() == 3; }));
}

TEST(VudozorClientNet, SelectNodeStoresTheChoice) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(*f.service, "A", "Alpha");
    SimulatedNode::add(*f.service, "B", "Beta");
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    QSignalSpy changed(&client.nodeRegistry(), &NodeRegistry::selectionChanged);
    runTask(client.selectNode("B"));
    EXPECT_EQ(client.nodeRegistry().selectedNodeId(), "B");
    // The same key is read at the next start, where a stored computer that is no longer listed
    // gives way to the first one.
    EXPECT_EQ(f.preferences.get("node"), Json("B"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(&client.nodeRegistry().node(), client.nodeRegistry().findNode("B").get());
}

TEST(VudozorClientNet, SendGoesStraightToTheNodeItNames) {
    ClientFixture f;
    f.service->addAccount("a@x", "pw", "t1", "u1");
    FakeNode& node = SimulatedNode::add(*f.service, "A", "Alpha").node();
    node.on("messages.send", [](const Json&) { return RpcAnswer::ok(); });
    f.storeToken("t1");
    VudozorClient& client = f.startOnline();
    client.draftStore().setDraft("A:c1", "hello");
    client.draftStore().setDraft("A:c2", "other");

    // Drops calls recorded during the start, so the one entry left is the send.
    f.service->clearCalls();
    runTask(client.send(QStringLiteral("A"), "c1", "hello"));
    ASSERT_EQ(f.service->calls().size(), 1u);
    const CallRecord& call = f.service->calls()[0];
    EXPECT_EQ(call.nodeId, "A");
    EXPECT_EQ(call.method, "messages.send");
    std::vector<std::string> keys;
    for (auto it = call.params.begin(); it != call.params.end(); ++it) keys.push_back(it.key());
    // Keys are compared in the order they were inserted, not sorted by name, so Json has to keep
    // insertion order.
    EXPECT_EQ(keys, (std::vector<std::string>{"conversationId", "text", "clientMsgId"}));
    EXPECT_EQ(call.params["text"], "hello");
    EXPECT_EQ(call.params["clientMsgId"].get<std::string>().size(), 36u);
    // Draft keys join computer and conversation with a colon; a successful send clears its own
    // draft and leaves c2 alone.
    EXPECT_FALSE(client.draftStore().drafts().contains("A:c1"));
    EXPECT_TRUE(client.draftStore().drafts().contains("A:c2"));

    // A message for another computer's conversation goes there, and clears that computer's draft.
    FakeNode& other = SimulatedNode::add(*f.service, "B", "Beta").node();
    other.on("messages.send", [](const Json&) { return RpcAnswer::ok(); });
    client.draftStore().setDraft("B:c1", "there");
    f.service->clearCalls();
    // The selection was not moved to B, so the call arriving there shows that the argument decides
    // and not the selection.
    runTask(client.send(QStringLiteral("B"), "c1", "there"));
    ASSERT_EQ(f.service->calls().size(), 1u);
    EXPECT_EQ(f.service->calls()[0].nodeId, "B");
    EXPECT_FALSE(client.draftStore().drafts().contains("B:c1"));
    EXPECT_TRUE(client.draftStore().drafts().contains("A:c2"));

    // A send that names no computer is refused before anything goes out; the draft stays.
    f.service->clearCalls();
    // An empty computer id gives the key :c1, the draft this send would have cleared.
    client.draftStore().setDraft(":c1", "nowhere");
    try {
        runTask(client.send(QString(), "c1", "nowhere"));
        ADD_FAILURE() << "a send without a computer went through";
    } catch (const RelayError& error) {
        EXPECT_EQ(error.clientCode(), ClientCode::noComputer);
    }
    EXPECT_TRUE(f.service->calls().empty());
    EXPECT_TRUE(client.draftStore().drafts().contains(":c1"));

    // A failure reaches the caller and the draft stays.
    node.online = false;
    EXPECT_THROW(runTask(client.send(QStringLiteral("A"), "c2", "other")), RelayError);
    EXPECT_TRUE(client.draftStore().drafts().contains("A:c2"));
}

TEST(VudozorClientNet, ASignInWhoseTokenTheKeyringRefusesWorksForThisRun) {
    // A keyring that reads nothing and refuses every write.
    struct RefusingStore final : SecretStore {
        // Lets the test confirm that login() did try to store something.
        int writes = 0;
        QCoro::Task<std::optional<QString>> read(QString) override { co_return std::nullopt; }
        QCoro::Task<void> write(QString, QString) override {
            ++writes;
            throw StorageError(QStringLiteral("The keyring is locked"));
            // Not reached, but co_return makes this function a coroutine, so the exception is
            // stored in the task and comes out where it is awaited, not at the call.
            co_return;
        }
        QCoro::Task<void> remove(QString) override { co_return; }
    } secrets;
    VirtualClock clock;
    FakeService service;
    ASSERT_TRUE(service.listen());
    service.addAccount("a@x", "pw", "t1", "u1");
    SimulatedNode::add(service, "A", "Alpha");
    MemoryPreferencesStore preferences;
    {
        // The block ends the first client's life before the next one starts on the same service
        // and store.
        VudozorClient client(ClientServices{service.origin(), preferences, secrets, clock});
        runTask(client.initialize());
        // Nothing stored: no account check, no refusal to show.
        client.resume();
        VirtualClock::flush();
        EXPECT_EQ(countLog(service, "GET /api/me"), 0);
        EXPECT_EQ(client.errors().text(), "");

        runTask(client.login("a@x", "pw"));
        EXPECT_EQ(client.session().token(), "t1");
        // The flag records the refused write; the token itself lives on in memory with this
        // client.
        EXPECT_TRUE(client.session().tokenNotStored());
        EXPECT_GE(secrets.writes, 1);
        // The home page has its account, its computer and its relay link.
        EXPECT_TRUE(client.session().me());
        EXPECT_EQ(client.nodeRegistry().selectedNodeId(), "A");
        ASSERT_TRUE(waitFor([&] { return client.restored().value() == 1; }));
        EXPECT_EQ(client.errors().text(), "");
    }
    VirtualClock::flush();
    // The next start finds no token and asks nobody.
    VudozorClient next(ClientServices{service.origin(), preferences, secrets, clock});
    // The log still holds the requests of the first client, so the check is that the count does
    // not grow.
    const int meBefore = countLog(service, "GET /api/me");
    runTask(next.initialize());
    next.resume();
    VirtualClock::flush();
    EXPECT_FALSE(next.session().token());
    EXPECT_EQ(countLog(service, "GET /api/me"), meBefore);
    EXPECT_EQ(next.errors().text(), "");
}
