/*
 * Drives the controller behind the screen page, which asks a relay for the screen's status, opens
 * a tunnel for a ticket, watches the screen through the native library and decodes the pictures.
 * Fakes take the place of the relay, the tunnel service and the library, and a test clock sets off
 * refreshes, retries and polls. A typical test queues relay answers, opens the controller, feeds
 * frames into the newest watch and then reads the controller's state or the recorded inputs.
 * Effects that pass through coroutines or streams show after settleEvents(), while inputs are
 * recorded at the call itself.
 */
#include "app/data/errors.h"
#include "app/screen/bridge/native_lib.h"
#include "app/screen/screen_controller.h"
#include "app/screen/screen_keys.h"
#include "app/screen/screen_page.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"

#include <QTest>

#include <deque>

namespace vudozor {
namespace {

using test::settleEvents;

// The library's screen calls as a test drives them: every watch's stream and every input.
class FakeScreenApi final : public NativeLibApi {
public:
    // The three process calls just complete the interface: this one hands back a stream that
    // nothing feeds or ends, and the other two do nothing.
    NativeStreamPtr<OwnedEvent> ownedProcessRun(const QString&, const QString&, const QStringList&, const QString&,
                                                const QStringList&) override {
        return std::make_shared<NativeStream<OwnedEvent>>();
    }
    void ownedProcessWrite(const QString&, const QString&, bool) override {}
    void ownedProcessKill(const QString&) override {}
    // The controller and the watches entry share one stream, which is how a test can push frames
    // into it later.
    NativeStreamPtr<ScreenFrame> watchScreen(const QString& id, const QString& url) override {
        watches.push_back({id, url, std::make_shared<NativeStream<ScreenFrame>>()});
        return watches.back().stream;
    }
    // Records the input whether or not the watch with this id is still open, so a test sees what
    // was sent and to which watch.
    void screenInput(const QString& id, const ScreenInput& input) override { inputs.push_back({id, input}); }

