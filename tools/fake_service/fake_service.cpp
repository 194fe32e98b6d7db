/*
 * Runs an HTTP and WebSocket service on one local TCP port, with switches that delay, hold, cut or
 * refuse its answers. onSocketData() looks at the first request head of a connection: upgrades go
 * to ws_, other requests are parsed and answered through serveHttp() and dispatchHttp(). On
 * /ws/client, a client must say hello with a known token before its rpc.req messages reach the
 * handlers of a node. Both sides share the accounts and nodes. The work is driven by Qt signals,
 * so it needs a running event loop, and listen() has to succeed before port() and origin() mean
 * anything.
 */
#include "tools/fake_service/fake_service.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <utility>

namespace vudozor::fake {

// State of one WebSocket client, from connection to disconnect. A valid hello sets account, and
// ready follows only if hellos are being answered; ready therefore implies a non-null account.
// Broadcasts skip clients that are not ready.
struct FakeService::Client {
    QPointer<QWebSocket> socket;
    FakeAccount* account = nullptr;
    bool ready = false;
};

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Reached by codes such as 302; clients go by the number, not by this text.
    default: return "Status";
    }
}

bool pathMatches(const QString& pattern, const QString& path) {
    if (pattern.endsWith(QLatin1Char('*'))) return path.startsWith(pattern.chopped(1));
    return pattern == path;
}

} // namespace

// Each envelope gets a fresh id. An empty nodeId leaves the key out altogether, and replies add
// "replyTo" themselves.
Json envelope(const QString& type, Json payload, const QString& nodeId) {
    Json e = Json::object();
    e["v"] = 1;
    e["id"] = newId().toStdString();
    e["type"] = type.toStdString();
    e["payload"] = std::move(payload);
    if (!nodeId.isEmpty()) e["nodeId"] = nodeId.toStdString();
    return e;
}

// The lookup works for any spelling of the header name because onSocketData() stores names in
// lower case. The scheme itself is matched with its case. Without a match the token is empty,
// which accountByToken() refuses.
QString HttpRequest::bearer() const {
    const QByteArray auth = headers.value("authorization");
    if (!auth.startsWith("Bearer ")) return {};
    return QString::fromUtf8(auth.mid(7));
}

// An empty body and a malformed one both give a null value, so handlers need no try block of their
// own.
Json HttpRequest::json() const {
    if (body.isEmpty()) return Json();
    try {
        return parseWire(body.toStdString());
    } catch (...) {
        return Json();
    }
}

HttpResponse HttpResponse::json(Json value, int status) {
    HttpResponse r;
    r.status = status;
    r.body = QByteArray::fromStdString(wireText(value));
    return r;
}

HttpResponse HttpResponse::error(int status, const QString& message, const QString& code) {
    Json body = Json::object();
    body["error"] = Json::object();
    body["error"]["message"] = message.toStdString();
    body["error"]["code"] = code.toStdString();
    return json(std::move(body), status);
}

HttpResponse HttpResponse::html(int status) {
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html";
    r.body = "<html><body><h1>" + QByteArray::number(status) + "</h1></body></html>";
    return r;
}

FakeService::FakeService(QObject* parent) : QObject(parent) {
    tcp_ = new QTcpServer(this);
    // This server never listens: it receives sockets through handleConnection(), which is how
    // WebSocket and HTTP share the port of tcp_.
    ws_ = new QWebSocketServer(QStringLiteral("fake-relay"), QWebSocketServer::NonSecureMode, this);
    connect(tcp_, &QTcpServer::newConnection, this, &FakeService::onNewConnection);
    connect(ws_, &QWebSocketServer::newConnection, this, &FakeService::onWebSocket);
    // Registered first, so that a route added later for the same path is placed before these and
    // overrides them.
    installDefaultRoutes();
}

FakeService::~FakeService() {
    for (auto& c : clients_)
        if (c->socket) c->socket->abort();
}

// Reachable from this machine only. With port 0 the system picks a free port, which port() then
// reports.
bool FakeService::listen(quint16 port) {
    return tcp_->listen(QHostAddress::LocalHost, port);
}

