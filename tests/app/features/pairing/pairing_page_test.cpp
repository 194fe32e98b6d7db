/*
 * Checks the page that asks for a pairing code, counts down to its expiry and waits for a newly
 * added computer. The countdown is tested as a plain function; the other tests run a real client
 * over HTTP against a service inside the test, while polls and timeouts follow a virtual clock. A
 * test therefore drives two kinds of time: it advances the clock until a request falls due, then
 * runs the event loop until the answer is back. Poll answers land in the client's session, and the
 * page looks there for a node it did not know when it opened.
 */
#include "app/data/vudozor_client.h"
#include "app/features/pairing/pairing_page.h"
#include "app/shell/feature_services.h"
#include "app/ui/error_notice.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tests/support/counting_http.h"
#include "tools/fake_service/fake_pairing.h"
#include "tools/fake_service/fake_service.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using fake::FakePairing;
using fake::FakeService;
using fake::HttpResponse;
using test::waitFor;

TEST(PairingCountdownTest, MinutesAndTwoDigitSecondsUntilExpiry) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00.000Z"), Qt::ISODateWithMs);
    struct Case {
        std::optional<Json> record;
        QString expected;
    };
    const auto expiring = [](const char* at) { return Json{{"code", "1"}, {"expiresAt", at}}; };
    // Seconds are cut, not rounded: 29 minutes and 59.9 seconds left give 29:59. Offsets count, so
    // 11:00 at +01:00 is 10:00Z and leaves nothing. The far date stops at 999,999 seconds, which
    // is 16666 * 60 + 39. No record, a past date, text that is not a date and a number in place of
    // the text give 0:00.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("0:00")},
        {expiring("2026-03-01T10:01:30.000Z"), QStringLiteral("1:30")},
        {expiring("2026-03-01T09:59:00Z"), QStringLiteral("0:00")},
        {expiring("2026-03-01T10:29:59.900Z"), QStringLiteral("29:59")},
        {expiring("2026-03-01T11:00:00+01:00"), QStringLiteral("0:00")},
        {expiring("2026-03-01T10:00:09Z"), QStringLiteral("0:09")},
        {expiring("2099-01-01T00:00:00Z"), QStringLiteral("16666:39")},
        {expiring("tomorrow"), QStringLiteral("0:00")},
        {Json{{"expiresAt", 5}}, QStringLiteral("0:00")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record ? c.record->dump() : "none");
        EXPECT_EQ(PairingPage::countdown(c.record, now), c.expected);
    }
}

// The service and the client's session are seeded separately and must agree: both know node n1 as
// offline, and the session's token is the one the service holds for account u1. A test changes the
// service side and lets a poll carry the change over to the session.
class PairingPageNetTest : public test::UiTest {
protected:
    void SetUp() override {
        test::UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        // The pairing side reads the same virtual clock as the page, so a fresh code has exactly
        // ten minutes left however slowly the test runs.
        pairing = new FakePairing(service, [this] { return clock.now(); });
        service.addAccount(QStringLiteral("a@b.co"), QStringLiteral("pw"), QStringLiteral("t1"), QStringLiteral("u1"));
        service.addNode(QStringLiteral("n1"), QStringLiteral("Studio")).online = false;
        client = std::make_unique<VudozorClient>(
            ClientServices{service.origin(), platform.preferences, platform.secrets, clock, &http});
        test::runTask(client->preferences().update(std::nullopt, QStringLiteral("en")));
        client->session().setToken(QStringLiteral("t1"));
        // Set by hand instead of fetched, which keeps the service's request log empty until the
        // page opens. These nodes are also what the page takes as already known.
        client->session().setMe(
            Json{{"user", {{"userId", "u1"}}}, {"nodes", Json::array({{{"nodeId", "n1"}, {"online", false}}})}});
        window = std::make_unique<test::NavigatorWindow>(motion(), QSize(900, 700));
    }
    void TearDown() override {
        // The window goes first because the page shown in it works with services built from the
        // client.
        window.reset();
        client.reset();
        test::UiTest::TearDown();
    }

