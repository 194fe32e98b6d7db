#pragma once

#include "tools/fake_service/fake_service.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class QWebSocket;

namespace vudozor::fake {

class FakePairing;

// What the local runtime downloads, served by the fake: the Node.js archive (under /dist, the fake
// standing in for the Node.js site too), the runtime manifest and archive, and the node program
// with the document of its digest. The archives are built at start around a stand-in program that
// plays both node and hermes. Computers that claim a pairing code through /api/stand-in/claim join
// the account; /ws/stand-in?node=ID keeps a node online while it is open.
class FakeLocalRuntime : public QObject {
    Q_OBJECT
public:
    // `standIn` is the stand-in program's path; the archives are built in `workFolder`.
    FakeLocalRuntime(FakeService& service, FakePairing& pairing, const QString& standIn, const QString& workFolder);
    ~FakeLocalRuntime() override;

    // False when the archives could not be built (the reason in error()).
    bool ready() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    // The SHA-256 of the Node.js archive (the client's setting points at it).
    QString nodeDigest() const;
    const QByteArray& runtimeArchive() const { return runtimeArchive_; }
    // Replaces the runtime archive (a larger one for timing), keeping the manifest in step.
    void setRuntimeArchive(QByteArray archive);
    // Leaves the digests out of what the fake serves (a service that describes nothing).
    bool omitDigests = false;

    enum class Fault {
        // 206 with a content-range that begins elsewhere.
        wrongRange,
        // Half the body, then the connection closes.
        cutShort,
        // Half the body, then nothing while the connection stays open.
        stall,
        notFound,
        // The right status and size, other bytes.
        corrupt,
        // The whole file with 200, whatever range was asked for.
        ignoreRange,
    };
    // The next request of a path whose name ends with `pathSuffix` gets the fault.
    void failNext(const QString& pathSuffix, Fault fault);

    // The Range header of every archive request that carried one, in order.
    const QStringList& ranges() const { return ranges_; }
    // Every claim's command line, as the stand-in saw its own arguments.
    const std::vector<QStringList>& claims() const { return claims_; }
    // Nodes whose stand-in holds its link open now.
    QStringList onlineNodes() const;

    static constexpr const char* kNodeArchive = "node-v24.22.1-linux-x64.tar.gz";

private:
    HttpResponse serve(const HttpRequest& request, const QByteArray& body, const QString& name, bool ranges);
    HttpResponse claim(const HttpRequest& request);
    void connectNode(QWebSocket* socket);
    bool build(const QString& standIn, const QString& workFolder);

    FakeService& service_;
    FakePairing& pairing_;
    QString error_;
    QByteArray nodeArchive_;
    QByteArray runtimeArchive_;
    QByteArray nodeProgram_;
    std::vector<std::pair<QString, Fault>> faults_;
    std::vector<QStringList> claims_;
    QStringList ranges_;
    std::map<QString, int> links_;
};

} // namespace vudozor::fake
