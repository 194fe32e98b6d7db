/*
 * Serves the pairing-code endpoints of a FakeService and plays the computers that use the codes.
 * The constructor registers two POST routes, one that issues a code and one that extends it.
 * Issued codes stay in codes_, where extend(), claim() and pair() find them by linear search; the
 * latter two mark the entry as used and add a node to the code's account. Expiry follows now_,
 * while the automatic pairing delay runs on a real QTimer.
 */
#include "tools/fake_service/fake_pairing.h"

#include "tools/fake_service/simulated_node.h"

#include <QRandomGenerator>
#include <QTimer>

namespace vudozor::fake {

namespace {

const QString kCodes = QStringLiteral("/api/pairing-codes");
const QString kExtendSuffix = QStringLiteral("/extend");

// Converting to UTC first makes the text end in Z, whatever time zone now_ reports in.
std::string isoText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

HttpResponse unauthorized() {
    return HttpResponse::error(401, QStringLiteral("Unauthorized"), QStringLiteral("unauthorized"));
}

} // namespace

// The service becomes the QObject parent. The route handlers capture this, so the object has to
// live as long as the service answers requests.
FakePairing::FakePairing(FakeService& service, std::function<QDateTime()> now)
    : QObject(&service), service_(service), now_(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); }) {
    service.route(QStringLiteral("POST"), kCodes, [this](const HttpRequest& r) { return create(r); });
    // The trailing * matches by prefix, so every POST below /api/pairing-codes/ lands in extend(),
    // which checks the suffix itself.
    service.route(QStringLiteral("POST"), kCodes + QStringLiteral("/*"), [this](const HttpRequest& r) { return extend(r); });
}

HttpResponse FakePairing::create(const HttpRequest& request) {
    FakeAccount* account = service_.accountByToken(request.bearer());
    if (!account) return unauthorized();
    // bounded() gives 0 to 99999999, and padding to 8 digits keeps leading zeros: 4217 becomes
    // "00004217".
    Code code{QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(100000000), 8, 10, QLatin1Char('0')),
              account->userId, now_().addSecs(kLifetimeMinutes * 60)};
    codes_.push_back(code);
    if (autoPairAfterMs > 0) {
        // The timer keeps the code's text rather than a reference into codes_, which may
        // reallocate when further codes arrive. If the code is claimed before the timer fires,
        // pair() adds nothing, but the number in autoPaired_ has still moved on.
        const QString value = code.code;
        QTimer::singleShot(autoPairAfterMs, this, [this, value] {
            ++autoPaired_;
            pair(value, QStringLiteral("node-paired-%1").arg(autoPaired_), QStringLiteral("Paired computer %1").arg(autoPaired_));
        });
    }
    Json answer = Json::object();
    answer["code"] = code.code.toStdString();
    answer["expiresAt"] = isoText(code.expiresAt);
    answer["installCommand"] =
        (QStringLiteral("curl -fsSL ") + service_.origin().toString() + QStringLiteral("/install.sh | sh -s -- pair ") + code.code)
            .toStdString();
    return HttpResponse::json(std::move(answer));
}

HttpResponse FakePairing::extend(const HttpRequest& request) {
    FakeAccount* account = service_.accountByToken(request.bearer());
    if (!account) return unauthorized();
    if (!request.path.endsWith(kExtendSuffix))
        return HttpResponse::error(404, QStringLiteral("Not found"), QStringLiteral("not_found"));
    // For "/api/pairing-codes/00004217/extend", mid() drops the collection path and its slash, and
    // chopped() drops "/extend", which leaves "00004217".
    const QString value = request.path.mid(kCodes.size() + 1).chopped(kExtendSuffix.size());
    for (Code& code : codes_) {
        // A code of another account is skipped, so it ends in the same 404 as an unknown one.
        if (code.code != value || code.userId != account->userId) continue;
        // Counts from the later of the old expiry and now: a code with 4 minutes left gets 34, one
        // that ran out an hour ago gets 30 from now.
        code.expiresAt = std::max(code.expiresAt, now_()).addSecs(kExtensionMinutes * 60);
        // Only the new expiry: the client keeps the rest of what it holds.
        Json answer = Json::object();
        answer["expiresAt"] = isoText(code.expiresAt);
        return HttpResponse::json(std::move(answer));
    }
    return HttpResponse::error(404, QStringLiteral("Unknown pairing code"), QStringLiteral("not_found"));
}

QString FakePairing::claim(const QString& value, const QString& name) {
    for (Code& code : codes_) {
        // The comparison is strict, so a code is still accepted at the exact moment of expiresAt.
        if (code.code != value || code.claimed || code.expiresAt < now_()) continue;
        code.claimed = true;
        const QString nodeId = QStringLiteral("node-local-%1").arg(++claimed_);
        FakeNode& node = service_.addNode(nodeId, name, code.userId);
        node.online = false;
        // A new computer: the agent runs there without bots yet.
        new SimulatedNode(service_, nodeId);
        return nodeId;
    }
    return {};
}

bool FakePairing::pair(const QString& value, const QString& nodeId, const QString& name) {
    for (Code& code : codes_) {
        // Expiry plays no part here, unlike in claim(): an old code still pairs.
        if (code.code != value || code.claimed) continue;
        // A code pairs one computer.
        code.claimed = true;
        FakeNode& node = service_.addNode(nodeId, name, code.userId);
        node.online = true;
        new SimulatedNode(service_, nodeId);
        return true;
    }
    return false;
}

} // namespace vudozor::fake