    // The spy is attached before the page is pushed, so a signal sent at any time after that is
    // counted. The outcome in pushed is done once the page has been closed.
    void open() {
        page = new PairingPage(pairingPageServices(*client, motion()));
        spy = std::make_unique<QSignalSpy>(page.data(), &PairingPage::paired);
        pushed = test::start(pushPage(window->navigator->rootPage(), page));
        test::VirtualClock::flush();
    }
    // The page is tested for null on each round because it may close and be deleted while this
    // waits.
    bool settled() {
        return waitFor([&] { return page && !page->busy(); });
    }
    QAbstractButton* button(const char* key) const {
        return page->findChild<QAbstractButton*>(QString::fromLatin1(key));
    }
    QString text(const char* key) const { return page->findChild<QLabel*>(QString::fromLatin1(key))->text(); }
    int count(const QString& entry) const { return int(service.httpLog().count(entry)); }
    // One poll: the timer fires, the answer of /me reaches the client and the page takes it.
    void tick() {
        // Listens before the clock moves, so that an answer cannot slip by between the request and
        // the wait. The flush afterwards runs what was resumed by the answer; without it a test
        // could look at the page too early.
        QSignalSpy answered(&http, &QNetworkAccessManager::finished);
        clock.advance(PairingPage::kPollMs);
        ASSERT_TRUE(waitFor([&] { return answered.count() >= 1; }));
        test::VirtualClock::flush();
    }

    test::FakePlatform platform;
    FakeService service;
    // The client's HTTP client: a test learns from it when an answer has reached the client.
    test::CountingHttp http;
    FakePairing* pairing = nullptr;
    std::unique_ptr<VudozorClient> client;
    std::unique_ptr<test::NavigatorWindow> window;
    // Turns null by itself when the page is deleted, which is how the tests see that it is really
    // gone.
    QPointer<PairingPage> page;
    std::unique_ptr<QSignalSpy> spy;
    std::shared_ptr<test::Outcome<PageResult>> pushed;
};

TEST_F(PairingPageNetTest, OpeningAsksForACodeAndShowsItsCommandAndCountdown) {
    open();
    // The node from the session is the baseline: n1 coming online later is no new computer.
    EXPECT_EQ(page->knownNodes(), QSet<QString>{QStringLiteral("n1")});
    // Nothing to extend or copy before the first code has arrived (on a loaded machine it may have
    // arrived already while the page was shown).
    EXPECT_EQ(button("pairing-extend")->isEnabled(), page->codeRecord().has_value());
    EXPECT_EQ(button("pairing-copy")->isEnabled(), page->codeRecord().has_value());
    ASSERT_TRUE(settled());
    EXPECT_EQ(service.httpLog().first(), QStringLiteral("POST /api/pairing-codes"));
    ASSERT_TRUE(page->codeRecord());
    const QString code = qs(json::at(*page->codeRecord(), "code"));
    EXPECT_TRUE(text("pairing-command").endsWith(code));
    EXPECT_EQ(text("pairing-countdown"), QStringLiteral("10:00"));
    // One poll interval takes the display from 10:00 to 9:58, so the countdown is redrawn as the
    // page polls.
    clock.advance(PairingPage::kPollMs);
    ASSERT_TRUE(waitFor([&] { return text("pairing-countdown") == QStringLiteral("9:58"); }));
    EXPECT_TRUE(button("pairing-extend")->isEnabled());
}

TEST_F(PairingPageNetTest, AddingThirtyMinutesKeepsWhatTheAnswerLacks) {
    open();
    ASSERT_TRUE(settled());
    const Json before = *page->codeRecord();
    button("pairing-extend")->click();
    ASSERT_TRUE(settled());
    const QString code = qs(json::at(before, "code"));
    EXPECT_EQ(service.httpLog().last(), QStringLiteral("POST /api/pairing-codes/%1/extend").arg(code));
    EXPECT_EQ(json::at(*page->codeRecord(), "code"), json::at(before, "code"));
    EXPECT_EQ(json::at(*page->codeRecord(), "installCommand"), json::at(before, "installCommand"));
    // The extension is added to the time left, not counted from now: 10 minutes plus 30 give
    // 40:00, while a count from now would show 30:00.
    EXPECT_EQ(text("pairing-countdown"), QStringLiteral("40:00"));
    // A new code replaces the record; the copy mark stays.
    button("pairing-copy")->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), qs(json::at(before, "installCommand")));
    EXPECT_TRUE(page->copied());
    button("pairing-generate")->click();
    ASSERT_TRUE(settled());
    EXPECT_NE(json::at(*page->codeRecord(), "code"), json::at(before, "code"));
    EXPECT_TRUE(page->copied());
}

