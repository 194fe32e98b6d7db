#pragma once

#include "tools/fake_service/fake_service.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace vudozor::fake {

// The account half of the service: sign-in (also for accounts that still have to verify their
// address), sign-up, e-mail verification, password reset and the e-mail codes they need. Codes
// are kept in a store the test reads instead of a mailbox. Installs its routes on the service,
// replacing the plain sign-in route.
class FakeAuth : public QObject {
    Q_OBJECT
public:
    enum class Purpose { signup, verify, reset };

    struct IssuedCode {
        QString email;
        Purpose purpose;
        QString code;
    };

    explicit FakeAuth(FakeService& service);

    // The last code sent to an address for a purpose, while it is unused.
    std::optional<QString> codeFor(const QString& email, Purpose purpose) const;
    // Every code request in arrival order (also those for unknown addresses).
    const std::vector<IssuedCode>& issued() const { return issued_; }
    // The path and body of every account request, in arrival order, faulted ones included.
    struct Received {
        QString path;
        Json body;
    };
    const std::vector<Received>& received() const { return received_; }

    // Faults of every /api/auth/ route until cleared: 429 (too many attempts) or a 5xx status.
    std::optional<int> forcedStatus;
    // An unverified account's sign-in: the error "verification_required" (403), or, with this set,
    // an answer without a token.
    bool answerUnverifiedWithoutToken = false;

private:
    HttpResponse login(const HttpRequest& request);
    HttpResponse sendCode(const HttpRequest& request);
    HttpResponse signup(const HttpRequest& request);
    HttpResponse verify(const HttpRequest& request);
    HttpResponse reset(const HttpRequest& request);
    // Takes the code out of the store when it matches; false otherwise.
    bool redeem(const QString& email, Purpose purpose, const QString& code);
    // The forced fault, when one is set.
    std::optional<HttpResponse> fault() const;

    FakeService& service_;
    std::vector<IssuedCode> issued_;
    std::vector<Received> received_;
    // Unused codes: one per address and purpose, the latest request wins.
    std::vector<IssuedCode> store_;
};

} // namespace vudozor::fake
