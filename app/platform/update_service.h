#pragma once

#include "app/data/clock.h"
#include "app/data/errors.h"
#include "app/data/json.h"
#include "app/platform/desktop_host.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vudozor {

// A failure of the client update that reaches the user as its message.
VUDOZOR_DECLARE_ERROR(UpdateException, ClientError)

// The client's version: "major.minor.patch" and a build number. Also the relay's versions.
struct InstalledVersion {
    QString version;
    int64_t build = 0;

    // version, " (", build, ")".
    QString text() const;
    // {version: text, build: integer}; TypeError otherwise.
    static InstalledVersion fromJson(const Json& value);
    bool operator==(const InstalledVersion&) const = default;
};

// The newest client release for this platform, as the release manifest describes it.
struct ProductRelease {
    QString version;
    int64_t build = 0;
    QString notes;
    int64_t size = 0;
    QUrl url;
    // The installer's SHA-256 in lower-case hexadecimal; none when the manifest gives none (such
    // a release is shown but never downloaded).
    std::optional<QString> sha256;

    // From the manifest's `latest` object, the artifact of `platform` ("windows", "linux") and the
    // account service's base address. A missing or mistyped field is a TypeError; a schema other
    // than 1 or a version that is not three numbers is FormatException "Invalid release metadata";
    // an installer address off the base's origin, or on plain http other than to this computer,
    // is FormatException "Updates require the configured HTTPS server".
    static ProductRelease fromManifest(const Json& latest, const QUrl& base, const QString& platform);
    // Newer by the three version numbers, then by a larger build.
    bool newerThan(const InstalledVersion& installed) const;
};

// The desktop host program's side of updates: the installed version, starting a downloaded
// installer, and the system's setting for installing applications.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    // The artifact of the release manifest that this platform installs ("windows", "linux").
    virtual QString platform() const = 0;
    virtual InstalledVersion version() = 0;
    // Starts the installer as a process of its own with no arguments; it outlives this program.
    virtual void startInstaller(const QString& path) = 0;
    virtual bool canInstall() const { return true; }
    virtual void openInstallPermission() {}
};

// The Linux host: this build's own version, and the installer started detached.
class LinuxUpdateHost final : public UpdateHost {
public:
    QString platform() const override { return QStringLiteral("linux"); }
    InstalledVersion version() override;
    void startInstaller(const QString& path) override;
};

// Downloads and starts client updates. Installers go to an owner-only folder in the user's own
// cache folder, are checked against the release's SHA-256 when the download ends and again just
// before they start, and start only after the program's stop hook agreed to quit.
class UpdateService : public QObject {
    Q_OBJECT
public:
    // The response must begin within this; the body may pause at most kIdleMs between pieces.
    static constexpr int64_t kResponseMs = 30'000;
    static constexpr int64_t kIdleMs = 60'000;

    using Quit = std::function<QCoro::Task<void>(DesktopHost::AfterStop afterStop)>;

    // `folder`: where installers are written (see defaultFolder()).
    UpdateService(UpdateHost& host, Clock& clock, QString folder, QObject* parent = nullptr);
    ~UpdateService() override;

    UpdateHost& host() const { return host_; }
    const QString& folder() const { return folder_; }
    // `<user cache>/vudozor/updates`.
    static QString defaultFolder();

    // Creates the updates folder owner-only, or checks an existing one: a folder that is a link,
    // belongs to someone else or grants others any right is refused. Gives its path.
    QString prepareFolder() const;
    // The installer file of a release: "<folder>/vudozor-<version>-<build>" and the platform's suffix.
    QString installerPath(const ProductRelease& release) const;

    // Downloads the release's installer, reporting received ÷ size (0 … 1) after each piece, and
    // gives the file once its size and digest are right.
    QCoro::Task<QString> download(ProductRelease release, std::function<void(double)> onProgress = {});
    // Checks the file against the digest; UpdateException when it differs or the file is unreadable.
    static void verify(const QString& path, const QString& sha256);
    // Quits through `quit` with the installer's start as the step after the stop hook; the file
    // is checked before quitting and again right before it starts. A refused quit starts nothing.
    QCoro::Task<void> install(QString file, QString sha256, Quit quit);

private:
    QCoro::Task<void> startVerified(QString file, QString sha256);

    UpdateHost& host_;
    Clock& clock_;
    QString folder_;
    QNetworkAccessManager* http_;
};

} // namespace vudozor