    struct Watch {
        QString id;
        QString url;
        NativeStreamPtr<ScreenFrame> stream;
    };
    // In order of opening and not shortened by a close, so the size is the number of connections
    // made so far.
    std::vector<Watch> watches;
    std::vector<std::pair<QString, ScreenInput>> inputs;
};

// Tunnel tickets answered from a queue: an answer, or a RelayError with a status. While `held`,
// each request waits until the test answers it.
struct FakeTunnels {
    // Filled before the outcome is known, so requests that fail or are still held count too, and
    // the index is the order of asking.
    std::vector<Json> bodies;
    std::deque<int> failures;  // statuses of the next requests that fail
    // Counts the tickets handed out by openTunnel itself; failed and held requests do not raise
    // it.
    int count = 0;
    bool held = false;
    // Entries stay after they are answered, so a test picks a request by its index.
    std::vector<OneShot<Json>> waiting;
    test::UnansweredCalls<Json> unanswered;
};

// The body is taken by value because the coroutine may outlive the caller's argument. A held
// request is dealt with before the failures queue is looked at, so a queued failure then waits for
// a later request that is not held.
QCoro::Task<Json> openTunnel(FakeTunnels* tunnels, Json body) {
    tunnels->bodies.push_back(body);
    if (tunnels->held) {
        // The local and the copy in waiting share one result: completing waiting.at(0) resumes the
        // first held request here.
        OneShot<Json> answer;
        tunnels->waiting.push_back(answer);
        tunnels->unanswered.add(answer);
        co_return co_await answer;
    }
    if (!tunnels->failures.empty()) {
        const int status = tunnels->failures.front();
        tunnels->failures.pop_front();
        throw RelayError(QStringLiteral("The tunnel session has ended"), QStringLiteral("conflict"), status);
    }
    // Raised first, so the first ticket is ticket-1 with session-1, the name own() counts on.
    // After one success and one failure, the next success gives session-2.
    ++tunnels->count;
    co_return Json{{"sessionId", "session-" + std::to_string(tunnels->count)}, {"ticket", "ticket-" + std::to_string(tunnels->count)}};
}

// A decoder the test finishes by hand.
struct Decodes {
    // One entry for each decode that was started, not for each frame that arrived.
    std::vector<ScreenFrame> frames;
    std::vector<OneShot<Done>> gates;
    // Read when a decode starts, so a change does not touch one already waiting at its gate,
    // whereas failing is read after the gate and still can.
    bool gated = false;
    bool failing = false;
};

QCoro::Task<QImage> gatedDecode(Decodes* decodes, ScreenFrame frame) {
    decodes->frames.push_back(frame);
    if (decodes->gated) {
        // The gate is copied out of the vector: another decode may grow gates while this one is
        // suspended, and a reference into it would then dangle.
        decodes->gates.emplace_back();
        OneShot<Done> gate = decodes->gates.back();
        co_await gate;
    }
    if (decodes->failing) throw StateError(QStringLiteral("broken picture"));
    // The picture comes from the app's own screenPicture, so a frame with the wrong number of
    // bytes fails by the real rule; this wrapper adds the gate and the forced failure.
    co_return screenPicture(frame);
}

// Four bytes per pixel, so 100 by 50 gives 20000 bytes. The cast comes first so that the product
// is computed as a qsizetype rather than in 32 bits. Different fills tell apart frames of equal
// size.
ScreenFrame picture(uint32_t width, uint32_t height, char fill = 0) {
    return ScreenFrame{width, height, QByteArray(qsizetype(width) * height * 4, fill), QString(), 0};
}

// A close has no size and no pixels; the nonzero code is what sets it apart from a picture, whose
// code is 0.
ScreenFrame closing(uint16_t code, const char* reason) {
    return ScreenFrame{0, 0, QByteArray(), QString::fromUtf8(reason), code};
}

Json status(bool running, const char* holder = "bot", const char* controller = nullptr) {
    Json out{{"running", running}, {"installed", true}, {"holder", holder}, {"blocker", nullptr}, {"installCommand", "x"}};
    // A JSON string cannot be built from a null pointer, so a missing controller is written as
    // JSON null explicitly.
    out["controllerSessionId"] = controller ? Json(controller) : Json(nullptr);
    return out;
}

class ScreenControllerTest : public test::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        nodes.select(QStringLiteral("n1"));
    }
    // Destroying the controller can still send a close through the library, so it goes first,
    // while the base class and the fakes are intact.
    void TearDown() override {
        controller.reset();
        UiTest::TearDown();
    }
    // The callbacks capture the fixture and pass on pointers to its members, so whatever holds
    // these services must be gone before the fixture is. The fake address ends in the ticket,
    // which lets a test recognize a connection by its URL.
    ScreenPageServices services() {
        ScreenPageServices out{relay, session, clock, native, {}, {}, nullptr, motion()};
        out.openTunnel = [this](Json body) { return openTunnel(&tunnels, std::move(body)); };
        out.tunnelAddress = [](QString ticket) { return QStringLiteral("ws://127.0.0.1:9/ws/tunnel?ticket=") + ticket; };
        out.decode = [this](ScreenFrame frame) { return gatedDecode(&decodes, std::move(frame)); };
        return out;
    }
    // Opens the page on a running screen and lets it connect.
    void open(Json firstStatus = status(true)) {
        // The status must be queued before the controller is built, since connecting depends on
        // its answer.
        relay.answers[QStringLiteral("screen.status")] = {firstStatus};
        controller = std::make_unique<ScreenController>(
            services(), QStringLiteral("n1"), Json{{"botId", "bot-1"}, {"displayName", "Mia"}}, std::vector<Json>{});
        settleEvents();
    }
    // The reference points into a vector that grows with the next connection, so ask again after a
    // reconnect instead of keeping it.
    FakeScreenApi::Watch& watch() { return api->watches.back(); }
    void send(ScreenFrame frame) {
        watch().stream->add(std::move(frame));
        settleEvents();
    }
    // The user holds control through this session, with a picture shown.
    void own() {
        open(status(true, "human", "session-1"));
        send(picture(100, 50));
        ASSERT_TRUE(controller->own());
        api->inputs.clear();
    }
    std::vector<int> masks() const {
        std::vector<int> out;
        for (const auto& [id, input] : api->inputs)
            if (input.kind == QLatin1String("pointer")) out.push_back(input.mask);
        return out;
    }
    std::vector<std::pair<uint32_t, bool>> keys() const {
        std::vector<std::pair<uint32_t, bool>> out;
        for (const auto& [id, input] : api->inputs)
            if (input.kind == QLatin1String("key")) out.push_back({input.key, input.down});
        return out;
    }

    // Session refers to nodes, so nodes comes before it. The controller is declared last and is
    // therefore destroyed before the fakes it uses.
    test::FakeRelayCalls relay;
    NodeRegistry nodes;
    test::FakeSession session{nodes};
    FakeScreenApi* api = new FakeScreenApi;
    // The factory passes ownership of the raw pointer to native, so it may run once at most, and
    // api is valid for as long as native keeps the object.
    NativeLib native{[this]() -> std::unique_ptr<NativeLibApi> { return std::unique_ptr<NativeLibApi>(api); }};
    FakeTunnels tunnels;
    Decodes decodes;
    std::unique_ptr<ScreenController> controller;
};

