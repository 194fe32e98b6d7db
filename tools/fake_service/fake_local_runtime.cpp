/*
 * Builds two archives on disk in the constructor, keeps their bytes in memory and serves them with
 * a manifest, a digest document and a small node program. Downloads all pass through serve(),
 * which uses up at most one queued fault per request and honours a resume range for the runtime
 * archive alone. The other half tracks computers: claim() trades a pairing code for a node id, and
 * connectNode() counts the open sockets of each node to set its online flag.
 */
#include "tools/fake_service/fake_local_runtime.h"

#include "tools/fake_service/fake_pairing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QUrlQuery>
#include <QWebSocket>

namespace vudozor::fake {

namespace {

// The manifest.json that build() packs spells this version out again, so a change has to be made
// in both places.
const QString kRuntime = QStringLiteral("v0.22.6-r1");
const QString kTarget = QStringLiteral("linux-x64");
// The version also stands in kNodeArchive and in the /dist route, so a change touches all three.
const QString kNodeFolder = QStringLiteral("node-v24.22.1-linux-x64");

QString sha256(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Creates the missing parent folders and replaces an existing file. A short write counts as a
// failure, like a file that cannot be opened.
bool writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) return false;
    f.close();
    // tar stores the file mode in the archive, so the execute bits set here are what lets the
    // unpacked program run.
    if (executable)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                         QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    return true;
}

// Waits for the system's tar to finish and gives empty bytes when it fails or its output cannot be
// read. With -C and "." the entries are relative to `folder`, so the work folder's own path stays
// out of the archive.
QByteArray tarGz(const QString& folder, const QString& archive) {
    if (QProcess::execute(QStringLiteral("tar"), {QStringLiteral("-czf"), archive, QStringLiteral("-C"), folder, QStringLiteral(".")}) != 0)
        return {};
    QFile f(archive);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

FakeLocalRuntime::FakeLocalRuntime(FakeService& service, FakePairing& pairing, const QString& standIn, const QString& workFolder)
    : QObject(&service), service_(service), pairing_(pairing) {
    // A reason set by build() is kept, and the general text fills in only when it left none. The
    // routes below are installed either way, so callers have to check ready().
    if (!build(standIn, workFolder) && error_.isEmpty()) error_ = QStringLiteral("cannot build the archives");
    service.route(QStringLiteral("GET"), QStringLiteral("/dist/v24.22.1/") + kNodeArchive,
                  [this](const HttpRequest& r) { return serve(r, nodeArchive_, QString::fromLatin1(kNodeArchive), false); });
    const QString folder = QStringLiteral("/downloads/hermes/") + kRuntime + QLatin1Char('/');
    service.route(QStringLiteral("GET"), folder + kTarget + QStringLiteral(".json"), [this](const HttpRequest& r) {
        // Built anew for each request, so size and digest follow an archive swapped in by
        // setRuntimeArchive(). With omitDigests set the size is still sent.
        Json manifest = Json::object();
        manifest["version"] = kRuntime.toStdString();
        manifest["target"] = kTarget.toStdString();
        manifest["bytes"] = int64_t(runtimeArchive_.size());
        if (!omitDigests) manifest["sha256"] = sha256(runtimeArchive_).toStdString();
        return serve(r, QByteArray::fromStdString(wireText(manifest)), kTarget + QStringLiteral(".json"), false);
    });
    service.route(QStringLiteral("GET"), folder + kTarget + QStringLiteral(".tar.gz"),
                  [this](const HttpRequest& r) { return serve(r, runtimeArchive_, kTarget + QStringLiteral(".tar.gz"), true); });
    service.route(QStringLiteral("GET"), QStringLiteral("/downloads/vudozor-node.cjs"),
                  [this](const HttpRequest& r) { return serve(r, nodeProgram_, QStringLiteral("vudozor-node.cjs"), false); });
    service.route(QStringLiteral("GET"), QStringLiteral("/downloads/vudozor-node.json"), [this](const HttpRequest& r) {
        Json described = Json::object();
        if (!omitDigests) described["sha256"] = sha256(nodeProgram_).toStdString();
        return serve(r, QByteArray::fromStdString(wireText(described)), QStringLiteral("vudozor-node.json"), false);
    });
    service.route(QStringLiteral("POST"), QStringLiteral("/api/stand-in/claim"), [this](const HttpRequest& r) { return claim(r); });
    service.webSocketRoute(QStringLiteral("/ws/stand-in"), [this](QWebSocket* socket) { connectNode(socket); });
}

FakeLocalRuntime::~FakeLocalRuntime() = default;

bool FakeLocalRuntime::build(const QString& standIn, const QString& workFolder) {
    QFile program(standIn);
    if (!program.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("no stand-in program at ") + standIn;
        return false;
    }
    const QByteArray binary = program.readAll();
    const QDir work(workFolder);
    // Node.js: <folder>/bin/node.
    const QString nodeTree = work.filePath(QStringLiteral("node-tree"));
    if (!writeFile(nodeTree + QLatin1Char('/') + kNodeFolder + QStringLiteral("/bin/node"), binary, true)) return false;
    if (!writeFile(nodeTree + QLatin1Char('/') + kNodeFolder + QStringLiteral("/README.md"), "stand-in Node.js\n")) return false;
    nodeArchive_ = tarGz(nodeTree, work.filePath(QString::fromLatin1(kNodeArchive)));
    // The runtime: its files at the archive's top level.
    const QString runtimeTree = work.filePath(QStringLiteral("runtime-tree"));
    if (!writeFile(runtimeTree + QStringLiteral("/manifest.json"), "{\"runtime\":\"v0.22.6-r1\"}")) return false;
    if (!writeFile(runtimeTree + QStringLiteral("/bin/hermes"), binary, true)) return false;
    if (!writeFile(runtimeTree + QStringLiteral("/tools/README"), "tools\n")) return false;
    if (!writeFile(runtimeTree + QStringLiteral("/hermes-agent/cli-config.yaml.example"), "model: stand-in\n")) return false;
    runtimeArchive_ = tarGz(runtimeTree, work.filePath(QStringLiteral("runtime.tar.gz")));
    nodeProgram_ = "// The stand-in node program: the node executable of the fake's Node.js does its work.\n";
    // An empty array is how tarGz() reports failure. No reason is set here, so the constructor
    // supplies its general one.
    return !nodeArchive_.isEmpty() && !runtimeArchive_.isEmpty();
}

QString FakeLocalRuntime::nodeDigest() const { return sha256(nodeArchive_); }

void FakeLocalRuntime::setRuntimeArchive(QByteArray archive) { runtimeArchive_ = std::move(archive); }

void FakeLocalRuntime::failNext(const QString& pathSuffix, Fault fault) { faults_.emplace_back(pathSuffix, fault); }

HttpResponse FakeLocalRuntime::serve(const HttpRequest& request, const QByteArray& body, const QString& name, bool ranges) {
    std::optional<Fault> fault;
    // Faults are tried in the order they were queued and the first match is used up, so two faults
    // queued for one path hit two requests in turn. The loop must stop after erase(), which
    // invalidates the iterator.
    for (auto it = faults_.begin(); it != faults_.end(); ++it)
        if (request.path.endsWith(it->first)) {
            fault = it->second;
            faults_.erase(it);
            break;
        }
    HttpResponse response;
    response.contentType = name.endsWith(QLatin1String(".json")) ? "application/json" : "application/octet-stream";
    if (fault == Fault::notFound) return HttpResponse::error(404, QStringLiteral("Not found"), QStringLiteral("not_found"));
    qint64 from = 0;
    const QByteArray range = request.headers.value("range");
    // Noted before `ranges` is consulted, so a header sent to a path that serves no ranges is kept
    // as well.
    if (!range.isEmpty()) ranges_ << QString::fromLatin1(range);
    // Only the open form "bytes=N-" is understood: "bytes=100-" loses its first six characters and
    // the final dash, which leaves 100. Another form, such as "bytes=0-99", gets the whole body
    // with the default status.
    if (ranges && fault != Fault::ignoreRange && range.startsWith("bytes=") && range.endsWith('-')) {
        bool ok = false;
        from = range.mid(6).chopped(1).toLongLong(&ok);
        // An offset that does not parse or lies at or past the end falls back to the whole body.
        if (!ok || from < 0 || from >= body.size()) from = 0;
    }
    // A range from 0 is not treated as partial, so "bytes=0-" gets no 206. The wrongRange fault
    // forces one even without a range header: for offset 100 of 1000 bytes it says "bytes
    // 101-999/1000" while the body starts at 100.
    if (from > 0 || fault == Fault::wrongRange) {
        response.status = 206;
        const qint64 said = fault == Fault::wrongRange ? from + 1 : from;
        response.headers.push_back({"Content-Range", "bytes " + QByteArray::number(said) + '-' +
                                                         QByteArray::number(body.size() - 1) + '/' + QByteArray::number(body.size())});
    }
    response.body = body.mid(from);
    // XOR with a nonzero value always changes the byte and the length stays the same, so a size
    // check passes and only the content differs.
    if (fault == Fault::corrupt && !response.body.isEmpty()) response.body[response.body.size() - 1] = char(response.body.back() ^ 0x5A);
    // The body stays whole here; these flags ask for the cut when the response is sent, and `drop`
    // tells a closed connection from a silent one.
    if (fault == Fault::cutShort || fault == Fault::stall) {
        response.partial = true;
        response.drop = fault == Fault::cutShort;
    }
    return response;
}

HttpResponse FakeLocalRuntime::claim(const HttpRequest& request) {
    const Json body = request.json();
    if (!body.is_object() || !body.contains("code") || !body["code"].is_string())
        return HttpResponse::error(400, QStringLiteral("A code is required"), QStringLiteral("bad_request"));
    QStringList argv;
    if (body.contains("argv") && body["argv"].is_array())
        for (const Json& a : body["argv"])
            if (a.is_string()) argv << QString::fromStdString(a.get<std::string>());
    // Recorded before the code is looked up, so claims() also lists claims that end in 404. A
    // claim without an argv array adds an empty list, and entries that are not strings are left
    // out.
    claims_.push_back(argv);
    const QString name = body.contains("name") && body["name"].is_string() ? QString::fromStdString(body["name"].get<std::string>())
                                                                            : QStringLiteral("Computer");
    const QString nodeId = pairing_.claim(QString::fromStdString(body["code"].get<std::string>()), name);
    if (nodeId.isEmpty()) return HttpResponse::error(404, QStringLiteral("Unknown pairing code"), QStringLiteral("not_found"));
    Json answer = Json::object();
    answer["nodeId"] = nodeId.toStdString();
    return HttpResponse::json(std::move(answer));
}

void FakeLocalRuntime::connectNode(QWebSocket* socket) {
    const QString nodeId = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("node"));
    FakeNode* node = service_.node(nodeId);
    if (!node) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown node"));
        socket->deleteLater();
        return;
    }
    node->online = true;
    // A count rather than a flag, because a node may open a new link before its old one is seen to
    // close. With two links open, the first close leaves the count at 1 and the node online; the
    // second takes it offline.
    ++links_[nodeId];
    socket->setParent(this);
    connect(socket, &QWebSocket::disconnected, this, [this, socket, nodeId] {
        if (--links_[nodeId] <= 0) {
            links_.erase(nodeId);
            // The node is looked up again by its id instead of through the earlier pointer, so one
            // that is gone by now is skipped.
            if (FakeNode* n = service_.node(nodeId)) n->online = false;
        }
        socket->deleteLater();
    });
}

// Lists the keys without checking the counts, which works because connectNode() erases an entry as
// soon as its count reaches zero.
QStringList FakeLocalRuntime::onlineNodes() const {
    QStringList out;
    for (const auto& [id, count] : links_) out << id;
    return out;
}

} // namespace vudozor::fake
