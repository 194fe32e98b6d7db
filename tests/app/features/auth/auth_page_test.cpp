/*
 * Drives the sign-in page end to end: tests fill in the form, click its buttons and then compare
 * texts, the JSON the in-process service received and the session token. The fixture starts the
 * service and adds one account; a test calls open() to build a client and a page on it, and
 * reaches widgets by object name. Time is virtual, so cooldowns and time-outs pass only when a
 * test advances the clock, while HTTP answers are awaited for real. The page borrows from the
 * client, so wherever both are torn down the page goes first. The last test needs no page and
 * feeds exceptions straight to the function that turns them into texts.
 */
#include "app/data/vudozor_client.h"
#include "app/features/auth/auth_error.h"
#include "app/features/auth/auth_layout.h"
#include "app/features/auth/auth_page.h"
#include "app/shell/feature_services.h"
#include "app/ui/buttons.h"
#include "app/ui/error_notice.h"
#include "app/ui/text_field.h"
#include "tests/app/platform/fake_platform.h"
#include "tests/app/ui/ui_test_support.h"
#include "tests/support/async_test.h"
#include "tools/fake_service/fake_auth.h"
#include "tools/fake_service/fake_service.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QTcpServer>
#include <QTest>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using fake::FakeAuth;
using fake::FakeService;
using fake::HttpResponse;
using test::waitFor;

const QString kEmail = QStringLiteral("a@b.co");
// The outer spaces are deliberate: if the page trimmed the password, the request bodies compared
// below would differ.
const QString kPassword = QStringLiteral(" secret pass ");

// The sign-in page on a client of the in-process service, in English unless a test says otherwise.
class AuthPageFixture : public test::UiTest {
public:
    // The service has to listen before open(), which takes its origin as the client's address.
    // Signing in to this account yields the token "t1", which later tests look for.
    void SetUp() override {
        test::UiTest::SetUp();
        ASSERT_TRUE(service.listen());
        auth = new FakeAuth(service);
        service.addAccount(kEmail, kPassword, QStringLiteral("t1"), QStringLiteral("u1"));
    }
    void TearDown() override {
        // The page goes before the client its services were made from. Tests that have already
        // deleted both can still end here, because the QPointer turns null with its widget and
        // deleting null does nothing.
        delete page.data();
        client.reset();
        test::UiTest::TearDown();
    }

    // An empty origin stands for the in-process service; a test passes another URL to reach
    // something else. Before a second call in the same test, delete the page and reset the client:
    // this method replaces both members, but the QPointer doesn't own the old page, which would
    // outlive its client.
    void open(QUrl origin = {}, const QString& language = QStringLiteral("en")) {
        client = std::make_unique<VudozorClient>(ClientServices{origin.isEmpty() ? service.origin() : origin,
                                                                platform.preferences, platform.secrets, clock});
        // The language is stored and the task run to its end before the page is built, so the
        // first texts a test reads are already in that language.
        test::runTask(client->preferences().update(std::nullopt, language));
        AuthPageServices services = authPageServices(*client, motion());
        // Quitting and opening links are replaced by records, so a click neither ends the test
        // process nor starts a browser.
        services.quit = [this] { ++quits; };
        services.openLink = [this](const QUrl& url) { links << url; };
        page = new AuthPage(std::move(services));
        page->resize(1180, 800);
        page->show();
        test::VirtualClock::flush();
    }

    // Yields nullptr when no child has that name or the child is of another type. The accessors
    // below use the result unchecked, except where a test compares it with nullptr itself.
    template <typename T = QWidget>
    T* find(const char* key) const {
        return page->findChild<T*>(QString::fromLatin1(key));
    }
    TextField* email() const { return find<TextField>("auth-email"); }
    TextField* password() const { return find<TextField>("auth-password"); }
    TextField* code() const { return find<TextField>("auth-code"); }
    Button* button(const char* key) const { return find<Button>(key); }
    QString title() const { return find<QLabel>("auth-title")->text(); }

