#pragma once

#include "app/data/json.h"
#include "app/ui/page_node_id.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace vudozor {

class Clock;
class RelayCalls;
class Timer;
class UrlOpener;

// The services the provider pages work over; the shell makes each once.
struct ProviderServices {
    RelayCalls& relay;
    Clock& clock;
    UrlOpener& urls;
    // The node the provider is signed in on, which the page's opener names; every call and poll
    // goes there (empty: none, and they are refused).
    PageNodeId nodeId;
};

enum class AuthorizationAction { start, poll, cancel, disconnect };

// The action's name on the wire.
QString authorizationActionName(AuthorizationAction action);

// The provider authorization page without its views: signs its node's agent in to one
// outside provider with a device code (start, then polls at the node's interval until the
// sign-in ends), cancels a pending sign-in and disconnects the provider.
class AuthorizationController : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kDefaultPollMs = 5000;
    static constexpr int64_t kMinPollMs = 1000;
    // A node's interval beyond this is taken as this: a day keeps the milliseconds in range.
    static constexpr int64_t kMaxPollMs = 86'400'000;

    // `provider`: one entry of the "oauth" list of "providers.list".
    AuthorizationController(ProviderServices services, Json provider, QObject* parent = nullptr);
    ~AuthorizationController() override;

    const Json& provider() const { return provider_; }
    // The provider's `id`, none when it has none.
    std::optional<QString> providerId() const;
    // The title: `name`, else `id`.
    QString title() const;
    bool deviceCode() const;
    QString cliCommand() const;
    bool disconnectable() const;
    // The sign-in guide's address when it is text and may be opened.
    std::optional<QUrl> docsUrl() const;

    const std::optional<Json>& record() const { return record_; }
    bool busy() const { return busy_; }
    const QString& errorText() const { return errorText_; }
    // The page's own actions decide once they ran; until then the provider's `status.logged_in`.
    bool authorized() const;
    bool pending() const;
    bool hasSession() const;
    // The sign-in record's texts.
    QString userCode() const;
    // The line under the code: the error message, else the message, else the status.
    QString statusLine() const;
    // `verification_url` when it is text.
    std::optional<QString> verificationText() const;
    // The verification address may be opened (http or https with a host, mailto).
    bool verificationOpenable() const;
    bool pollScheduled() const;

    // The wait before the next poll for a node's `poll_interval`: whole seconds, at least one,
    // five when it is missing or no number.
    static int64_t pollDelayMs(const Json& pollInterval);

    QCoro::Task<void> action(AuthorizationAction action);
    // The buttons: actions started without waiting.
    void run(AuthorizationAction action);
    bool openVerification();
    bool openDocs();

Q_SIGNALS:
    void changed();

private:
    ProviderServices services_;
    Json provider_;
    std::optional<Json> record_;
    bool busy_ = false;
    QString errorText_;
    std::optional<bool> authorizedOverride_;
    std::unique_ptr<Timer> poll_;
};

} // namespace vudozor
