#pragma once

#include "app/data/clock.h"
#include "app/data/errors.h"
#include "app/data/json.h"
#include "app/data/one_shot.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace vudozor {

// The one WebSocket link to the service's relay. It opens the link, proves the session with a
// "hello", answers pings, watches the link for silence, re-opens it after a growing delay when
// it is lost, turns remote calls into "rpc.req"/"rpc.res" envelopes with a time-out, and hands
// every other valid envelope to the client model.
//
// Everything runs on the UI thread's event loop. Socket signals are handled through queued
// connections, so no handler ever runs inside a signal of the socket it closes, and sockets are
// only ever deleted with deleteLater().
class RelayTransport : public QObject {
    Q_OBJECT
public:
    using TokenProvider = std::function<std::optional<QString>()>;
    using EnvelopeHandler = std::function<void(const Json& envelope)>;

    static constexpr int64_t kHelloTimeoutMs = 5'000;
    static constexpr int64_t kWatchdogIntervalMs = 15'000;
    // A link is dropped when more than this many whole seconds passed without a valid envelope.
    static constexpr int64_t kSilenceLimitSeconds = 65;
    static constexpr int64_t kLiveWindowMs = 40'000;
    static constexpr int64_t kRemoteCallTimeoutMs = 30'000;
    static constexpr int64_t kConnectTimeoutMs = 10'000;
    static constexpr int kMaxBackoffSeconds = 30;
    // Envelopes are small; a larger message is refused by the socket instead of filling memory.
    static constexpr quint64 kMaxMessageBytes = 64ull * 1024 * 1024;
    // How long a dropped socket may take to finish its closing handshake before it is aborted.
    static constexpr int64_t kCloseGraceMs = 5'000;

    RelayTransport(QUrl uri, TokenProvider tokenProvider, EnvelopeHandler onEnvelope, std::function<void()> onReady,
                   std::function<void()> onUnauthorized, std::function<void(const QString&)> onProtocolError,
                   DescribeCode describe, Clock& clock, QObject* parent = nullptr);
    ~RelayTransport() override;

    const QUrl& uri() const { return uri_; }
    bool ready() const { return ready_; }
    bool connecting() const { return connecting_; }
    bool autoReconnect() const { return autoReconnect_; }
    void setAutoReconnect(bool on) { autoReconnect_ = on; }
    bool disposed() const { return disposed_; }
    int backoffSeconds() const { return backoffSeconds_; }
    int64_t generation() const { return generation_; }
    // Ready, and the last valid envelope (or the opening of the socket) is less than 40 s old.
    bool live() const;

    // Opens a new link (dropping the current one). Completes when the socket is open and the
    // hello sent, or when the attempt failed; never fails itself.
    QCoro::Task<void> connect();
    // Drops the link and schedules no reconnection.
    QCoro::Task<void> disconnect();
    // A remote call: the answer's result object, or a RelayError, or TimeoutException after 30 s.
    QCoro::Task<Json> rpc(QString method, Json params = Json::object(), std::optional<QString> nodeId = std::nullopt);
    // Ends the transport for good; later calls do nothing and nothing is notified any more.
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QWebSocket* openSocket();
    void retire(QWebSocket* socket);
    Signal retireAndWatch(QWebSocket* socket);
    void sendEnvelope(QWebSocket* socket, const QString& type, Json payload, const std::optional<QString>& id = {},
                      const std::optional<QString>& nodeId = {});
    void onTextFrame(const QPointer<QWebSocket>& socket, const QString& text);
    void onBinaryFrame(const QPointer<QWebSocket>& socket);
    void receive(const QString& text);
    void reportProtocolError(const std::exception& error);
    void onSocketError(const QPointer<QWebSocket>& socket);
    void onSocketClosed(const QPointer<QWebSocket>& socket);
    void onHelloTimeout();
    void onWatchdog();
    void linkLost();
    void dropLink();
    void failPending();
    void notify();
    std::optional<QString> currentToken() const;

    QUrl uri_;
    TokenProvider tokenProvider_;
    EnvelopeHandler onEnvelope_;
    std::function<void()> onReady_;
    std::function<void()> onUnauthorized_;
    std::function<void(const QString&)> onProtocolError_;
    // Words the transport's own failures for the user.
    DescribeCode describe_;
    Clock& clock_;
    bool ready_ = false;
    bool connecting_ = false;
    bool autoReconnect_ = true;
    bool disposed_ = false;
    int backoffSeconds_ = 1;
    int64_t generation_ = 0;
    QPointer<QWebSocket> socket_;
    // The three timers live as long as the transport and are only stopped and started, so that
    // a timer's own callback can never destroy it while it runs.
    std::unique_ptr<Timer> reconnectTimer_;
    std::unique_ptr<Timer> watchdog_;
    std::unique_ptr<Timer> helloTimer_;
    QPointer<QWebSocket> watchdogSocket_;
    QPointer<QWebSocket> helloSocket_;
    int64_t lastFrameMs_;
    QHash<QString, OneShot<Json>> pending_;
};

} // namespace vudozor
