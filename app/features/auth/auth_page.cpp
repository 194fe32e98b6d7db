/*
 * Runs sign-in, sign-up, e-mail verification and password reset on one form whose mode decides
 * what is shown, checked and sent. Handlers change a few state members, and refresh() then
 * rewrites the widgets from them. Submitting and requesting a code are detached coroutines that
 * share the busy flag, so one request runs at a time. After a wait each checks that the page still
 * exists before touching it, then publishes its result by clearing the flag. A relay answer asking
 * for verification moves the page into that mode.
 */
#include "app/features/auth/auth_page.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/json.h"
#include "app/data/trim.h"
#include "app/data/account_session.h"
#include "app/data/client_preferences.h"
#include "app/data/session_info.h"
#include "app/features/auth/auth_error.h"
#include "app/features/auth/auth_layout.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/navigator.h"
#include "app/ui/busy_button_label.h"
#include "app/ui/text_field.h"
#include "app/ui/text_label.h"
#include "app/ui/window_chrome.h"
#include "app/ui/window_drag.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace vudozor {

namespace {

// A run of characters that are neither white space nor "@", one "@", and a second such run with
// a dot that has a character on each side.
bool validEmail(const QString& email) {
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    // Rejects a missing "@", one in first place and a second one.
    if (at <= 0 || email.indexOf(QLatin1Char('@'), at + 1) >= 0) return false;
    for (const QChar c : email)
        if (isRtSpace(c.unicode())) return false;
    const QStringView domain = QStringView(email).mid(at + 1);
    for (qsizetype i = 1; i + 1 < domain.size(); ++i)
        if (domain[i] == QLatin1Char('.')) return true;
    return false;
}

bool sixDigits(const QString& code) {
    // Only ASCII digits count; QChar::isDigit would also accept digits of other scripts.
    return code.size() == 6 && std::all_of(code.begin(), code.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// With a limit of 6, "12 34-5678" becomes "123456": other characters are dropped and do not use up
// the limit.
QString digitsOnly(const QString& text, int limit) {
    QString out;
    for (const QChar c : text) {
        if (out.size() >= limit) break;
        if (c >= u'0' && c <= u'9') out += c;
    }
    return out;
}

QString purposeOf(AuthMode mode) {
    switch (mode) {
    case AuthMode::reset: return QStringLiteral("reset");
    case AuthMode::verify: return QStringLiteral("verify");
    case AuthMode::login:
    case AuthMode::signup: break;
    }
    // Login shares this value only to complete the mapping; its code row, with the send button, is
    // hidden.
    return QStringLiteral("signup");
}

} // namespace

const char* authModeName(AuthMode mode) {
    switch (mode) {
    case AuthMode::login: return "login";
    case AuthMode::signup: return "signup";
    case AuthMode::verify: return "verify";
    case AuthMode::reset: return "reset";
    }
    return "login";
}

QString AuthPageServices::defaultEmailHint() {
    const QString configured = qEnvironmentVariable("VUDOZOR_EMAIL_HINT");
    return configured.isEmpty() ? QStringLiteral("name@example.com") : configured;
}

// The order matters: the back link and the form must exist before the layout that takes them over,
// and the drag strip, language button and ticker before refresh(), which fills in the texts left
// empty until then and places the overlays.
AuthPage::AuthPage(AuthPageServices services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("auth-page"));
    back_ = new Button(QString(), Button::Variant::text);
    back_->setObjectName(QStringLiteral("auth-home"));
    back_->setLeadingIcon(Icon::named("chevron_left"));
    back_->onClick([this] {
        if (services_.openLink) services_.openLink(services_.homeUrl);
    });
    layout_ = new AuthLayout(services_.motion, QString(), QString(), buildForm(), back_, this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->addWidget(layout_);

    drag_ = new WindowDrag(this);
    drag_->setObjectName(QStringLiteral("auth-window-drag"));
    language_ = new Button(QString(), Button::Variant::text, this);
    language_->setObjectName(QStringLiteral("auth-language"));
    language_->onClick([this] { toggleLanguage(); });

    cooldownTicker_ = services_.clock.createTimer(false, [this] { tickCooldown(); });
    connect(&services_.preferences, &ClientPreferences::changed, this, &AuthPage::refresh);
    refresh();
    placeOverlays();
}

AuthPage::~AuthPage() {
    // The ticker's callback holds a bare this, so the timer goes before the members it uses are
    // torn down.
    cooldownTicker_.reset();
}

QString AuthPage::tr(const QString& zh, const QString& en) const {
    // The translator is fetched anew for each text, so a refresh() after a language change picks
    // up the new language.
    return translateIn(services_.session)(zh, en);
}

QWidget* AuthPage::field(QWidget* label, QWidget* control) {
    // Has no parent yet; the layout the caller adds it to takes ownership, along with the label
    // and control inside.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (label) column->addWidget(label);
    column->addWidget(control);
    return box;
}

// Creates the widgets without texts, since refresh() supplies those, and returns a parentless form
// that AuthLayout adopts. The callbacks read the member pointers only when they fire, so one may
// refer to a control created further down.
QWidget* AuthPage::buildForm() {
    auto* form = new QWidget;
    form->setObjectName(QStringLiteral("auth-form"));
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    title_ = new TextLabel(QString(), TextRole::headlineMedium);
    title_->setObjectName(QStringLiteral("auth-title"));
    title_->setPixelSize(30);
    title_->setWeight(800);
    title_->setWordWrap(true);
    column->addWidget(title_);
    column->addSpacing(6);
    tagline_ = new TextLabel(QString(), TextRole::bodyMedium);
    tagline_->setColorSlot(ToneSlot::secondary);
    tagline_->setWordWrap(true);
    column->addWidget(tagline_);
    column->addSpacing(28);

    emailLabel_ = new TextLabel(QString(), TextRole::labelLarge);
    email_ = new TextField(services_.motion);
    email_->setObjectName(QStringLiteral("auth-email"));
    email_->setPrefixIcon(Icon::named("alternate_email"));
    email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // Return walks through the form: from e-mail to password, then to the code, whose own Return
    // submits. In login mode there is no code, so the password field submits.
    connect(email_, &QLineEdit::returnPressed, this, [this] { password_->setFocus(Qt::TabFocusReason); });
    column->addWidget(field(emailLabel_, email_));
    column->addSpacing(16);

    auto* passwordHead = new QWidget;
    auto* headRow = new QHBoxLayout(passwordHead);
    headRow->setContentsMargins(0, 0, 0, 0);
    passwordLabel_ = new TextLabel(QString(), TextRole::labelLarge);
    headRow->addWidget(passwordLabel_, 1);
    forgot_ = new Button(QString(), Button::Variant::text);
    forgot_->setObjectName(QStringLiteral("auth-forgot-password"));
    forgot_->onClick([this] { switchTo(AuthMode::reset); });
    headRow->addWidget(forgot_);
    password_ = new TextField(services_.motion);
    password_->setObjectName(QStringLiteral("auth-password"));
    password_->setPrefixIcon(Icon::named("lock"));
    password_->setObscured(true);
    reveal_ = new IconAction(Icon::named("visibility"), QString(), [this] { setRevealed(!revealed_); });
    reveal_->setObjectName(QStringLiteral("auth-reveal-password"));
    password_->setSuffix(reveal_);
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (mode_ == AuthMode::login) {
            if (!busy_) startSubmit();
        } else {
            code_->setFocus(Qt::TabFocusReason);
        }
    });
    column->addWidget(field(passwordHead, password_));

