/*
 * Plays the server side of a small RFB (VNC) session over WebSockets. A POST to the tunnel route
 * returns a session id and a one-time ticket; the socket that presents the ticket gets a Link, and
 * onData() takes its bytes through version, security, client init and normal messages. A picture
 * goes out only when two flags meet on a link: the client has asked for an update, and a tick or a
 * full request has made a picture due. The frame number and picture size are shared by the links,
 * while each link remembers the size it last announced. Client input is logged and signalled as
 * JSON.
 */
#include "tools/fake_service/fake_tunnel.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <cstring>

namespace vudozor::fake {

namespace {

const QString kTunnels = QStringLiteral("/api/tunnels");
const QString kTunnelSocket = QStringLiteral("/ws/tunnel");
// Exactly 12 characters travel; the array's terminating zero is neither sent nor compared.
constexpr char kVersion[] = "RFB 003.008\n";
constexpr uint8_t kSecurityNone = 1;
constexpr uint8_t kSetPixelFormat = 0, kSetEncodings = 2, kUpdateRequest = 3, kKeyEvent = 4, kPointerEvent = 5,
                  kCutText = 6;
// Negative encodings go through uint32_t, so -223 travels as its two's complement, 0xFFFFFF21.
constexpr int32_t kRawEncoding = 0, kDesktopSizeEncoding = -223;
// Caps how much onData() will buffer for one clipboard message, whose 32-bit length field could
// otherwise announce almost 4 GiB.
constexpr uint32_t kMaxCutText = 1 << 20;

// RFB numbers are big-endian: 800 (0x0320) is written as 03 20.
void put16(QByteArray& out, uint16_t v) {
    out += char(v >> 8);
    out += char(v);
}

void put32(QByteArray& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += char(v >> shift);
}

// Each byte goes through uint8_t first: where char is signed, 0xFF would otherwise widen to -1 and
// overwrite the higher bits.
uint16_t get16(const char* p) { return uint16_t((uint8_t(p[0]) << 8) | uint8_t(p[1])); }
uint32_t get32(const char* p) {
    return (uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) | (uint32_t(uint8_t(p[2])) << 8) |
           uint8_t(p[3]);
}

// The pattern's bytes as they travel: blue, green, red and a padding byte of 0.
void writePattern(char* out, int width, int height, int n) {
    // With n = 2, pixel (3, 5) gets blue 3+2 = 5, green 5+4 = 9 and red 3+5+6 = 14. `out` must
    // have room for width * height * 4 bytes.
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            *out++ = char((x + n) & 0xFF);
            *out++ = char((y + 2 * n) & 0xFF);
            *out++ = char((x + y + 3 * n) & 0xFF);
            *out++ = 0;
        }
    }
}

} // namespace

// State of one tunnel socket. A closed link stays in links_ with `closed` set, so the raw pointers
// held by the signal handlers remain valid.
struct FakeTunnel::Link {
    enum class State { version, security, clientInit, normal };
    QPointer<QWebSocket> socket;
    QString sessionId;
    State state = State::version;
    // Bytes that do not yet make a whole message; WebSocket frames need not line up with RFB
    // messages.
    QByteArray in;
    bool updateRequested = false;
    bool picturePending = false;
    // The size last announced to this client; sendUpdate() compares it with the current one to
    // detect a resize.
    int width = 0;
    int height = 0;
    bool closed = false;
};

// The timer stays stopped until setFrameRate(); without it, pictures come from full requests and
// sendPicture().
FakeTunnel::FakeTunnel(FakeService& service) : QObject(&service), service_(service) {
    service.route(QStringLiteral("POST"), kTunnels, [this](const HttpRequest& r) { return request(r); });
    service.webSocketRoute(kTunnelSocket, [this](QWebSocket* socket) { accept(socket); });
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &FakeTunnel::tick);
}

FakeTunnel::~FakeTunnel() = default;

