#pragma once

#include "tools/fake_service/fake_service.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

namespace vudozor::fake {

// Pairing codes of the service: a signed-in account asks for a code with the install command
// that pairs a computer, may extend it, and a computer that pairs with it joins the account and
// is listed online by /api/me.
class FakePairing : public QObject {
    Q_OBJECT
public:
    struct Code {
        QString code;
        QString userId;
        QDateTime expiresAt;
        // A computer paired with it (or claimed it): it pairs nothing more, not even by itself.
        bool claimed = false;
    };

    // `now` gives the service's wall-clock time (tests pass their virtual clock's).
    explicit FakePairing(FakeService& service, std::function<QDateTime()> now = {});

    const std::vector<Code>& codes() const { return codes_; }
    // A computer runs the install command of `code`: it joins the code's account, online. False
    // when no such code was issued or it has paired a computer already.
    bool pair(const QString& code, const QString& nodeId, const QString& name);
    // A node program claims `code` for a new computer, listed offline until it connects. The new
    // node's id, or "" for a code that was never issued, has expired or was claimed already.
    QString claim(const QString& code, const QString& name);
    // With a delay above 0, a computer pairs by itself that long (real time) after each new code:
    // the standalone service's stand-in for a user running the install command elsewhere.
    int autoPairAfterMs = 0;

    static constexpr int kLifetimeMinutes = 10;
    static constexpr int kExtensionMinutes = 30;

private:
    HttpResponse create(const HttpRequest& request);
    HttpResponse extend(const HttpRequest& request);

    FakeService& service_;
    std::function<QDateTime()> now_;
    std::vector<Code> codes_;
    int autoPaired_ = 0;
    int claimed_ = 0;
};

} // namespace vudozor::fake