quint16 FakeService::port() const {
    return tcp_->serverPort();
}

QUrl FakeService::origin() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

FakeAccount& FakeService::addAccount(QString email, QString password, QString token, QString userId) {
    accounts_.push_back({std::move(email), std::move(password), std::move(token), std::move(userId)});
    return accounts_.back();
}

FakeAccount* FakeService::accountByToken(const QString& token) {
    // An empty token matches nobody, not even an account that was added with an empty one.
    if (token.isEmpty()) return nullptr;
    for (auto& a : accounts_)
        if (a.token == token) return &a;
    return nullptr;
}

FakeAccount* FakeService::accountByEmail(const QString& email) {
    for (auto& a : accounts_)
        if (a.email.compare(email, Qt::CaseInsensitive) == 0) return &a;
    return nullptr;
}

FakeNode& FakeService::addNode(QString nodeId, QString name, QString userId) {
    FakeNode n;
    n.nodeId = std::move(nodeId);
    n.name = std::move(name);
    // A node added without an owner goes to the first account. With no accounts yet the owner
    // stays empty, so accounts must be added before such nodes.
    n.ownerUserId = userId.isEmpty() && !accounts_.empty() ? accounts_.front().userId : userId;
    nodes_.push_back(std::move(n));
    return nodes_.back();
}

FakeNode* FakeService::node(const QString& nodeId) {
    for (auto& n : nodes_)
        if (n.nodeId == nodeId) return &n;
    return nullptr;
}

void FakeService::route(const QString& method, const QString& path, HttpHandler handler) {
    // Newer routes win over older ones for the same request.
    routes_.insert(routes_.begin(), Route{method, path, std::move(handler)});
}

// Unlike with route(), the path is compared whole and the first handler registered for it wins.
void FakeService::webSocketRoute(const QString& path, std::function<void(QWebSocket*)> handler) {
    webSocketRoutes_.emplace_back(path, std::move(handler));
}

// Each fault answers one request and is then gone. Faults with the same prefix are used in the
// order they were added, whatever the request's method.
void FakeService::failNextHttp(const QString& pathPrefix, HttpResponse response) {
    faults_.emplace_back(pathPrefix, std::move(response));
}

void FakeService::installDefaultRoutes() {
    auto unauthorized = [] { return HttpResponse::error(401, QStringLiteral("Unauthorized"), QStringLiteral("unauthorized")); };
    route(QStringLiteral("GET"), QStringLiteral("/api/me"), [this, unauthorized](const HttpRequest& r) {
        FakeAccount* account = accountByToken(r.bearer());
        if (!account) return unauthorized();
        Json me = Json::object();
        me["user"] = Json::object();
        me["user"]["userId"] = account->userId.toStdString();
        me["user"]["email"] = account->email.toStdString();
        Json nodes = Json::array();
        for (const auto& n : nodes_)
            if (n.ownerUserId == account->userId) nodes.push_back(n.toMeJson());
        me["nodes"] = std::move(nodes);
        return HttpResponse::json(std::move(me));
    });
    route(QStringLiteral("POST"), QStringLiteral("/api/auth/login"), [this](const HttpRequest& r) {
        Json body = r.json();
        // A missing or non-text field is compared as an empty string instead of failing the
        // request.
        const QString email = field(body, "email").is_string() ? str(field(body, "email")) : QString();
        const QString password = field(body, "password").is_string() ? str(field(body, "password")) : QString();
        for (const auto& a : accounts_) {
            if (a.email.compare(email, Qt::CaseInsensitive) == 0 && a.password == password) {
                Json answer = Json::object();
                answer["token"] = a.token.toStdString();
                return HttpResponse::json(std::move(answer));
            }
        }
        // An unknown email and a wrong password get the same answer.
        return HttpResponse::error(401, QStringLiteral("Email or password incorrect"), QStringLiteral("unauthorized"));
    });
    // Changes nothing in the account: its token keeps working after a logout.
    route(QStringLiteral("POST"), QStringLiteral("/api/auth/logout"), [this, unauthorized](const HttpRequest& r) {
        if (!accountByToken(r.bearer())) return unauthorized();
        return HttpResponse::json(Json::object());
    });
    // A password change needs the current password; the new one must be 8 characters or more.
    route(QStringLiteral("POST"), QStringLiteral("/api/auth/password/change"), [this, unauthorized](const HttpRequest& r) {
        FakeAccount* account = accountByToken(r.bearer());
        if (!account) return unauthorized();
        const Json body = r.json();
        const Json& current = field(body, "currentPassword");
        const Json& next = field(body, "password");
        // The current password is checked first, so a request that is wrong in both ways gets
        // invalid_password, not weak_password.
        if (!current.is_string() || str(current) != account->password)
            return HttpResponse::error(400, QStringLiteral("Current password incorrect"), QStringLiteral("invalid_password"));
        // The length counts UTF-16 units of the QString: 7 are refused, 8 pass.
        if (!next.is_string() || str(next).size() < 8)
            return HttpResponse::error(400, QStringLiteral("Password too short"), QStringLiteral("weak_password"));
        // account points into accounts_, so the next login already compares with the new password.
        // The token stays as it was.
        account->password = str(next);
        return HttpResponse::json(Json::object());
    });
}

