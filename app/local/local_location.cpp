/*
 * Works out where the local runtime and its data lie on disk and keeps the small JSON files that
 * describe them. A pointer file in the app support folder names the two folders: load() reads it,
 * defaults() proposes folders without it, and save() writes it. Paths below the two folders are
 * only computed, from the layout of the platform. The runtime folder's manifest is also its
 * marker: prepareFolder() creates it without steps, record() replaces it with the finished ones,
 * and completed() reads them back.
 */
#include "app/local/local_location.h"

#include "app/data/atomic_file.h"
#include "app/data/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vudozor {

// The Node version is spelt out in each folder and archive name here, while the manifest takes it
// from pinned::kNodeVersion, so a version change has to touch both. Executables are lists of path
// parts so that join() can apply the platform's own style.
RuntimeLayout RuntimeLayout::of(LocalPlatform platform) {
    RuntimeLayout l;
    switch (platform) {
    case LocalPlatform::windows:
        l.style = PathStyle::windows;
        l.nodeFolder = QStringLiteral("node-v24.22.1-win-x64");
        l.nodeArchive = QStringLiteral("node-v24.22.1-win-x64.zip");
        l.nodeExecutable = {QStringLiteral("node.exe")};
        l.launcher = {QStringLiteral("bin"), QStringLiteral("hermes.exe")};
        l.runtimeTarget = QStringLiteral("win32-x64");
        break;
    case LocalPlatform::macos:
        l.style = PathStyle::posix;
        l.nodeFolder = QStringLiteral("node-v24.22.1-darwin-arm64");
        l.nodeArchive = QStringLiteral("node-v24.22.1-darwin-arm64.tar.gz");
        l.nodeExecutable = {QStringLiteral("bin"), QStringLiteral("node")};
        l.launcher = {QStringLiteral("bin"), QStringLiteral("hermes")};
        l.runtimeTarget = QStringLiteral("darwin-arm64");
        break;
    case LocalPlatform::linux:
        l.style = PathStyle::posix;
        l.nodeFolder = QStringLiteral("node-v24.22.1-linux-x64");
        l.nodeArchive = QStringLiteral("node-v24.22.1-linux-x64.tar.gz");
        l.nodeExecutable = {QStringLiteral("bin"), QStringLiteral("node")};
        l.launcher = {QStringLiteral("bin"), QStringLiteral("hermes")};
        l.runtimeTarget = QStringLiteral("linux-x64");
        break;
    }
    return l;
}

LocalLocation::LocalLocation(QString runtime, QString data, LocalPlatform platform)
    : runtime_(std::move(runtime)), data_(std::move(data)), platform_(platform), layout_(RuntimeLayout::of(platform)) {}

QString LocalLocation::join(const QString& a, const QString& b, const QString& c) const {
    return joinPath(layout_.style, a, b, c);
}

QString LocalLocation::account(const QString& userId) const {
    return join(data_, QStringLiteral("accounts"), userId);
}

QString LocalLocation::nodeRoot() const {
    return join(runtime_, QStringLiteral("node"), layout_.nodeFolder);
}

// With the runtime folder /r on Linux the parts add up to
// /r/node/node-v24.22.1-linux-x64/bin/node; on Windows node.exe sits directly in the Node root.
QString LocalLocation::nodeExecutable() const {
    QString path = nodeRoot();
    for (const QString& part : layout_.nodeExecutable) path = join(path, part);
    return path;
}

// The folder carries the pinned runtime's name, so a changed pin leads to a new folder instead of
// mixing with the old one's files.
QString LocalLocation::payload() const {
    return join(runtime_, QStringLiteral("hermes-runtimes"), pinned::kRuntime);
}

QString LocalLocation::launcher() const {
    QString path = payload();
    for (const QString& part : layout_.launcher) path = join(path, part);
    return path;
}

