/*
 * Answers the account routes from the service's accounts and a store of unused codes. Each request
 * is recorded first, then meets the forced fault if one is set, and only then reaches its handler,
 * so a faulted request changes no account and no code. sendCode() puts codes into the store, and
 * signup(), verify() and reset() take them out through redeem() before they touch an account.
 * Addresses in the store are compared without regard to case, codes exactly.
 */
#include "tools/fake_service/fake_auth.h"

#include <QRandomGenerator>

namespace vudozor::fake {

namespace {

// The protocol's spelling of the routes and codes, kept apart from the client's.
const QString kLogin = QStringLiteral("/api/auth/login");
const QString kCode = QStringLiteral("/api/auth/code");
const QString kSignup = QStringLiteral("/api/auth/signup");
const QString kVerify = QStringLiteral("/api/auth/verify");
const QString kReset = QStringLiteral("/api/auth/password/reset");
const QString kPost = QStringLiteral("POST");

// A value that is not a string reads as empty, so the handlers treat a malformed field like a
// blank one and need no type checks of their own.
QString text(const Json& body, std::string_view key) {
    const Json& value = field(body, key);
    return value.is_string() ? str(value) : QString();
}

std::optional<FakeAuth::Purpose> purposeOf(const QString& text) {
    if (text == QLatin1String("signup")) return FakeAuth::Purpose::signup;
    if (text == QLatin1String("verify")) return FakeAuth::Purpose::verify;
    if (text == QLatin1String("reset")) return FakeAuth::Purpose::reset;
    return std::nullopt;
}

HttpResponse tokenAnswer(const FakeAccount& account) {
    Json answer = Json::object();
    answer["token"] = account.token.toStdString();
    return HttpResponse::json(std::move(answer));
}

HttpResponse wrongPassword() {
    return HttpResponse::error(401, QStringLiteral("Email or password incorrect"), QStringLiteral("unauthorized"));
}

HttpResponse invalidCode() {
    return HttpResponse::error(400, QStringLiteral("Code is invalid or expired"), QStringLiteral("invalid_code"));
}

HttpResponse shortPassword() {
    return HttpResponse::error(400, QStringLiteral("Password too short"), QStringLiteral("weak_password"));
}

} // namespace

FakeAuth::FakeAuth(FakeService& service) : QObject(&service), service_(service) {
    const auto add = [this](const QString& path, HttpResponse (FakeAuth::*handler)(const HttpRequest&)) {
        service_.route(kPost, path, [this, handler](const HttpRequest& r) {
            received_.push_back({r.path, r.json()});
            if (auto forced = fault()) return *forced;
            return (this->*handler)(r);
        });
    };
    add(kLogin, &FakeAuth::login);
    add(kCode, &FakeAuth::sendCode);
    add(kSignup, &FakeAuth::signup);
    add(kVerify, &FakeAuth::verify);
    add(kReset, &FakeAuth::reset);
}

// The field is read at each request, so a test can set and clear it between calls. Only 429 has a
// message and code of its own; other statuses share the "internal" one.
std::optional<HttpResponse> FakeAuth::fault() const {
    if (!forcedStatus) return std::nullopt;
    if (*forcedStatus == 429)
        return HttpResponse::error(429, QStringLiteral("Slow down"), QStringLiteral("rate_limited"));
    return HttpResponse::error(*forcedStatus, QStringLiteral("Internal failure at the mail relay"), QStringLiteral("internal"));
}

// The first match is the only one, because sendCode() removes the older entry for the same address
// and purpose before it adds a new one.
std::optional<QString> FakeAuth::codeFor(const QString& email, Purpose purpose) const {
    for (const auto& entry : store_)
        if (entry.purpose == purpose && entry.email.compare(email, Qt::CaseInsensitive) == 0) return entry.code;
    return std::nullopt;
}

bool FakeAuth::redeem(const QString& email, Purpose purpose, const QString& code) {
    for (auto it = store_.begin(); it != store_.end(); ++it) {
        if (it->purpose != purpose || it->email.compare(email, Qt::CaseInsensitive) != 0) continue;
        // A wrong code leaves the entry in place, so the right one still works afterwards. A right
        // code is erased and works once.
        if (it->code != code) return false;
        store_.erase(it);
        return true;
    }
    return false;
}

HttpResponse FakeAuth::login(const HttpRequest& request) {
    const Json body = request.json();
    FakeAccount* account = service_.accountByEmail(text(body, "email"));
    // An unknown address and a wrong password get the same answer. The verified flag is looked at
    // only after the password has matched.
    if (!account || account->password != text(body, "password")) return wrongPassword();
    if (!account->verified) {
        if (answerUnverifiedWithoutToken) return HttpResponse::json(Json::object());
        return HttpResponse::error(403, QStringLiteral("Email verification required"), QStringLiteral("verification_required"));
    }
    return tokenAnswer(*account);
}

HttpResponse FakeAuth::sendCode(const HttpRequest& request) {
    const Json body = request.json();
    const QString email = text(body, "email");
    const auto purpose = purposeOf(text(body, "purpose"));
    if (email.isEmpty() || !purpose)
        return HttpResponse::error(400, QStringLiteral("Bad request"), QStringLiteral("bad_request"));
    FakeAccount* account = service_.accountByEmail(email);
    // Asking for a verification code takes the account's password too, while the other two
    // purposes need only the address.
    if (*purpose == Purpose::verify && (!account || account->password != text(body, "password"))) return wrongPassword();
    // The number lies between 0 and 999999 and is padded to six digits, so 42 becomes "000042".
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10, QLatin1Char('0'));
    // Recorded before eligibility is decided, so issued() can hold codes that codeFor() does not
    // give and redeem() does not accept.
    issued_.push_back({email, *purpose, code});
    // Addresses that cannot take the code get the same answer, so the answer tells nothing.
    const bool eligible = *purpose == Purpose::signup ? account == nullptr : account != nullptr;
    if (eligible) {
        // Only the same purpose is replaced: a new reset code ends the earlier reset code but
        // leaves a pending verify code usable.
        std::erase_if(store_, [&](const IssuedCode& entry) {
            return entry.purpose == *purpose && entry.email.compare(email, Qt::CaseInsensitive) == 0;
        });
        store_.push_back({email, *purpose, code});
    }
    return HttpResponse::json(Json::object());
}

