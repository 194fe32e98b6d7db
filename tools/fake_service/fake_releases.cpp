/*
 * Serves a release manifest and the installer that it announces. The constructor builds the
 * installer bytes once; size and digest in the manifest are computed from those same bytes, so
 * they fit the download unless a mode spoils one side. The setters and public flags are read at
 * each request, so a change shows in the next answer without registering routes again.
 */
#include "tools/fake_service/fake_releases.h"

#include <QCryptographicHash>

namespace vudozor::fake {

namespace {

const QString kManifest = QStringLiteral("/api/releases");
const QString kDownloads = QStringLiteral("/downloads/");
const QString kLinuxFile = QStringLiteral("vudozor-setup-linux.run");
const QString kWindowsFile = QStringLiteral("vudozor-setup.exe");

// Single quotes make the shell take the path literally. A quote cannot be escaped inside them, so
// it closes the string, adds an escaped quote and opens a new string: it's becomes 'it'\''s'.
QByteArray shellQuoted(const QString& text) {
    QByteArray out = "'";
    for (char c : text.toUtf8()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

} // namespace

FakeReleases::FakeReleases(FakeService& service, QString marker) : QObject(&service), service_(service) {
    installer_ = "#!/bin/sh\n# The stand-in installer: it leaves a marker and changes nothing else.\ndate > " +
                 shellQuoted(marker) + "\n";
    service.route(QStringLiteral("GET"), kManifest, [this](const HttpRequest&) { return manifest(); });
    // Both platforms share one handler and the same bytes; download() takes the file name from the
    // request path.
    for (const QString& file : {kLinuxFile, kWindowsFile})
        service.route(QStringLiteral("GET"), kDownloads + file, [this](const HttpRequest& r) { return download(r); });
}

void FakeReleases::setRelease(QString version, int64_t build, QString notes) {
    version_ = std::move(version);
    build_ = build;
    notes_ = std::move(notes);
}

void FakeReleases::setRelay(QString version, int64_t build) {
    relayVersion_ = std::move(version);
    relayBuild_ = build;
}

QString FakeReleases::digest() const {
    // 64 lowercase hex digits, computed anew from installer_ on each call.
    return QString::fromLatin1(QCryptographicHash::hash(installer_, QCryptographicHash::Sha256).toHex());
}

HttpResponse FakeReleases::manifest() const {
    Json answer = Json::object();
    if (offersRelease) {
        Json latest = Json::object();
        latest["schema"] = schema;
        latest["version"] = version_.toStdString();
        latest["notes"] = notes_.toStdString();
        Json artifacts = Json::object();
        auto artifact = [this](const QString& file) {
            Json out = Json::object();
            out["build"] = build_;
            out["size"] = installer_.size();
            // The bare file name, without the /downloads/ prefix.
            out["path"] = file.toStdString();
            QString sha = digest();
            // The wrong-digest mode announces the digest of other bytes.
            if (mode_ == Mode::wrongDigest)
                sha = QString::fromLatin1(QCryptographicHash::hash("other bytes", QCryptographicHash::Sha256).toHex());
            out["sha256"] = sha.toStdString();
            return out;
        };
        if (offersWindows) artifacts["windows"] = artifact(kWindowsFile);
        if (offersLinux) artifacts["linux"] = artifact(kLinuxFile);
        Json relay = Json::object();
        // One build above the relay's own: with relayBuild_ at 40, the artifact says 41 while the
        // "relay" object below says 40.
        relay["build"] = relayBuild_ + 1;
        artifacts["relay"] = relay;
        latest["artifacts"] = artifacts;
        answer["latest"] = latest;
    }
    // The relay reports its own version even when no release is offered; "latest" is then absent.
    Json relay = Json::object();
    relay["version"] = relayVersion_.toStdString();
    relay["build"] = relayBuild_;
    answer["relay"] = relay;
    return HttpResponse::json(answer);
}

HttpResponse FakeReleases::download(const HttpRequest& request) {
    const QString file = request.path.mid(kDownloads.size());
    if (file != kLinuxFile && file != kWindowsFile) return HttpResponse::html(404);
    // Counted before the mode applies, so redirected, short and stalled answers count as downloads
    // too.
    ++downloads_;
    HttpResponse response;
    response.contentType = "application/octet-stream";
    response.body = installer_;
    switch (mode_) {
    case Mode::normal:
    // The bytes are right in this mode; manifest() announces the digest that does not fit them.
    case Mode::wrongDigest: break;
    case Mode::redirect:
        // Replaces the whole response, so no installer bytes go out. The location is the requested
        // path itself: a client that follows it meets the same redirect for as long as the mode
        // stays.
        response = HttpResponse::html(302);
        response.headers.push_back({"location", (kDownloads + file).toUtf8()});
        break;
    // Content-Length is taken from the shortened body, so the HTTP answer is consistent in itself
    // and the missing byte shows only against the manifest's size.
    case Mode::shortBody: response.body.chop(1); break;
    // serveHttp() announces the full length, sends about half the body and leaves the connection
    // open.
    case Mode::stall: response.partial = true; break;
    }
    return response;
}

} // namespace vudozor::fake