    // Sets all three fields: leaving out the digits empties the code field, so a code typed
    // earlier has to be set again after this call.
    void fill(const QString& mail, const QString& pass, const QString& digits = {}) {
        email()->setText(mail);
        password()->setText(pass);
        code()->setText(digits);
    }
    // Clicks and waits until the request has been answered.
    void press(const char* key) {
        button(key)->click();
        // This relies on busy() being true by the time click() returns; if it were raised later,
        // the wait would end before the request had begun. When the form is refused there is no
        // request and the wait ends at once. A failed ASSERT leaves only this helper, and the
        // calling test goes on.
        ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
        test::VirtualClock::flush();
    }
    // Signs in with an answer the service holds back until the test releases it.
    void holdSignIn() {
        HttpResponse held;
        held.hold = true;
        service.failNextHttp(QStringLiteral("/api/auth/login"), held);
        fill(kEmail, kPassword);
        button("auth-submit")->click();
        // Waits until the request has reached the service and is parked there, so the caller knows
        // the page is in the middle of a request. The count must be exactly one, so no other
        // answer may be on hold.
        ASSERT_TRUE(waitFor([&] { return service.heldCount() == 1; }));
    }
    int accountRequests() const { return int(auth->received().size()); }
    // Needs at least one recorded request, since back() on an empty list is undefined.
    const fake::Json& lastBody() const { return auth->received().back().body; }

    test::FakePlatform platform;
    FakeService service;
    FakeAuth* auth = nullptr;
    std::unique_ptr<VudozorClient> client;
    QPointer<AuthPage> page;
    int quits = 0;
    QList<QUrl> links;
};

using AuthPageTest = AuthPageFixture;
using AuthPageNetTest = AuthPageFixture;

TEST_F(AuthPageTest, ValidationChecksInOrderAndPerMode) {
    // needsCode and needsPassword are handed to validate() as they are, because the same mode asks
    // for different fields depending on whether the form is submitted or a code is requested.
    struct Case {
        AuthMode mode;
        QString email;
        QString password;
        QString code;
        bool needsCode;
        bool needsPassword;
        QString expected; // "" when the form passes
    };
    const QString badEmail = QStringLiteral("Enter a valid email address");
    const QString noPassword = QStringLiteral("Enter your password");
    const QString shortPassword = QStringLiteral("Use at least 8 characters for the password");
    const QString badCode = QStringLiteral("Enter the 6-digit email code");
    // The minimum length depends on the mode: "1234567" has seven characters and passes for login
    // and verify, but is refused for signup and reset, where a password is being chosen. Spaces
    // around the email or the code don't count against them, while a space inside the email does.
    const Case cases[] = {
        {AuthMode::login, QStringLiteral(" a@b.co "), QStringLiteral("1234567"), {}, false, true, {}},
        {AuthMode::login, QStringLiteral("a@b"), QStringLiteral("pw"), {}, false, true, badEmail},
        {AuthMode::login, QStringLiteral("a@.co"), QStringLiteral("pw"), {}, false, true, badEmail},
        {AuthMode::login, QStringLiteral("a@b."), QStringLiteral("pw"), {}, false, true, badEmail},
        {AuthMode::login, QStringLiteral("a b@c.de"), QStringLiteral("pw"), {}, false, true, badEmail},
        {AuthMode::login, QStringLiteral("a@b@c.de"), QStringLiteral("pw"), {}, false, true, badEmail},
        {AuthMode::login, QStringLiteral("@c.de"), QStringLiteral("pw"), {}, false, true, badEmail},
        {AuthMode::login, QStringLiteral("a@b.c"), QString(), {}, false, true, noPassword},
        {AuthMode::signup, QStringLiteral("a@b.c"), QStringLiteral("1234567"), QStringLiteral("123456"), true, true,
         shortPassword},
        {AuthMode::reset, QStringLiteral("a@b.c"), QStringLiteral("1234567"), QStringLiteral("123456"), true, true,
         shortPassword},
        {AuthMode::verify,
         QStringLiteral("a@b.c"),
         QStringLiteral("1234567"),
         QStringLiteral("123456"),
         true,
         true,
         {}},
        {AuthMode::signup, QStringLiteral("a@b.c"), QStringLiteral("12345678"), QStringLiteral("12345"), true, true,
         badCode},
        {AuthMode::signup,
         QStringLiteral("a@b.c"),
         QStringLiteral("12345678"),
         QStringLiteral(" 123456 "),
         true,
         true,
         {}},
        // Asking for a code in "signup" does not look at the password.
        {AuthMode::signup, QStringLiteral("a@b.c"), QString(), {}, false, false, {}},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE((QString::fromLatin1(authModeName(c.mode)) + QLatin1Char(' ') + c.email).toStdString());
        // Switching comes before filling because it clears the code field; the other way round,
        // the rows with a code would be checked without one.
        page->switchTo(c.mode);
        fill(c.email, c.password, c.code);
        const auto message = page->validate(c.needsCode, c.needsPassword);
        // A passing form gives no message, which value_or turns into an empty string to match the
        // rows whose expected text is {}.
        EXPECT_EQ(message.value_or(QString()), c.expected);
    }
}