TEST_F(PairingPageNetTest, AFailedCallShowsItsTextAndTheCommandStays) {
    open();
    ASSERT_TRUE(settled());
    // The answer carries a message and a second text, "limit"; the page shows the message alone.
    // The failure is used up by one request, so it must be set after the opening call has settled.
    service.failNextHttp(QStringLiteral("/api/pairing-codes"),
                         HttpResponse::error(409, QStringLiteral("Too many codes"), QStringLiteral("limit")));
    button("pairing-generate")->click();
    ASSERT_TRUE(settled());
    EXPECT_EQ(page->errorText(), QStringLiteral("Too many codes"));
    EXPECT_EQ(page->findChild<ErrorNotice*>(QStringLiteral("pairing-error"))->text(), QStringLiteral("Too many codes"));
    EXPECT_TRUE(page->codeRecord().has_value());
}

TEST_F(PairingPageNetTest, OnlyANewOnlineComputerClosesThePageAndOnlyOnce) {
    open();
    ASSERT_TRUE(settled());
    // The computer the account already had comes online: not the one being added.
    service.node(QStringLiteral("n1"))->online = true;
    tick();
    EXPECT_EQ(spy->count(), 0);
    // The new one is listed, but offline.
    const QString code = qs(json::at(*page->codeRecord(), "code"));
    // Pairing leaves the node online, so it is switched off again before the next poll can see it.
    ASSERT_TRUE(pairing->pair(code, QStringLiteral("n2"), QStringLiteral("Server")));
    service.node(QStringLiteral("n2"))->online = false;
    tick();
    EXPECT_EQ(spy->count(), 0);
    // Two nodes in the session prove that the poll's answer did arrive, so the page stayed open
    // because n2 is offline and not because it had heard nothing.
    EXPECT_EQ(json::objects(json::at(*client->session().me(), "nodes")).size(), 2u);
    EXPECT_EQ(window->navigator->depth(), 1);

    // Two polls under way when it comes online: both answers arrive, one closing.
    for (int i = 0; i < 2; ++i) {
        // A held request stays unanswered until it is released. The second one is sent although
        // the first still waits, which gives two answers that could both close the page.
        HttpResponse held;
        held.hold = true;
        service.failNextHttp(QStringLiteral("/api/me"), held);
        clock.advance(PairingPage::kPollMs);
        ASSERT_TRUE(waitFor([&] { return service.heldCount() == i + 1; }));
    }
    // Changed after both requests are held: a released request is answered with the state of that
    // moment, so both answers list n2 as online.
    service.node(QStringLiteral("n2"))->online = true;
    ASSERT_TRUE(service.releaseHeld(QStringLiteral("/api/me")));
    ASSERT_TRUE(service.releaseHeld(QStringLiteral("/api/me")));
    ASSERT_TRUE(waitFor([&] { return pushed->done; }));
    // The condition never holds, so this just runs the event loop for 100 ms and gives a second
    // closing time to show itself before the count is checked.
    test::waitFor([] { return false; }, 100);
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(client->nodeRegistry().selectedNodeId(), QStringLiteral("n2"));
    EXPECT_EQ(window->navigator->depth(), 0);
    // Nothing polls any more.
    const int polls = count(QStringLiteral("GET /api/me"));
    clock.advance(3 * PairingPage::kPollMs);
    test::waitFor([] { return false; }, 50);
    EXPECT_EQ(count(QStringLiteral("GET /api/me")), polls);
}

