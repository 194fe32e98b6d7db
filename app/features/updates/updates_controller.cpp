/*
 * Runs the update cycle as coroutines over shared state: check() reads the installed version and
 * asks the account service for releases, download() fetches the release found, and install() hands
 * the fetched file to the update service. busy_ admits one of them at a time, and changed() is
 * emitted as each starts and ends so that a view can reread the texts. download() needs the
 * release left by check(), and install() also needs the file left by download(); without them they
 * return at once. Failures of the awaited work end up in error_ as text.
 */
#include "app/features/updates/updates_controller.h"

#include "app/data/errors.h"
#include "app/data/session_info.h"

#include <QPointer>

#include <cmath>

namespace vudozor {

QString UpdatesPageServices::tr(const char16_t* zh, const char16_t* en) const {
    return QString::fromUtf16(session.zh() ? zh : en);
}

UpdatesController::UpdatesController(UpdatesPageServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

QString UpdatesController::installedText() const {
    return installed_ ? installed_->text() : QStringLiteral("…");
}

// An empty latest_ has two meanings, told apart by checked_: after a successful check there is no
// release for this platform, before one nothing is known yet. A first check that fails therefore
// still reads as waiting.
QString UpdatesController::latestText() const {
    if (latest_) return QStringLiteral("%1 (%2)").arg(latest_->version).arg(latest_->build);
    return checked_ ? services_.tr(u"此系统尚未发布安装包", u"No release for this platform")
                    : services_.tr(u"等待检查", u"Waiting for check");
}

QString UpdatesController::verdictText() const {
    if (!compared()) return {};
    return newer() ? services_.tr(u"有新版本可用", u"Update available")
                   : services_.tr(u"当前已是最新版本或更新的候选版本", u"Up to date or running a newer candidate");
}

QString UpdatesController::progressText() const {
    if (!progress_) return {};
    // The progress is a fraction of one: 0.256 becomes 25.6 and reads "26%".
    return QStringLiteral("%1%").arg(int64_t(std::round(*progress_ * 100.0)));
}

QString UpdatesController::mainButtonText() const {
    return downloaded_ ? services_.tr(u"退出并安装", u"Quit & install")
                       : services_.tr(u"下载安装包", u"Download update");
}

QString UpdatesController::relayHost() const {
    return services_.base.host();
}

QString UpdatesController::relayText() const {
    if (!relay_) return QStringLiteral("—");
    const Json& version = json::at(*relay_, "version");
    const Json& build = json::at(*relay_, "build");
    return QStringLiteral("%1 (%2)").arg(json::text(version), json::text(build));
}

QString UpdatesController::latestRelayText() const {
    return latestRelay_ ? latestRelay_->text() : QStringLiteral("—");
}

void UpdatesController::setError(std::exception_ptr error) {
    error_ = errorText(error);
}

QCoro::Task<void> UpdatesController::check() {
    if (busy_) co_return;
    // The controller can be destroyed while a request is awaited, so after each co_await its
    // members are touched only once self is found to be non-null.
    QPointer<UpdatesController> self(this);
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    try {
        // Set and signalled before the request, so the installed version shows even when the
        // service cannot be reached.
        installed_ = services_.updates.host().version();
        Q_EMIT changed();
        const Json answer = co_await services_.request(QStringLiteral("/releases"));
        if (!self) co_return;
        const Json& latest = json::at(answer, "latest");
        std::optional<ProductRelease> release;
        const QString platform = services_.updates.host().platform();
        if (!json::at(json::at(latest, "artifacts"), platform.toStdString()).is_null())
            release = ProductRelease::fromManifest(latest, services_.base, platform);
        std::optional<InstalledVersion> latestRelay;
        if (latest.is_object())
            latestRelay = InstalledVersion{
                json::requireString(latest, "version"),
                json::requireInt64(json::requireObject(json::requireObject(latest, "artifacts"), "relay"), "build")};
        const Json& relay = json::at(answer, "relay");
        // All in one step: a failure above leaves what was there.
        latest_ = std::move(release);
        relay_ = relay.is_object() ? std::optional<Json>(relay) : std::nullopt;
        latestRelay_ = std::move(latestRelay);
        checked_ = true;
        // A file fetched earlier belongs to the release known then; keeping it would let install()
        // pair it with the sha256 of another release.
        downloaded_.reset();
    } catch (...) {
        if (!self) co_return;
        setError(std::current_exception());
    }
    if (!self) co_return;
    busy_ = false;
    Q_EMIT changed();
}

std::function<void(double)> UpdatesController::progressSink() {
    // Made outside the coroutine: g++ 12 copies captures of a coroutine's locals without their
    // copy constructors.
    return [self = QPointer<UpdatesController>(this)](double value) {
        if (!self) return;
        self->progress_ = value;
        Q_EMIT self->changed();
    };
}

QCoro::Task<void> UpdatesController::download() {
    if (busy_ || !latest_) co_return;
    QPointer<UpdatesController> self(this);
    busy_ = true;
    error_.clear();
    // Zero rather than empty, so that the progress shows from the start; the reset at the end
    // takes it away after success and failure alike.
    progress_ = 0.0;
    Q_EMIT changed();
    try {
        // busy_ keeps check() from replacing latest_ while this download is under way.
        const QString file = co_await services_.updates.download(*latest_, progressSink());
        if (!self) co_return;
        downloaded_ = file;
    } catch (...) {
        if (!self) co_return;
        setError(std::current_exception());
    }
    if (!self) co_return;
    busy_ = false;
    progress_.reset();
    Q_EMIT changed();
}

QCoro::Task<void> UpdatesController::install() {
    // A release without a sha256 is never installed: the call returns without an error.
    if (busy_ || !downloaded_ || !latest_ || !latest_->sha256) co_return;
    QPointer<UpdatesController> self(this);
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    try {
        if (!services_.updates.host().canInstall()) {
            // Not an error: the file is kept, and the next call asks the host again, so granting
            // the permission and repeating the action is enough.
            needsPermission_ = true;
        } else {
            needsPermission_ = false;
            // A quit the user refuses (busy local bots) ends here quietly, the page as it was.
            co_await services_.updates.install(*downloaded_, *latest_->sha256, services_.quit);
        }
    } catch (...) {
        if (!self) co_return;
        setError(std::current_exception());
    }
    if (!self) co_return;
    busy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> UpdatesController::mainAction() {
    if (downloaded_)
        co_await install();
    else
        co_await download();
}

} // namespace vudozor