// Queued faults come before routes, so they can spoil a path whether or not a route exists for it.
HttpResponse FakeService::dispatchHttp(const HttpRequest& request) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (request.path.startsWith(it->first)) {
            // Moved out first, because erase() destroys the stored response.
            HttpResponse r = std::move(it->second);
            faults_.erase(it);
            return r;
        }
    }
    // The first match wins. A known path with another method falls through to the 404 below.
    for (const auto& route : routes_)
        if (route.method == request.method && pathMatches(route.path, request.path)) return route.handler(request);
    return HttpResponse::error(404, QStringLiteral("Not found"), QStringLiteral("not_found"));
}

void FakeService::onNewConnection() {
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
        // Counts refused connections too.
        ++tcpConnections_;
        // The connection is already established at this point, so the client sees it open and then
        // break rather than fail to connect.
        if (refuseSockets) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A relay writes each small answer at once, as one that waited for the peer's delayed
        // acknowledgement would not; the WebSocket upgrade goes on over this same socket.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onSocketData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The map is keyed by address. A stale entry would make a later socket at the same
            // address pass for one already known to speak HTTP, and its upgrade would not be
            // recognised.
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

// An entry in buffers_ means that the connection was found to speak plain HTTP; the upgrade
// question is not asked again for its later requests.
void FakeService::onSocketData(QTcpSocket* socket) {
    if (!buffers_.contains(socket)) {
        // Decide from the first request head whether this is a WebSocket upgrade; peek so that
        // the WebSocket server can still read the handshake itself.
        const QByteArray head = socket->peek(64 * 1024);
        const qsizetype end = head.indexOf("\r\n\r\n");
        // Nothing has been consumed yet, so the next readyRead peeks at the same bytes from their
        // start.
        if (end < 0) return;
        const QByteArray lower = head.left(end).toLower();
        if (lower.contains("upgrade: websocket")) {
            // Our slots must go before the handover, or onSocketData() would read bytes meant for
            // the WebSocket server. This also removes the slot that deletes the socket on
            // disconnect.
            disconnect(socket, nullptr, this, nullptr);
            // The connection stays open and the client waits for a handshake answer that does not
            // come.
            if (stallUpgrades) return;
            // The handshake is still unread in the socket, so releaseHeldUpgrades() can hand it
            // over later as if it had just arrived.
            if (holdUpgrades) {
                heldUpgrades_.emplace_back(socket);
                return;
            }
            ws_->handleConnection(socket);
            return;
        }
        buffers_.insert(socket, QByteArray());
    }
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // One read may bring several requests or part of one. The loop serves the complete ones and
    // leaves the rest in the buffer for the next readyRead.
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) return;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        if (lines.isEmpty()) return;
        const QList<QByteArray> first = lines.first().trimmed().split(' ');
        // A request line needs at least a method and a target; the protocol version is not looked
        // at.
        if (first.size() < 2) {
            socket->abort();
            return;
        }
        HttpRequest request;
        request.method = QString::fromLatin1(first[0]);
        const QUrl target(QString::fromUtf8(first[1]));
        // Percent escapes stay as they are, so %2F inside an id is not taken for a path separator.
        // Route patterns and handlers therefore compare the encoded form.
        request.path = target.path(QUrl::FullyEncoded);
        request.query = QUrlQuery(target.query(QUrl::FullyEncoded));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Splits at the first colon only, so "Host: name:8080" keeps its port. Lines without a
            // name before the colon are skipped.
            if (colon > 0) request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A request without the header counts as having no body.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        // The 4 is the blank line that ends the head: with the head ending at 100 and a length of
        // 20, 124 bytes are needed. Until they are there nothing is removed, and the head is
        // parsed again on the next read.
        if (buffer.size() < end + 4 + length) return;
        request.body = buffer.mid(end + 4, length);
        // Taken out before serving, so the next round starts at the following request.
        buffer.remove(0, end + 4 + length);
        serveHttp(socket, request);
    }
}

