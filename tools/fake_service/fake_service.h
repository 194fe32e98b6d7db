#pragma once

#include "tools/fake_service/wire_json.h"
#include "tools/fake_service/fake_node.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpServer;
class QTimer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace vudozor::fake {

struct HttpRequest {
    QString method;
    QString path;  // without the query
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;

    // The bearer token of the Authorization header, or "" without one.
    QString bearer() const;
    // The body as JSON (null when empty or not JSON).
    Json json() const;
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body = "{}";
    // Further header lines, in order (a download's content-range).
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    // Faults: close the connection without an answer; never answer; answer after a real delay;
    // send the head and the first half of the body, then stall with the connection open (or,
    // with drop, close it there).
    bool drop = false;
    bool hold = false;
    int delayMs = 0;
    bool partial = false;

    static HttpResponse json(Json value, int status = 200);
    static HttpResponse error(int status, const QString& message, const QString& code);
    static HttpResponse html(int status);
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct FakeAccount {
    QString email;
    QString password;
    QString token;
    QString userId;
    // An account whose e-mail address is not verified yet signs in only after /auth/verify.
    bool verified = true;
};

// One remote call as the relay saw it, in arrival order.
struct CallRecord {
    QString nodeId;
    QString method;
    Json params;
    QString callId;
};

// The stand-in service. Binds 127.0.0.1 only.
class FakeService : public QObject {
    Q_OBJECT
public:
    explicit FakeService(QObject* parent = nullptr);
    ~FakeService() override;

    bool listen(quint16 port = 0);
    quint16 port() const;
    QUrl origin() const;

    FakeAccount& addAccount(QString email, QString password, QString token, QString userId);
    FakeAccount* accountByToken(const QString& token);
    // The account with this e-mail address (compared without case), or null.
    FakeAccount* accountByEmail(const QString& email);
    // Adds a node owned by userId (the first account's when empty).
    FakeNode& addNode(QString nodeId, QString name, QString userId = {});
    FakeNode* node(const QString& nodeId);

    // An extra or replacing HTTP route; a path ending in "*" matches by prefix.
    void route(const QString& method, const QString& path, HttpHandler handler);
    // Another WebSocket endpoint: sockets opened at `path` go to `handler` (which owns them from
    // then on) instead of the relay.
    void webSocketRoute(const QString& path, std::function<void(QWebSocket* socket)> handler);
    // The next request whose path starts with pathPrefix gets this response instead.
    void failNextHttp(const QString& pathPrefix, HttpResponse response);
    // Answers the oldest request held by a hold response whose path starts with pathPrefix, as the
    // routes answer it now; false when none is held. Lets a test decide when a late answer lands.
    bool releaseHeld(const QString& pathPrefix);
    int heldCount() const { return int(held_.size()); }
    // Every request seen, as "METHOD /path?query".
    const QStringList& httpLog() const { return httpLog_; }

    // Relay: what clients sent and what the fake does with it.
    const std::vector<CallRecord>& calls() const { return calls_; }
    void clearCalls() { calls_.clear(); }
    const std::vector<Json>& receivedEnvelopes() const { return received_; }
    // The text frames exactly as they arrived (for key-order checks).
    const QStringList& receivedTexts() const { return receivedTexts_; }
    int clientCount() const;
    int readyClientCount() const;
    // Every TCP connection accepted (refused ones included) and every relay socket opened.
    int tcpConnections() const { return tcpConnections_; }
    int webSocketsOpened() const { return webSocketsOpened_; }
    // Sends an envelope to every client that completed the hello.
    void sendToClients(const Json& envelope);
    void sendRawText(const QString& text);
    void sendRawBinary(const QByteArray& data);
    // A "ping" to every ready client now; with an interval above 0, also every intervalMs of real
    // time (the standalone program keeps clients' watchdogs fed this way).
    void sendPing();
    void setPingInterval(int intervalMs);
    // Answers a held call later (an "rpc.res" with the given payload).
    void answerCall(const QString& callId, const Json& payload);
    void closeClients(int code, const QString& reason = {});
    // Breaks every relay socket without a close frame (a lost network).
    void dropClients();
    // Faults of the relay: ignore "hello" (no hello.ok), leave every remote call unanswered,
    // refuse sockets (accept and abort at once), never answer the WebSocket upgrade, or keep each
    // upgrade waiting until releaseHeldUpgrades() answers it (a late upgrade).
    bool answerHello = true;
    bool answerCalls = true;
    bool refuseSockets = false;
    bool stallUpgrades = false;
    bool holdUpgrades = false;
    // Answers every upgrade kept by holdUpgrades whose socket is still open; how many it answered.
    int releaseHeldUpgrades();
    int heldUpgradeCount() const;

Q_SIGNALS:
    void envelopeReceived(const vudozor::fake::Json& envelope);
    // A request was answered: "METHOD /path" and the status (held requests when released).
    void httpServed(const QString& request, int status);
    void clientReady();

private:
    struct Client;
    void onNewConnection();
    void onSocketData(QTcpSocket* socket);
    void serveHttp(QTcpSocket* socket, const HttpRequest& request);
    HttpResponse dispatchHttp(const HttpRequest& request);
    void onWebSocket();
    void onText(Client* client, const QString& text);
    void sendTo(Client* client, const Json& envelope);
    void installDefaultRoutes();
    std::vector<QPointer<QWebSocket>> clientSockets() const;

    struct Route {
        QString method;
        QString path;
        HttpHandler handler;
    };

    QTcpServer* tcp_ = nullptr;
    QWebSocketServer* ws_ = nullptr;
    std::deque<FakeAccount> accounts_;
    std::deque<FakeNode> nodes_;
    std::vector<Route> routes_;
    std::vector<std::pair<QString, std::function<void(QWebSocket*)>>> webSocketRoutes_;
    std::vector<std::pair<QString, HttpResponse>> faults_;
    QStringList httpLog_;
    struct HeldRequest {
        QPointer<QTcpSocket> socket;
        HttpRequest request;
    };
    std::vector<HeldRequest> held_;
    std::vector<QPointer<QTcpSocket>> heldUpgrades_;
    std::vector<CallRecord> calls_;
    std::vector<Json> received_;
    QStringList receivedTexts_;
    int tcpConnections_ = 0;
    int webSocketsOpened_ = 0;
    QTimer* pingTimer_ = nullptr;
    std::vector<std::unique_ptr<Client>> clients_;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

// Builds an envelope as the relay writes it.
Json envelope(const QString& type, Json payload, const QString& nodeId = {});

} // namespace vudozor::fake
