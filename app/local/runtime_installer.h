#pragma once

#include "app/data/clock.h"
#include "app/data/errors.h"
#include "app/local/install_failure.h"
#include "app/data/json.h"
#include "app/local/local_location.h"
#include "app/local/local_settings.h"
#include "app/local/local_system.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vudozor {

class Cancellation;
class NativeLib;
class OwnedProcess;

// The environment of an agent-related child: `inherited` without every variable whose name begins
// with "HERMES_", "VUDOZOR_" or "UV_" in any letter case, then `extra` (replacing equal names), so
// only what the caller sets of these families reaches the child.
OwnedEnvironment isolatedEnvironment(const OwnedEnvironment& inherited, const OwnedEnvironment& extra = {});

// The SHA-256 of a file's bytes, lower-case hex; nothing when it cannot be read.
std::optional<QString> sha256OfFile(const QString& path);

// What the installer works with. Its owner cancels the installer before any of it goes: a
// cancelled installer touches none of it after its current wait.
struct InstallerServices {
    LocalSystem& system;
    CommandRunner& commands;
    NativeLib& native;
    QNetworkAccessManager& http;
    Clock& clock;
    LocalSettings settings;
};

// One file to download. The file is written as "<file>.part" and takes its name only once it is
// complete and its digest matches.
struct DownloadRequest {
    QString step;
    QUrl uri;
    QString file;
    // Lower-case hex SHA-256 the bytes must have.
    std::optional<QString> digest;
    // The exact size; with it a partial file resumes with a range request.
    std::optional<int64_t> size;
    // Put before "HTTP <status>" when the answer's status is refused.
    QString statusPrefix;
};

// Brings the runtime folder to a state in which the agent can run: Node.js, the Hermes runtime
// archive, its unpacking and a check of a bootstrap Hermes home; records each finished step in
// the runtime manifest, reports progress per step and can be cancelled. Nothing downloaded is
// used before its digest is checked, and no archive is unpacked before its entries are.
class RuntimeInstaller : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(const QString& step, const QString& state, const QString& detail)>;

    // Time limits: the response to a request, the whole body of a small document after the
    // response began, and the longest pause between chunks of a download.
    static constexpr int64_t kResponseMs = 120'000;
    static constexpr int64_t kBodyMs = 120'000;
    static constexpr int64_t kIdleMs = 60'000;
    // A download without a known size stops here.
    static constexpr int64_t kMaxUnsizedBytes = int64_t(4) << 30;

    RuntimeInstaller(InstallerServices services, LocalLocation location, QUrl base, Progress onProgress,
                     QObject* parent = nullptr);
    ~RuntimeInstaller() override;

    // The four installer steps.
    QCoro::Task<void> run();
    // Prepares a Hermes home: its folder, config, the shared cache link, packages and a version check.
    QCoro::Task<void> prepareAccount(QString home);
    // The node program and its digest document into `binFolder` (skipped when it is there).
    QCoro::Task<void> fetchNodeProgram(QString binFolder);
    // Cancels: the request in flight is aborted, the running child ended, later steps refused.
    void cancel();
    bool cancelled() const { return cancelled_; }
    // Fires on cancel(); work run beside the installer's own may end its children on it too.
    Cancellation* cancellation() const { return cancellation_; }

    QCoro::Task<void> download(DownloadRequest order);
    // `_environment(home)`: the isolated environment with the home, the tools and the cache.
    OwnedEnvironment hermesEnvironment(const QString& home) const;

private:
    QCoro::Task<void> installNode();
    QCoro::Task<void> downloadRuntime();
    QCoro::Task<void> unpackRuntime();
    // A small JSON document: 200 only, the whole body within kBodyMs of the response.
    QCoro::Task<Json> fetchJson(QString step, QUrl uri, QString statusPrefix);
    void report(const QString& step, const QString& state, const QString& detail);
    InstallFailure cancelledFailure(const QString& step) const {
        return InstallFailure(step, QStringLiteral("cancelled"));
    }
    // Runs a command through the borrowed runner, ended by cancel(); refused once cancelled.
    QCoro::Task<OwnedResult> command(QString step, QString executable, QStringList arguments,
                                     std::optional<OwnedEnvironment> environment = std::nullopt,
                                     QString workingDirectory = {});

    InstallerServices services_;
    LocalLocation location_;
    QUrl base_;
    Progress onProgress_;
    bool cancelled_ = false;
    Cancellation* cancellation_;
    QPointer<QNetworkReply> reply_;
    std::function<void()> abortReply_;
    OwnedProcess* child_ = nullptr;
};

} // namespace vudozor