TEST_F(ScreenControllerTest, ConnectsToARunningScreenAndShowsItsPictures) {
    open();
    ASSERT_EQ(api->watches.size(), 1u);
    EXPECT_EQ(watch().url, QStringLiteral("ws://127.0.0.1:9/ws/tunnel?ticket=ticket-1"));
    // No sessionId in the first request: there is no session to resume yet.
    EXPECT_EQ(tunnels.bodies.at(0), (Json{{"nodeId", "n1"}, {"botId", "bot-1"}, {"kind", "vnc"}}));
    // An open watch is not yet a connection to the user; that takes the first picture.
    EXPECT_EQ(controller->statusText(), QStringLiteral("Disconnected"));
    send(picture(64, 48));
    EXPECT_TRUE(controller->connected());
    EXPECT_EQ(controller->image().size(), QSize(64, 48));
    EXPECT_EQ(controller->statusText(), QStringLiteral("Bot is in control"));
}

TEST_F(ScreenControllerTest, FramesDuringADecodeLeadToOneDecodeOfTheNewest) {
    decodes.gated = true;
    open();
    // This decode stops at its gate and stays under way while the ten frames below arrive.
    send(picture(10, 10, 1));
    ASSERT_EQ(decodes.frames.size(), 1u);
    std::vector<ScreenFrame> sent;
    for (int i = 0; i < 10; ++i) {
        // Size and fill both change with i, so the comparison below can match none but the last
        // frame, whose width is 20 + 9 = 29.
        sent.push_back(picture(20 + i, 10, char(i)));
        // Added to the stream directly, because send() would let events settle after each frame.
        watch().stream->add(sent.back());
    }
    settleEvents();
    EXPECT_EQ(decodes.frames.size(), 1u);
    decodes.gates.back().complete(Done{});
    settleEvents();
    ASSERT_EQ(decodes.frames.size(), 2u);
    EXPECT_EQ(decodes.frames[1], sent.back());
    // A second gate has been added by now, and back() is that of the newest frame's decode. Eleven
    // frames thus cost two decodes.
    decodes.gates.back().complete(Done{});
    settleEvents();
    EXPECT_EQ(controller->decodes(), 2);
    EXPECT_EQ(controller->image().width(), 29);
}

// A picture that does not decode (a frame of the wrong size, or a decoder that throws) leaves the
// last good one on screen and says so; the next good one clears the notice.
TEST_F(ScreenControllerTest, APictureThatFailsToDecodeKeepsTheLastGoodOne) {
    open();
    send(picture(64, 48));
    ASSERT_EQ(controller->image().size(), QSize(64, 48));
    ScreenFrame cut = picture(64, 48);
    // 64 by 48 pixels need 12288 bytes; one less no longer fits the stated size.
    cut.pixels.chop(1);
    send(cut);
    EXPECT_EQ(controller->message(), QStringLiteral("The screen picture could not be shown"));
    EXPECT_EQ(controller->image().size(), QSize(64, 48));
    EXPECT_TRUE(controller->connected());
    send(picture(32, 16));
    EXPECT_EQ(controller->message(), QString());
    EXPECT_EQ(controller->image().size(), QSize(32, 16));

    // The language is switched while the page is open, and the next notice already follows it.
    // This failure comes from a decoder that throws, the one above from a frame cut short.
    session.chinese = true;
    decodes.failing = true;
    send(picture(20, 10));
    EXPECT_EQ(controller->message(), QStringLiteral("无法显示屏幕画面"));
    EXPECT_EQ(controller->image().size(), QSize(32, 16));
}

