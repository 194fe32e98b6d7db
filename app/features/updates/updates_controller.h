#pragma once

#include "app/data/json.h"
#include "app/platform/update_service.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace vudozor {

class SessionInfo;

// What the updates page works over; the shell makes them.
struct UpdatesPageServices {
    UpdateService& updates;
    SessionInfo& session;
    // The account service's base address.
    QUrl base;
    // An account API request ("/releases"): the answer object, failures as RelayError.
    std::function<QCoro::Task<Json>(QString path)> request;
    // The desktop host's quit with a step after the stop hook.
    UpdateService::Quit quit;

    QString tr(const char16_t* zh, const char16_t* en) const;
};

// The decisions and state of the updates page: the installed and latest versions, the relay's,
// the download with its progress and the installation, without the views.
class UpdatesController : public QObject {
    Q_OBJECT
public:
    explicit UpdatesController(UpdatesPageServices services, QObject* parent = nullptr);

    const UpdatesPageServices& services() const { return services_; }
    const std::optional<InstalledVersion>& installed() const { return installed_; }
    const std::optional<ProductRelease>& latest() const { return latest_; }
    const std::optional<Json>& relay() const { return relay_; }
    const std::optional<InstalledVersion>& latestRelay() const { return latestRelay_; }
    bool busy() const { return busy_; }
    bool checked() const { return checked_; }
    bool needsPermission() const { return needsPermission_; }
    const std::optional<double>& progress() const { return progress_; }
    const QString& error() const { return error_; }
    const std::optional<QString>& downloaded() const { return downloaded_; }

    // Texts of the rows.
    QString installedText() const;
    QString latestText() const;
    // Both versions are known: whether the release is newer, and its verdict.
    bool compared() const { return installed_ && latest_; }
    bool newer() const { return compared() && latest_->newerThan(*installed_); }
    QString verdictText() const;
    // The percentage, rounded, with "%".
    QString progressText() const;
    // The main button: offered only for a newer release; "Download update" until a verified file
    // is there, then "Quit & install".
    bool offersMainButton() const { return newer(); }
    QString mainButtonText() const;
    QString relayHost() const;
    QString relayText() const;
    QString latestRelayText() const;

    QCoro::Task<void> check();
    QCoro::Task<void> download();
    QCoro::Task<void> install();
    // The main button's action.
    QCoro::Task<void> mainAction();

Q_SIGNALS:
    void changed();

private:
    void setError(std::exception_ptr error);

    UpdatesPageServices services_;
    std::optional<InstalledVersion> installed_;
    std::optional<ProductRelease> latest_;
    std::optional<Json> relay_;
    std::optional<InstalledVersion> latestRelay_;
    bool busy_ = false;
    bool checked_ = false;
    bool needsPermission_ = false;
    std::optional<double> progress_;
    QString error_;
    std::optional<QString> downloaded_;
};

} // namespace vudozor
