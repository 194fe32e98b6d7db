#include "app/data/relay_transport.h"

#include "app/data/errors.h"

#include <QWebSocket>

#include <algorithm>

namespace vudozor {

namespace {

constexpr int kUnauthorizedCloseCode = 4401;
const char* const kRetiredProperty = "vudozorRetired";

// Owned by a socket that is closing: aborts it when the closing handshake takes too long, so a
// peer that never answers the close frame cannot keep the socket (and its memory) alive.
class CloseGrace final : public QObject {
public:
    CloseGrace(QWebSocket* socket, Clock& clock) : QObject(socket) {
        timer_ = clock.createTimer(true, [socket]() { socket->abort(); });
        timer_->start(RelayTransport::kCloseGraceMs);
    }

private:
    std::unique_ptr<Timer> timer_;
};

QString printed(const std::exception& error) {
    if (auto client = dynamic_cast<const ClientError*>(&error)) return client->toString();
    return QString::fromUtf8(error.what());
}

bool validEnvelope(const Json& e) {
    const auto version = json::asInt64(json::at(e, "v"));
    return version && *version == 1 && json::at(e, "type").is_string() && json::at(e, "payload").is_object();
}

} // namespace

RelayTransport::RelayTransport(QUrl uri, TokenProvider tokenProvider, EnvelopeHandler onEnvelope,
                               std::function<void()> onReady, std::function<void()> onUnauthorized,
                               std::function<void(const QString&)> onProtocolError, DescribeCode describe, Clock& clock,
                               QObject* parent)
    : QObject(parent),
      uri_(std::move(uri)),
      tokenProvider_(std::move(tokenProvider)),
      onEnvelope_(std::move(onEnvelope)),
      onReady_(std::move(onReady)),
      onUnauthorized_(std::move(onUnauthorized)),
      onProtocolError_(std::move(onProtocolError)),
      describe_(std::move(describe)),
      clock_(clock),
      lastFrameMs_(clock.steadyMs()) {
    reconnectTimer_ = clock_.createTimer(true, [this]() { connect(); });
    watchdog_ = clock_.createTimer(false, [this]() { onWatchdog(); });
    helloTimer_ = clock_.createTimer(true, [this]() { onHelloTimeout(); });
}

RelayTransport::~RelayTransport() {
    // The owner may be half destroyed by now: no callback runs from here. Waiting calls are failed
    // through the application and attempts resume later; both find the transport gone and end.
    describe_ = nullptr;
    dispose();
}

bool RelayTransport::live() const {
    return ready_ && clock_.steadyMs() - lastFrameMs_ < kLiveWindowMs;
}

std::optional<QString> RelayTransport::currentToken() const {
    return tokenProvider_ ? tokenProvider_() : std::nullopt;
}

void RelayTransport::notify() {
    if (!disposed_) Q_EMIT changed();
}

QWebSocket* RelayTransport::openSocket() {
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(kMaxMessageBytes);
    const QPointer<QWebSocket> guard(socket);
    // Queued: the handlers may close the socket or run callbacks that re-enter the transport,
    // which must never happen inside the socket's own signal.
    QObject::connect(
        socket, &QWebSocket::textMessageReceived, this,
        [this, guard](const QString& text) { onTextFrame(guard, text); }, Qt::QueuedConnection);
    QObject::connect(
        socket, &QWebSocket::binaryMessageReceived, this, [this, guard](const QByteArray&) { onBinaryFrame(guard); },
        Qt::QueuedConnection);
    QObject::connect(
        socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
        [this, guard](QAbstractSocket::SocketError) { onSocketError(guard); }, Qt::QueuedConnection);
    QObject::connect(
        socket, &QWebSocket::disconnected, this, [this, guard]() { onSocketClosed(guard); }, Qt::QueuedConnection);
    return socket;
}

void RelayTransport::retire(QWebSocket* socket) {
    if (!socket || socket->property(kRetiredProperty).toBool()) return;
    socket->setProperty(kRetiredProperty, true);
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
        return;
    }
    QObject::connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    new CloseGrace(socket, clock_);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->close();
    else
        socket->abort();
}

Signal RelayTransport::retireAndWatch(QWebSocket* socket) {
    Signal closed;
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
        closed.complete(Done{});
    } else {
        QObject::connect(socket, &QWebSocket::disconnected, socket, [closed]() mutable { closed.complete(Done{}); });
        QObject::connect(socket, &QObject::destroyed, [closed]() mutable { closed.complete(Done{}); });
    }
    retire(socket);
    return closed;
}

void RelayTransport::sendEnvelope(QWebSocket* socket, const QString& type, Json payload,
                                  const std::optional<QString>& id, const std::optional<QString>& nodeId) {
    // Key order is part of the protocol: v, id, type, payload, nodeId.
    Json e = Json::object();
    e["v"] = 1;
    e["id"] = (id ? *id : json::uid()).toStdString();
    e["type"] = type.toStdString();
    e["payload"] = std::move(payload);
    if (nodeId) e["nodeId"] = nodeId->toStdString();
    socket->sendTextMessage(QString::fromStdString(json::dump(e)));
}

