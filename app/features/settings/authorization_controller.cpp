/*
 * Drives the sign-in to one provider through the relay and keeps what the node answered. run()
 * starts action() without waiting; action() sends the call, folds the answer into record_ and,
 * while the sign-in is pending, starts poll_, whose expiry runs the next poll. The getters derive
 * their values from provider_, the entry given at construction, from record_ and from
 * authorizedOverride_. changed() is emitted after each step, so a view can simply read everything
 * again.
 */
#include "app/features/settings/authorization_controller.h"

#include "app/data/clock.h"
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/platform/url_opener.h"

#include <QPointer>

#include <cmath>

namespace vudozor {

QString authorizationActionName(AuthorizationAction action) {
    switch (action) {
    case AuthorizationAction::start: return QStringLiteral("start");
    case AuthorizationAction::poll: return QStringLiteral("poll");
    case AuthorizationAction::cancel: return QStringLiteral("cancel");
    case AuthorizationAction::disconnect: return QStringLiteral("disconnect");
    }
    // Reached for a value outside the enumerators alone.
    return QString();
}

// services_ holds references to the relay, the clock and the URL opener, so these must outlive the
// controller.
AuthorizationController::AuthorizationController(ProviderServices services, Json provider, QObject* parent)
    : QObject(parent), services_(services), provider_(std::move(provider)) {
    poll_ = services_.clock.createTimer(true, [this] { run(AuthorizationAction::poll); });
}

// Defined here because the header merely declares Timer, and destroying the unique_ptr needs the
// complete type.
AuthorizationController::~AuthorizationController() = default;

std::optional<QString> AuthorizationController::providerId() const {
    const Json& id = json::at(provider_, "id");
    if (id.is_null()) return std::nullopt;
    return json::text(id);
}

QString AuthorizationController::title() const {
    const Json& name = json::at(provider_, "name");
    // Only a null name falls back to the id.
    if (!name.is_null()) return json::text(name);
    return providerId().value_or(QString());
}

bool AuthorizationController::deviceCode() const {
    return json::at(provider_, "flow") == "device_code";
}

QString AuthorizationController::cliCommand() const {
    const Json& command = json::at(provider_, "cli_command");
    return command.is_null() ? QString() : json::text(command);
}

bool AuthorizationController::disconnectable() const {
    return json::isTrue(json::at(provider_, "disconnectable"));
}

std::optional<QUrl> AuthorizationController::docsUrl() const {
    const Json& docs = json::at(provider_, "docs_url");
    if (!docs.is_string()) return std::nullopt;
    const QUrl url(qs(docs));
    if (!isOpenableUrl(url)) return std::nullopt;
    return url;
}

// provider_ is not refreshed after construction, so its `logged_in` is the state at that time. An
// approval or a disconnect sets the override, which wins from then on.
bool AuthorizationController::authorized() const {
    if (authorizedOverride_) return *authorizedOverride_;
    return json::isTrue(json::at(json::at(provider_, "status"), "logged_in"));
}

bool AuthorizationController::pending() const {
    return record_ && json::at(*record_, "status") == "pending";
}

bool AuthorizationController::hasSession() const {
    return record_ && !json::at(*record_, "session_id").is_null();
}

QString AuthorizationController::userCode() const {
    if (!record_) return QString();
    const Json& code = json::at(*record_, "user_code");
    return code.is_null() ? QString() : json::text(code);
}

QString AuthorizationController::statusLine() const {
    if (!record_) return QString();
    // The first key that is not null wins: {"status": "pending", "message": "Waiting"} gives
    // "Waiting". An empty string counts as a value and ends the search.
    for (const char* key : {"error_message", "message", "status"}) {
        const Json& value = json::at(*record_, key);
        if (!value.is_null()) return json::text(value);
    }
    return QString();
}

// Returned even when the address may not be opened, so that a view can still show it.
std::optional<QString> AuthorizationController::verificationText() const {
    if (!record_) return std::nullopt;
    const Json& url = json::at(*record_, "verification_url");
    if (!url.is_string()) return std::nullopt;
    return qs(url);
}

bool AuthorizationController::verificationOpenable() const {
    const std::optional<QString> text = verificationText();
    return text && isOpenableUrl(QUrl(*text));
}

bool AuthorizationController::pollScheduled() const {
    return poll_->isActive();
}

// 2.9 is cut to 2 and gives 2000 ms; 0.5 and -3 are raised to 1000; 100000 is lowered to 86400000.
// The string "5" is no number and gives the default of 5000.
int64_t AuthorizationController::pollDelayMs(const Json& pollInterval) {
    if (!pollInterval.is_number()) return kDefaultPollMs;
    const double seconds = pollInterval.get<double>();
    if (!std::isfinite(seconds)) return kDefaultPollMs;
    // A node cannot make the page poll without pause, nor past the milliseconds' range.
    const double whole = std::trunc(seconds);
    // Compared as doubles before the cast, because converting a double beyond the int64 range is
    // undefined.
    if (whole * 1000 >= double(kMaxPollMs)) return kMaxPollMs;
    return std::max<int64_t>(kMinPollMs, int64_t(whole) * 1000);
}

void AuthorizationController::run(AuthorizationAction action) {
    detach(this, "provider authorization", [this, action] { return this->action(action); });
}

bool AuthorizationController::openVerification() {
    const std::optional<QString> text = verificationText();
    return text && openLink(services_.urls, QUrl(*text));
}

bool AuthorizationController::openDocs() {
    const std::optional<QUrl> url = docsUrl();
    return url && openLink(services_.urls, *url);
}

// Performs one step of the sign-in. The controller may be destroyed while the call is awaited, so
// `self` is checked after the wait, on success and on failure, before a member is touched.
QCoro::Task<void> AuthorizationController::action(AuthorizationAction action) {
    const QPointer<AuthorizationController> self(this);
    // At most one poll waits: every action cancels it, only an action's end starts a new one.
    poll_->stop();
    // Set before changed() is emitted, so views redraw as busy before the call goes out.
    busy_ = true;
    errorText_.clear();
    Q_EMIT changed();
    Json params = Json::object();
    const Json& id = json::at(provider_, "id");
    // An entry without an `id` is named by its `provider` value instead.
    params["provider"] = id.is_null() ? json::at(provider_, "provider") : id;
    params["action"] = js(authorizationActionName(action));
    // The session id ties a poll or a cancel to the sign-in that an earlier answer opened.
    if (record_ && !json::at(*record_, "session_id").is_null()) params["sessionId"] = json::at(*record_, "session_id");
    try {
        const Json answer =
            co_await services_.relay.rpc(QStringLiteral("providers.authorize"), std::move(params), services_.nodeId);
        if (!self) co_return;
        if (action == AuthorizationAction::cancel || action == AuthorizationAction::disconnect) {
            // Without a record there is no session, so the check at the end starts no further
            // poll.
            record_.reset();
        } else {
            // Later layers win: the default status, then the old record, then the answer. A record
            // with a user code and "pending" merged with {"status": "approved"} keeps the code and
            // becomes approved, so a poll's answer need not repeat the code or the interval.
            Json merged = Json::object();
            merged["status"] = "pending";
            if (record_)
                for (auto it = record_->begin(); it != record_->end(); ++it) merged[it.key()] = it.value();
            if (answer.is_object())
                for (auto it = answer.begin(); it != answer.end(); ++it) merged[it.key()] = it.value();
            record_ = std::move(merged);
        }
        if (json::at(answer, "status") == "approved") authorizedOverride_ = true;
        // Comes after the approval test, so a disconnect ends unauthorized whatever status its
        // answer carries.
        if (action == AuthorizationAction::disconnect) authorizedOverride_ = false;
        errorText_.clear();
        Q_EMIT changed();
        // The browser opens by itself only for an https address; any other address is shown
        // for the user to open or copy, and the sign-in goes on either way.
        if (action == AuthorizationAction::start) {
            // Read from the answer, not from the merged record, so an address left from an earlier
            // sign-in is not opened again.
            const Json& url = json::at(answer, "verification_url");
            if (url.is_string()) {
                const QUrl address(qs(url));
                if (address.scheme() == QLatin1String("https") && isOpenableUrl(address))
                    openLink(services_.urls, address);
            }
        }
        // The interval comes from the merged record, so the one given at the start holds for later
        // polls. A failed call skips this line: polling stops, while the record stays for a poll
        // by hand.
        if (record_ && hasSession() && pending()) poll_->start(pollDelayMs(json::at(*record_, "poll_interval")));
    } catch (...) {
        if (!self) co_return;
        // Qualified because the member errorText() hides the function of that name.
        errorText_ = vudozor::errorText(std::current_exception());
    }
    if (!self) co_return;
    // Success and failure both end here; this second or third changed() shows the page idle again.
    busy_ = false;
    Q_EMIT changed();
}

} // namespace vudozor