TEST_F(ScreenControllerTest, CloseCodesDecideOnRetries) {
    open();
    // 4403 ends with its reason and no retry.
    send(closing(4403, "Not allowed"));
    EXPECT_EQ(controller->message(), QStringLiteral("Not allowed"));
    EXPECT_FALSE(controller->retryPending());
    EXPECT_FALSE(controller->watchId());

    // 1006 retries after 1, 2, 4, 8, 16, 30, 30 s.
    relay.answers[QStringLiteral("screen.status")] = {status(true)};
    // With no retry pending after 4403, it is the periodic refresh that brings the second watch.
    clock.advance(ScreenController::kRefreshMs);
    settleEvents();
    ASSERT_EQ(api->watches.size(), 2u);
    // The wait doubles from one second; the sixth would be 32 s and is held at 30. Stopping one
    // millisecond short and then adding it pins each wait exactly.
    for (int64_t delay : {1000, 2000, 4000, 8000, 16000, 30000, 30000}) {
        SCOPED_TRACE(delay);
        const size_t before = api->watches.size();
        send(closing(1006, "lost"));
        EXPECT_TRUE(controller->retryPending());
        clock.advance(delay - 1);
        settleEvents();
        EXPECT_EQ(api->watches.size(), before);
        clock.advance(1);
        settleEvents();
        EXPECT_EQ(api->watches.size(), before + 1);
    }
    // A picture resets the back-off.
    send(picture(4, 4));
    // With the count back at 0, the next lost connection waits one second again.
    EXPECT_EQ(controller->attempts(), 0);
}

TEST_F(ScreenControllerTest, TheHundredthRetryStillWaitsThirtySeconds) {
    open();
    // No picture arrives in this loop, so the count of attempts keeps growing. Advancing by the
    // longest wait is enough for each round. One second doubled a hundred times would not fit in
    // 64 bits, so the cap must hold without relying on that product.
    for (int i = 0; i < 100; ++i) {
        send(closing(1006, "lost"));
        clock.advance(ScreenController::kMaxRetryMs);
        settleEvents();
    }
    const size_t before = api->watches.size();
    send(closing(1006, "lost"));
    clock.advance(ScreenController::kMaxRetryMs - 1);
    settleEvents();
    EXPECT_EQ(api->watches.size(), before);
    clock.advance(1);
    settleEvents();
    EXPECT_EQ(api->watches.size(), before + 1);
}

TEST_F(ScreenControllerTest, AConflictOnTunnelsForgetsTheSession) {
    open();
    EXPECT_EQ(controller->sessionId(), QStringLiteral("session-1"));
    // Queued after open(), so the first tunnel succeeds and the reconnect gets the 409.
    tunnels.failures.push_back(409);
    controller->reconnect();
    settleEvents();
    // The reconnect first tries to resume the known session; the conflict is what makes the
    // controller drop it.
    EXPECT_EQ(tunnels.bodies.at(1)["sessionId"], "session-1");
    EXPECT_FALSE(controller->sessionId());
    EXPECT_EQ(controller->message(), QStringLiteral("The tunnel session has ended"));
    // The retry asks for a new session.
    clock.advance(1000);
    settleEvents();
    EXPECT_FALSE(tunnels.bodies.at(2).contains("sessionId"));
    // The failed request did not raise the fake's count, so the third request gets the second
    // session.
    EXPECT_EQ(controller->sessionId(), QStringLiteral("session-2"));
}

TEST_F(ScreenControllerTest, PointerInputWhileInControl) {
    own();
    controller->scroll(10, 10, 120);  // one wheel step up
    // A wheel has no held state, so one step is a press of mask 8 followed at once by a release.
    EXPECT_EQ(masks(), (std::vector<int>{8, 0}));
    api->inputs.clear();
    controller->pointerDown(10, 10, Qt::RightButton);
    controller->pointerMove(500, -3);
    controller->pointerUp(12, 12);
    // The right button is mask 4. The move in between repeats it, which makes it a drag, and
    // letting go sends 0.
    EXPECT_EQ(masks(), (std::vector<int>{4, 4, 0}));
    // Positions are picture pixels rounded and kept inside the picture.
    EXPECT_EQ(api->inputs[1].second.x, 99);
    EXPECT_EQ(api->inputs[1].second.y, 0);
}

