// The screen page over the native library and the fake service's tunnel.

#include "app/screen/bridge/bridge_runtime.h"
#include "app/screen/bridge/native_lib.h"
#include "app/screen/screen_page.h"
#include "tests/app/features/page_service_fakes.h"
#include "tests/app/ui/shots.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/fake_tunnel.h"

#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>
#include <qcoro/qcoronetworkreply.h>

namespace vudozor {
namespace {

using test::runTask;
using test::settleEvents;
using test::waitFor;

// Posts the tunnel request with the token that SetUp() registers for the account and suspends
// until the reply has finished. The parameters are taken by value, because the coroutine goes on
// after the caller's own arguments are gone.
QCoro::Task<Json> postTunnel(QNetworkAccessManager* http, QUrl origin, Json body) {
    QNetworkRequest request(origin.resolved(QUrl(QStringLiteral("/api/tunnels"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    request.setRawHeader("Authorization", "Bearer token-ada");
    QNetworkReply* reply = http->post(request, QByteArray::fromStdString(body.dump()));
    co_await reply;
    // The deletion happens later, from the event loop. Nothing below suspends again, so the status
    // and the body can still be read from the reply.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray answer = reply->readAll();
    // An HTTP refusal becomes a RelayError that carries the status, thrown before the body is
    // parsed: a 403, for instance, reaches the awaiting caller as an exception and not as a Json
    // answer.
    if (status >= 400) throw RelayError(QStringLiteral("HTTP %1").arg(status), QString(), status);
    co_return Json::parse(answer.toStdString());
}

class ScreenPageNetTest : public test::UiTest {
protected:
    // The service has to listen before a page is built, because services() takes its origin from
    // it. The token, the node id and the 64 x 48 picture size are the values that postTunnel() and
    // the tests below rely on.
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        service.addAccount("ada@example.com", "pw", "token-ada", "user-ada");
        nodes.select(QStringLiteral("node-1"));
        tunnel.setPictureSize(64, 48);
    }
    // Gathers what a page needs: the fakes of this fixture, the native library, and two callbacks
    // that lead to the fake service. The callbacks keep a pointer to the fixture, so a page must
    // not use them after the fixture has ended; the tests hold the page's window in a local for
    // that reason.
    ScreenPageServices services() {
        ScreenPageServices out{relay, session, clock, native, {}, {}, nullptr, motion()};
        out.openTunnel = [this](Json body) { return postTunnel(&http, service.origin(), std::move(body)); };
        out.tunnelAddress = [this](QString ticket) {
            // Host and port stay those the service listens on, and just the scheme, path and query
            // change. A ticket "abc" gives the path /ws/tunnel with the query ticket=abc.
            QUrl url = service.origin();
            url.setScheme(QStringLiteral("ws"));
            url.setPath(QStringLiteral("/ws/tunnel"));
            url.setQuery(QStringLiteral("ticket=") + ticket);
            return url.toString();
        };
        return out;
    }
    // Static, since the initializer of the runtime member calls it while the fixture is still
    // being constructed. The folder comes from a macro that the build defines.
    static NativeLibLocation location() {
        NativeLibLocation l;
        l.settingFolder = QStringLiteral(VUDOZOR_NATIVE_TEST_DIR);
        return l;
    }
    // Reads the tunnel's log anew on every call, so a waitFor() condition can poll it while input
    // is still arriving.
    std::vector<QString> loggedKinds() const {
        std::vector<QString> out;
        for (const auto& input : tunnel.inputLog()) out.push_back(QString::fromStdString(input["kind"].get<std::string>()));
        return out;
    }

    // The order of these members matters: the tunnel is built on the service, the native library
    // on the runtime and the session on the node registry. Destruction runs in reverse, so each
    // user goes before what it refers to.
    fake::FakeService service;
    fake::FakeTunnel tunnel{service};
    QNetworkAccessManager http;
    BridgeRuntime runtime{location()};
    NativeLib native{runtime};
    test::FakeRelayCalls relay;
    NodeRegistry nodes;
    test::FakeSession session{nodes};
};

// Follows one page through a whole session: connecting and showing a picture, ignoring keys while
// the bot holds control, sending keys after control is taken, and ending on a close by the
// service.
TEST_F(ScreenPageNetTest, PicturesControlAndTyping) {
    relay.answers[QStringLiteral("screen.status")] = {
        Json{{"running", true}, {"installed", true}, {"holder", "bot"}, {"controllerSessionId", nullptr}}};
    auto* page =
        new ScreenPage(services(), QStringLiteral("node-1"), Json{{"botId", "bot-1"}, {"displayName", "Mia"}}, {});
    test::NavigatorWindow frame(motion(), QSize(900, 700), page);
    tunnel.sendPicture();
    ASSERT_TRUE(waitFor([&] { return page->controller().connected(); }));
    EXPECT_EQ(page->controller().image().size(), QSize(64, 48));
    // The picture as the tunnel sent it (its first or its second), opaque.
    const QRgb shown = page->controller().image().pixel(5, 7);
    bool matches = false;
    // Either of two pictures may be on show by now, so a match with one of them is enough.
    for (int n : {0, 1}) {
        const QByteArray bytes = fake::FakeTunnel::pattern(64, 48, n);
        // QImage uses the bytes without copying them, so the array has to outlive the image; both
        // end with this pass of the loop. RGB32 takes four bytes a pixel, 64 * 48 * 4 = 12288 in
        // all, and pixel() reports it as opaque.
        const QImage sent(reinterpret_cast<const uchar*>(bytes.constData()), 64, 48, QImage::Format_RGB32);
        matches = matches || sent.pixel(5, 7) == shown;
    }
    EXPECT_TRUE(matches);

    // Not in control: keys are left to others and nothing reaches the tunnel.
    page->view()->setFocus();
    // The check for this key comes later: had the A been sent, it would be the first entry of the
    // log, where the press of B is expected.
    QTest::keyClick(page->view(), Qt::Key_A);
    settleEvents();

    // Take control: the node answers with this user as the holder through this session.
    relay.answers[QStringLiteral("screen.control")] = {Json{{"running", true},
                                                            {"installed", true},
                                                            {"holder", "human"},
                                                            {"controllerSessionId", page->controller().sessionId()->toStdString()}}};
    // The prepared answer names a human holder and this page's own session id, and own() turns
    // true on it. The id is read from the connected page, so this cannot move ahead of the
    // connection.
    runTask(page->controller().control(QStringLiteral("take")));
    ASSERT_TRUE(page->controller().own());
    EXPECT_EQ(relay.of(QStringLiteral("screen.control")).at(0)->params["action"], "take");
    QTest::keyClick(page->view(), Qt::Key_B, Qt::NoModifier);
    page->controller().typeText(QStringLiteral("é\n"));
    // Three characters, B, é and the line break, make a press and a release each, so six entries.
    // The presses are at 0, 2 and 4.
    ASSERT_TRUE(waitFor([&] { return tunnel.inputLog().size() >= 6; }));
    EXPECT_EQ(tunnel.inputLog()[0], (fake::Json{{"kind", "key"}, {"key", 0x62}, {"down", true}}));
    // Keys travel as X11 keysyms: a Latin-1 character is its own code, 0xE9 for é, and 0xFF0D is
    // Return, which is how the line break is typed.
    EXPECT_EQ(tunnel.inputLog()[2]["key"], 0xE9);
    EXPECT_EQ(tunnel.inputLog()[4]["key"], 0xFF0D);

    // A close with 4403 shows its reason and is not retried.
    tunnel.closeTunnels(4403, QStringLiteral("Screen access revoked"));
    ASSERT_TRUE(waitFor([&] { return !page->controller().connected(); }));
    EXPECT_EQ(page->controller().message(), QStringLiteral("Screen access revoked"));
    EXPECT_FALSE(page->controller().retryPending());
}

// Delivers one wheel event to the view at once, so the caller can check the result on its next
// line. Qt counts 120 for a wheel notch, so 40 steps arrive as a single event with a delta of
// 4800.
void wheel(QWidget* view, QPointF at, int steps, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
}

// Presses, moves once and releases. The move is built by hand so that it reports the left button
// as held, and the whole distance arrives in one step, which lets the tests expect exact offsets.
void drag(QWidget* view, QPoint from, QPoint to) {
    QTest::mousePress(view, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, to);
}

// Checks the same gestures twice: as local zoom and pan while the bot holds control, then as
// remote input once the user has it.
TEST_F(ScreenPageNetTest, TheWheelZoomsAroundThePointerAndADragPansUntilTheUserTakesControl) {
    relay.answers[QStringLiteral("screen.status")] = {
        Json{{"running", true}, {"installed", true}, {"holder", "bot"}, {"controllerSessionId", nullptr}}};
    auto* page =
        new ScreenPage(services(), QStringLiteral("node-1"), Json{{"botId", "bot-1"}, {"displayName", "Mia"}}, {});
    test::NavigatorWindow frame(motion(), QSize(900, 700), page);
    tunnel.sendPicture();
    ASSERT_TRUE(waitFor([&] { return page->controller().connected(); }));
    // The fitted rectangle taken next is the reference for the later positions, so pending events
    // are handled first.
    settleEvents();
    ScreenView* view = page->view();
    const QRectF fitted = view->pictureRect();
    ASSERT_FALSE(fitted.isEmpty());

    // Not in control: a wheel step up zooms in 1.1 times, the picture point under the pointer stays.
    const QPointF at = fitted.topLeft() + QPointF(fitted.width() * 0.25, fitted.height() * 0.75);
    const QPointF under = view->toPicture(at);
    wheel(view, at, 1);
    EXPECT_NEAR(view->zoom(), 1.1, 1e-9);
    EXPECT_NEAR(view->toPicture(at).x(), under.x(), 1e-6);
    EXPECT_NEAR(view->toPicture(at).y(), under.y(), 1e-6);
    // The limits: 4 times in, 0.3 times out, a smaller picture stays centred.
    wheel(view, at, 40);
    // At 1.1 a step, forty steps would give about 45 times, so it is the upper limit that decides
    // here.
    EXPECT_DOUBLE_EQ(view->zoom(), ScreenView::kMaxZoom);
    // From 4, sixty steps down would lead to about 0.013, well below the lower limit of 0.3.
    wheel(view, at, -60);
    EXPECT_DOUBLE_EQ(view->zoom(), ScreenView::kMinZoom);
    EXPECT_NEAR(view->pictureRect().center().x(), fitted.center().x(), 1e-6);
    EXPECT_NEAR(view->pictureRect().center().y(), fitted.center().y(), 1e-6);

    // Zoomed in, a drag pans; never so far that the zoomed box leaves the box's edge.
    wheel(view, fitted.center(), 15);
    // Fifteen steps up from 0.3 give 0.3 * 1.1^15, about 1.25, so the picture is larger than the
    // fitted one and has room to be dragged.
    const QRectF zoomed = view->pictureRect();
    drag(view, QPoint(400, 300), QPoint(430, 280));
    EXPECT_NEAR(view->pictureRect().x(), zoomed.x() + 30, 1e-6);
    EXPECT_NEAR(view->pictureRect().y(), zoomed.y() - 20, 1e-6);
    // Asks for 2000 pixels each way, far more than the room there is, so the pan stops at its
    // limit.
    drag(view, QPoint(100, 100), QPoint(2100, 2100));
    const double zoomIn = view->zoom();
    // The box starts 2 pixels inside the view and its edge stays there, while the gap between that
    // edge and the picture grows with the zoom. With a fitted left of 12 and a zoom of 1.25 the
    // picture starts at 2 + 10 * 1.25 = 14.5.
    EXPECT_NEAR(view->pictureRect().left(), 2 + (fitted.left() - 2) * zoomIn, 1e-6);
    EXPECT_NEAR(view->pictureRect().top(), 2 + (fitted.top() - 2) * zoomIn, 1e-6);
    // None of the gestures so far was sent on, which also means that the log entries checked below
    // start at 0.
    EXPECT_TRUE(tunnel.inputLog().empty());

    // In control: the wheel scrolls the remote screen and a drag is pointer input; Ctrl+wheel zooms.
    relay.answers[QStringLiteral("screen.control")] = {Json{{"running", true},
                                                            {"installed", true},
                                                            {"holder", "human"},
                                                            {"controllerSessionId", page->controller().sessionId()->toStdString()}}};
    runTask(page->controller().control(QStringLiteral("take")));
    ASSERT_TRUE(page->controller().own());
    const double zoom = view->zoom();
    const QRectF held = view->pictureRect();
    wheel(view, fitted.center(), 1);
    EXPECT_DOUBLE_EQ(view->zoom(), zoom);
    ASSERT_TRUE(waitFor([&] { return tunnel.inputLog().size() >= 2; }));
    // Bit 3, value 8, stands for button 4, which X11 and VNC use for a wheel step up.
    EXPECT_EQ(tunnel.inputLog()[0]["mask"], 8);
    drag(view, QPoint(400, 300), QPoint(430, 280));
    // The comparison is exact, because a drag in control must not move the picture at all.
    EXPECT_EQ(view->pictureRect(), held);
    wheel(view, fitted.center(), -1, Qt::ControlModifier);
    EXPECT_NEAR(view->zoom(), zoom / 1.1, 1e-9);
}

TEST_F(ScreenPageNetTest, PauseAndCloseReachTheTunnel) {
    relay.answers[QStringLiteral("screen.status")] = {
        Json{{"running", true}, {"installed", true}, {"holder", "bot"}, {"controllerSessionId", nullptr}}};
    auto* page =
        new ScreenPage(services(), QStringLiteral("node-1"), Json{{"botId", "bot-1"}, {"displayName", "Mia"}}, {});
    // Held by pointer so that the test can destroy the window halfway and then look at what the
    // tunnel received.
    auto frame = std::make_unique<test::NavigatorWindow>(motion(), QSize(900, 700), page);
    tunnel.sendPicture();
    ASSERT_TRUE(waitFor([&] { return page->controller().connected(); }));
    page->controller().setActive(false);
    // The whole list is compared, so the pause has to be the first and sole input logged.
    ASSERT_TRUE(waitFor([&] { return loggedKinds() == std::vector<QString>{QStringLiteral("pause")}; }));
    page->controller().setActive(true);
    tunnel.sendPicture();
    ASSERT_TRUE(waitFor([&] { return page->controller().connected(); }));
    // The paused session is resumed, not replaced.
    EXPECT_EQ(tunnel.requests().back()["sessionId"], page->controller().sessionId()->toStdString());
    // Taking the window down ends the page, which sends the close. The wait for exactly two
    // entries also shows that resuming logged nothing of its own.
    frame.reset();
    ASSERT_TRUE(waitFor([&] { return loggedKinds().size() == 2; }));
    EXPECT_EQ(loggedKinds()[1], QStringLiteral("close"));
}

// The page's screenshots in both languages: disconnected, the bot in control, the user in control
// with the keyboard open (only when screenshots are asked for).
TEST_F(ScreenPageNetTest, PageScreens) {
    if (qEnvironmentVariableIsEmpty("VUDOZOR_SHOTS_DIR")) GTEST_SKIP() << "screenshots only";
    tunnel.setPictureSize(640, 360);
    for (const bool zh : {false, true}) {
        session.chinese = zh;
        const QString lang = zh ? QStringLiteral("-zh") : QStringLiteral("-en");
        // A screen that is not running leaves the page disconnected, as the first shot needs it.
        relay.answers[QStringLiteral("screen.status")] = {
            Json{{"running", false}, {"installed", true}, {"holder", "bot"}, {"controllerSessionId", nullptr}}};
        auto* page = new ScreenPage(services(), QStringLiteral("node-1"),
                                    Json{{"botId", "bot-1"}, {"displayName", "Demo bot"}}, {});
        test::NavigatorWindow frame(motion(), QSize(1000, 760), page);
        settleEvents();
        test::shoot(page, QStringLiteral("screen-disconnected") + lang);
        relay.answers[QStringLiteral("screen.status")] = {
            Json{{"running", true}, {"installed", true}, {"holder", "bot"}, {"controllerSessionId", nullptr}}};
        // The new answer takes effect when the page asks for the status again.
        runTask(page->controller().refresh());
        tunnel.sendPicture();
        ASSERT_TRUE(waitFor([&] { return page->controller().connected(); }));
        settleEvents();
        test::shoot(page, QStringLiteral("screen-bot-in-control") + lang);
        relay.answers[QStringLiteral("screen.control")] = {Json{{"running", true},
                                                                {"installed", true},
                                                                {"holder", "human"},
                                                                {"controllerSessionId", page->controller().sessionId()->toStdString()}}};
        runTask(page->controller().control(QStringLiteral("take")));
        QTest::mouseClick(frame.find(QStringLiteral("screen-keyboard-toggle")), Qt::LeftButton);
        settleEvents();
        test::shoot(page, QStringLiteral("screen-you-in-control") + lang);
    }
}

} // namespace
} // namespace vudozor