    code_ = new TextField(services_.motion);
    code_->setObjectName(QStringLiteral("auth-code"));
    code_->setPrefixIcon(Icon::named("vpn_key"));
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    // Typing and pasting alike keep the digits only, at most six of them.
    connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString digits = digitsOnly(text, 6);
        // setText() does not emit textEdited, so this cannot call itself. It also moves the cursor
        // to the end, which is why text that needs no filtering is left alone.
        if (digits != text) code_->setText(digits);
    });
    connect(code_, &QLineEdit::returnPressed, this, [this] { startSubmit(); });
    sendCode_ = new Button(QString(), Button::Variant::outlined);
    sendCode_->setObjectName(QStringLiteral("auth-send-code"));
    sendCode_->setButtonHeight(48);
    sendCode_->onClick([this] { startSendCode(); });
    auto* codeControls = new QWidget;
    auto* codeLine = new QHBoxLayout(codeControls);
    codeLine->setContentsMargins(0, 0, 0, 0);
    codeLine->setSpacing(10);
    codeLine->addWidget(code_, 1);
    codeLine->addWidget(sendCode_, 0, Qt::AlignTop);
    codeLabel_ = new TextLabel(QString(), TextRole::labelLarge);
    codeRow_ = new QWidget;
    auto* codeColumn = new QVBoxLayout(codeRow_);
    // The gap above belongs to the row itself, so hiding the row for login removes the gap as
    // well. The info box does the same.
    codeColumn->setContentsMargins(0, 16, 0, 0);
    codeColumn->addWidget(field(codeLabel_, codeControls));
    column->addWidget(codeRow_);

    errorNotice_ = new ErrorNotice;
    errorNotice_->setObjectName(QStringLiteral("auth-error"));
    column->addSpacing(8);
    column->addWidget(errorNotice_);
    keyringNotice_ = new ErrorNotice;
    keyringNotice_->setObjectName(QStringLiteral("auth-keyring-notice"));
    column->addWidget(keyringNotice_);

    infoBox_ = new QWidget;
    auto* infoColumn = new QVBoxLayout(infoBox_);
    infoColumn->setContentsMargins(0, 16, 0, 0);
    infoLabel_ = new TextLabel(QString(), TextRole::bodySmall);
    infoLabel_->setObjectName(QStringLiteral("auth-info"));
    infoLabel_->setColorSlot(ToneSlot::secondary);
    infoLabel_->setWordWrap(true);
    infoColumn->addWidget(infoLabel_);
    column->addWidget(infoBox_);
    column->addSpacing(20);

    submit_ = new Button(QString(), Button::Variant::filled);
    submit_->setObjectName(QStringLiteral("auth-submit"));
    submit_->setButtonHeight(48);
    submit_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    submit_->onClick([this] { startSubmit(); });
    submitLabel_ = std::make_unique<BusyButtonLabel>(submit_, services_.motion, QStringLiteral("auth-submitting"));
    column->addWidget(submit_);
    column->addSpacing(16);

    auto* switchRow = new QHBoxLayout;
    switchRow->addStretch(1);
    switchQuestion_ = new TextLabel(QString(), TextRole::bodySmall);
    switchQuestion_->setColorSlot(ToneSlot::secondary);
    switchRow->addWidget(switchQuestion_);
    switchButton_ = new Button(QString(), Button::Variant::text);
    switchButton_->setObjectName(QStringLiteral("auth-switch-mode"));
    // Login leads to sign-up; the other modes all lead back to login.
    switchButton_->onClick([this] { switchTo(mode_ == AuthMode::login ? AuthMode::signup : AuthMode::login); });
    switchRow->addWidget(switchButton_);
    switchRow->addStretch(1);
    column->addLayout(switchRow);
    column->addSpacing(20);

    auto* privacyRow = new QHBoxLayout;
    privacyRow->setSpacing(6);
    privacyRow->addStretch(1);
    auto* shield = new IconView(Icon::named("verified_user"), 15);
    shield->setColorSlot(ToneSlot::muted);
    privacyRow->addWidget(shield);
    privacy_ = new TextLabel(QString(), TextRole::bodySmall);
    privacy_->setColorSlot(ToneSlot::muted);
    privacyRow->addWidget(privacy_);
    privacyRow->addStretch(1);
    column->addLayout(privacyRow);
    column->addSpacing(8);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    footer->addStretch(1);
    // Without this service the button is not created, which is why refresh() tests updates_ before
    // using it.
    if (services_.updatesPage) {
        updates_ = new Button(QString(), Button::Variant::text);
        updates_->setObjectName(QStringLiteral("auth-check-updates"));
        updates_->onClick([this] {
            if (QWidget* page = services_.updatesPage())
                detach(this, "updates page", [&] { return pushPage(this, page); });
        });
        footer->addWidget(updates_);
    }
    quit_ = new Button(QString(), Button::Variant::text);
    quit_->setObjectName(QStringLiteral("quit-application"));
    quit_->onClick([this] {
        if (services_.quit) services_.quit();
    });
    footer->addWidget(quit_);
    footer->addStretch(1);
    column->addLayout(footer);
    return form;
}