HttpResponse FakeAuth::signup(const HttpRequest& request) {
    const Json body = request.json();
    const QString email = text(body, "email");
    const QString password = text(body, "password");
    // The code is spent before the password length is checked, so another try after
    // "weak_password" needs a new code.
    if (!redeem(email, Purpose::signup, text(body, "code"))) return invalidCode();
    if (password.size() < 8) return shortPassword();
    // sendCode() stores a sign-up code only for a free address, but an account may have been added
    // since then, so this is checked again.
    if (service_.accountByEmail(email))
        return HttpResponse::error(409, QStringLiteral("Account exists"), QStringLiteral("account_exists"));
    return tokenAnswer(service_.addAccount(email, password, newId(), QStringLiteral("user-") + newId()));
}

HttpResponse FakeAuth::verify(const HttpRequest& request) {
    const Json body = request.json();
    const QString email = text(body, "email");
    FakeAccount* account = service_.accountByEmail(email);
    // The password comes before the code, so a wrong password does not use the code up.
    if (!account || account->password != text(body, "password")) return wrongPassword();
    if (!redeem(email, Purpose::verify, text(body, "code"))) return invalidCode();
    account->verified = true;
    return tokenAnswer(*account);
}

HttpResponse FakeAuth::reset(const HttpRequest& request) {
    const Json body = request.json();
    const QString email = text(body, "email");
    const QString password = text(body, "password");
    FakeAccount* account = service_.accountByEmail(email);
    // An unknown address gets the same answer as a wrong code. The success answer carries no
    // token, so signing in with the new password is a separate call.
    if (!account || !redeem(email, Purpose::reset, text(body, "code"))) return invalidCode();
    if (password.size() < 8) return shortPassword();
    account->password = password;
    return HttpResponse::json(Json::object());
}

} // namespace vudozor::fake