QCoro::Task<void> RelayTransport::connect() {
    if (disposed_) co_return;
    const std::optional<QString> token = currentToken();
    if (!token || connecting_) co_return;
    connecting_ = true;
    const int64_t attempt = ++generation_;

    reconnectTimer_->stop();
    QWebSocket* previous = socket_;
    socket_ = nullptr;
    ready_ = false;
    failPending();
    watchdog_->stop();
    helloTimer_->stop();
    retire(previous);

    // QWebSocket has no connect time-out of its own: the attempt ends at the first of opened,
    // failed, destroyed or 10 s.
    QWebSocket* socket = openSocket();
    // Resumed through the application: a transport destroyed under the attempt destroys the
    // socket, which ends the attempt, and the attempt must then unwind (it checks self).
    OneShot<bool> outcome;
    QObject::connect(socket, &QWebSocket::connected, socket, [outcome]() mutable { outcome.complete(true); });
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket,
                     [outcome](QAbstractSocket::SocketError) mutable { outcome.complete(false); });
    QObject::connect(socket, &QWebSocket::disconnected, socket, [outcome]() mutable { outcome.complete(false); });
    QObject::connect(socket, &QObject::destroyed, [outcome]() mutable { outcome.complete(false); });
    auto limit = clock_.createTimer(true, [outcome]() mutable { outcome.complete(false); });
    limit->start(kConnectTimeoutMs);
    const QPointer<RelayTransport> self(this);
    const QPointer<QWebSocket> opened(socket);
    socket->open(uri_);

    // A socket that ended again before this resumed counts as a failed attempt.
    const bool ok = co_await outcome && opened && opened->state() == QAbstractSocket::ConnectedState;
    limit.reset();
    // A destroyed transport took its sockets with it.
    if (!self) co_return;

    if (ok && opened && !disposed_ && attempt == generation_ && currentToken() == token) {
        socket_ = opened;
        lastFrameMs_ = clock_.steadyMs();
        try {
            Json hello = Json::object();
            hello["token"] = token->toStdString();
            sendEnvelope(opened, QStringLiteral("hello"), std::move(hello));
        } catch (const std::exception&) {
            linkLost();
            if (!self) co_return;
            if (attempt == generation_) {
                connecting_ = false;
                notify();
            }
            co_return;
        }
        helloSocket_ = opened;
        helloTimer_->start(kHelloTimeoutMs);
        watchdog_->stop();
        watchdogSocket_ = opened;
        watchdog_->start(kWatchdogIntervalMs);
        if (attempt == generation_) {
            connecting_ = false;
            notify();
        }
        co_return;
    }

    if (ok && opened) {
        // Overtaken by a newer attempt, a disconnect, a disposal or a change of session: this
        // socket never carries a hello.
        co_await retireAndWatch(opened);
        if (!self || attempt != generation_) co_return;
        connecting_ = false;
        notify();
        // Still current, so only the session changed under the attempt (a sign-in over a stored
        // session, whose own connect was ignored while this one ran): the link is still wanted,
        // with the session held now.
        if (self && !disposed_ && attempt == generation_ && currentToken()) co_await connect();
        co_return;
    }

    retire(opened);
    if (!disposed_ && attempt == generation_) {
        linkLost();
        if (!self) co_return;
    }
    if (attempt == generation_) {
        connecting_ = false;
        notify();
    }
}

QCoro::Task<void> RelayTransport::disconnect() {
    ++generation_;
    connecting_ = false;
    QWebSocket* previous = socket_;
    socket_ = nullptr;
    retire(previous);
    reconnectTimer_->stop();
    watchdog_->stop();
    helloTimer_->stop();
    failPending();
    ready_ = false;
    notify();
    co_return;
}

void RelayTransport::dispose() {
    if (disposed_) return;
    disposed_ = true;
    ++generation_;
    // The transport ends for good and may be destroyed before the event loop runs again: waiting
    // calls resume through the application, so that they and their callers unwind instead of
    // waiting for ever on a resumption dropped with the transport.
    for (auto& waiter : pending_) waiter.disown();
    failPending();
    reconnectTimer_->stop();
    watchdog_->stop();
    helloTimer_->stop();
    QWebSocket* previous = socket_;
    socket_ = nullptr;
    ready_ = false;
    retire(previous);
}

QCoro::Task<Json> RelayTransport::rpc(QString method, Json params, std::optional<QString> nodeId) {
    if (!ready_ || !socket_) throw RelayError(ClientCode::relayDisconnected, describe_);
    Json payload = Json::object();
    payload["method"] = method.toStdString();
    payload["params"] = json::object(params);
    const QString id = json::uid();
    // Answered through the transport: an answer that lands after it is gone resumes nothing.
    OneShot<Json> waiter(this);
    pending_.insert(id, waiter);
    sendEnvelope(socket_, QStringLiteral("rpc.req"), std::move(payload), id, nodeId);

    // The waiter completes at most once: by its answer, by the failure of pending calls, or here.
    auto limit = clock_.createTimer(true, [waiter]() mutable {
        waiter.fail(TimeoutException(QStringLiteral("The relay gave no answer within 30 s")));
    });
    limit->start(kRemoteCallTimeoutMs);
    const QPointer<RelayTransport> self(this);
    std::exception_ptr failure;
    Json result;
    try {
        result = co_await waiter;
    } catch (...) {
        failure = std::current_exception();
    }
    limit.reset();
    if (self) pending_.remove(id);
    if (failure) std::rethrow_exception(failure);
    co_return result;
}