TEST_F(AuthPageTest, TheCodeFieldKeepsAtMostSixDigitsAlsoWhenPasting) {
    open();
    page->switchTo(AuthMode::signup);
    code()->setFocus();
    QTest::keyClicks(code(), QStringLiteral("12a3"));
    EXPECT_EQ(code()->text(), QStringLiteral("123"));
    code()->clear();
    // Non-digits must be dropped before the length is cut. The clipboard holds the digits
    // 98765432, of which the first six are 987654; cutting the raw text to six characters first
    // would leave "98 76-" and so only 9876.
    QGuiApplication::clipboard()->setText(QStringLiteral("98 76-54 32"));
    code()->paste();
    EXPECT_EQ(code()->text(), QStringLiteral("987654"));
}

TEST_F(AuthPageTest, ModesShowTheirTitlesAndRowsAndSwitchingClearsOnlyCodeAndTexts) {
    open();
    struct Case {
        AuthMode mode;
        QString title;
        QString submit;
        bool codeRow;
        bool forgot;
    };
    const Case cases[] = {
        {AuthMode::login, QStringLiteral("Welcome back"), QStringLiteral("Sign in"), false, true},
        {AuthMode::signup, QStringLiteral("Create your account"), QStringLiteral("Verify & continue"), true, false},
        {AuthMode::verify, QStringLiteral("Verify email"), QStringLiteral("Verify & continue"), true, false},
        {AuthMode::reset, QStringLiteral("Reset password"), QStringLiteral("Update password"), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(authModeName(c.mode));
        // Refilled for each row, since the previous switch emptied the code. The first row
        // switches from login to login, so choosing the current mode again has to clear the code
        // too.
        fill(kEmail, kPassword, QStringLiteral("123456"));
        page->switchTo(c.mode);
        EXPECT_EQ(title(), c.title);
        EXPECT_EQ(button("auth-submit")->text(), c.submit);
        EXPECT_EQ(code()->isVisible(), c.codeRow);
        EXPECT_EQ(button("auth-forgot-password")->isVisible(), c.forgot);
        EXPECT_EQ(code()->text(), QString());
        EXPECT_EQ(email()->text(), kEmail);
        EXPECT_EQ(password()->text(), kPassword);
    }
    // The loop ends in reset, from where the switch button leads to login; from login it leads to
    // signup.
    button("auth-switch-mode")->click();
    EXPECT_EQ(page->mode(), AuthMode::login);
    button("auth-switch-mode")->click();
    EXPECT_EQ(page->mode(), AuthMode::signup);
}

TEST_F(AuthPageTest, RevealTogglesThePasswordAndItsTooltip) {
    open();
    auto* reveal = find<QAbstractButton>("auth-reveal-password");
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Show password"));
    reveal->click();
    EXPECT_EQ(password()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(reveal->toolTip(), QStringLiteral("Hide password"));
    // A password made visible in one mode must be hidden again after a switch, although its text
    // is kept.
    page->switchTo(AuthMode::signup);
    EXPECT_FALSE(page->revealed());
    EXPECT_EQ(password()->echoMode(), QLineEdit::Password);
}

TEST_F(AuthPageTest, TheLanguageSwitchChangesEveryTextAtOnce) {
    open(QUrl(), QStringLiteral("zh"));
    // The button names the language it switches to, not the current one: "EN" on the Chinese page
    // and "中" on the English one.
    EXPECT_EQ(button("auth-language")->text(), QStringLiteral("EN"));
    EXPECT_EQ(title(), QStringLiteral("欢迎回来"));
    EXPECT_EQ(button("auth-submit")->text(), QStringLiteral("登录"));
    button("auth-language")->click();
    // The click starts a change of the stored preference that finishes later, so the test waits
    // for one text to change and then expects the others to have changed with it.
    ASSERT_TRUE(waitFor([&] { return button("auth-language")->text() == QStringLiteral("中"); }));
    EXPECT_EQ(client->preferences().locale(), QStringLiteral("en"));
    EXPECT_EQ(title(), QStringLiteral("Welcome back"));
    EXPECT_EQ(button("auth-submit")->text(), QStringLiteral("Sign in"));
    EXPECT_EQ(button("auth-switch-mode")->text(), QStringLiteral("Create account"));
    EXPECT_EQ(button("quit-application")->text(), QStringLiteral("Quit application"));
    EXPECT_EQ(button("auth-home")->text(), QStringLiteral("Home"));
    EXPECT_EQ(find<QLabel>("auth-brand-headline")->text(),
              QStringLiteral("A working AI team that lives on your own computer."));
    button("auth-language")->click();
    ASSERT_TRUE(waitFor([&] { return title() == QStringLiteral("欢迎回来"); }));
}

TEST_F(AuthPageTest, QuitAndHomeWorkWithoutAnAccount) {
    open();
    button("quit-application")->click();
    button("auth-home")->click();
    EXPECT_EQ(quits, 1);
    // An ASSERT rather than an EXPECT, because the next line indexes the list.
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].scheme(), QStringLiteral("https"));
    // Without an updates page there is nothing to check with.
    EXPECT_EQ(button("auth-check-updates"), nullptr);
}