TEST_F(ScreenControllerTest, TypedTextAndPasteBecomeKeysyms) {
    own();
    // A Latin-1 character is its own keysym: é is 0xE9. Others are 0x01000000 plus the code point,
    // so € (U+20AC) gives 0x010020AC and the emoji (U+1F600), two units in the QString, gives the
    // single 0x0101F600. A line break is sent as Enter. Each is pressed and released before the
    // next.
    controller->typeText(QStringLiteral("é€\n😀"));
    EXPECT_EQ(keys(), (std::vector<std::pair<uint32_t, bool>>{{0xE9, true},
                                                                {0xE9, false},
                                                                {0x010020AC, true},
                                                                {0x010020AC, false},
                                                                {0xFF0D, true},
                                                                {0xFF0D, false},
                                                                {0x0101F600, true},
                                                                {0x0101F600, false}}));
    api->inputs.clear();
    // One paste input carries the text, then four key inputs press and release Ctrl+V. The text
    // goes first so that it is there when the shortcut asks for it.
    controller->paste(QStringLiteral("hello"));
    ASSERT_EQ(api->inputs.size(), 5u);
    EXPECT_EQ(api->inputs[0].second.kind, QStringLiteral("paste"));
    EXPECT_EQ(api->inputs[0].second.text, QStringLiteral("hello"));
    EXPECT_EQ(keys(), (std::vector<std::pair<uint32_t, bool>>{{0xFFE3, true}, {0x76, true}, {0x76, false}, {0xFFE3, false}}));
    // Keys by event: the table first, then the character.
    api->inputs.clear();
    // The third argument means released and the fourth the right-hand key: right Control is
    // pressed here, and a is released next. F13 has neither a table entry nor text, so key()
    // returns false and sends nothing.
    EXPECT_TRUE(controller->key(Qt::Key_Control, QString(), false, true));
    EXPECT_TRUE(controller->key(Qt::Key_A, QStringLiteral("a"), true));
    EXPECT_FALSE(controller->key(Qt::Key_F13, QString(), false));
    EXPECT_EQ(keys(), (std::vector<std::pair<uint32_t, bool>>{{0xFFE4, true}, {0x61, false}}));
}

