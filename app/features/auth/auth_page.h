#pragma once

#include "app/data/clock.h"
#include "app/data/json.h"
#include "app/ui/motion_context.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

class AccountSession;
class AuthLayout;
class ClientPreferences;
class SessionInfo;
class Button;
class ErrorNotice;
class IconAction;
class BusyButtonLabel;
class TextField;
class TextLabel;
class WindowDrag;

enum class AuthMode { login, signup, verify, reset };
// "login", "signup", "verify", "reset".
const char* authModeName(AuthMode mode);

// What the sign-in page uses: the session's language, the account's requests (codes, sign-up,
// verification, password reset), the preferences it switches the language in, the clock of the
// code's cooldown and the two session steps the shell runs on the client — signing in with a
// password, and taking the answer of a step that carries a token.
struct AuthPageServices {
    using Login = std::function<QCoro::Task<void>(QString email, QString password)>;
    using AcceptSession = std::function<QCoro::Task<void>(Json answer)>;

    AuthPageServices(const SessionInfo& session, AccountSession& account, ClientPreferences& preferences, Clock& clock,
                     Login login, AcceptSession acceptSession, MotionContext motion)
        : session(session),
          account(account),
          preferences(preferences),
          clock(clock),
          login(std::move(login)),
          acceptSession(std::move(acceptSession)),
          motion(motion) {}

    const SessionInfo& session;
    AccountSession& account;
    ClientPreferences& preferences;
    Clock& clock;
    Login login;
    AcceptSession acceptSession;
    MotionContext motion;
    // Quits the program (the desktop host's quit).
    std::function<void()> quit;
    // Opens a web link in the desktop's browser.
    std::function<void(const QUrl&)> openLink;
    // Makes the updates page that "Check updates" pushes; without one the button is not shown.
    std::function<QWidget*()> updatesPage;
    // The example address in the empty e-mail field.
    QString emailHint = defaultEmailHint();
    // The keyring could not be read at the start: the page says that a sign-in lasts for this
    // run only.
    bool keyringUnread = false;
    // The service's public web site, opened by the back link.
    QUrl homeUrl = QUrl(QStringLiteral("https://vudozor.invalid/"));

    // VUDOZOR_EMAIL_HINT when set (the local demo shows its account there), else an example.
    static QString defaultEmailHint();
};

// The page shown while there is no session: signs in, creates an account, verifies an e-mail
// address and resets a password on one form. It never navigates: a session accepted by the client
// makes the application view replace it with the home page.
class AuthPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCooldownSeconds = 60;

    explicit AuthPage(AuthPageServices services, QWidget* parent = nullptr);
    ~AuthPage() override;

    AuthMode mode() const { return mode_; }
    const QString& errorText() const { return error_; }
    const QString& infoText() const { return info_; }
    bool busy() const { return busy_; }
    bool revealed() const { return revealed_; }
    int cooldown() const { return cooldown_; }
    AuthLayout* layoutFrame() const { return layout_; }

    // The submit button, Enter in the code field and Enter in the password field when signing in.
    QCoro::Task<void> submit();
    // The code row's button.
    QCoro::Task<void> sendCode();
    // The first failing check's message, or none.
    std::optional<QString> validate(bool needsCode = false, bool needsPassword = true) const;
    void switchTo(AuthMode mode);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildForm();
    QWidget* field(QWidget* label, QWidget* control);
    // Every text of the page in the current language, and the controls' states.
    void refresh();
    void placeOverlays();
    void setError(QString text);
    void setInfo(QString text);
    void setBusy(bool busy);
    void setRevealed(bool revealed);
    void startCooldown();
    void tickCooldown();
    void toggleLanguage();
    void startSubmit();
    void startSendCode();
    QString tr(const QString& zh, const QString& en) const;

    AuthPageServices services_;
    AuthMode mode_ = AuthMode::login;
    QString error_;
    QString info_;
    bool busy_ = false;
    bool revealed_ = false;
    int cooldown_ = 0;
    int64_t cooldownDeadlineMs_ = 0;
    std::unique_ptr<Timer> cooldownTicker_;

    AuthLayout* layout_ = nullptr;
    WindowDrag* drag_ = nullptr;
    Button* language_ = nullptr;
    Button* back_ = nullptr;
    TextLabel* title_ = nullptr;
    TextLabel* tagline_ = nullptr;
    TextLabel* emailLabel_ = nullptr;
    TextField* email_ = nullptr;
    TextLabel* passwordLabel_ = nullptr;
    Button* forgot_ = nullptr;
    TextField* password_ = nullptr;
    IconAction* reveal_ = nullptr;
    QWidget* codeRow_ = nullptr;
    TextLabel* codeLabel_ = nullptr;
    TextField* code_ = nullptr;
    Button* sendCode_ = nullptr;
    ErrorNotice* errorNotice_ = nullptr;
    ErrorNotice* keyringNotice_ = nullptr;
    QWidget* infoBox_ = nullptr;
    TextLabel* infoLabel_ = nullptr;
    Button* submit_ = nullptr;
    std::unique_ptr<BusyButtonLabel> submitLabel_;
    TextLabel* switchQuestion_ = nullptr;
    Button* switchButton_ = nullptr;
    TextLabel* privacy_ = nullptr;
    Button* updates_ = nullptr;
    Button* quit_ = nullptr;
};

} // namespace vudozor