TEST_F(AuthPageNetTest, SignInSendsTheEmailTrimmedAndThePasswordAsTyped) {
    open();
    fill(QStringLiteral(" a@b.co "), kPassword);
    press("auth-submit");
    ASSERT_EQ(accountRequests(), 1);
    EXPECT_EQ(auth->received()[0].path, QStringLiteral("/api/auth/login"));
    // Compares the whole body, so an additional field would fail as well as a changed value. The
    // email lost its spaces and the password kept them.
    EXPECT_EQ(lastBody().dump(), R"({"email":"a@b.co","password":" secret pass "})");
    EXPECT_EQ(client->session().token(), QStringLiteral("t1"));
    EXPECT_EQ(page->errorText(), QString());
}

TEST_F(AuthPageNetTest, InvalidInputIsRefusedBeforeAnyRequest) {
    open();
    // Sign-up is the mode that makes both refusals possible: login asks for no code and sets no
    // minimum length.
    page->switchTo(AuthMode::signup);
    fill(kEmail, QStringLiteral("longenough"), QStringLiteral("12345"));
    press("auth-submit");
    EXPECT_EQ(page->errorText(), QStringLiteral("Enter the 6-digit email code"));
    fill(kEmail, QStringLiteral("1234567"), QStringLiteral("123456"));
    press("auth-submit");
    EXPECT_EQ(page->errorText(), QStringLiteral("Use at least 8 characters for the password"));
    EXPECT_EQ(accountRequests(), 0);
    // The service's log of all HTTP requests is checked as well as the account requests, so the
    // refused form must not have caused traffic of another kind.
    EXPECT_TRUE(service.httpLog().isEmpty());
}