QByteArray FakeTunnel::pattern(int width, int height, int n) {
    QByteArray out(qsizetype(width) * height * 4, Qt::Uninitialized);
    writePattern(out.data(), width, height, n);
    // Differs from the bytes on the wire only in each pixel's fourth byte, which is 0xFF here and
    // 0 there.
    for (qsizetype i = 3; i < out.size(); i += 4) out[i] = char(0xFF);
    return out;
}

// Sends nothing by itself: each link learns the new size with its next picture.
void FakeTunnel::setPictureSize(int width, int height) {
    width_ = width;
    height_ = height;
}

void FakeTunnel::setFrameRate(int perSecond) {
    if (perSecond <= 0) {
        timer_->stop();
        return;
    }
    // 30 per second gives 33 ms. Rates above 1000 would divide to 0, which makes a QTimer fire
    // without pause, hence the minimum of 1.
    timer_->start(std::max(1, 1000 / perSecond));
}

void FakeTunnel::sendPicture() { tick(); }

// The frame number advances even with no client. A link with no open request is only marked, so
// several ticks merge into one picture that shows the newest frame.
void FakeTunnel::tick() {
    ++frame_;
    for (auto& link : links_) {
        if (link->closed || link->state != Link::State::normal) continue;
        link->picturePending = true;
        if (link->updateRequested) sendUpdate(*link);
    }
}

int FakeTunnel::openTunnels() const {
    return int(std::count_if(links_.begin(), links_.end(), [](const auto& l) { return !l->closed; }));
}

// Only starts the close; a link counts as open until onClosed() runs for it.
void FakeTunnel::closeTunnels(int code, const QString& reason) {
    for (auto& link : links_)
        if (!link->closed && link->socket) link->socket->close(QWebSocketProtocol::CloseCode(code), reason);
}

HttpResponse FakeTunnel::request(const HttpRequest& r) {
    FakeAccount* account = service_.accountByToken(r.bearer());
    if (!account) return HttpResponse::error(401, QStringLiteral("Unauthorized"), QStringLiteral("unauthorized"));
    const Json body = r.json();
    // Recorded before validation, so malformed and refused requests appear in the list too, but
    // unauthorized ones do not.
    requests_.push_back(body);
    if (!body.is_object() || field(body, "kind") != "vnc" || !field(body, "botId").is_string())
        return HttpResponse::error(400, QStringLiteral("Unsupported tunnel request"), QStringLiteral("bad_request"));
    QString sessionId;
    if (const Json& known = field(body, "sessionId"); known.is_string()) {
        sessionId = str(known);
        auto it = sessions_.find(sessionId);
        // Resuming needs a session that still exists and belongs to the same account. One the
        // viewer ended with "close" is gone and gets 409, while a paused one passes.
        if (refuseKnownSessions || it == sessions_.end() || it->second != account->userId)
            return HttpResponse::error(409, QStringLiteral("The tunnel session has ended"), QStringLiteral("conflict"));
    } else {
        sessionId = newId();
        sessions_[sessionId] = account->userId;
    }
    const QString ticket = QString::number(QRandomGenerator::system()->generate64(), 16) +
                           QString::number(QRandomGenerator::system()->generate64(), 16);
    // Resumed sessions get a fresh ticket as well, since accept() uses each one up.
    tickets_[ticket] = sessionId;
    Json answer = Json::object();
    answer["sessionId"] = sessionId.toStdString();
    answer["ticket"] = ticket.toStdString();
    return HttpResponse::json(std::move(answer));
}