TEST_F(ScreenControllerTest, NothingIsSentUnlessThisSessionHoldsControl) {
    struct Case {
        const char* holder;
        const char* controllerSession;
        bool online;
    };
    const Case cases[] = {{"bot", nullptr, true}, {"human", "session-other", true}, {"human", "session-1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        relay.isOnline = c.online;
        open(status(true, c.holder, c.controllerSession));
        send(picture(8, 8));
        // Drops what opening and the round before recorded, such as the close a controller sends
        // for its open watch when destroyed, so that the check for no inputs covers just the calls
        // below.
        api->inputs.clear();
        EXPECT_FALSE(controller->own());
        controller->scroll(1, 1, 120);
        controller->typeText(QStringLiteral("a"));
        controller->paste(QStringLiteral("x"));
        // The other calls drop their input silently, while key() returns false to tell its caller
        // that the key was not taken.
        EXPECT_FALSE(controller->key(Qt::Key_A, QStringLiteral("a"), false));
        EXPECT_TRUE(api->inputs.empty());
        controller.reset();
        relay.isOnline = true;
    }
}

TEST_F(ScreenControllerTest, HiddenPausesAndClosingCloses) {
    open();
    // A copy, since watch() will mean the second watch after the reconnect.
    const QString first = watch().id;
    controller->setActive(false);
    ASSERT_EQ(api->inputs.size(), 1u);
    EXPECT_EQ(api->inputs[0].first, first);
    EXPECT_EQ(api->inputs[0].second.kind, QStringLiteral("pause"));
    // No reconnection while in the background, not even on the periodic refresh.
    clock.advance(ScreenController::kRefreshMs * 2);
    settleEvents();
    EXPECT_EQ(api->watches.size(), 1u);
    relay.answers[QStringLiteral("screen.status")] = {status(true)};
    controller->setActive(true);
    settleEvents();
    ASSERT_EQ(api->watches.size(), 2u);
    controller.reset();
    // Two inputs in all: the pause for the first watch and the close for the second. The first
    // gets no close as well, because the pause already ended it.
    ASSERT_EQ(api->inputs.size(), 2u);
    EXPECT_EQ(api->inputs[1].second.kind, QStringLiteral("close"));
    EXPECT_EQ(api->inputs[1].first, api->watches[1].id);
}

TEST_F(ScreenControllerTest, StartScreenPollsEachSecondAndConnectsOnTheNextRefresh) {
    open(status(false));
    EXPECT_TRUE(api->watches.empty());
    relay.answers[QStringLiteral("screen.start")] = {Json{{"status", "running"}, {"operationId", "op-1"}, {"detail", ""}}};
    // The operation is still running at the first poll and done at the second, so the action ends
    // after two seconds of clock time.
    relay.answers[QStringLiteral("operations.get")] = {Json{{"status", "running"}, {"operationId", "op-1"}},
                                                       Json{{"status", "done"}, {"operationId", "op-1"}}};
    relay.answers[QStringLiteral("screen.status")] = {status(true)};
    auto started = test::start(controller->action(QStringLiteral("screen.start")));
    settleEvents();
    // The answer to the start already said that the operation is running, so the first poll waits
    // a full second.
    EXPECT_EQ(relay.of(QStringLiteral("operations.get")).size(), 0u);
    clock.advance(1000);
    settleEvents();
    EXPECT_EQ(relay.of(QStringLiteral("operations.get")).size(), 1u);
    clock.advance(1000);
    settleEvents();
    EXPECT_EQ(relay.of(QStringLiteral("operations.get")).size(), 2u);
    EXPECT_EQ(relay.of(QStringLiteral("operations.get"))[0]->params, (Json{{"operationId", "op-1"}}));
    ASSERT_TRUE(started->done);
    // The refresh after the operation ran while still busy: no connection yet.
    EXPECT_TRUE(controller->running());
    EXPECT_TRUE(api->watches.empty());
    clock.advance(ScreenController::kRefreshMs);
    settleEvents();
    ASSERT_EQ(api->watches.size(), 1u);
    send(picture(16, 9));
    EXPECT_TRUE(controller->connected());

    // A failed operation shows its detail.
    relay.answers[QStringLiteral("screen.stop")] = {Json{{"status", "failed"}, {"operationId", "op-2"}, {"detail", "No display"}}};
    // This operation has failed in its first answer, so there is nothing to poll and the detail
    // becomes the message straight away.
    auto stopped = test::start(controller->action(QStringLiteral("screen.stop")));
    settleEvents();
    EXPECT_EQ(controller->message(), QStringLiteral("No display"));
}

// Choosing another bot while the first one's tunnel is being opened: the first's tunnel, picture
// and session never reach the page, whose new bot gets a connection of its own.
TEST_F(ScreenControllerTest, ChoosingAnotherBotDuringAConnectionEndsIt) {
    // Holding the tunnels keeps the first bot's request open while the other bot is chosen.
    tunnels.held = true;
    relay.answers[QStringLiteral("screen.status")] = {status(true)};
    const Json mia{{"botId", "bot-1"}, {"displayName", "Mia"}};
    const Json noa{{"botId", "bot-2"}, {"displayName", "Noa"}};
    auto* page = new ScreenPage(services(), QStringLiteral("n1"), mia, {mia, noa});
    test::NavigatorWindow frame(motion(), QSize(900, 700), page);
    settleEvents();
    ScreenController& screen = page->controller();
    ASSERT_EQ(tunnels.waiting.size(), 1u);
    EXPECT_EQ(tunnels.bodies.at(0)["botId"], "bot-1");

    QTest::mouseClick(frame.find(QStringLiteral("screen-bot-bot-2")), Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(page->title(), QStringLiteral("Noa"));
    // Opening no watch for this late ticket and opening one whose pictures are ignored are both
    // acceptable: the loop below feeds a picture just where such a watch exists.
    tunnels.waiting.at(0).complete(Json{{"sessionId", "session-mia"}, {"ticket", "ticket-mia"}});
    settleEvents();
    // Whatever Mia's desktop would send does not show.
    for (const auto& watch : api->watches)
        if (watch.url.endsWith(QStringLiteral("ticket-mia"))) watch.stream->add(picture(64, 48));
    settleEvents();
    EXPECT_TRUE(screen.image().isNull());
    EXPECT_FALSE(screen.connected());
    // Having no session at all passes too; what is ruled out is the first bot's.
    EXPECT_NE(screen.sessionId().value_or(QString()), QStringLiteral("session-mia"));
    // The same pointer is used again once Noa is connected, so the test also needs the page to
    // update this button rather than replace it.
    auto* take = frame.find<QAbstractButton>(QStringLiteral("screen-take"));
    ASSERT_NE(take, nullptr);
    EXPECT_FALSE(take->isEnabled());
    QTest::mouseClick(take, Qt::LeftButton);
    settleEvents();
    EXPECT_TRUE(relay.of(QStringLiteral("screen.control")).empty());

    // Noa connected at once, and its own session is the one control is taken through.
    ASSERT_EQ(tunnels.waiting.size(), 2u);
    // The body has no sessionId, so the new bot's request does not try to resume a session.
    EXPECT_EQ(tunnels.bodies.at(1), (Json{{"nodeId", "n1"}, {"botId", "bot-2"}, {"kind", "vnc"}}));
    tunnels.waiting.at(1).complete(Json{{"sessionId", "session-noa"}, {"ticket", "ticket-noa"}});
    settleEvents();
    ASSERT_FALSE(api->watches.empty());
    EXPECT_TRUE(watch().url.endsWith(QStringLiteral("ticket-noa")));
    send(picture(32, 16));
    EXPECT_EQ(screen.image().size(), QSize(32, 16));
    EXPECT_EQ(screen.sessionId(), QStringLiteral("session-noa"));
    ASSERT_TRUE(take->isEnabled());
    QTest::mouseClick(take, Qt::LeftButton);
    settleEvents();
    ASSERT_EQ(relay.of(QStringLiteral("screen.control")).size(), 1u);
    EXPECT_EQ(relay.of(QStringLiteral("screen.control"))[0]->params,
              (Json{{"botId", "bot-2"}, {"sessionId", "session-noa"}, {"action", "take"}}));
    // Nothing at all went out under Mia's session afterwards.
    for (const auto& call : relay.calls) EXPECT_NE(json::at(call->params, "sessionId"), "session-mia");
    for (const Json& body : tunnels.bodies) EXPECT_NE(json::at(body, "sessionId"), "session-mia");
    // An input carries just the id of its watch, so the watch is looked up to learn which ticket
    // it was opened with.
    for (const auto& [id, input] : api->inputs)
        for (const auto& watch : api->watches)
            if (watch.id == id) EXPECT_FALSE(watch.url.endsWith(QStringLiteral("ticket-mia")));
}

// The answer of a status, control or start/stop call for the bot shown before, arriving after
// another bot was chosen: none of it is written on the new bot's page, nor does it end the new
// bot's state; an operation of the bot before is no longer followed.
TEST_F(ScreenControllerTest, AnswersForTheBotShownBeforeStayOffThePage) {
    const RelayError refused(QStringLiteral("Not allowed"), QStringLiteral("forbidden"), 403);
    struct Case {
        const char* name;
        QString method; // the call held for the first bot
        std::function<void(ScreenController&)> start;
        std::optional<Json> answer; // none: the call fails
    };
    // These three set off the held call for the first bot: by the clock for a status, by a direct
    // call for the others. The tasks are started without waiting, as they cannot finish before the
    // test answers.
    const auto periodicRefresh = [this](ScreenController&) { clock.advance(ScreenController::kRefreshMs); };
    const auto take = [](ScreenController& c) { test::start(c.control(QStringLiteral("take"))); };
    const auto stop = [](ScreenController& c) { test::start(c.action(QStringLiteral("screen.stop"))); };
    // Each kind of call is tried with a usable answer and with a failure. An operation that runs
    // on would be polled if still followed, and one that failed would put its detail on the page.
    const Case cases[] = {
        {"status fails", QStringLiteral("screen.status"), periodicRefresh, std::nullopt},
        {"status", QStringLiteral("screen.status"), periodicRefresh, status(false)},
        {"control", QStringLiteral("screen.control"), take, status(true, "human", "session-1")},
        {"control fails", QStringLiteral("screen.control"), take, std::nullopt},
        {"operation runs on", QStringLiteral("screen.stop"), stop, Json{{"status", "running"}, {"operationId", "op-a"}}},
        {"operation failed", QStringLiteral("screen.stop"), stop,
         Json{{"status", "failed"}, {"operationId", "op-a"}, {"detail", "No display"}}},
        {"operation fails", QStringLiteral("screen.stop"), stop, std::nullopt},
    };
    Json noaStatus = status(true);
    // A mark of its own, so that the comparison below can tell this status from one meant for the
    // first bot.
    noaStatus["installCommand"] = "install noa";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls of the round before would otherwise be found by the searches below.
        relay.calls.clear();
        open();
        send(picture(8, 8));
        // With no answer queued, the fake relay leaves the call open, as the ASSERT below
        // confirms. This has to come after open(), which needs its own status answered.
        relay.answers.erase(c.method);
        c.start(*controller);
        settleEvents();
        ASSERT_FALSE(relay.of(c.method).empty());
        // Keeps this very call at hand, since choosing the other bot records newer ones, in the
        // status cases even of the same method.
        const std::shared_ptr<test::FakeRelayCalls::Call> held = relay.of(c.method).back();
        ASSERT_FALSE(held->answer.isDone());

        // Queued after the first bot's call is held and before the switch, so it answers the new
        // bot's request and not the held one.
        relay.answers[QStringLiteral("screen.status")] = {noaStatus};
        controller->chooseBot(Json{{"botId", "bot-2"}, {"displayName", "Noa"}});
        settleEvents();
        if (c.answer)
            held->answer.complete(*c.answer);
        else
            held->answer.fail(refused);
        settleEvents();
        // Three poll periods give an operation that is wrongly still followed time to show up in
        // operations.get; without them the check for no polls would prove little.
        clock.advance(ScreenController::kOperationPollMs * 3);
        settleEvents();

        ASSERT_TRUE(controller->status());
        EXPECT_EQ(*controller->status(), noaStatus);
        EXPECT_EQ(controller->message(), QString());
        // The held control or stop call belongs to the bot before, so it must not keep the new
        // bot's page busy.
        EXPECT_FALSE(controller->busy());
        EXPECT_TRUE(relay.of(QStringLiteral("operations.get")).empty());
        // Noa's own connection is under way: its picture shows.
        ASSERT_FALSE(api->watches.empty());
        EXPECT_EQ(tunnels.bodies.back()["botId"], "bot-2");
        send(picture(16, 8));
        EXPECT_EQ(controller->image().size(), QSize(16, 8));
        controller.reset();
    }
}

// The screen is of the computer its opener named ("n1"), and stays so when another is selected
// (the local setup selects its own when it finishes), whatever is under way then: the status, the
// tunnel and an operation are asked of it, and their answers, which are its, are taken.
TEST_F(ScreenControllerTest, EveryCallAndTheTunnelStayWithTheComputerItWasOpenedFor) {
    tunnels.held = true;
    open();
    ASSERT_EQ(tunnels.waiting.size(), 1u);
    // The other computer is selected while the tunnel request for n1 is still open.
    nodes.select(QStringLiteral("n2"));
    tunnels.waiting[0].complete(Json{{"sessionId", "session-n1"}, {"ticket", "ticket-n1"}});
    settleEvents();
    ASSERT_EQ(api->watches.size(), 1u);
    EXPECT_EQ(controller->sessionId(), QStringLiteral("session-n1"));
    EXPECT_EQ(tunnels.bodies.at(0), (Json{{"nodeId", "n1"}, {"botId", "bot-1"}, {"kind", "vnc"}}));

    // A status asked for while n1 was selected, answered after n2 was: shown.
    relay.answers.erase(QStringLiteral("screen.status"));
    // Going back to n1 makes the request start under one selection and be answered under the
    // other.
    nodes.select(QStringLiteral("n1"));
    clock.advance(ScreenController::kRefreshMs);
    settleEvents();
    const auto asked = relay.of(QStringLiteral("screen.status")).back();
    ASSERT_FALSE(asked->answer.isDone());
    nodes.select(QStringLiteral("n2"));
    // The controller named here is not this page's session, so control is held by a person
    // elsewhere.
    asked->answer.complete(status(true, "human", "someone-else"));
    settleEvents();
    EXPECT_TRUE(controller->humanHolds());

    relay.answers[QStringLiteral("screen.start")] = {Json{{"status", "running"}, {"operationId", "op-1"}}};
    // Done at the first poll, so a single poll period is enough to finish the action.
    relay.answers[QStringLiteral("operations.get")] = {Json{{"status", "done"}, {"operationId", "op-1"}}};
    relay.answers[QStringLiteral("screen.status")] = {status(true), status(true)};
    relay.answers[QStringLiteral("screen.control")] = {status(true, "human", "session-n1")};
    const auto starting = test::start(controller->action(QStringLiteral("screen.start")));
    settleEvents();
    clock.advance(ScreenController::kOperationPollMs);
    settleEvents();
    ASSERT_TRUE(starting->done);
    test::runTask(controller->control(QStringLiteral("take")));
    // These counts make sure that the loop below really covers a poll and a control call made
    // while n2 was selected.
    EXPECT_EQ(relay.of(QStringLiteral("operations.get")).size(), 1u);
    EXPECT_EQ(relay.of(QStringLiteral("screen.control")).size(), 1u);
    for (const auto& call : relay.calls) EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
    for (const Json& body : tunnels.bodies) EXPECT_EQ(body["nodeId"], "n1");
}

TEST(ScreenKeys, Table) {
    EXPECT_EQ(keysymForKey(Qt::Key_Return), keysym::kEnter);
    // The second argument asks for the right-hand key; without it Alt below gives the left one.
    EXPECT_EQ(keysymForKey(Qt::Key_Shift, true), keysym::kShiftRight);
    EXPECT_EQ(keysymForKey(Qt::Key_Alt), keysym::kAltLeft);
    EXPECT_EQ(keysymForKey(Qt::Key_Delete), keysym::kDelete);
    // An unknown key falls back to its text, and with no text either there is no keysym.
    EXPECT_EQ(keysymForEvent(Qt::Key_unknown, QStringLiteral("€")), 0x010020ACu);
    EXPECT_EQ(keysymForEvent(Qt::Key_unknown, QString()), std::nullopt);
    // A lone surrogate is itself.
    EXPECT_EQ(keysymsForText(QString(QChar(0xD800))), std::vector<uint32_t>{0x0100D800});
}

} // namespace
} // namespace vudozor