// Each failure of the service becomes the page's own text; the service's message never shows.
TEST_F(AuthPageNetTest, FailuresReadAsThePagesOwnTexts) {
    struct Case {
        const char* name;
        AuthMode mode;
        const char* button;
        // Runs after the form has been filled and just before the click, so it can overwrite a
        // field or prepare the service's next answer.
        std::function<void(AuthPageFixture&)> arrange;
        QString expected;
    };
    // Returns an arrange step for a row. The inner lambda captures by copy because it runs after
    // this call has returned; the copied pointers stay valid since the rows pass string literals.
    const auto failNext = [](const char* path, int status, const char* code) {
        return [=](AuthPageFixture& f) {
            f.service.failNextHttp(
                QString::fromLatin1(path),
                HttpResponse::error(status, QStringLiteral("service words"), QString::fromLatin1(code)));
        };
    };
    // The same status can read differently by mode and button. A 401 means wrong credentials for
    // login and verify but an expired session at sign-up, and a 5xx has its own text when a code
    // was requested. The "invalid code" row arranges nothing: the "000000" filled in by the loop
    // was not issued by the service.
    const Case cases[] = {
        {"wrong password", AuthMode::login, "auth-submit",
         [](AuthPageFixture& f) { f.password()->setText(QStringLiteral("nope")); },
         QStringLiteral("Email or password incorrect")},
        {"401 at sign-up", AuthMode::signup, "auth-submit", failNext("/api/auth/signup", 401, "unauthorized"),
         QStringLiteral("Session expired. Sign in again")},
        {"401 at verify", AuthMode::verify, "auth-submit", failNext("/api/auth/verify", 401, "unauthorized"),
         QStringLiteral("Email or password incorrect")},
        {"429", AuthMode::login, "auth-submit", [](AuthPageFixture& f) { f.auth->forcedStatus = 429; },
         QStringLiteral("Too many attempts. Try again later")},
        {"429 for a code", AuthMode::signup, "auth-send-code", [](AuthPageFixture& f) { f.auth->forcedStatus = 429; },
         QStringLiteral("Too many attempts. Try again later")},
        {"invalid code", AuthMode::signup, "auth-submit", [](AuthPageFixture&) {},
         QStringLiteral("Code is invalid or expired")},
        {"5xx", AuthMode::login, "auth-submit", [](AuthPageFixture& f) { f.auth->forcedStatus = 503; },
         QStringLiteral("Service temporarily unavailable")},
        {"5xx for a code", AuthMode::reset, "auth-send-code", [](AuthPageFixture& f) { f.auth->forcedStatus = 500; },
         QStringLiteral("Unable to send the code. Try again later")},
        {"other refusal", AuthMode::login, "auth-submit", failNext("/api/auth/login", 403, "forbidden"),
         QStringLiteral("Request failed. Try again")},
        {"not JSON", AuthMode::login, "auth-submit",
         [](AuthPageFixture& f) { f.service.failNextHttp(QStringLiteral("/api/auth/login"), HttpResponse::html(200)); },
         QStringLiteral("Request failed. Try again")},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The forced status is a setting on the fake, so it is cleared here to keep one row's
        // status out of the next.
        auth->forcedStatus.reset();
        page->switchTo(c.mode);
        fill(kEmail, QStringLiteral("long password"), QStringLiteral("000000"));
        // Login and verify get the account's real password, so that the failure comes from what
        // the row arranges. The other modes keep "long password", which meets the minimum length.
        if (c.mode == AuthMode::login || c.mode == AuthMode::verify) password()->setText(kPassword);
        c.arrange(*this);
        press(c.button);
        EXPECT_EQ(page->errorText(), c.expected);
        EXPECT_FALSE(page->findChild<ErrorNotice*>(QStringLiteral("auth-error"))
                         ->text()
                         .contains(QStringLiteral("service words")));
        // A code request that failed must not start the cooldown, or the user would have to wait
        // before trying again.
        EXPECT_EQ(page->cooldown(), 0);
        EXPECT_EQ(client->session().token(), std::nullopt);
    }
}

