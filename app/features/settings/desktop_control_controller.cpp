/*
 * Loads and changes one bot's desktop switch, and reads how ready its computer is. load() sends
 * the switch call and then the status call, and stores the results only when both have answered.
 * grant() runs the local permission grant and then goes through load() to see its effect. Both set
 * busy_ before their first await and emit changed() as the state moves.
 */
#include "app/features/settings/desktop_control_controller.h"

#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/relay_calls.h"
#include "app/data/session_info.h"

#include <QPointer>

#include <utility>

namespace vudozor {

// nodeId_ is read from the member services_, as the parameter has been moved from. This relies on
// services_ being declared before nodeId_.
DesktopControlController::DesktopControlController(DesktopControlServices services, QString botId, QObject* parent)
    : QObject(parent), services_(std::move(services)), botId_(std::move(botId)), nodeId_(services_.nodeId) {}

bool DesktopControlController::zh() const {
    return services_.session.zh();
}

QString DesktopControlController::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(services_.session.zh() ? zh : en);
}

bool DesktopControlController::statusTrue(const char* key) const {
    return json::isTrue(json::at(status_, key));
}

// The order of the tests decides the answer: a driver that is installed and ready reads as ready
// even if canGrant is also true.
QString DesktopControlController::readiness() const {
    if (!statusTrue("installed")) return tr(u"未安装桌面驱动", u"Desktop driver not installed");
    if (statusTrue("ready")) return tr(u"可用", u"Ready");
    if (statusTrue("canGrant"))
        return tr(u"需要在这台电脑上授予辅助功能与屏幕录制权限",
                  u"Needs Accessibility and Screen Recording on that computer");
    const Json& detail = json::at(status_, "detail");
    if (detail.is_string() && !detail.get<std::string>().empty()) return json::text(detail);
    return tr(u"暂不可用", u"Unavailable");
}

bool DesktopControlController::offersGrant() const {
    // Calling an empty std::function throws, so both must be set before pairedNodeId is used here
    // and grant in grant().
    if (!services_.local.pairedNodeId || !services_.local.grant) return false;
    const std::optional<QString> paired = services_.local.pairedNodeId();
    const bool thisComputer = paired && !paired->isEmpty() && *paired == nodeId_;
    return thisComputer && statusTrue("canGrant") && !statusTrue("ready");
}

void DesktopControlController::start() {
    // exchange returns the old value, so the first call goes on and later ones stop here, even if
    // that first load failed.
    if (std::exchange(started_, true)) return;
    detach(this, "desktop control", [this] { return load(); });
}

// There is no busy_ check here: grant() calls this with the flag already set, so such a check
// would block its reload. Other callers test switchable() first.
QCoro::Task<void> DesktopControlController::load(std::optional<bool> enabled) {
    const QPointer<DesktopControlController> self(this);
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    try {
        Json params = Json::object();
        params["botId"] = js(botId_);
        if (enabled) params["enabled"] = *enabled;
        const Json control =
            co_await services_.relay.rpc(QStringLiteral("bots.desktopControl"), std::move(params), nodeId_);
        if (!self) co_return;
        const Json status = co_await services_.relay.rpc(QStringLiteral("desktop.status"), Json::object(), nodeId_);
        if (!self) co_return;
        // Nothing is stored before this point, so a failure in either call leaves the former
        // enabled_ and status_ in place. A missing value counts as off.
        enabled_ = json::at(control, "enabled") == true;
        const Json& found = json::at(status, "desktopControl");
        status_ = found.is_object() ? found : Json::object();
    } catch (...) {
        if (!self) co_return;
        error_ = errorText(std::current_exception());
    }
    busy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> DesktopControlController::grant() {
    if (busy_ || !offersGrant()) co_return;
    const QPointer<DesktopControlController> self(this);
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    QString output;
    try {
        output = co_await services_.local.grant();
    } catch (...) {
        // The grant's own failure reads as its output would.
        output = errorText(std::current_exception());
    }
    if (!self) co_return;
    // load() clears error_ and also resets busy_, so the grant's output is kept in a local and
    // shown only after the reload.
    QCoro::Task<void> reload = load();
    co_await std::move(reload);
    // A reload that failed shows its own error instead.
    if (!self || output.isEmpty() || !error_.isEmpty()) co_return;
    error_ = output;
    Q_EMIT changed();
}

} // namespace vudozor