// Derives the whole view from mode_, busy_, revealed_, cooldown_, error_, info_ and the session's
// language. It may run at any time and as often as needed: what the user typed is left alone. A
// new piece of state should be shown from here, because other methods change members and rely on
// this call to display them.
void AuthPage::refresh() {
    const bool login = mode_ == AuthMode::login;
    switch (mode_) {
    case AuthMode::login: title_->setText(tr(QStringLiteral("欢迎回来"), QStringLiteral("Welcome back"))); break;
    case AuthMode::signup:
        title_->setText(tr(QStringLiteral("创建你的账号"), QStringLiteral("Create your account")));
        break;
    case AuthMode::verify: title_->setText(tr(QStringLiteral("验证邮箱"), QStringLiteral("Verify email"))); break;
    case AuthMode::reset: title_->setText(tr(QStringLiteral("重置密码"), QStringLiteral("Reset password"))); break;
    }
    tagline_->setText(tr(QStringLiteral("把你的 AI 小队，带到自己的电脑上。"),
                         QStringLiteral("Your AI team, running on your own computer.")));
    layout_->setTexts(
        tr(QStringLiteral("一个会干活的 AI 小队，住在你自己的电脑里。"),
           QStringLiteral("A working AI team that lives on your own computer.")),
        tr(QStringLiteral("创建几只有名字的 bot，私聊或拉进群里协作。它们在你的电脑上运行，数据不离开你的机器。"),
           QStringLiteral("Create bots with their own names. Chat one-on-one or bring them together in a "
                          "group. They run on your computer, where your data stays.")));
    back_->setText(tr(QStringLiteral("返回首页"), QStringLiteral("Home")));
    back_->adjustSize();
    language_->setText(services_.session.zh() ? QStringLiteral("EN") : QStringLiteral("中"));

    emailLabel_->setText(tr(QStringLiteral("邮箱"), QStringLiteral("Email")));
    email_->setHint(services_.emailHint);
    passwordLabel_->setText(tr(QStringLiteral("密码"), QStringLiteral("Password")));
    forgot_->setText(tr(QStringLiteral("忘记密码"), QStringLiteral("Forgot password?")));
    forgot_->setVisible(login);
    password_->setHint(login ? QString()
                             : tr(QStringLiteral("至少 8 位密码"), QStringLiteral("At least 8 characters")));
    password_->setObscured(!revealed_);
    reveal_->setIcon(Icon::named(revealed_ ? "visibility_off" : "visibility"));
    reveal_->setToolTip(revealed_ ? tr(QStringLiteral("隐藏密码"), QStringLiteral("Hide password"))
                                  : tr(QStringLiteral("显示密码"), QStringLiteral("Show password")));

    codeRow_->setVisible(!login);
    codeLabel_->setText(tr(QStringLiteral("邮箱验证码"), QStringLiteral("Email code")));
    code_->setHint(tr(QStringLiteral("6 位验证码"), QStringLiteral("6-digit code")));
    // During the cooldown the button shows the seconds left, such as "42s", in place of its label.
    sendCode_->setText(cooldown_ > 0 ? QStringLiteral("%1s").arg(cooldown_)
                                     : tr(QStringLiteral("获取验证码"), QStringLiteral("Send code")));

    errorNotice_->setText(error_);
    keyringNotice_->setText(
        services_.keyringUnread
            ? tr(QStringLiteral("无法读取系统钥匙串：登录后本次运行可以正常使用，下次启动需要重新登录。"),
                 QStringLiteral("The system keyring cannot be reached: after you sign in, the "
                                "session works for this run, and you will need to sign in again "
                                "next time."))
            : QString());
    infoLabel_->setText(info_);
    infoBox_->setVisible(!info_.isEmpty());

    QString submitLabel;
    switch (mode_) {
    case AuthMode::login: submitLabel = tr(QStringLiteral("登录"), QStringLiteral("Sign in")); break;
    case AuthMode::signup:
    case AuthMode::verify: submitLabel = tr(QStringLiteral("验证并继续"), QStringLiteral("Verify & continue")); break;
    case AuthMode::reset: submitLabel = tr(QStringLiteral("更新密码"), QStringLiteral("Update password")); break;
    }
    // While busy the button shows the shining "Submitting…" instead of its label.
    submitLabel_->show(submitLabel, busy_
                                        ? std::optional(tr(QStringLiteral("正在提交…"), QStringLiteral("Submitting…")))
                                        : std::nullopt);
    submit_->setTrailingIcon(busy_ ? Icon() : Icon::named("arrow_forward"));

    switchQuestion_->setText(login ? tr(QStringLiteral("第一次来？"), QStringLiteral("New here?"))
                                   : tr(QStringLiteral("已有账号？"), QStringLiteral("Already have an account?")));
    switchButton_->setText(login ? tr(QStringLiteral("创建账号"), QStringLiteral("Create account"))
                                 : tr(QStringLiteral("登录"), QStringLiteral("Sign in")));
    privacy_->setText(tr(QStringLiteral("数据留在自己手里"), QStringLiteral("Your data stays with you")));
    if (updates_) updates_->setText(tr(QStringLiteral("检查更新"), QStringLiteral("Check updates")));
    quit_->setText(tr(QStringLiteral("退出应用"), QStringLiteral("Quit application")));

    // The listed controls could change or repeat the request in flight. Home, language, updates
    // and quit stay usable during it.
    for (QWidget* control :
         std::initializer_list<QWidget*>{email_, password_, code_, forgot_, reveal_, submit_, switchButton_})
        control->setEnabled(!busy_);
    // Set apart from the list because it must also stay disabled after the request, until the
    // cooldown reaches 0.
    sendCode_->setEnabled(!busy_ && cooldown_ == 0);
    // A new language changes the width of the language button, so its right-aligned position has
    // to be computed again.
    placeOverlays();
}

