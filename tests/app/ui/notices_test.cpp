/*
 * Checks when three kinds of notice appear, what they say and how they go: a pill for a lost
 * connection, a card for news from a conversation, and a line within a chat. The first two read
 * their state from an interface that a fake implements here; changing the fake emits changed(),
 * upon which the notice looks again and starts or stops its timers. Tests then move the virtual
 * clock to just before and exactly onto each limit. The chat notice has no source or timer and is
 * only clicked and measured.
 */
#include "app/ui/chat_notice.h"
#include "app/ui/connection_notice.h"
#include "app/ui/foreground_notice.h"
#include "app/ui/text_label.h"
#include "tests/app/ui/ui_test_support.h"

#include <QAbstractButton>
#include <QTest>

namespace vudozor::test {
namespace {

// The client's state as the connection notice reads it, set by the test.
class FakeStatus final : public ConnectionStatus {
public:
    bool signedIn() const override { return signedInFlag; }
    bool relayReady() const override { return ready; }
    std::optional<QString> selectedNodeId() const override { return selected; }
    bool nodeOnline(const QString& nodeId) const override { return online.contains(nodeId); }
    std::vector<Delivery> deliveries() const override { return items; }
    // Takes both languages and picks one, so the expected texts are Chinese unless a test sets the
    // flag.
    QString tr(const QString& zh, const QString& en) const override { return english ? en : zh; }

    // Applies the whole change before it signals once, so the notice never sees half of it, such
    // as the relay down but its outbox not yet filled.
    void set(const std::function<void(FakeStatus&)>& change) {
        change(*this);
        Q_EMIT changed();
    }

    // The starting state has nothing to report: signed in, relay ready, and the selected computer
    // n1 online. Each case takes away or adds just what it is about.
    bool signedInFlag = true;
    bool ready = true;
    std::optional<QString> selected = QStringLiteral("n1");
    QSet<QString> online{QStringLiteral("n1")};
    std::vector<Delivery> items;
    bool english = false;
};

class FakeForeground final : public ForegroundNotices {
public:
    std::optional<Json> current() const override { return value; }
    void open(const Json& payload) override { opened.push_back(payload); }

    // Passing nullopt withdraws the current card; a payload offers a new one, which the notice may
    // still turn down.
    void set(std::optional<Json> next) {
        value = std::move(next);
        Q_EMIT changed();
    }

    std::optional<Json> value;
    std::vector<Json> opened;
};

// The title is what tells two cards of one conversation apart, while the long preview fills the
// card's two lines.
Json payload(const char* conversation, const char* kind, const char* title = "Lin") {
    return Json{{"nodeId", "n1"},
                {"conversationId", conversation},
                {"kind", kind},
                {"displayName", title},
                {"preview",
                 "A reply that is long enough to wrap over more than two lines of the card, and then some "
                 "more text that the card must cut with an ellipsis at the end of its second line."}};
}

using State = ConnectionNotice::State;

class ConnectionNoticeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        notice = std::make_unique<ConnectionNotice>(status, clock, new QWidget);
        notice->resize(800, 600);
        notice->show();
        VirtualClock::flush();
    }

    void dropRelay() {
        status.set([](FakeStatus& s) { s.ready = false; });
    }

    // Declared before the notice, which was built with a reference to it and so has to be
    // destroyed first.
    FakeStatus status;
    std::unique_ptr<ConnectionNotice> notice;
};