QString LocalLocation::tools() const {
    return join(payload(), QStringLiteral("tools"));
}
QString LocalLocation::checkout() const {
    return join(payload(), QStringLiteral("hermes-agent"));
}
// Lies outside payload(), so its path stays the same when the pinned runtime changes.
QString LocalLocation::cache() const {
    return join(runtime_, QStringLiteral("cache"), QStringLiteral("uv"));
}
QString LocalLocation::logs() const {
    return join(runtime_, QStringLiteral("logs"));
}
// Must stay the same name as markerName() gives for a runtime folder, or checkFolder() would no
// longer recognise an installed one.
QString LocalLocation::manifest() const {
    return join(runtime_, QStringLiteral("vudozor-runtime.json"));
}

QString LocalLocation::pointerPath(const LocalSystem& system) {
    return joinPath(system.pathStyle(), system.appSupportDirectory(), QStringLiteral("local-runtime.json"));
}

// The replace handler makes dump() substitute invalid UTF-8 instead of throwing.
QByteArray LocalLocation::pointerDocument() const {
    Json pointer = Json::object();
    pointer["runtime"] = runtime_.toStdString();
    pointer["data"] = data_.toStdString();
    return QByteArray::fromStdString(pointer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// completed() reads back only the runtime name and the "done" list; a change to either key has to
// be made in both places.
QByteArray LocalLocation::manifestDocument(const QStringList& done) {
    Json manifest = Json::object();
    manifest["schema"] = 1;
    Json hermes = Json::object();
    hermes["version"] = pinned::kHermesVersion.toStdString();
    hermes["commit"] = pinned::kHermesCommit.toStdString();
    hermes["runtime"] = pinned::kRuntime.toStdString();
    manifest["hermes"] = std::move(hermes);
    manifest["node"] = pinned::kNodeVersion.toStdString();
    Json steps = Json::array();
    for (const QString& step : done) steps.push_back(step.toStdString());
    manifest["done"] = std::move(steps);
    return QByteArray::fromStdString(manifest.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Nothing is returned only when the pointer file does not exist. One that cannot be opened or
// understood throws, so a damaged pointer is not mistaken for a first start.
std::optional<LocalLocation> LocalLocation::load(const LocalSystem& system) {
    QFile file(pointerPath(system));
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw LocalFileError(QStringLiteral("Cannot open file"), file.fileName());
    // A pointer file is two paths; anything large is not one.
    const QByteArray bytes = file.read(1 << 20);
    Json pointer;
    try {
        pointer = Json::parse(bytes.toStdString());
    } catch (const std::exception&) {
        throw FormatException(QStringLiteral("The local runtime pointer is not JSON"));
    }
    // The object check and contains() come first because [] throws on other JSON types and would
    // insert a missing key here.
    if (!pointer.is_object() || !pointer.contains("runtime") || !pointer["runtime"].is_string() ||
        !pointer.contains("data") || !pointer["data"].is_string())
        throw FormatException(QStringLiteral("The local runtime pointer has no runtime and data folders"));
    // The pointer does not store the platform; the Linux layout stands in when the system reports
    // none.
    const LocalPlatform platform = system.support().platform.value_or(LocalPlatform::linux);
    return LocalLocation(QString::fromStdString(pointer["runtime"].get<std::string>()),
                         QString::fromStdString(pointer["data"].get<std::string>()), platform);
}

LocalLocation LocalLocation::defaults(const LocalSystem& system) {
    const PathStyle style = system.pathStyle();
    const QString base = system.appSupportDirectory();
    return LocalLocation(joinPath(style, base, QStringLiteral("runtime")),
                         joinPath(style, base, QStringLiteral("data")),
                         system.support().platform.value_or(LocalPlatform::linux));
}

void LocalLocation::save(const LocalSystem& system) const {
    const QString path = pointerPath(system);
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw LocalFileError(QStringLiteral("Cannot create directory"), QFileInfo(path).absolutePath());
    atomicWriteFile(path, pointerDocument());
}

// Unlike load(), this never reports a bad file: a manifest that is missing, malformed or written
// for another runtime counts as no steps done.
QStringList LocalLocation::completed() const {
    QFile file(manifest());
    if (!file.open(QIODevice::ReadOnly)) return {};
    Json doc;
    try {
        doc = Json::parse(file.read(1 << 20).toStdString());
    } catch (const std::exception&) {
        return {};
    }
    if (!doc.is_object()) return {};
    const auto hermes = doc.find("hermes");
    // A marker fresh from prepareFolder() has no "hermes" object and ends here.
    if (hermes == doc.end() || !hermes->is_object()) return {};
    const auto runtime = hermes->find("runtime");
    if (runtime == hermes->end() || !runtime->is_string() ||
        runtime->get<std::string>() != pinned::kRuntime.toStdString())
        return {};
    QStringList done;
    const auto list = doc.find("done");
    if (list == doc.end() || !list->is_array()) return done;
    // Keeps the first of each name and skips what is not a string: ["node", 3, "node", "start"]
    // gives node, start.
    for (const Json& step : *list)
        if (step.is_string() && !done.contains(QString::fromStdString(step.get<std::string>())))
            done << QString::fromStdString(step.get<std::string>());
    return done;
}

// Replaces the whole manifest, so pass every finished step, not just the latest.
void LocalLocation::record(const QStringList& done) const {
    atomicWriteFile(manifest(), manifestDocument(done));
}

// account() uses the id as a folder name. Without dots, slashes or colons, ids such as ".." and
// "a/b" fail; 64 characters pass, 65 do not.
bool isSafeAccountId(const QString& userId) {
    if (userId.isEmpty() || userId.size() > 64) return false;
    for (const QChar c : userId) {
        const char16_t u = c.unicode();
        const bool ok =
            (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
        if (!ok) return false;
    }
    return true;
}

QString toString(FolderKind kind) {
    return kind == FolderKind::runtime ? QStringLiteral("FolderKind.runtime") : QStringLiteral("FolderKind.data");
}

QString markerName(FolderKind kind) {
    return kind == FolderKind::runtime ? QStringLiteral("vudozor-runtime.json") : QStringLiteral("vudozor-data.json");
}

QByteArray markerDocument(FolderKind kind) {
    return kind == FolderKind::runtime ? QByteArrayLiteral("{\"schema\":1,\"done\":[]}")
                                       : QByteArrayLiteral("{\"schema\":1}");
}

// The first problem found wins, and an empty problem means the folder can be used. Free space is
// filled in first, so refusals carry it too.
FolderCheck checkFolder(const LocalSystem& system, const QString& path, FolderKind kind, const FolderSpace& space) {
    const PathStyle style = system.pathStyle();
    FolderCheck check;
    check.path = path;
    check.freeBytes = system.freeBytes(path);
    if (!isAbsolutePath(style, path)) {
        check.problem = QStringLiteral("relative");
        return check;
    }
    if (isSameOrInside(style, system.absolutePath(path), system.installFolder())) {
        check.problem = QStringLiteral("install-dir");
        return check;
    }
    if (!system.isFixedDisk(path)) {
        check.problem = QStringLiteral("not-fixed");
        return check;
    }
    // Comes before the test for entries, since the marker is itself an entry. A recognised folder
    // also skips the space check.
    if (system.exists(joinPath(style, path, markerName(kind)))) {
        check.existing = true;
        return check;
    }
    if (system.hasEntries(path)) {
        check.problem = QStringLiteral("not-empty");
        return check;
    }
    // Unknown free space passes, and so does an exact fit: with a need of 10 bytes, 10 pass and 9
    // give "space".
    if (!check.freeBytes || *check.freeBytes >= space.need(kind)) return check;
    check.problem = QStringLiteral("space");
    return check;
}

// The path is taken by value so that it lives on in the coroutine across the wait; the system is a
// reference and must outlive the task.
QCoro::Task<void> prepareFolder(LocalSystem& system, QString path, FolderKind kind) {
    const QString marker = joinPath(system.pathStyle(), path, markerName(kind));
    if (system.exists(marker)) co_return;
    // Only a new or empty folder is made private; one that already holds files keeps its
    // permissions.
    const bool fresh = !system.exists(path) || !system.hasEntries(path);
    if (!QDir().mkpath(path)) throw LocalFileError(QStringLiteral("Cannot create directory"), path);
    if (fresh) co_await system.makePrivate(path);
    // Written last: if an earlier step throws, no marker exists and the next call starts over.
    atomicWriteFile(marker, markerDocument(kind));
}

} // namespace vudozor
