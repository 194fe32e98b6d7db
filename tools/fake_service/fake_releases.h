#pragma once

#include "tools/fake_service/fake_service.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace vudozor::fake {

// The service's client releases: GET /api/releases with the newest release (artifacts for
// "windows" and "linux", each with its SHA-256, which this service adds to the manifest) and the
// installer under /downloads/. The stand-in installer is a shell script that only writes a
// marker file. Spelled from its own constants: it never shares code with the client.
class FakeReleases : public QObject {
    Q_OBJECT
public:
    // How the next installer downloads go: whole; answered with a redirect; one byte short of
    // the manifest's size; head and half the body, then a stall; with a digest that does not match.
    enum class Mode { normal, redirect, shortBody, stall, wrongDigest };

    // `marker`: the file the stand-in installer writes when it runs.
    FakeReleases(FakeService& service, QString marker);

    void setMode(Mode mode) { mode_ = mode; }
    // The offered release; the relay's own version; no release at all; no artifact for a platform.
    void setRelease(QString version, int64_t build, QString notes = {});
    void setRelay(QString version, int64_t build);
    bool offersRelease = true;
    bool offersLinux = true;
    bool offersWindows = true;
    int schema = 1;

    const QByteArray& installer() const { return installer_; }
    QString digest() const;
    int downloads() const { return downloads_; }

private:
    HttpResponse manifest() const;
    HttpResponse download(const HttpRequest& request);

    FakeService& service_;
    QByteArray installer_;
    Mode mode_ = Mode::normal;
    QString version_ = QStringLiteral("0.2.0");
    int64_t build_ = 2;
    QString notes_ = QStringLiteral("Faster screens and a calmer setup.");
    QString relayVersion_ = QStringLiteral("1.8.0");
    int64_t relayBuild_ = 40;
    int downloads_ = 0;
};

} // namespace vudozor::fake