void FakeService::serveHttp(QTcpSocket* socket, const HttpRequest& request) {
    // Logged before dispatch, so dropped and held requests appear as well. A held request is
    // logged a second time when it is released.
    httpLog_ << request.method + QLatin1Char(' ') + request.path +
                    (request.query.isEmpty() ? QString() : QLatin1Char('?') + request.query.toString(QUrl::FullyEncoded));
    HttpResponse response = dispatchHttp(request);
    // With drop alone the client gets no byte of an answer and httpServed is not emitted. Together
    // with partial, the connection is closed further down, after the first half.
    if (response.drop && !response.partial) {
        socket->abort();
        return;
    }
    // Keeps the request, not this response. On release it is dispatched again, so a route replaced
    // in the meantime decides the answer, and one that still says hold puts it back.
    if (response.hold) {
        held_.push_back({socket, request});
        return;
    }
    Q_EMIT httpServed(request.method + QLatin1Char(' ') + request.path, response.status);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: " + response.contentType + "\r\n";
    // Also the full length for a partial answer, which is how the client can tell that the body is
    // incomplete.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += response.body;
    // The client may leave before a delayed answer is due; the guard then turns null and the timer
    // writes nothing.
    QPointer<QTcpSocket> guard(socket);
    // With a body of 100 bytes, 50 + 1 are cut and 49 go out. The extra 1 keeps even a one-byte
    // body incomplete, as its half rounds down to 0.
    if (response.partial) {
        // Everything up to the middle of the body; the rest never comes.
        socket->write(out.left(out.size() - response.body.size() / 2 - 1));
        // Unlike abort(), this sends what is still waiting to be written before it closes.
        if (response.drop) socket->disconnectFromHost();
        return;
    }
    // The parse loop does not wait for the delay, so a later request on the same connection can be
    // answered first.
    if (response.delayMs > 0) {
        QTimer::singleShot(response.delayMs, this, [guard, out] {
            if (guard) guard->write(out);
        });
    } else {
        socket->write(out);
    }
}

// Releases the oldest held request under the prefix, one per call. The result is true even when
// its client has gone and nothing is sent.
bool FakeService::releaseHeld(const QString& pathPrefix) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (!it->request.path.startsWith(pathPrefix)) continue;
        // Taken out of held_ before serving, because serveHttp() may append to held_ again and
        // invalidate the iterator.
        HeldRequest held = std::move(*it);
        held_.erase(it);
        if (held.socket) serveHttp(held.socket, held.request);
        return true;
    }
    return false;
}

int FakeService::releaseHeldUpgrades() {
    int answered = 0;
    // The member list is emptied first and the loop runs over the old one, so each held socket is
    // handed over at most once.
    for (const QPointer<QTcpSocket>& socket : std::exchange(heldUpgrades_, {})) {
        // Clients that gave up while waiting are dropped and not counted.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;
        ws_->handleConnection(socket);
        ++answered;
    }
    return answered;
}