TEST_F(AuthPageNetTest, AnUnreachableServiceAndATimeOutHaveTheirOwnTexts) {
    // Listening briefly lets the system pick a free port; once closed, its number gives an address
    // where connections are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl nowhere(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
    closed.close();
    open(nowhere);
    fill(kEmail, kPassword);
    press("auth-submit");
    EXPECT_EQ(page->errorText(), QStringLiteral("Unable to connect to the server"));
    // The first page and client have to go before open() is called again, this time on the working
    // service.
    delete page.data();
    client.reset();

    open();
    holdSignIn();
    EXPECT_TRUE(page->busy());
    // The service is still holding the answer, so only the request's own time limit can end the
    // wait. Advancing the virtual clock by 30 seconds reaches it without real waiting.
    clock.advance(30'000);
    ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
    EXPECT_EQ(page->errorText(), QStringLiteral("Request timed out. Try again"));
}

TEST_F(AuthPageNetTest, WhileBusyTheFormIsDisabledButLanguageQuitAndHomeAreNot) {
    open();
    holdSignIn();
    for (const char* key : {"auth-email", "auth-password", "auth-reveal-password", "auth-code", "auth-send-code",
                            "auth-submit", "auth-switch-mode", "auth-forgot-password"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(find(key)->isEnabled());
    }
    for (const char* key : {"auth-language", "quit-application", "auth-home"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(find(key)->isEnabled());
    }
    EXPECT_TRUE(find("auth-submitting")->isVisible());
    // A second submission while busy sends nothing.
    test::start(page->submit());
    // The single entry is the held sign-in. submit() is called directly because the disabled
    // button would swallow a click and leave the method's own check untested.
    EXPECT_EQ(service.httpLog().size(), 1);
    ASSERT_TRUE(service.releaseHeld(QStringLiteral("/api/auth/login")));
    ASSERT_TRUE(waitFor([&] { return !page->busy(); }));
    EXPECT_FALSE(find("auth-submitting")->isVisible());
}

TEST_F(AuthPageNetTest, AnUnverifiedSignInMovesToVerifyAndVerifiesWithACode) {
    // The service can report an unverified account in two ways, and both must lead to the same
    // verify step. Each pass uses its own email, because the service and its accounts live through
    // both.
    for (const bool withoutToken : {false, true}) {
        SCOPED_TRACE(withoutToken ? "answer without a token" : "verification_required");
        const QString mail = withoutToken ? QStringLiteral("late@b.co") : QStringLiteral("new@b.co");
        service.addAccount(mail, kPassword, QStringLiteral("tok-") + mail, QStringLiteral("u-") + mail).verified =
            false;
        auth->answerUnverifiedWithoutToken = withoutToken;
        open();
        fill(mail, kPassword);
        press("auth-submit");
        EXPECT_EQ(page->mode(), AuthMode::verify);
        EXPECT_EQ(title(), QStringLiteral("Verify email"));
        // The prompt to verify appears in the error text, although the page has moved on to a new
        // mode.
        EXPECT_EQ(page->errorText(),
                  QStringLiteral("Verify this account’s email. Your computers and history will be kept."));
        // The password has to survive the change of mode, because the request for a verify code
        // sends it along.
        EXPECT_EQ(password()->text(), kPassword);

        press("auth-send-code");
        EXPECT_EQ(auth->received().back().path, QStringLiteral("/api/auth/code"));
        EXPECT_EQ(
            lastBody().dump(),
            QStringLiteral(R"({"email":"%1","purpose":"verify","password":" secret pass "})").arg(mail).toStdString());
        EXPECT_EQ(page->infoText(), QStringLiteral("If eligible, a code has been sent. It expires in 10 minutes."));
        const auto issued = auth->codeFor(mail, FakeAuth::Purpose::verify);
        ASSERT_TRUE(issued);
        code()->setText(*issued);
        press("auth-submit");
        EXPECT_EQ(page->errorText(), QString());
        EXPECT_EQ(client->session().token(), QStringLiteral("tok-") + mail);
        // Clears the way for the next pass, whose open() builds a new client without the token
        // just received.
        delete page.data();
        client.reset();
    }
}

TEST_F(AuthPageNetTest, SignUpAndResetSendTheirRequestsAndACodeCoolsDown) {
    open();
    page->switchTo(AuthMode::signup);
    // The password is left empty on purpose: requesting a sign-up code doesn't need one, and the
    // body below has no such field.
    fill(QStringLiteral("fresh@b.co"), QString());
    press("auth-send-code");
    EXPECT_EQ(lastBody().dump(), R"({"email":"fresh@b.co","purpose":"signup"})");
    EXPECT_EQ(button("auth-send-code")->text(), QStringLiteral("60s"));
    EXPECT_FALSE(button("auth-send-code")->isEnabled());
    // The label counts whole seconds from the request: 60s at the start, 59s after 1000 ms and
    // still 59s after 1500 ms.
    clock.advance(1000);
    EXPECT_EQ(button("auth-send-code")->text(), QStringLiteral("59s"));
    clock.advance(500);
    EXPECT_EQ(button("auth-send-code")->text(), QStringLiteral("59s"));
    // A second request within the cooldown is impossible; switching modes keeps the count.
    test::start(page->sendCode());
    EXPECT_EQ(accountRequests(), 1);
    page->switchTo(AuthMode::reset);
    page->switchTo(AuthMode::signup);
    // Completes the second second begun before the two switches: 1500 + 500 = 2000 ms gives 58s. A
    // countdown restarted by switching would show something else. The 58,000 ms that follow bring
    // the total to 60,000 and the cooldown to 0.
    clock.advance(500);
    EXPECT_EQ(button("auth-send-code")->text(), QStringLiteral("58s"));
    clock.advance(58'000);
    EXPECT_EQ(page->cooldown(), 0);
    EXPECT_EQ(button("auth-send-code")->text(), QStringLiteral("Send code"));
    EXPECT_TRUE(button("auth-send-code")->isEnabled());

    // The sign-up itself.
    password()->setText(QStringLiteral("new password"));
    // Dereferenced unchecked, so it depends on the code request above having been accepted for
    // this email and purpose.
    code()->setText(*auth->codeFor(QStringLiteral("fresh@b.co"), FakeAuth::Purpose::signup));
    press("auth-submit");
    EXPECT_EQ(auth->received().back().path, QStringLiteral("/api/auth/signup"));
    EXPECT_TRUE(client->session().token().has_value());
}

TEST_F(AuthPageNetTest, AResetReturnsToSignInWithTheNewPasswordKept) {
    open();
    button("auth-forgot-password")->click();
    EXPECT_EQ(page->mode(), AuthMode::reset);
    fill(kEmail, QStringLiteral("brand new pw"));
    press("auth-send-code");
    EXPECT_EQ(lastBody().dump(), R"({"email":"a@b.co","purpose":"reset"})");
    code()->setText(*auth->codeFor(kEmail, FakeAuth::Purpose::reset));
    password()->setFocus();
    press("auth-submit");
    EXPECT_EQ(auth->received().back().path, QStringLiteral("/api/auth/password/reset"));
    EXPECT_EQ(page->mode(), AuthMode::login);
    EXPECT_EQ(page->infoText(), QStringLiteral("Password updated"));
    EXPECT_EQ(find<QLabel>("auth-info")->text(), QStringLiteral("Password updated"));
    // The new password stays in its field while the used code is cleared, so the last press can
    // sign in without typing anything.
    EXPECT_EQ(password()->text(), QStringLiteral("brand new pw"));
    EXPECT_EQ(code()->text(), QString());
    // Resetting the password alone doesn't sign the user in.
    EXPECT_EQ(client->session().token(), std::nullopt);
    // The new password signs in.
    press("auth-submit");
    EXPECT_EQ(client->session().token(), QStringLiteral("t1"));
}

TEST_F(AuthPageNetTest, EnterInThePasswordFieldSubmitsOnlyWhenSigningIn) {
    open();
    page->switchTo(AuthMode::signup);
    fill(kEmail, QStringLiteral("long password"));
    password()->setFocus();
    // At sign-up there is still a code to enter, so Return moves the focus to the code field
    // instead of sending the form.
    QTest::keyClick(password(), Qt::Key_Return);
    test::VirtualClock::flush();
    EXPECT_TRUE(code()->hasFocus());
    EXPECT_EQ(accountRequests(), 0);
    page->switchTo(AuthMode::login);
    fill(kEmail, kPassword);
    password()->setFocus();
    QTest::keyClick(password(), Qt::Key_Return);
    // Waits for the token, as the request was started by a key and not through press(). The count
    // of one afterwards also shows that the earlier Return sent nothing.
    ASSERT_TRUE(waitFor([&] { return client->session().token().has_value(); }));
    EXPECT_EQ(accountRequests(), 1);
}

TEST(AuthErrorTest, NonNetworkFailuresReadAsRequestFailed) {
    test::VirtualClock clock;
    test::FakePlatform platform;
    // No request is sent through this client; it is here to supply the translations, so its
    // address doesn't matter.
    VudozorClient client(
        ClientServices{QUrl(QStringLiteral("http://127.0.0.1:1")), platform.preferences, platform.secrets, clock});
    // The parameter is a template so that the exception keeps its own type: make_exception_ptr
    // copies by static type, and a common base type would slice off what authError tells the cases
    // apart by.
    const auto text = [&](auto error, bool checking = false, bool sending = false) {
        return authError(translateIn(client), std::make_exception_ptr(error), checking, sending);
    };
    // The default language is Chinese.
    EXPECT_EQ(text(StateError(QStringLiteral("x"))), QStringLiteral("请求失败，请重试"));
    EXPECT_EQ(text(TimeoutException(QStringLiteral("x"))), QStringLiteral("请求超时，请重试"));
    EXPECT_EQ(text(SocketException(QStringLiteral("x"))), QStringLiteral("无法连接服务器"));
    EXPECT_EQ(text(HandshakeException(QStringLiteral("x"))), QStringLiteral("无法连接服务器"));
    // The first flag, checking, marks a request that tests credentials. With it a 401 reads as a
    // wrong email or password, without it as an expired session.
    EXPECT_EQ(text(RelayError(QStringLiteral("x"), QStringLiteral("unauthorized"), 401), true),
              QStringLiteral("密码或邮箱错误"));
    EXPECT_EQ(text(RelayError(QStringLiteral("x"), QStringLiteral("unauthorized"), 401)),
              QStringLiteral("登录已过期，请重新登录"));
    // The status decides here and not the code: 429 reads as too many attempts even though the
    // code says "unauthorized" and checking is set.
    EXPECT_EQ(text(RelayError(QStringLiteral("x"), QStringLiteral("unauthorized"), 429), true),
              QStringLiteral("请求过于频繁，请稍后重试"));
    // Not an HTTP failure: the relay's own time-out code is no time-out of the request.
    EXPECT_EQ(text(RelayError(QStringLiteral("x"), QStringLiteral("timeout"), 0)), QStringLiteral("请求失败，请重试"));
}

} // namespace
} // namespace vudozor