TEST_F(ConnectionNoticeTest, AShortDropShowsNothing) {
    dropRelay();
    EXPECT_EQ(notice->state(), State::waiting);
    // Stops short of the 3000 ms after which an outage is announced. The 10 seconds after the
    // return would bring out a timer that was left running.
    clock.advance(2000);
    status.set([](FakeStatus& s) { s.ready = true; });
    clock.advance(10'000);
    EXPECT_EQ(notice->state(), State::hidden);
    EXPECT_EQ(notice->pill(), nullptr);
}

TEST_F(ConnectionNoticeTest, ALongOutageShowsThePillOnceForFiveSeconds) {
    status.english = true;
    dropRelay();
    // 2999 and 1 ms meet the limit exactly, so a wait too short or too long by a single
    // millisecond fails.
    clock.advance(2999);
    EXPECT_EQ(notice->pill(), nullptr);
    clock.advance(1);
    ASSERT_NE(notice->pill(), nullptr);
    EXPECT_TRUE(notice->pill()->isVisible());
    EXPECT_EQ(notice->pill()->accessibleName(), QStringLiteral("Unable to connect"));
    // The pill lies over the content and must let clicks through to what is below it.
    EXPECT_TRUE(notice->pill()->testAttribute(Qt::WA_TransparentForMouseEvents));
    // 16 px from the right edge, 100 above the bottom.
    EXPECT_EQ(notice->pill()->geometry().right() + 1, 800 - 16);
    EXPECT_EQ(notice->pill()->geometry().bottom() + 1, 600 - 100);
    clock.advance(4999);
    EXPECT_NE(notice->pill(), nullptr);
    clock.advance(1);
    EXPECT_EQ(notice->pill(), nullptr);
    // Still down, still announced: nothing more until the link comes back and goes again.
    status.set([](FakeStatus&) {});
    clock.advance(60'000);
    EXPECT_EQ(notice->state(), State::announced);
    // Only a working link in between ends the announced state, so this new loss waits its 3
    // seconds and shows the pill again.
    status.set([](FakeStatus& s) { s.ready = true; });
    dropRelay();
    clock.advance(3000);
    EXPECT_NE(notice->pill(), nullptr);
}

TEST_F(ConnectionNoticeTest, LossesBesidesTheRelayAndTheTextByOutbox) {
    using D = ConnectionStatus::DeliveryState;
    struct Case {
        const char* name;
        std::function<void(FakeStatus&)> change;
        bool shows;
        bool longText;
    };
    // In an outbox entry the last flag marks an action as opposed to a message. n1 is online and
    // n2 is not, so a queued entry counts as a loss only for n2. The longer text promises that the
    // content goes out after reconnecting, and so appears only while a message, not an action, is
    // waiting.
    const Case cases[] = {
        {"selected computer offline", [](FakeStatus& s) { s.online.clear(); }, true, false},
        {"queued message for an offline computer",
         [](FakeStatus& s) {
             s.items = {{D::queued, QStringLiteral("n2"), false}};
         },
         true, true},
        {"queued action for an offline computer",
         [](FakeStatus& s) {
             s.items = {{D::queued, QStringLiteral("n2"), true}};
         },
         true, false},
        {"queued message for an online computer",
         [](FakeStatus& s) {
             s.items = {{D::queued, QStringLiteral("n1"), false}};
         },
         false, false},
        {"message sending while the relay is down",
         [](FakeStatus& s) {
             s.ready = false;
             s.items = {{D::sending, QStringLiteral("n1"), false}};
         },
         true, true},
        {"failed item for an offline computer",
         [](FakeStatus& s) {
             s.items = {{D::other, QStringLiteral("n2"), false}};
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A state and a notice for each case, so an announced outage cannot silence the next one.
        FakeStatus local;
        c.change(local);
        ConnectionNotice view(local, clock, new QWidget);
        view.resize(800, 600);
        view.show();
        clock.advance(3000);
        ASSERT_EQ(view.pill() != nullptr, c.shows);
        if (!c.shows) continue;
        EXPECT_EQ(view.pill()->accessibleName(),
                  c.longText ? QStringLiteral("无法连接，内容会在重连后自动发出") : QStringLiteral("无法连接"));
    }
}

TEST_F(ConnectionNoticeTest, SigningOutDuringTheWaitShowsNothing) {
    dropRelay();
    clock.advance(1500);
    status.set([](FakeStatus& s) { s.signedInFlag = false; });
    clock.advance(10'000);
    EXPECT_EQ(notice->pill(), nullptr);
    EXPECT_EQ(notice->state(), State::hidden);
    // Signing out has to stop the wait itself, not merely hide its outcome.
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST(ConnectionNoticeStates, EveryStateHasAName) {
    for (State state : {State::hidden, State::waiting, State::visible, State::announced})
        EXPECT_STRNE(ConnectionNotice::stateName(state), "");
}

class ForegroundNoticeTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        notice = std::make_unique<ForegroundNotice>(source, motion(), new QWidget);
        notice->resize(900, 700);
        notice->show();
        VirtualClock::flush();
    }

    QString shownConversation() const {
        return notice->shown() ? json::text(json::at(*notice->shown(), "conversationId")) : QString();
    }

    FakeForeground source;
    std::unique_ptr<ForegroundNotice> notice;
};

TEST_F(ForegroundNoticeTest, UrgentCardsOfOneConversationAreNotReplacedByPlainOnesOfAnother) {
    struct Case {
        const char* name;
        const char* firstKind;
        const char* secondConversation;
        const char* secondKind;
        const char* shownAfter;
    };
    // An approval or question gives way to news of its own conversation and to a failure
    // elsewhere, but not to a plain reply elsewhere. A plain reply gives way to any of the cards
    // tried here.
    const Case cases[] = {
        {"approval of A, reply of B", "approval", "B", "message", "A"},
        {"approval of A, reply of A", "approval", "A", "message", "A2"},
        {"question of A, failure of B", "question", "B", "failed", "B"},
        {"reply of A, reply of B", "message", "B", "message", "B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source.set(payload("A", c.firstKind));
        Json second = payload(c.secondConversation, c.secondKind, "second");
        source.set(second);
        // Looks at the title, as the conversation is the same for both cards in the second case.
        // There "A2" means the second card of A, and only a bare "A" means that the first one
        // stayed.
        const bool secondShown = json::text(json::at(*notice->shown(), "displayName")) == QLatin1String("second");
        EXPECT_EQ(secondShown, std::string(c.shownAfter) != "A");
        // Withdrawing the card removes it at once, and keeps an urgent one from holding off the
        // first card of the next case.
        source.set(std::nullopt);
        EXPECT_FALSE(notice->shown());
        EXPECT_EQ(notice->card(), nullptr);
    }
}

TEST_F(ForegroundNoticeTest, CardStaysFiveSecondsAndATapOpensTheConversation) {
    source.set(payload("A", "approval"));
    ASSERT_NE(notice->card(), nullptr);
    EXPECT_TRUE(notice->card()->isVisible());
    // Top right: 16 px from the right edge, 52 below the top, at most 360 wide.
    EXPECT_EQ(notice->card()->geometry().right() + 1, 900 - 16);
    EXPECT_EQ(notice->card()->y(), 52);
    EXPECT_EQ(notice->card()->width(), 360);
    clock.advance(4999);
    EXPECT_NE(notice->card(), nullptr);
    clock.advance(1);
    EXPECT_EQ(notice->card(), nullptr);

    source.set(payload("B", "question"));
    // Lets the card take its place before the click is aimed at it.
    VirtualClock::flush();
    auto* area = notice->findChild<QAbstractButton*>(QStringLiteral("foreground-notice"));
    ASSERT_TRUE(area);
    QTest::mouseClick(area, Qt::LeftButton);
    VirtualClock::flush();
    ASSERT_EQ(source.opened.size(), 1u);
    EXPECT_EQ(source.opened[0]["conversationId"], "B");
    EXPECT_EQ(notice->card(), nullptr);
    // The tap came before the five seconds were over, so it must have stopped their timer along
    // with removing the card.
    EXPECT_EQ(clock.activeTimers(), 0);
}

TEST_F(ForegroundNoticeTest, ANewCardFadesInUnlessMotionIsReduced) {
    withMotion();
    source.set(payload("A", "message"));
    EXPECT_EQ(notice->opacity(), 0);
    clock.advance(ForegroundNotice::kFadeMs / 2);
    EXPECT_GT(notice->opacity(), 0);
    EXPECT_LT(notice->opacity(), 1);
    // Half a fade and a whole one go past the end, where the opacity must stop at 1.
    clock.advance(ForegroundNotice::kFadeMs);
    EXPECT_EQ(notice->opacity(), 1);
    // The same conversation again: replaced in place.
    source.set(payload("A", "message", "again"));
    EXPECT_EQ(notice->opacity(), 1);
}

TEST(ChatNoticeTest, TapsOnlyWithAnAction) {
    int taps = 0;
    ChatNotice plain(QStringLiteral("对话已创建"), Icon::named("info"));
    ChatNotice tappable(QStringLiteral("Retry"), {}, [&] { ++taps; });
    for (ChatNotice* notice : {&plain, &tappable}) {
        notice->resize(400, 40);
        notice->show();
        // Both notices are clicked, but just one has an action, so the count ends at 1.
        QTest::mouseClick(notice->area(), Qt::LeftButton);
    }
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(plain.interactive());
    EXPECT_EQ(plain.label()->font().pixelSize(), 12);
    EXPECT_EQ(plain.label()->color(), toneOf(&plain).muted);
    // Centred in its row, on one line while it fits.
    EXPECT_NEAR(plain.area()->geometry().center().x(), 200, 1);
    // Less than two lines plus 12 px proves that the short text did not wrap.
    EXPECT_LT(plain.area()->height(), 2 * plain.label()->fontMetrics().lineSpacing() + 12);
    ChatNotice narrow(QStringLiteral("A notice far too long for a narrow row of a conversation"));
    narrow.resize(120, 200);
    narrow.show();
    // The narrow row has to be laid out before its label has the height of the wrapped text, which
    // must come to at least two lines.
    VirtualClock::flush();
    EXPECT_LE(narrow.area()->width(), 120);
    EXPECT_GT(narrow.label()->height(), narrow.label()->fontMetrics().lineSpacing() * 2 - 1);
}

} // namespace
} // namespace vudozor::test
