#pragma once

#include "app/data/clock.h"
#include "app/data/json.h"
#include "app/ui/motion_context.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vudozor {

class AccountSession;
class AppPage;
class ClientPreferences;
class ErrorNotice;
class IconAction;
class SessionInfo;
class ShiningText;
class TextLabel;

// What the pairing page works over: the session's language and its node selection, the account's
// requests and record, the preferences whose change words the page again, and the clock of the
// code's countdown and of the watch.
struct PairingPageServices {
    SessionInfo& session;
    AccountSession& account;
    ClientPreferences& preferences;
    Clock& clock;
    MotionContext motion;
};

// Adds a remote computer (Linux x64 or WSL2) to the account: asks the service for a pairing code,
// shows the install command that comes with it, lets the user copy it, extend the code or get a
// new one, and watches the account's computers every 2 s. The first computer that was not there
// when the page opened and shows up online is selected, and the page closes itself, once.
class PairingPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPollMs = 2000;

    explicit PairingPage(PairingPageServices services, QWidget* parent = nullptr);
    ~PairingPage() override;

    // Creates a code, or extends the held one; the answer is laid over what is held.
    QCoro::Task<void> generate(bool extend = false);

    const std::optional<Json>& codeRecord() const { return record_; }
    const QString& errorText() const { return error_; }
    bool busy() const { return busy_; }
    bool copied() const { return copied_; }
    bool closing() const { return closing_; }
    const QSet<QString>& knownNodes() const { return known_; }

    // minutes:seconds until expiresAt, seconds always two digits ("29:59", "0:00"); 0:00 without a
    // record, with an unreadable time or once the time has passed.
    static QString countdown(const std::optional<Json>& record, const QDateTime& now);

Q_SIGNALS:
    // The page found its new computer and is about to close.
    void paired(const QString& nodeId);

private:
    void refresh();
    void setError(QString text);
    void copy();
    QCoro::Task<void> poll();
    QString tr(const QString& zh, const QString& en) const;

    PairingPageServices services_;
    MotionContext motion_;
    std::optional<Json> record_;
    QString error_;
    std::unique_ptr<Timer> pollTimer_;
    bool busy_ = false;
    bool copied_ = false;
    bool closing_ = false;
    QSet<QString> known_;

    AppPage* page_ = nullptr;
    TextLabel* platforms_ = nullptr;
    ShiningText* working_ = nullptr;
    TextLabel* countdown_ = nullptr;
    IconAction* extend_ = nullptr;
    IconAction* regenerate_ = nullptr;
    TextLabel* command_ = nullptr;
    ShiningText* waiting_ = nullptr;
    IconAction* copy_ = nullptr;
    ErrorNotice* errorNotice_ = nullptr;
};

} // namespace vudozor