void RelayTransport::onTextFrame(const QPointer<QWebSocket>& socket, const QString& text) {
    if (disposed_ || !socket || socket != socket_) return;
    receive(text);
}

void RelayTransport::onBinaryFrame(const QPointer<QWebSocket>& socket) {
    if (disposed_ || !socket || socket != socket_) return;
    reportProtocolError(FormatException(QStringLiteral("Binary frame")));
}

void RelayTransport::receive(const QString& text) {
    const QPointer<RelayTransport> self(this);
    try {
        const Json e = json::object(json::parse(text.toStdString()));
        if (!validEnvelope(e)) throw FormatException(QStringLiteral("Invalid envelope"));
        // Every valid envelope, of any type, is a sign of life.
        lastFrameMs_ = clock_.steadyMs();
        const Json payload = json::object(e.at("payload"));
        const std::string& type = e.at("type").get_ref<const std::string&>();
        if (type == "ping") {
            sendEnvelope(socket_, QStringLiteral("pong"), Json::object());
        } else if (type == "hello.ok") {
            helloTimer_->stop();
            ready_ = true;
            backoffSeconds_ = 1;
            if (onReady_) onReady_();
            if (!self) return;
            notify();
        } else if (type == "rpc.res") {
            const Json& replyTo = json::at(e, "replyTo");
            if (!replyTo.is_string()) return;
            auto it = pending_.find(qs(replyTo));
            if (it == pending_.end()) return;
            OneShot<Json> waiter = it.value();
            pending_.erase(it);
            if (waiter.isDone()) return;
            if (json::isTrue(json::at(payload, "ok"))) {
                waiter.complete(json::object(json::at(payload, "result")));
            } else {
                const Json error = json::object(json::at(payload, "error"));
                waiter.fail(RelayError(json::text(json::at(error, "message")), json::text(json::at(error, "code")), 0));
            }
        } else if (onEnvelope_) {
            onEnvelope_(e);
        }
    } catch (const std::exception& error) {
        if (!self || disposed_) return;
        reportProtocolError(error);
    }
}

void RelayTransport::reportProtocolError(const std::exception& error) {
    const QPointer<RelayTransport> self(this);
    if (onProtocolError_) onProtocolError_(QStringLiteral("Protocol: ") + printed(error));
    if (self) notify();
}

void RelayTransport::onSocketError(const QPointer<QWebSocket>& socket) {
    if (!socket || socket != socket_) return;
    // A socket that has already ended reports through its "disconnected", which carries the close
    // code (4401 must not be mistaken for a lost link).
    if (socket->state() == QAbstractSocket::UnconnectedState) return;
    linkLost();
}

void RelayTransport::onSocketClosed(const QPointer<QWebSocket>& socket) {
    if (!socket || socket != socket_) return;
    if (socket->closeCode() != kUnauthorizedCloseCode) {
        linkLost();
        return;
    }
    // The relay refused the session. The link is taken down without a reconnection before the
    // client hears of it, so that nothing keeps reporting a dead link as ready.
    const QPointer<RelayTransport> self(this);
    dropLink();
    if (!self || disposed_) return;
    if (onUnauthorized_) onUnauthorized_();
}

void RelayTransport::onHelloTimeout() {
    if (helloSocket_ && helloSocket_ == socket_ && !ready_) linkLost();
}

void RelayTransport::onWatchdog() {
    const QPointer<QWebSocket> socket = watchdogSocket_;
    const int64_t silentSeconds = (clock_.steadyMs() - lastFrameMs_) / 1000;
    if (silentSeconds <= kSilenceLimitSeconds) return;
    if (socket && socket == socket_) {
        linkLost();
        return;
    }
    watchdog_->stop();
    retire(socket);
}

void RelayTransport::dropLink() {
    ready_ = false;
    QWebSocket* previous = socket_;
    socket_ = nullptr;
    retire(previous);
    watchdog_->stop();
    helloTimer_->stop();
    failPending();
    notify();
}

void RelayTransport::linkLost() {
    if (disposed_) return;
    const QPointer<RelayTransport> self(this);
    dropLink();
    // A listener may have disposed (or destroyed) the transport.
    if (!self || disposed_) return;
    if (!currentToken() || !autoReconnect_) return;
    reconnectTimer_->stop();
    reconnectTimer_->start(int64_t(backoffSeconds_) * 1000);
    backoffSeconds_ = std::clamp(backoffSeconds_ * 2, 1, kMaxBackoffSeconds);
}

void RelayTransport::failPending() {
    if (pending_.isEmpty()) return;
    const auto waiters = std::exchange(pending_, {});
    const RelayError error(ClientCode::disconnectedDraftKept, describe_);
    for (auto waiter : waiters) waiter.fail(error);
}

} // namespace vudozor