// Sockets that have closed remain in the list until the next release, so they are filtered out
// here instead of using its size.
int FakeService::heldUpgradeCount() const {
    return int(std::count_if(heldUpgrades_.begin(), heldUpgrades_.end(), [](const QPointer<QTcpSocket>& socket) {
        return socket && socket->state() == QAbstractSocket::ConnectedState;
    }));
}

void FakeService::onWebSocket() {
    while (QWebSocket* socket = ws_->nextPendingConnection()) {
        // The socket was a child of ws_; from here on it belongs to the service.
        socket->setParent(this);
        ++webSocketsOpened_;
        const QString path = socket->requestUrl().path();
        auto other = std::find_if(webSocketRoutes_.begin(), webSocketRoutes_.end(),
                                  [&](const auto& route) { return route.first == path; });
        // The handler takes over the socket completely. It gets no entry in clients_, so
        // broadcasts, closeClients() and the client counts leave it out.
        if (other != webSocketRoutes_.end()) {
            other->second(socket);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->socket = socket;
        // The slots below keep this pointer. It stays valid when clients_ grows or shrinks, as the
        // vector moves the owning pointers and not the Client itself.
        Client* raw = client.get();
        clients_.push_back(std::move(client));
        if (socket->requestUrl().path() != QLatin1String("/ws/client")) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            continue;
        }
        connect(socket, &QWebSocket::textMessageReceived, this, [this, raw](const QString& text) { onText(raw, text); });
        connect(socket, &QWebSocket::disconnected, this, [this, raw] {
            for (auto it = clients_.begin(); it != clients_.end(); ++it) {
                if (it->get() == raw) {
                    // deleteLater() because this runs inside a signal of that very socket. The
                    // erase() after it frees the Client, so raw must not be touched any more.
                    if (raw->socket) raw->socket->deleteLater();
                    clients_.erase(it);
                    break;
                }
            }
        });
    }
}

void FakeService::onText(Client* client, const QString& text) {
    Json e;
    try {
        e = parseWire(text.toStdString());
    } catch (...) {
        // Text that does not parse is ignored: no close, no log entry, no signal.
        return;
    }
    // Recorded before any check, so tests also see messages sent before a hello or with a wrong
    // token.
    received_.push_back(e);
    receivedTexts_ << text;
    Q_EMIT envelopeReceived(e);
    const QString type = field(e, "type").is_string() ? str(field(e, "type")) : QString();
    const Json& payload = field(e, "payload");
    if (type == QLatin1String("hello")) {
        const Json& token = field(payload, "token");
        FakeAccount* account = token.is_string() ? accountByToken(str(token)) : nullptr;
        if (!account) {
            // 4401 lies in the 4000 to 4999 range that WebSocket leaves to applications. Closing
            // can remove the client at once, so nothing may use it afterwards.
            client->socket->close(QWebSocketProtocol::CloseCode(4401), QStringLiteral("unauthorized"));
            return;
        }
        client->account = account;
        // The account is set but ready stays false, so the client's calls are ignored and
        // broadcasts pass it by.
        if (!answerHello) return;
        client->ready = true;
        sendTo(client, envelope(QStringLiteral("hello.ok"), Json::object()));
        Q_EMIT clientReady();
        return;
    }
    // Calls made before a completed hello get no answer and do not enter calls_.
    if (!client->ready || type != QLatin1String("rpc.req")) return;

    const QString callId = field(e, "id").is_string() ? str(field(e, "id")) : QString();
    const QString nodeId = field(e, "nodeId").is_string() ? str(field(e, "nodeId")) : QString();
    const QString method = field(payload, "method").is_string() ? str(field(payload, "method")) : QString();
    const Json params = field(payload, "params").is_object() ? field(payload, "params") : Json::object();
    // Recorded before the answerCalls check, so that a call left unanswered here can still be
    // answered through answerCall() with its callId.
    calls_.push_back({nodeId, method, params, callId});
    if (!answerCalls) return;

    RpcAnswer answer;
    FakeNode* target = node(nodeId);
    // A node of another account looks the same as one that does not exist. This comes before the
    // online test, so its state does not show either.
    if (!target || target->ownerUserId != client->account->userId) {
        answer = RpcAnswer::error(QStringLiteral("Unknown node"), QStringLiteral("not_found"));
    } else if (!target->online) {
        answer = RpcAnswer::error(QStringLiteral("Node is offline"), QStringLiteral("node_offline"));
    } else if (auto it = target->handlers.find(method.toStdString()); it != target->handlers.end()) {
        answer = it->second(params);
    } else {
        answer = RpcAnswer::error(QStringLiteral("Unknown method %1").arg(method), QStringLiteral("unknown_method"));
    }
    // The call remains in calls_, so answerCall() can still reply to it.
    if (answer.kind == RpcAnswer::Kind::NoAnswer) return;
    Json reply = envelope(QStringLiteral("rpc.res"), answer.payload(), nodeId);
    // The reply has an id of its own; "replyTo" ties it to the call. A request with id "a1" gets a
    // new id and "replyTo": "a1".
    reply["replyTo"] = callId.toStdString();
    sendTo(client, reply);
}

