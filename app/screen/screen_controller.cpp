/*
 * Keeps one bot's remote screen going with coroutines over relay calls, a native watch and a
 * picture decoder. A status poll leads to connect() when the screen runs without a watch;
 * connect() opens a tunnel and starts the watch, whose frames pass through a single pending slot
 * to the decoder and come out as image_. Late results are told apart by three things: choice_ for
 * waits, watchId_ for stream callbacks, and a QPointer for a controller destroyed meanwhile. After
 * a co_await that pointer has to be tested before a member is touched. Input leaves only while
 * own() holds and a watch exists.
 */
#include "app/screen/screen_controller.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"
#include "app/screen/bridge/native_lib.h"
#include "app/screen/screen_keys.h"
#include "app/screen/screen_picture.h"

#include <QPointer>
#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace vudozor {

namespace {

// Taken by value, so the coroutine owns the frame for as long as it runs.
QCoro::Task<QImage> wrapFrame(ScreenFrame frame) {
    co_return screenPicture(frame);
}

} // namespace

// The language is read at each call, so a text already stored, such as message_, keeps the one it
// was made in.
QString ScreenPageServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

ScreenController::ScreenController(ScreenPageServices services, QString nodeId, Json bot, std::vector<Json> bots,
                                   QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      nodeId_(std::move(nodeId)),
      bot_(std::move(bot)),
      bots_(std::move(bots)) {
    if (!services_.decode) services_.decode = wrapFrame;
    // Only created here. disconnected() starts it with the back-off delay, and connect() and
    // disconnect() stop it.
    retryTimer_ =
        services_.clock.createTimer(true, [this] { detach(this, "screen reconnection", [&] { return connect(); }); });
    refreshTimer_ = services_.clock.createTimer(false, [this] {
        // In the background the ticks go on but ask for nothing.
        if (active_) detach(this, "screen status", [&] { return refresh(); });
    });
    refreshTimer_->start(kRefreshMs);
    // A first status at once, rather than after the first five seconds.
    detach(this, "screen status", [&] { return refresh(); });
}

ScreenController::~ScreenController() {
    dispose();
}

// The watch ends while disposed_ is still false, so disconnect() emits changed() and listeners
// must still be able to handle it. Once the flag is set, answers() is false for every wait, and
// results that arrive later are dropped.
void ScreenController::dispose() {
    if (disposed_) return;
    refreshTimer_->stop();
    disconnect(true);
    disposed_ = true;
    image_ = QImage();
}

QString ScreenController::botId() const {
    const Json& id = json::at(bot_, "botId");
    return id.is_string() ? qs(id) : QString();
}

Json ScreenController::botParams() const {
    Json params = Json::object();
    params["botId"] = botId().toStdString();
    return params;
}

bool ScreenController::retryPending() const {
    return retryTimer_->isActive();
}

bool ScreenController::humanHolds() const {
    return status_ && json::at(*status_, "holder") == "human";
}

bool ScreenController::own() const {
    // humanHolds() also proves that status_ is set, which the next line relies on when it
    // dereferences it.
    if (!active_ || !connected_ || !services_.relay.online() || !humanHolds() || !sessionId_) return false;
    const Json& controller = json::at(*status_, "controllerSessionId");
    return controller.is_string() && qs(controller) == *sessionId_;
}

bool ScreenController::running() const {
    return status_ && json::isTrue(json::at(*status_, "running"));
}

bool ScreenController::installed() const {
    return status_ && json::isTrue(json::at(*status_, "installed"));
}

// Goes from the narrow case to the wide one: own() implies humanHolds(), so with those two tests
// swapped the user's own control would read as control from elsewhere.
QString ScreenController::statusText() const {
    if (!connected_) return services_.tr(u"未连接", u"Disconnected");
    if (own()) return services_.tr(u"你正在控制", u"You are in control");
    if (humanHolds()) return services_.tr(u"他处控制中", u"Controlled elsewhere");
    return services_.tr(u"Bot 控制中", u"Bot is in control");
}

QString ScreenController::blocker() const {
    // The conditional makes a temporary value, and the const reference keeps it alive to the end
    // of the function.
    const Json& value = status_ ? json::at(*status_, "blocker") : Json();
    return value.is_string() ? qs(value) : QString();
}

QString ScreenController::installCommand() const {
    const Json& value = status_ ? json::at(*status_, "installCommand") : Json();
    return value.is_string() ? qs(value) : QString();
}

ScreenController::Asked ScreenController::asked() const {
    return Asked{choice_};
}

// False after dispose() as well, so one test covers a replaced bot and a closed page. It reads
// members, so a resumed coroutine has to check its QPointer first.
bool ScreenController::answers(const Asked& asked) const {
    return !disposed_ && asked.choice == choice_;
}

void ScreenController::endWait(const Asked& asked) {
    // An outdated wait must leave busy_ alone, because a newer one may have set it. An operation
    // begun at choice 0 that finishes when choice_ is 1 changes nothing here.
    if (disposed_ || asked.choice != choice_) return;
    busy_ = false;
    Q_EMIT changed();
}

// A failed call leaves the previous status_ in place and only sets message_.
QCoro::Task<void> ScreenController::refresh() {
    if (disposed_) co_return;
    QPointer<ScreenController> self(this);
    const Asked forBot = asked();
    std::exception_ptr failure;
    try {
        Json answer = co_await services_.relay.rpc(QStringLiteral("screen.status"), botParams(), nodeId_);
        // An answer for a bot that was replaced meanwhile is not this screen's.
        if (!self || !answers(forBot)) co_return;
        status_ = std::move(answer);
        Q_EMIT changed();
        // A waiting retry keeps its delay; without that test the five-second poll would cut a 30 s
        // back-off short.
        if (running() && !watchId_ && active_ && !retryTimer_->isActive()) co_await connect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !failure || !answers(forBot)) co_return;
    message_ = errorText(failure);
    Q_EMIT changed();
}

QCoro::Task<void> ScreenController::connect() {
    // Stopped even if the guard below returns. When busy_ is what turns the call away, a later
    // refresh() can still connect, because no retry is pending then.
    retryTimer_->stop();
    if (disposed_ || !active_ || busy_ || watchId_) co_return;
    QPointer<ScreenController> self(this);
    // Choosing another bot ends this attempt as it ends a running watch: its answer, a tunnel
    // and a session of the bot asked for, is then no longer this page's, nor is its busy state.
    const Asked forBot = asked();
    busy_ = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await services_.native.ensureNative();
        if (!self) co_return;
        if (!answers(forBot)) {
            endWait(forBot);
            co_return;
        }
        Json body = Json::object();
        body["nodeId"] = nodeId_.toStdString();
        body["botId"] = botId().toStdString();
        body["kind"] = "vnc";
        // The earlier session is offered again because own() compares its id with the controlling
        // session: under a new id this user would no longer count as the one in control.
        if (sessionId_) body["sessionId"] = sessionId_->toStdString();
        const Json answer = co_await services_.openTunnel(std::move(body));
        if (!self) co_return;
        // The page may have gone to the background during the call, when there was no watch yet
        // for disconnect() to end. The choice is unchanged in that case, so endWait() does clear
        // busy_.
        if (!answers(forBot) || !active_) {
            endWait(forBot);
            co_return;
        }
        sessionId_ = json::requireString(answer, "sessionId");
        const QString ticket = json::requireString(answer, "ticket");
        const QString id = json::uid();
        // Set before watch(), whose callbacks compare their id with it and would ignore whatever
        // arrived during that call.
        watchId_ = id;
        watch(id, services_.tunnelAddress(ticket));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Both branches below end in disconnected(), so a failed attempt backs off just as a lost
    // connection does.
    if (failure && answers(forBot)) {
        try {
            std::rethrow_exception(failure);
        } catch (const RelayError& error) {
            // The service no longer knows the session: the next attempt opens a new one.
            if (error.status() == 409) sessionId_.reset();
            disconnected(error.message());
        } catch (...) {
            disconnected(errorText(std::current_exception()));
        }
    }
    // Also reached on success: busy_ covers opening the tunnel, not the wait for the first
    // picture.
    endWait(forBot);
}

// Callbacks can come after the controller is gone or has moved to another watch, so each one holds
// a QPointer and the id it was made for.
void ScreenController::watch(const QString& id, const QString& address) {
    // Wired outside the connecting coroutine: g++ 12 copies lambda captures of a coroutine's
    // locals without their copy constructors.
    QPointer<ScreenController> self(this);
    subscription_ = services_.native.watchScreen(id, address);
    subscription_->listen(
        [self, id](const ScreenFrame& frame) {
            if (self) self->onFrame(id, frame);
        },
        [self, id](std::exception_ptr error) {
            if (self && !self->disposed_ && self->watchId_ == id) self->disconnected(errorText(error));
        },
        [self, id] {
            if (self && !self->disposed_ && self->watchId_ == id)
                self->disconnected(self->services_.tr(u"屏幕连接已关闭", u"Screen connection closed"));
        });
}

void ScreenController::onFrame(const QString& watchId, const ScreenFrame& frame) {
    if (disposed_ || watchId_ != watchId) return;
    if (frame.isClose()) {
        const uint16_t code = frame.closeCode;
        // These three codes start no retry timer; any other close code starts the back-off.
        disconnected(frame.message, !(code == 1000 || code == 4401 || code == 4403));
        return;
    }
    // Newest wins: a frame that arrives while one decodes replaces any older one still waiting.
    pendingFrame_ = Pending{frame, watchId};
    // A running loop picks the frame up by itself. If frames 2 and 3 arrive while 1 decodes, 3 is
    // decoded next and 2 never is.
    if (!decoding_) detach(this, "screen decode", [&] { return decodeLatest(); });
}

QCoro::Task<void> ScreenController::decodeLatest() {
    if (decoding_) co_return;
    QPointer<ScreenController> self(this);
    // A loop rather than a call of itself: pictures may keep arriving for hours.
    while (pendingFrame_ && !disposed_) {
        Pending next = std::move(*pendingFrame_);
        // Emptied before the wait, so a frame that arrives during the decode is kept for the next
        // round.
        pendingFrame_.reset();
        decoding_ = true;
        ++decodes_;
        QImage picture;
        try {
            picture = co_await services_.decode(next.frame);
        } catch (...) {
            // The picture stays null, so a decoder that throws is treated below like one that
            // returns nothing.
            logDetachedFailure("screen decode", std::current_exception());
        }
        if (!self) co_return;
        // Cleared before the test below, or its continue could leave the flag set and keep later
        // frames from starting a loop.
        decoding_ = false;
        // A picture of an ended watch is dropped, so the old bot's screen cannot return after
        // chooseBot() emptied image_. The loop goes on because the new watch may already have a
        // frame waiting.
        if (disposed_ || watchId_ != next.watchId) continue;
        if (picture.isNull()) {
            // The last good picture stays; the page says why it does not change.
            message_ = services_.tr(u"无法显示屏幕画面", u"The screen picture could not be shown");
        } else {
            image_ = std::move(picture);
            // Connected means that a picture was shown, not that a tunnel opened. The back-off
            // count is reset here too, so tunnels that open and drop without a picture keep
            // waiting longer.
            connected_ = true;
            message_.clear();
            attempts_ = 0;
            Q_EMIT pictureChanged();
        }
        Q_EMIT changed();
    }
}

// Handles an end that came from the stream, the service or a failed attempt. image_ is kept, so
// the last picture stays visible.
void ScreenController::disconnected(QString message, bool retryConnection) {
    if (disposed_) return;
    // The member is emptied before cancel() runs, so a nested call finds no stream to cancel a
    // second time.
    if (auto stream = std::exchange(subscription_, nullptr)) stream->cancel();
    watchId_.reset();
    pendingFrame_.reset();
    connected_ = false;
    message_ = std::move(message);
    retryTimer_->stop();
    if (active_ && retryConnection) {
        // min(2^n, 30) s with the exponent capped, so a long outage never shifts past the type.
        const int n = std::min(attempts_, 5);
        attempts_ = std::min(attempts_ + 1, 1 << 20);
        // attempts_ of 0, 1, 2, 3 and 4 give 1, 2, 4, 8 and 16 s. From 5 on, 1000 << 5 is 32000,
        // which the clamp lowers to 30000.
        const int64_t delay = std::clamp<int64_t>(int64_t(1000) << n, 1000, kMaxRetryMs);
        retryTimer_->start(delay);
    }
    Q_EMIT changed();
}

// Ends the watch from this side and schedules no retry.
void ScreenController::disconnect(bool close) {
    retryTimer_->stop();
    // The farewell is addressed by the watch id, so it goes out before the id is cleared and the
    // stream cancelled.
    if (watchId_) {
        ScreenInput end;
        end.kind = close ? QStringLiteral("close") : QStringLiteral("pause");
        try {
            services_.native.screenInput(*watchId_, end);
        } catch (...) {
            // The watch ends either way; a page closing must not fail on the farewell.
            logDetachedFailure("screen farewell", std::current_exception());
        }
    }
    // Cleared before cancel(), so callbacks set off by the cancellation no longer match and cannot
    // start a retry.
    watchId_.reset();
    pendingFrame_.reset();
    connected_ = false;
    if (auto stream = std::exchange(subscription_, nullptr)) stream->cancel();
    if (!disposed_) Q_EMIT changed();
}

QCoro::Task<void> ScreenController::control(QString actionName) {
    if (disposed_) co_return;
    QPointer<ScreenController> self(this);
    const Asked forBot = asked();
    busy_ = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        Json params = botParams();
        // Without a session the call goes out without an id, and own() stays false whatever the
        // answer says.
        if (sessionId_) params["sessionId"] = sessionId_->toStdString();
        params["action"] = actionName.toStdString();
        Json answer = co_await services_.relay.rpc(QStringLiteral("screen.control"), std::move(params), nodeId_);
        if (!self) co_return;
        // The status of the bot asked about, not of the one shown now.
        if (answers(forBot)) {
            // The answer replaces the whole status, so a change of holder shows without waiting
            // for the next poll.
            status_ = std::move(answer);
            message_.clear();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Set before endWait(), whose changed() signal brings it to the page.
    if (failure && answers(forBot)) message_ = errorText(failure);
    endWait(forBot);
}

QCoro::Task<void> ScreenController::action(QString method) {
    if (disposed_) co_return;
    QPointer<ScreenController> self(this);
    const Asked forBot = asked();
    busy_ = true;
    message_.clear();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        Json answer = co_await services_.relay.rpc(method, botParams(), nodeId_);
        // Polls once a second while the operation runs. Answers of running, running and done mean
        // two operations.get calls.
        while (self && answers(forBot) && json::at(answer, "status") == "running") {
            co_await services_.clock.sleep(kOperationPollMs);
            if (!self || !answers(forBot)) break;
            Json poll = Json::object();
            // The id comes from the latest answer, so a poll that still says running has to carry
            // it too.
            poll["operationId"] = json::at(answer, "operationId");
            answer = co_await services_.relay.rpc(QStringLiteral("operations.get"), std::move(poll), nodeId_);
        }
        if (!self) co_return;
        // The operation of a bot no longer shown runs on without this page following it.
        if (!answers(forBot)) {
            endWait(forBot);
            co_return;
        }
        // Thrown into the catch below, so a failed operation and a failed call reach message_ by
        // the same path.
        if (json::at(answer, "status") != "done") {
            const Json& detail = json::at(answer, "detail");
            throw RelayError(detail.is_string() ? qs(detail) : json::text(detail), QString(), 0);
        }
        // Still busy here, so this refresh does not connect; the next periodic one does.
        co_await refresh();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure && answers(forBot)) message_ = errorText(failure);
    endWait(forBot);
}

void ScreenController::reconnect() {
    // Has to come first, because connect() returns at once while watchId_ is set. sessionId_
    // survives the pause and is offered again.
    disconnect(false);
    detach(this, "screen connection", [&] { return connect(); });
}

void ScreenController::chooseBot(Json bot) {
    disconnect(true);
    // Ends every wait under way (a connection, a control call, an operation) for the bot shown
    // until now: their answers are dropped and the new bot's own refresh connects at once.
    ++choice_;
    // endWait() ignores the old wait now that the counter has moved, so nobody else would clear
    // this, and connect() for the new bot would be turned away.
    busy_ = false;
    // The session belongs to the previous bot and must not be offered in the new one's tunnel
    // request.
    sessionId_.reset();
    bot_ = std::move(bot);
    status_.reset();
    image_ = QImage();
    Q_EMIT pictureChanged();
    Q_EMIT changed();
    detach(this, "screen status", [&] { return refresh(); });
}

// Coming back does not connect directly; the refresh does so if the screen still runs. Leaving
// pauses the watch and stops a waiting retry, but keeps the session.
void ScreenController::setActive(bool active) {
    if (disposed_ || active == active_) return;
    active_ = active;
    if (active) {
        Q_EMIT changed();
        detach(this, "screen status", [&] { return refresh(); });
    } else {
        disconnect(false);
    }
}

void ScreenController::input(const QString& kind, bool down, uint32_t key, uint8_t mask, const QString& text, int x,
                             int y) {
    // own() does not look at watchId_, which is dereferenced below.
    if (!own() || !watchId_) return;
    ScreenInput event;
    event.kind = kind;
    // Clamped before the cast, which would wrap: 70000 would turn into 4464 instead of 65535.
    event.x = uint16_t(std::clamp(x, 0, 65535));
    event.y = uint16_t(std::clamp(y, 0, 65535));
    event.mask = mask;
    event.key = key;
    event.down = down;
    event.text = text;
    services_.native.screenInput(*watchId_, event);
}

void ScreenController::press(uint32_t key) {
    input(QStringLiteral("key"), true, key);
    input(QStringLiteral("key"), false, key);
}

void ScreenController::typeText(const QString& text) {
    for (uint32_t key : keysymsForText(text)) press(key);
}

// The text goes ahead of the shortcut that inserts it, and Control stays down around the whole V
// stroke.
void ScreenController::paste(const QString& text) {
    input(QStringLiteral("paste"), false, 0, 0, text);
    input(QStringLiteral("key"), true, keysym::kControlLeft);
    press(keysym::kLetterV);
    input(QStringLiteral("key"), false, keysym::kControlLeft);
}

// Rounds to a pixel inside the picture. At a width of 1920, 1919.6 rounds to 1920 and becomes
// 1919, and -3.2 becomes 0. Without a picture each side counts as 1, so every point is (0, 0).
std::pair<int, int> ScreenController::clampPoint(double x, double y) const {
    const int width = std::max(1, image_.width());
    const int height = std::max(1, image_.height());
    auto clampAxis = [](double v, int size) {
        // llround() gives no usable result for NaN, infinity or values beyond its range, hence
        // this test and the bound of 1e9.
        if (!std::isfinite(v)) return 0;
        return int(std::clamp(std::llround(std::clamp(v, -1e9, 1e9)), 0LL, (long long)(size - 1)));
    };
    return {clampAxis(x, width), clampAxis(y, height)};
}

void ScreenController::sendPointer(double x, double y, uint8_t mask) {
    const auto [px, py] = clampPoint(x, y);
    input(QStringLiteral("pointer"), false, 0, mask, QString(), px, py);
}

void ScreenController::pointerDown(double x, double y, Qt::MouseButtons pressed, bool touch) {
    if (touch) {
        buttons_ = 1;
    } else {
        // VNC's button mask: 1 left, 2 middle, 4 right. Left and right held together give 5.
        buttons_ = (pressed & Qt::LeftButton ? 1 : 0) | (pressed & Qt::RightButton ? 4 : 0) |
                   (pressed & Qt::MiddleButton ? 2 : 0);
    }
    sendPointer(x, y, uint8_t(buttons_));
}

void ScreenController::pointerMove(double x, double y) {
    // Repeats the mask of the last press, so a drag keeps its buttons down.
    sendPointer(x, y, uint8_t(buttons_));
}

void ScreenController::pointerUp(double x, double y) {
    buttons_ = 0;
    sendPointer(x, y, 0);
}

void ScreenController::hover(double x, double y) {
    sendPointer(x, y, 0);
}

// In VNC a wheel step is a press and release of button 4 (mask 8, up) or 5 (mask 16, down). One
// call is one step whatever the size of the delta, and 0 would count as down, so callers filter it
// out.
void ScreenController::scroll(double x, double y, double verticalDelta) {
    // Qt's delta is positive when the wheel turns away from the user (up).
    sendPointer(x, y, verticalDelta > 0 ? 8 : 16);
    sendPointer(x, y, 0);
}

// False tells the caller to handle the key itself: the user lacks control, or the key has neither
// a table entry nor text.
bool ScreenController::key(int qtKey, const QString& text, bool up, bool right) {
    if (!own()) return false;
    const std::optional<uint32_t> sym = keysymForEvent(qtKey, text, right);
    if (!sym) return false;
    input(QStringLiteral("key"), !up, *sym);
    return true;
}

} // namespace vudozor