void FakeTunnel::accept(QWebSocket* socket) {
    auto link = std::make_unique<Link>();
    link->socket = socket;
    Link* raw = link.get();
    links_.push_back(std::move(link));
    // Connected before the ticket is checked, so a refused socket is also marked closed and
    // deleted by onClosed().
    connect(socket, &QWebSocket::disconnected, this, [this, raw] { onClosed(raw); });
    const QString ticket = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("ticket"));
    auto it = tickets_.find(ticket);
    if (it == tickets_.end()) {
        socket->close(QWebSocketProtocol::CloseCode(4403), QStringLiteral("Invalid ticket"));
        return;
    }
    // Copied before the erase, which invalidates the iterator.
    raw->sessionId = it->second;
    tickets_.erase(it);  // one time only
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, raw](const QByteArray& data) { onData(raw, data); });
    connect(socket, &QWebSocket::textMessageReceived, this, [raw] {
        if (raw->socket) raw->socket->close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("binary only"));
    });
    // The server speaks first in RFB; the client's reply is handled in the version state.
    socket->sendBinaryMessage(QByteArray(kVersion));
    Q_EMIT tunnelOpened();
}

// Each round of the loop consumes one message and returns when the rest has not arrived. An 8-byte
// key event split 5 + 3 leaves 5 bytes in `in` on the first call and is handled on the second.
void FakeTunnel::onData(Link* link, const QByteArray& data) {
    link->in += data;
    auto fail = [link](const QString& why) {
        if (link->socket) link->socket->close(QWebSocketProtocol::CloseCodeProtocolError, why);
        link->in.clear();
    };
    for (;;) {
        // Fetched again every round, because removing the consumed bytes changes the buffer.
        const char* p = link->in.constData();
        const qsizetype have = link->in.size();
        qsizetype used = 0;
        switch (link->state) {
        case Link::State::version:
            if (have < 12) return;
            if (std::memcmp(p, kVersion, 12) != 0) return fail(QStringLiteral("unsupported version"));
            used = 12;
            link->state = Link::State::security;
            // One security type on offer, and it is type 1 (none). The explicit length keeps this
            // a counted byte string.
            link->socket->sendBinaryMessage(QByteArray("\x01\x01", 2));
            break;
        case Link::State::security: {
            if (have < 1) return;
            if (uint8_t(p[0]) != kSecurityNone) return fail(QStringLiteral("unsupported security type"));
            used = 1;
            link->state = Link::State::clientInit;
            // A 32-bit security result of 0, meaning success.
            link->socket->sendBinaryMessage(QByteArray(4, '\0'));
            break;
        }
        case Link::State::clientInit: {
            if (have < 1) return;
            // The client's shared-session flag is consumed without being looked at.
            used = 1;
            link->state = Link::State::normal;
            link->width = width_;
            link->height = height_;
            QByteArray init;
            put16(init, uint16_t(width_));
            put16(init, uint16_t(height_));
            // 32 bits per pixel, depth 24, little-endian, true colour, 255 per channel, red at 16,
            // green at 8, blue at 0, then 3 bytes of padding.
            init += QByteArray("\x20\x18\x00\x01\x00\xff\x00\xff\x00\xff\x10\x08\x00\x00\x00\x00", 16);
            const QByteArray name = "fake screen";
            put32(init, uint32_t(name.size()));
            init += name;
            link->socket->sendBinaryMessage(init);
            break;
        }
        case Link::State::normal: {
            if (have < 1) return;
            const uint8_t type = uint8_t(p[0]);
            if (type == kSetPixelFormat) {
                if (have < 20) return;
                // Skipped without effect: pictures keep the pixel format announced at init.
                used = 20;
            } else if (type == kSetEncodings) {
                if (have < 4) return;
                // The count in bytes 2 and 3 sets the length: two encodings make 4 + 4 * 2 = 12
                // bytes.
                const qsizetype n = 4 + 4 * qsizetype(get16(p + 2));
                if (have < n) return;
                used = n;
            } else if (type == kUpdateRequest) {
                if (have < 10) return;
                used = 10;
                // Requests made before a picture goes out collapse into one. Byte 1 is the
                // incremental flag: when set, the request waits for a tick unless a picture is
                // already due. The requested rectangle is ignored.
                link->updateRequested = true;
                // The first request asks for the whole picture at once.
                if (p[1] == 0) link->picturePending = true;
            } else if (type == kKeyEvent) {
                if (have < 8) return;
                used = 8;
                Json input = Json::object();
                input["kind"] = "key";
                input["key"] = get32(p + 4);
                input["down"] = p[1] != 0;
                log(std::move(input));
            } else if (type == kPointerEvent) {
                if (have < 6) return;
                used = 6;
                Json input = Json::object();
                input["kind"] = "pointer";
                input["x"] = get16(p + 2);
                input["y"] = get16(p + 4);
                input["mask"] = uint8_t(p[1]);
                log(std::move(input));
            } else if (type == kCutText) {
                if (have < 8) return;
                const uint32_t length = get32(p + 4);
                // Checked before waiting for the text, so an oversized message is refused from its
                // 8-byte header alone.
                if (length > kMaxCutText) return fail(QStringLiteral("clipboard text too long"));
                if (have < 8 + qsizetype(length)) return;
                used = 8 + length;
                Json input = Json::object();
                input["kind"] = "paste";
                input["text"] = QString::fromUtf8(p + 8, length).toStdString();
                log(std::move(input));
            } else {
                return fail(QStringLiteral("unknown message"));
            }
            break;
        }
        }
        // Each case that gets here has set `used` to at least 1, so the loop always moves forward.
        link->in.remove(0, used);
        // Answers at once when a tick came before the request, or when the request asked for the
        // full picture.
        if (link->state == Link::State::normal && link->updateRequested && link->picturePending) sendUpdate(*link);
    }
}