void AuthPage::placeOverlays() {
    // The strip ends at 44 px, above the back link that AuthLayout puts at 52 px, and so does not
    // cover it.
    drag_->setGeometry(0, 0, width(), 44);
    drag_->raise();
    language_->adjustSize();
    // Keeps 12 px from the area reserved for the window controls. In a page 1200 px wide with
    // nothing reserved, a 40 px button starts at 1148.
    language_->move(width() - WindowChrome::reserved(this) - 12 - language_->width(), 8);
    // Raised after the strip, which spans the full width and would otherwise lie over the button
    // and take its clicks.
    language_->raise();
}

void AuthPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void AuthPage::setError(QString text) {
    error_ = std::move(text);
    refresh();
}

void AuthPage::setInfo(QString text) {
    info_ = std::move(text);
    // The label must hold the new text before the accessibility event below is sent, because
    // readers ask for the name in response to it.
    refresh();
    if (!info_.isEmpty()) {
        // A live region: assistive technology reads the confirmation out when it appears.
        QAccessibleEvent event(infoLabel_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

void AuthPage::setBusy(bool busy) {
    // The refresh also shows whatever the caller wrote to error_, info_ or mode_ just before;
    // submit() and sendCode() depend on that.
    busy_ = busy;
    refresh();
}

void AuthPage::setRevealed(bool revealed) {
    revealed_ = revealed;
    refresh();
}

std::optional<QString> AuthPage::validate(bool needsCode, bool needsPassword) const {
    // Checks run in the order of the fields and the first problem is returned; nullopt means the
    // input may be sent. The e-mail and code are judged trimmed, as they are sent, but the
    // password is taken as typed because spaces may belong to it.
    if (!validEmail(trimRt(email_->text())))
        return tr(QStringLiteral("请输入有效的邮箱"), QStringLiteral("Enter a valid email address"));
    if (needsPassword) {
        const QString password = password_->text();
        if (password.isEmpty()) return tr(QStringLiteral("请输入密码"), QStringLiteral("Enter your password"));
        // Applies only where a new password is chosen. Login and verification take an existing
        // one, so its length is left to the service.
        if ((mode_ == AuthMode::signup || mode_ == AuthMode::reset) && password.size() < 8)
            return tr(QStringLiteral("密码至少需要 8 个字符"),
                      QStringLiteral("Use at least 8 characters for the password"));
    }
    if (needsCode && !sixDigits(trimRt(code_->text())))
        return tr(QStringLiteral("请输入 6 位邮箱验证码"), QStringLiteral("Enter the 6-digit email code"));
    return std::nullopt;
}

// Drops what belonged to the old mode: the code, both messages and the revealed password. E-mail
// and password stay for the next step, and a running cooldown goes on, so switching modes does not
// unlock another code request.
void AuthPage::switchTo(AuthMode mode) {
    mode_ = mode;
    revealed_ = false;
    code_->clear();
    error_.clear();
    info_.clear();
    refresh();
}

void AuthPage::startSubmit() {
    detach(this, "sign-in submission", [&] { return submit(); });
}

void AuthPage::startSendCode() {
    detach(this, "sign-in code request", [&] { return sendCode(); });
}

QCoro::Task<void> AuthPage::submit() {
    // Return in the code field arrives here without a check of its own, so this test is what stops
    // a second submission.
    if (busy_) co_return;
    if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
    // The mode is fixed for the whole request, so the path, the handling of the answer and the
    // wording of an error agree even though mode_ itself is reassigned below.
    const AuthMode mode = mode_;
    if (auto message = validate(mode != AuthMode::login)) {
        setError(*message);
        co_return;
    }
    // Only cleared here; the refresh inside setBusy() removes the old message from view together
    // with showing the busy state.
    error_.clear();
    setBusy(true);
    const QString email = trimRt(email_->text());
    const QString password = password_->text();
    const QString code = trimRt(code_->text());
    // The page may be destroyed while a request is pending. From the first co_await on, members
    // are touched only after this pointer has been checked.
    QPointer<AuthPage> self(this);
    // The session's steps and requests run on after the page is gone; the account session tells
    // whether the client behind them is still there.
    const AuthPageServices services = services_;
    const QPointer<AccountSession> clientGuard(&services.account);
    std::exception_ptr failure;
    try {
        if (mode == AuthMode::login) {
            co_await services.login(email, password);
        } else {
            Json body = Json::object();
            body["email"] = email.toStdString();
            body["password"] = password.toStdString();
            body["code"] = code.toStdString();
            const QString path = mode == AuthMode::reset    ? QStringLiteral("/auth/password/reset")
                                 : mode == AuthMode::signup ? QStringLiteral("/auth/signup")
                                                            : QStringLiteral("/auth/verify");
            Json answer = co_await services.account.request(path, QStringLiteral("POST"), std::move(body));
            if (mode == AuthMode::reset) {
                // A reset opens no session: the answer is not used, and the page returns to login
                // with the e-mail and new password still filled in, ready to sign in.
                if (self) {
                    mode_ = AuthMode::login;
                    revealed_ = false;
                    code_->clear();
                    info_ = tr(QStringLiteral("密码已更新"), QStringLiteral("Password updated"));
                }
            } else if (clientGuard) {
                // Does not depend on the page, so a sign-up or verification that was answered
                // still becomes a session after the page has closed.
                co_await services.acceptSession(std::move(answer));
            }
        }
    } catch (...) {
        // Kept for later, because the handling below writes to the page and must first know that
        // it still exists.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        const Failure classified = classifyFailure(failure);
        bool relay = false;
        // The exception is thrown again to learn its type: the code below counts only when the
        // relay sent it, not when some other failure happens to classify the same way.
        try {
            std::rethrow_exception(failure);
        } catch (const RelayError&) {
            relay = true;
        } catch (...) {}
        if (relay && classified.code == QLatin1String("verification_required")) {
            // The e-mail and password stay in their fields, since verification sends both again
            // along with the code. Only the code is emptied, and the user has to request one.
            mode_ = AuthMode::verify;
            revealed_ = false;
            code_->clear();
            error_ = tr(QStringLiteral("请验证这个账号的邮箱，已有电脑和历史会保留。"),
                        QStringLiteral("Verify this account’s email. Your computers and history will be kept."));
        } else {
            // These two modes send an existing password, so an unauthorized 401 there reads "Email
            // or password incorrect". The same answer to a sign-up or reset reads "Session
            // expired".
            error_ = authError(translateIn(services_.session), failure,
                               relay && (mode == AuthMode::login || mode == AuthMode::verify));
        }
    }
    // Comes last, so that a single refresh shows the new mode, the message and the enabled
    // controls together.
    setBusy(false);
}

QCoro::Task<void> AuthPage::sendCode() {
    // Covers both reasons the button is disabled: a request in flight and a cooldown not yet over.
    if (busy_ || cooldown_ > 0) co_return;
    const AuthMode mode = mode_;
    // No code is required, as this call is what requests one. The password is checked only for
    // verification, the one mode that sends it here.
    if (auto message = validate(false, mode == AuthMode::verify)) {
        setError(*message);
        co_return;
    }
    error_.clear();
    info_.clear();
    setBusy(true);
    Json body = Json::object();
    body["email"] = trimRt(email_->text()).toStdString();
    body["purpose"] = purposeOf(mode).toStdString();
    if (mode == AuthMode::verify) body["password"] = password_->text().toStdString();
    QPointer<AuthPage> self(this);
    std::exception_ptr failure;
    try {
        co_await services_.account.request(QStringLiteral("/auth/code"), QStringLiteral("POST"), std::move(body));
    } catch (...) {
        failure = std::current_exception();
    }
    // The services are read before the wait and the page's members only after this check, so no
    // copy of the services is needed as in submit().
    if (!self) co_return;
    if (failure) {
        error_ = authError(translateIn(services_.session), failure, false, true);
    } else {
        // Starts only on success; after a failure the user can try again at once.
        startCooldown();
        info_ = tr(QStringLiteral("若邮箱符合条件，验证码已发出，10 分钟内有效。"),
                   QStringLiteral("If eligible, a code has been sent. It expires in 10 minutes."));
    }
    setBusy(false);
    // The text is already on screen from the line before. This call repeats it for the
    // accessibility event that setInfo() sends, now that the page is no longer busy.
    if (!failure) setInfo(info_);
}

void AuthPage::startCooldown() {
    cooldown_ = kCooldownSeconds;
    // The deadline is taken from the steady clock, so setting the system time neither shortens nor
    // extends the wait.
    cooldownDeadlineMs_ = services_.clock.steadyMs() + kCooldownSeconds * 1000;
    cooldownTicker_->stop();
    cooldownTicker_->start(1000);
}

void AuthPage::tickCooldown() {
    // The count is worked out from the deadline on each tick, not decremented, so late or skipped
    // ticks correct themselves.
    const int64_t remainingMs = cooldownDeadlineMs_ - services_.clock.steadyMs();
    // Up to the next whole second, so the count shows 1s until the very end.
    const int64_t seconds = remainingMs <= 0 ? 0 : (remainingMs + 999) / 1000;
    // With 1200 ms left the count is (1200 + 999) / 1000 = 2, with 1 ms left it is 1, and from 0
    // on it is 0. The clamp keeps it within the range the button may show.
    cooldown_ = int(std::clamp<int64_t>(seconds, 0, kCooldownSeconds));
    if (cooldown_ == 0) cooldownTicker_->stop();
    // Runs after the last tick too, which is what brings back the label and enables the button.
    refresh();
}

void AuthPage::toggleLanguage() {
    const QString next = services_.session.zh() ? QStringLiteral("en") : QStringLiteral("zh");
    // Changes only the preference. The texts follow through ClientPreferences::changed, which the
    // constructor connects to refresh().
    detach(this, "language switch", [&] { return services_.preferences.update(std::nullopt, next); });
}

} // namespace vudozor