// The record of a call does not say which client made it, so the reply goes to every ready client
// and they match it by "replyTo". An unknown callId sends nothing.
void FakeService::answerCall(const QString& callId, const Json& payload) {
    for (const auto& call : calls_) {
        if (call.callId != callId) continue;
        Json reply = envelope(QStringLiteral("rpc.res"), payload, call.nodeId);
        reply["replyTo"] = callId.toStdString();
        sendToClients(reply);
        return;
    }
}

void FakeService::sendTo(Client* client, const Json& e) {
    if (client->socket) client->socket->sendTextMessage(QString::fromStdString(wireText(e)));
}

// Includes clients that have not completed a hello; readyClientCount() leaves them out.
int FakeService::clientCount() const {
    return int(clients_.size());
}

int FakeService::readyClientCount() const {
    int n = 0;
    for (const auto& c : clients_) n += c->ready ? 1 : 0;
    return n;
}

void FakeService::sendToClients(const Json& e) {
    for (const auto& c : clients_)
        if (c->ready) sendTo(c.get(), e);
}

// Sends the text as given, without envelope or encoder, so malformed messages can be sent too.
void FakeService::sendRawText(const QString& text) {
    for (const auto& c : clients_)
        if (c->ready && c->socket) c->socket->sendTextMessage(text);
}

void FakeService::sendRawBinary(const QByteArray& data) {
    for (const auto& c : clients_)
        if (c->ready && c->socket) c->socket->sendBinaryMessage(data);
}

// close() and abort() can end a client synchronously, which removes it from clients_: both work
// on a snapshot of the sockets.
std::vector<QPointer<QWebSocket>> FakeService::clientSockets() const {
    std::vector<QPointer<QWebSocket>> sockets;
    for (const auto& c : clients_) sockets.push_back(c->socket);
    return sockets;
}

void FakeService::closeClients(int code, const QString& reason) {
    for (const auto& socket : clientSockets())
        if (socket) socket->close(QWebSocketProtocol::CloseCode(code), reason);
}

// No close frame goes out: the client sees the connection break, without the code and reason that
// closeClients() gives.
void FakeService::dropClients() {
    for (const auto& socket : clientSockets())
        if (socket) socket->abort();
}

void FakeService::sendPing() {
    sendToClients(envelope(QStringLiteral("ping"), Json::object()));
}

void FakeService::setPingInterval(int intervalMs) {
    // The timer is created once and reused; connecting again on each call would send several pings
    // per tick.
    if (!pingTimer_) {
        pingTimer_ = new QTimer(this);
        connect(pingTimer_, &QTimer::timeout, this, &FakeService::sendPing);
    }
    // Starting a running timer restarts it with the new interval; 0 or less stops the pings.
    if (intervalMs > 0)
        pingTimer_->start(intervalMs);
    else
        pingTimer_->stop();
}

} // namespace vudozor::fake
