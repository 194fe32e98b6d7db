/*
 * Reads a release manifest, compares it with the installed version, downloads the installer and
 * starts it once its digest matches. fromManifest() admits only well-formed releases from the same
 * origin as the base address. download() streams the file into a private folder while
 * followDownload() hashes it, counts it and watches two timers. install() checks the finished
 * file, passes the quit function a callback, and that callback checks the file again before
 * starting it. Failures travel as exceptions, through the awaited state in the case of a download.
 */
#include "app/platform/update_service.h"

#include "app/data/one_shot.h"
#include "app/platform/private_folder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <memory>

#ifndef VUDOZOR_VERSION
// Used when the build defines no version, so that a release such as 0.0.1 counts as newer.
#define VUDOZOR_VERSION "0.0.0"
#endif
#ifndef VUDOZOR_BUILD_NUMBER
#define VUDOZOR_BUILD_NUMBER 0
#endif

namespace vudozor {

namespace {

const QString kInvalid = QStringLiteral("Invalid release metadata");
const QString kNeedsHttps = QStringLiteral("Updates require the configured HTTPS server");

// Gives the three numbers of a plain version: "1.10.2" becomes 1, 10, 2, while "1.10" and
// "1.10.2-beta" give nothing. The pattern ends in \z because $ would also accept a trailing
// newline.
std::optional<QList<int64_t>> versionNumbers(const QString& version) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+\\z"));
    if (!pattern.match(version).hasMatch()) return std::nullopt;
    QList<int64_t> out;
    for (const QString& part : version.split(QLatin1Char('.'))) {
        bool ok = false;
        const qlonglong n = part.toLongLong(&ok);
        if (!ok) return std::nullopt; // more digits than 64 bits hold
        out << n;
    }
    return out;
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Reads the file from disk as it is now and returns lower-case hex; an unreadable file throws
// rather than giving the digest of part of it.
QString fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw UpdateException(QStringLiteral("Installer unreadable: ") + path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) throw UpdateException(QStringLiteral("Installer unreadable: ") + path);
    return QString::fromLatin1(hash.result().toHex());
}

// The handlers of one installer download, wired outside the coroutine that awaits it: g++ 12
// copies lambda captures of a coroutine's locals without their copy constructors.
struct DownloadState {
    // Settled once, by success or by the first failure; the handlers check isDone() so that later
    // events change nothing.
    OneShot<Done> done;
    QCryptographicHash hash{QCryptographicHash::Sha256};
    int64_t received = 0;
    // Set once an HTTP status has been seen, so the status is judged a single time.
    bool started = false;
    // Limits the wait for the status; the idle timer below limits the gap between pieces.
    std::unique_ptr<Timer> response;
    std::unique_ptr<Timer> idle;
};

// Starts the timers, connects the reply's signals and returns the state whose done the caller
// awaits. The handlers share ownership of the state and the file. The timers' callbacks hold the
// state that owns the timers, so the timers must be reset at the end or neither would be freed.
std::shared_ptr<DownloadState> followDownload(Clock& clock, QPointer<QNetworkReply> reply, std::shared_ptr<QFile> file,
                                              int64_t size, QString sha256,
                                              std::shared_ptr<std::function<void(double)>> progress) {
    auto state = std::make_shared<DownloadState>();
    auto fail = [state, reply](const QString& message) {
        if (state->done.isDone()) return;
        // Stopped, not destroyed: this may run inside one of their own callbacks.
        if (state->response) state->response->stop();
        if (state->idle) state->idle->stop();
        state->done.fail(UpdateException(message));
        // Aborted from the event loop, never from inside the reply's own signal.
        if (reply) QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // Tells whether the download may go on. Without a status yet it says yes and waits for a later
    // signal.
    auto checkStatus = [state, reply, fail]() -> bool {
        if (state->started || !reply) return !state->done.isDone();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return true;
        state->started = true;
        if (state->response) state->response->stop();
        // Redirects are not followed, so a 302 also ends here, as "Download HTTP 302".
        if (status.toInt() != 200) {
            fail(QStringLiteral("Download HTTP %1").arg(status.toInt()));
            return false;
        }
        return true;
    };
    // Moves what has arrived into the file. A piece is hashed and counted only after it was
    // written in full, so digest and count describe the same bytes. With a size of 1000 and 900
    // received, a piece of 200 fails before any of it is written.
    auto take = [state, reply, file, fail, progress, size]() {
        if (!reply || state->done.isDone()) return;
        const QByteArray piece = reply->readAll();
        if (piece.isEmpty()) return;
        // More than announced can never end well; stop before the disk fills.
        if (state->received + piece.size() > size) {
            fail(QStringLiteral("Download interrupted; please retry"));
            return;
        }
        if (file->write(piece) != piece.size()) {
            fail(QStringLiteral("Cannot write the installer: ") + file->fileName());
            return;
        }
        state->hash.addData(piece);
        state->received += piece.size();
        // Each piece gives the next one the full idle time again, so a slow download may go on as
        // long as it keeps moving.
        if (state->idle) state->idle->start(UpdateService::kIdleMs);
        // A size of 0 divides nothing: the progress stays 0.
        if (*progress && size > 0) (*progress)(std::clamp(double(state->received) / double(size), 0.0, 1.0));
    };
    state->response =
        clock.createTimer(true, [fail] { fail(QStringLiteral("The update server did not answer in time")); });
    state->response->start(UpdateService::kResponseMs);
    state->idle = clock.createTimer(true, [fail] { fail(QStringLiteral("The download stalled; please retry")); });
    state->idle->start(UpdateService::kIdleMs);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [checkStatus] { checkStatus(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [checkStatus, take] {
        if (checkStatus()) take();
    });
    QObject::connect(
        reply, &QNetworkReply::finished, reply, [state, reply, file, checkStatus, take, fail, size, sha256] {
            if (state->done.isDone() || !reply) return;
            if (!checkStatus()) return;
            // Bytes may still be waiting when the reply finishes. take() can fail on them, so the
            // state is checked again afterwards.
            take();
            if (state->done.isDone()) return;
            // An error after the last announced byte is let pass, because the digest below decides
            // whether the file is complete and right.
            if (reply->error() != QNetworkReply::NoError && state->received != size) {
                fail(state->started ? QStringLiteral("Download interrupted; please retry") : reply->errorString());
                return;
            }
            if (state->received != size) {
                fail(QStringLiteral("Download interrupted; please retry"));
                return;
            }
            // Writes are buffered, so a full disk may show only here, before success is reported.
            if (!file->flush()) {
                fail(QStringLiteral("Cannot write the installer: ") + file->fileName());
                return;
            }
            if (QString::fromLatin1(state->hash.result().toHex()) != sha256) {
                // A file that is not the release is never kept where it could be started.
                file->close();
                file->remove();
                fail(QStringLiteral("The installer does not match the release's digest"));
                return;
            }
            state->response.reset();
            state->idle.reset();
            state->done.complete(Done{});
        });

    return state;
}

} // namespace

QString InstalledVersion::text() const {
    return QStringLiteral("%1 (%2)").arg(version).arg(build);
}

// Reads the installed version from its stored form, an object with a version and a build.
InstalledVersion InstalledVersion::fromJson(const Json& value) {
    return InstalledVersion{json::requireString(value, "version"), json::requireInt64(value, "build")};
}

// Version, notes and schema stand at the top of the manifest; build, size, path and digest come
// from the artifact of the given platform. Anything malformed throws, so a returned release has
// three version numbers and an accepted address.
ProductRelease ProductRelease::fromManifest(const Json& latest, const QUrl& base, const QString& platform) {
    const Json& artifact = json::requireObject(json::requireObject(latest, "artifacts"), platform.toStdString());
    ProductRelease release;
    release.version = json::requireString(latest, "version");
    release.build = json::requireInt64(artifact, "build");
    release.notes = json::requireString(latest, "notes");
    const Json& size = json::at(artifact, "size");
    if (!size.is_number()) throw TypeError(QStringLiteral("size is not a number"));
    // A number truncated to an integer; NaN, infinities and values past 64 bits read as nothing.
    const double bytes = size.get<double>();
    // Integers are read directly, since a double is exact only up to 2^53. The bound of 9.2e18
    // lies just below 2^63 and keeps the cast in range: 1536.7 gives 1536 and 1e19 gives 0.
    release.size = size.is_number_integer()                             ? size.get<int64_t>()
                   : (std::isfinite(bytes) && std::abs(bytes) < 9.2e18) ? int64_t(bytes)
                                                                        : 0;
    release.url = base.resolved(QUrl(QStringLiteral("/downloads/") + json::requireString(artifact, "path")));
    // A manifest without a digest still gives a release, but download() refuses it. Hex is lowered
    // here because the computed digests are lower-case.
    if (const Json& digest = json::at(artifact, "sha256"); digest.is_string()) {
        const QString hex = qs(digest).toLower();
        static const QRegularExpression sha(QStringLiteral("^[0-9a-f]{64}\\z"));
        if (!sha.match(hex).hasMatch()) throw FormatException(kInvalid);
        release.sha256 = hex;
    }
    const Json& schema = json::at(latest, "schema");
    if (!schema.is_number() || schema.get<double>() != 1.0 || !versionNumbers(release.version))
        throw FormatException(kInvalid);
    const QString host = release.url.host();
    const bool local =
        host == QLatin1String("127.0.0.1") || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    // Checked on the resolved address, since the manifest's path takes part in it. Plain HTTP
    // passes only for a server on this machine.
    if (!release.url.isValid() || !sameOrigin(release.url, base) ||
        (release.url.scheme() != QLatin1String("https") && !(local && release.url.scheme() == QLatin1String("http"))))
        throw FormatException(kNeedsHttps);
    return release;
}

// The first differing number decides, compared as numbers: 1.10.0 is newer than 1.9.5. With equal
// versions the higher build wins, so build 58 is offered over 57 and never over 58.
bool ProductRelease::newerThan(const InstalledVersion& installed) const {
    const auto mine = versionNumbers(version);
    const auto theirs = versionNumbers(installed.version);
    // An installed version that is not three numbers cannot be compared: anything offered is newer.
    if (!mine) return false;
    if (!theirs) return true;
    for (int i = 0; i < 3; ++i)
        if ((*mine)[i] != (*theirs)[i]) return (*mine)[i] > (*theirs)[i];
    return installed.build < build;
}

InstalledVersion LinuxUpdateHost::version() {
    return InstalledVersion{QStringLiteral(VUDOZOR_VERSION), int64_t(VUDOZOR_BUILD_NUMBER)};
}

void LinuxUpdateHost::startInstaller(const QString& path) {
    // Started detached, so the installer outlives this program.
    if (!QProcess::startDetached(path, {})) throw UpdateException(QStringLiteral("The installer could not be started"));
}

UpdateService::UpdateService(UpdateHost& host, Clock& clock, QString folder, QObject* parent)
    : QObject(parent), host_(host), clock_(clock), folder_(std::move(folder)), http_(new QNetworkAccessManager(this)) {}

UpdateService::~UpdateService() = default;

QString UpdateService::defaultFolder() {
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // Falls back to the usual cache folder in the home directory when the system names none.
    if (cache.isEmpty()) cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/vudozor/updates");
}

QString UpdateService::prepareFolder() const {
    const QString path = QDir::cleanPath(folder_);
    // A folder that others may use is refused rather than closed: a file someone else left in it
    // could be the installer that runs.
    const PrivateFolder::Fault fault = PrivateFolder::make(path, false);
    if (fault == PrivateFolder::Fault::notMade)
        throw UpdateException(QStringLiteral("Cannot create the updates folder: ") + path);
    if (fault != PrivateFolder::Fault::none)
        throw UpdateException(QStringLiteral("The updates folder is not private to this user: ") + path);
    return path;
}

QString UpdateService::installerPath(const ProductRelease& release) const {
    const QString suffix = host_.platform() == QLatin1String("windows") ? QStringLiteral(".exe") : QString();
    return QDir::cleanPath(folder_) +
           QStringLiteral("/vudozor-%1-%2%3").arg(release.version).arg(release.build).arg(suffix);
}

QCoro::Task<QString> UpdateService::download(ProductRelease release, std::function<void(double)> onProgress) {
    // Refused before anything is fetched or written, because there would be nothing to check the
    // file against.
    if (!release.sha256) throw UpdateException(QStringLiteral("The release carries no installer digest"));
    prepareFolder();
    const QString path = installerPath(release);
    // Locals for the handlers below: g++ 12 mishandles lambdas that capture a coroutine's own
    // parameters by copy (the copy is destroyed twice).
    const int64_t size = release.size;
    const QString sha256 = *release.sha256;
    const auto progress = std::make_shared<std::function<void(double)>>(std::move(onProgress));
    auto file = std::make_shared<QFile>(path);
    // An earlier file of the same name is overwritten from the start; nothing is resumed.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw UpdateException(QStringLiteral("Cannot write the installer: ") + path);
    // The file cannot be executed yet; startVerified() adds that right after its own check.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QNetworkRequest request(release.url);
    // fromManifest() accepted this address for its origin, and a followed redirect could lead to
    // another one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QPointer<QNetworkReply> reply = http_->get(request);
    const std::shared_ptr<DownloadState> state = followDownload(clock_, reply, file, size, sha256, progress);
    QPointer<UpdateService> self(this);
    std::exception_ptr failure;
    try {
        co_await state->done;
    } catch (...) {
        // Kept and thrown again below, so timers, file and reply are released on failure as well
        // as on success.
        failure = std::current_exception();
    }
    state->response.reset();
    state->idle.reset();
    file->close();
    if (reply) reply->deleteLater();
    if (failure) std::rethrow_exception(failure);
    co_return path;
}

// Throws on a mismatch and returns nothing; a given digest may be in either case.
void UpdateService::verify(const QString& path, const QString& sha256) {
    if (fileDigest(path) != sha256.toLower())
        throw UpdateException(QStringLiteral("The installer does not match the release's digest"));
}

// The first check comes before quitting, so a wrong file is reported while the program still runs.
QCoro::Task<void> UpdateService::install(QString file, QString sha256, Quit quit) {
    verify(file, sha256);
    co_await quit(afterStop(file, sha256));
}

// The callback holds this service by pointer, so the service must live until the callback and the
// task it returns are done.
DesktopHost::AfterStop UpdateService::afterStop(const QString& file, const QString& sha256) {
    // Made outside the install coroutine: g++ 12 copies lambda captures of a coroutine's
    // parameters without their copy constructors.
    return [this, file, sha256] { return startVerified(file, sha256); };
}

QCoro::Task<void> UpdateService::startVerified(QString file, QString sha256) {
    // Checked again at the last moment: the file may have changed while the program stopped.
    verify(file, sha256);
    // Only a file that has just matched its digest becomes executable, and only for its owner.
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    host_.startInstaller(file);
    co_return;
}

} // namespace vudozor