// A poll asked with one session and answered after that session ended is not the account of the
// session there is now: neither a sign-out (nothing signed in) nor a sign-in as someone else takes
// it, and the new computer it lists closes nothing. Its failure is not shown either.
TEST_F(PairingPageNetTest, APollAnsweredAfterTheSessionEndedChangesNothing) {
    service.addAccount(QStringLiteral("c@d.co"), QStringLiteral("pw"), QStringLiteral("t2"), QStringLiteral("u2"));
    struct Case {
        const char* name;
        std::optional<QString> nextToken;
        bool fails;
    };
    const Case cases[] = {
        {"signed out", std::nullopt, false},
        {"signed in as another account", QStringLiteral("t2"), false},
        {"failed after the sign-out", std::nullopt, true},
    };
    int paired = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round ends with a cleared session, so the first account is signed in again before
        // the page opens.
        client->session().setToken(QStringLiteral("t1"));
        client->session().setMe(
            Json{{"user", {{"userId", "u1"}}}, {"nodes", Json::array({{{"nodeId", "n1"}, {"online", false}}})}});
        open();
        ASSERT_TRUE(settled());
        // A new computer is online on the first account: its answer would close the page.
        const QString code = qs(json::at(*page->codeRecord(), "code"));
        // The rounds pair n10, n11 and n12, because the service keeps the nodes of earlier rounds
        // and each page needs one that is new.
        const QString nodeId = QStringLiteral("n%1").arg(10 + paired++);
        ASSERT_TRUE(pairing->pair(code, nodeId, QStringLiteral("Server")));
        HttpResponse held;
        held.hold = true;
        service.failNextHttp(QStringLiteral("/api/me"), held);
        clock.advance(PairingPage::kPollMs);
        ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));

        // The session ends while the request waits at the service. In the second case another
        // token follows at once, so a check that merely asks whether someone is signed in would
        // not be enough.
        test::runTask(client->clearSession());
        if (c.nextToken) client->session().setToken(*c.nextToken);
        // Made after the sign-out has finished, so that it counts just the replies that end from
        // here on.
        QSignalSpy answered(&http, &QNetworkAccessManager::finished);
        if (c.fails) service.failNextHttp(QStringLiteral("/api/me"), HttpResponse::error(500, QStringLiteral("Down"), QString()));
        ASSERT_TRUE(service.releaseHeld(QStringLiteral("/api/me")));
        ASSERT_TRUE(waitFor([&] { return answered.count() >= 1; }));
        test::VirtualClock::flush();

        // No round sets an account after clearing the session, not even the one with a new token,
        // so anything found here could only come from the late answer.
        EXPECT_FALSE(client->session().me());
        EXPECT_EQ(spy->count(), 0);
        EXPECT_FALSE(pushed->done);
        EXPECT_NE(client->nodeRegistry().selectedNodeId(), nodeId);
        ASSERT_TRUE(page);
        EXPECT_TRUE(page->errorText().isEmpty());
        closePage(page);
        ASSERT_TRUE(waitFor([&] { return pushed->done; }));
        // The page goes, and its watch with it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(page);
    }
}

// A page closed while its poll waits ends quietly, whatever the poll's end.
TEST_F(PairingPageNetTest, APollThatFailsAfterThePageClosedEndsQuietly) {
    open();
    ASSERT_TRUE(settled());
    HttpResponse held;
    held.hold = true;
    service.failNextHttp(QStringLiteral("/api/me"), held);
    clock.advance(PairingPage::kPollMs);
    ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));
    QSignalSpy answered(&http, &QNetworkAccessManager::finished);
    closePage(page);
    ASSERT_TRUE(waitFor([&] { return pushed->done; }));
    // The closing transition ends and the page goes.
    clock.advance(500);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(page);
    // The service never answers: the request runs out of time.
    clock.advance(AccountSession::kRequestTimeoutMs);
    ASSERT_TRUE(waitFor([&] { return answered.count() == 1; }));
    test::VirtualClock::flush();
    EXPECT_EQ(window->navigator->depth(), 0);
}

TEST_F(PairingPageNetTest, APollFailureIsShownAndPollingGoesOn) {
    open();
    ASSERT_TRUE(settled());
    service.failNextHttp(QStringLiteral("/api/me"), HttpResponse::error(500, QStringLiteral("Down"), QString()));
    tick();
    ASSERT_TRUE(waitFor([&] { return page->errorText() == QStringLiteral("Down"); }));
    const QString code = qs(json::at(*page->codeRecord(), "code"));
    ASSERT_TRUE(pairing->pair(code, QStringLiteral("n3"), QStringLiteral("Box")));
    // The wait is for the closing itself, which shows that the poll after a failed one is still
    // sent and its answer still used.
    clock.advance(PairingPage::kPollMs);
    ASSERT_TRUE(waitFor([&] { return pushed->done; }));
    EXPECT_EQ(client->nodeRegistry().selectedNodeId(), QStringLiteral("n3"));
}

} // namespace
} // namespace vudozor