void FakeTunnel::sendUpdate(Link& link) {
    if (!link.socket || link.closed) return;
    // Clearing both flags makes one request yield at most one picture.
    link.updateRequested = false;
    link.picturePending = false;
    const bool resized = link.width != width_ || link.height != height_;
    link.width = width_;
    link.height = height_;
    const qsizetype pixels = qsizetype(width_) * height_ * 4;
    QByteArray update;
    // 4 bytes of message header, up to two rectangle headers of 12 bytes each, then 4 bytes per
    // pixel.
    update.reserve(4 + 24 + pixels);
    update += char(0);
    update += char(0);
    put16(update, resized ? 2 : 1);
    // The size rectangle carries no pixels and comes first, so the client has resized before it
    // reads a picture of the new size.
    if (resized) {
        put16(update, 0);
        put16(update, 0);
        put16(update, uint16_t(width_));
        put16(update, uint16_t(height_));
        put32(update, uint32_t(kDesktopSizeEncoding));
    }
    put16(update, 0);
    put16(update, 0);
    put16(update, uint16_t(width_));
    put16(update, uint16_t(height_));
    put32(update, uint32_t(kRawEncoding));
    const qsizetype start = update.size();
    update.resize(start + pixels);
    writePattern(update.data() + start, width_, height_, frame_);
    link.socket->sendBinaryMessage(update);
    ++picturesSent_;
    Q_EMIT pictureSent();
}

void FakeTunnel::onClosed(Link* link) {
    if (link->closed) return;
    link->closed = true;
    // 1006 is the WebSocket code for a connection lost without a close frame; it stands in when
    // the socket object is already gone.
    const int code = link->socket ? int(link->socket->closeCode()) : 1006;
    const QString reason = link->socket ? link->socket->closeReason() : QString();
    // The viewer's own ends: "close" ends the session, "pause" keeps it for a later watch.
    if (code == 1000 && reason == QLatin1String("close")) {
        log(Json{{"kind", "close"}});
        // Forgetting the session makes a later request with its id fail with 409; "pause" and
        // other endings leave it resumable.
        sessions_.erase(link->sessionId);
    } else if (code == 1001 && reason == QLatin1String("pause")) {
        log(Json{{"kind", "pause"}});
    }
    // Deferred, since this runs inside a signal of that very socket.
    if (link->socket) link->socket->deleteLater();
    Q_EMIT tunnelClosed(code, reason);
}

void FakeTunnel::log(Json input) {
    // Stored before the signal, so a handler already finds the entry in the list.
    inputs_.push_back(input);
    Q_EMIT inputReceived(inputs_.back());
}

} // namespace vudozor::fake
