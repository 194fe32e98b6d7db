#pragma once

#include "app/data/clock.h"
#include "app/data/json.h"
#include "app/screen/bridge/native_records.h"
#include "app/screen/bridge/native_stream.h"
#include "app/screen/screen_picture.h"
#include "app/ui/motion_context.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vudozor {

class AppLifecycle;
class NativeLib;
class RelayCalls;
class SessionInfo;

// What the screen page works over; the shell makes them once.
struct ScreenPageServices {
    RelayCalls& relay;
    SessionInfo& session;
    Clock& clock;
    NativeLib& native;
    // POST /tunnels through the account session: {sessionId, ticket}; failures as RelayError.
    std::function<QCoro::Task<Json>(Json body)> openTunnel;
    // The tunnel's address for a ticket.
    std::function<QString(QString ticket)> tunnelAddress;
    // Whether the application is in the foreground; null: always.
    AppLifecycle* lifecycle = nullptr;
    MotionContext motion;
    // Turns a frame into the picture shown; null: the frame's own bytes as an opaque picture.
    std::function<QCoro::Task<QImage>(ScreenFrame frame)> decode = {};

    QString tr(const char16_t* zh, const char16_t* en) const;
};

// The remote screen of a bot of the computer its opener names, without its views: every call and
// the tunnel go to that computer, whichever is selected later. It keeps the screen service's status
// (polled every 5 s), the tunnel watch with its reconnection back-off, the newest-wins decoding of
// pictures, control taking and handing back, and the pointer and keyboard input sent while this
// user holds control.
class ScreenController : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kRefreshMs = 5000;
    static constexpr int64_t kOperationPollMs = 1000;
    static constexpr int64_t kMaxRetryMs = 30'000;

    ScreenController(ScreenPageServices services, QString nodeId, Json bot, std::vector<Json> bots,
                     QObject* parent = nullptr);
    ~ScreenController() override;

    const ScreenPageServices& services() const { return services_; }
    const QString& nodeId() const { return nodeId_; }
    const Json& bot() const { return bot_; }
    const std::vector<Json>& bots() const { return bots_; }
    const std::optional<Json>& status() const { return status_; }
    const std::optional<QString>& sessionId() const { return sessionId_; }
    const std::optional<QString>& watchId() const { return watchId_; }
    const QImage& image() const { return image_; }
    const QString& message() const { return message_; }
    bool connected() const { return connected_; }
    bool active() const { return active_; }
    bool busy() const { return busy_; }
    int attempts() const { return attempts_; }
    int buttons() const { return buttons_; }
    bool retryPending() const;
    // Decodes started since the page opened.
    int decodes() const { return decodes_; }

    // This user holds control through this very tunnel session, and the picture is live.
    bool own() const;
    bool running() const;
    bool installed() const;
    bool humanHolds() const;
    QString statusText() const;
    QString blocker() const;
    QString installCommand() const;

    // Status, and a connection when the screen runs and nothing else is under way.
    QCoro::Task<void> refresh();
    QCoro::Task<void> connect();
    // Ends the watch: "close" when the page goes or another bot is chosen, else "pause".
    void disconnect(bool close);
    void disconnected(QString message, bool retryConnection = true);
    QCoro::Task<void> decodeLatest();
    QCoro::Task<void> control(QString action);
    QCoro::Task<void> action(QString method);
    // "Reconnect": pause, then connect anew.
    void reconnect();
    void chooseBot(Json bot);
    // The application came to the foreground or left it.
    void setActive(bool active);
    // The page goes: nothing runs any more, the watch is closed.
    void dispose();

    // Input; nothing is sent unless own() and watching.
    void input(const QString& kind, bool down = false, uint32_t key = 0, uint8_t mask = 0, const QString& text = {},
               int x = 0, int y = 0);
    void press(uint32_t key);
    void typeText(const QString& text);
    void paste(const QString& text);
    // Pointer over the picture, in picture pixels. `touch` presses count as the primary button.
    void pointerDown(double x, double y, Qt::MouseButtons pressed, bool touch = false);
    void pointerMove(double x, double y);
    void pointerUp(double x, double y);
    void hover(double x, double y);
    void scroll(double x, double y, double verticalDelta);
    // A key event while the picture has focus: true when it was sent (and so handled).
    bool key(int qtKey, const QString& text, bool up, bool right = false);

Q_SIGNALS:
    void changed();
    // A new picture is shown.
    void pictureChanged();

private:
    // What a wait was started for: the bot as chosen then (any choice in the chooser, even of the
    // same bot, makes a new one).
    struct Asked {
        uint64_t choice = 0;
    };
    Asked asked() const;
    // Whether the answer of a wait started for `asked` still belongs on this page.
    bool answers(const Asked& asked) const;
    // Ends the busy state of a wait started for `asked`, unless a choice of bot ended it already.
    void endWait(const Asked& asked);
    void watch(const QString& id, const QString& address);
    void onFrame(const QString& watchId, const ScreenFrame& frame);
    void sendPointer(double x, double y, uint8_t mask);
    std::pair<int, int> clampPoint(double x, double y) const;
    Json botParams() const;
    QString botId() const;

    ScreenPageServices services_;
    // The bot's computer ("" when the opener had none: the calls are refused).
    const QString nodeId_;
    Json bot_;
    std::vector<Json> bots_;
    std::optional<Json> status_;
    std::optional<QString> sessionId_;
    std::optional<QString> watchId_;
    NativeStreamPtr<ScreenFrame> subscription_;
    std::unique_ptr<Timer> refreshTimer_;
    std::unique_ptr<Timer> retryTimer_;
    QImage image_;
    struct Pending {
        ScreenFrame frame;
        QString watchId;
    };
    std::optional<Pending> pendingFrame_;
    bool decoding_ = false;
    QString message_;
    bool connected_ = false;
    bool active_ = true;
    bool busy_ = false;
    bool disposed_ = false;
    uint64_t choice_ = 0;
    int attempts_ = 0;
    int buttons_ = 0;
    int decodes_ = 0;
};

} // namespace vudozor
