#pragma once

#include "tools/fake_service/fake_service.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <vector>

class QTimer;
class QWebSocket;

namespace vudozor::fake {

// The service's screen tunnels: POST /api/tunnels hands out a session and a one-time ticket, and
// /ws/tunnel?ticket= speaks the tunnel protocol (RFB 3.8 over binary WebSocket messages, no
// authentication, raw 32-bit pictures; see native/TUNNEL_PROTOCOL.md) over generated pictures: a
// moving pattern at a chosen size and rate, or one picture on demand. Every input a viewer sends is
// logged. Spelled from its own constants: it never shares code with the library or the client.
class FakeTunnel : public QObject {
    Q_OBJECT
public:
    explicit FakeTunnel(FakeService& service);
    ~FakeTunnel() override;

    // The picture's size; a change reaches open tunnels with their next picture.
    void setPictureSize(int width, int height);
    // Pictures per second of the moving pattern (real time); 0 sends pictures only on demand.
    void setFrameRate(int perSecond);
    // The next picture, to every tunnel as soon as its viewer asks for one.
    void sendPicture();
    // Closes every open tunnel with this code and reason.
    void closeTunnels(int code, const QString& reason);
    // Forgets every session, as a restarted service would: a request that names one gets 409.
    void forgetSessions() { sessions_.clear(); }
    // While set, every request that names a session gets 409 (new sessions are still given).
    bool refuseKnownSessions = false;

    // Every input, in arrival order: {kind:"pointer", x, y, mask}, {kind:"key", key, down},
    // {kind:"paste", text}, {kind:"pause"}, {kind:"close"}.
    const std::vector<Json>& inputLog() const { return inputs_; }
    // Every tunnel request body, in order.
    const std::vector<Json>& requests() const { return requests_; }
    int openTunnels() const;
    int picturesSent() const { return picturesSent_; }
    int frameNumber() const { return frame_; }

    // The picture of frame `n` as the viewer should show it: blue, green, red, alpha per pixel.
    static QByteArray pattern(int width, int height, int n);

Q_SIGNALS:
    void inputReceived(const vudozor::fake::Json& input);
    void tunnelOpened();
    void tunnelClosed(int code, const QString& reason);
    void pictureSent();

private:
    struct Link;
    HttpResponse request(const HttpRequest& request);
    void accept(QWebSocket* socket);
    void onData(Link* link, const QByteArray& data);
    void onClosed(Link* link);
    void tick();
    void sendUpdate(Link& link);
    void log(Json input);

    FakeService& service_;
    std::map<QString, QString> tickets_;  // ticket -> session
    std::map<QString, QString> sessions_; // session -> user
    std::vector<std::unique_ptr<Link>> links_;
    std::vector<Json> inputs_;
    std::vector<Json> requests_;
    QTimer* timer_ = nullptr;
    int width_ = 64;
    int height_ = 48;
    int frame_ = 0;
    int picturesSent_ = 0;
};

} // namespace vudozor::fake
