#pragma once

#include "app/local/local_system.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace vudozor {

// The pinned versions of what the local runtime installs.
namespace pinned {
inline const QString kNodeVersion = QStringLiteral("24.22.1");
inline const QString kRuntime = QStringLiteral("v0.22.6-r1");
inline const QString kHermesVersion = QStringLiteral("v0.22.6");
inline const QString kHermesCommit = QStringLiteral("f0d94882e89ab8d4098b5bb2f166adfb9ee0a0ab");
} // namespace pinned

// How the installed programs are laid out on a platform: the Node.js folder and archive names,
// the node executable inside that folder, and the Hermes launcher inside the runtime.
struct RuntimeLayout {
    PathStyle style = PathStyle::posix;
    QString nodeFolder;         // "node-v24.22.1-linux-x64"
    QString nodeArchive;        // "node-v24.22.1-linux-x64.tar.gz"
    QStringList nodeExecutable; // parts under the folder: {"bin", "node"}
    QStringList launcher;       // parts under the runtime: {"bin", "hermes"}
    QString runtimeTarget;      // "linux-x64"

    static RuntimeLayout of(LocalPlatform platform);
};

// The two folders of the local runtime, and every path inside them.
class LocalLocation {
public:
    LocalLocation(QString runtime, QString data, LocalPlatform platform = LocalPlatform::linux);

    const QString& runtime() const { return runtime_; }
    const QString& data() const { return data_; }
    LocalPlatform platform() const { return platform_; }
    const RuntimeLayout& layout() const { return layout_; }
    bool operator==(const LocalLocation& other) const { return runtime_ == other.runtime_ && data_ == other.data_; }

    // `<data>/accounts/<userId>`. The id must be one safe path component (isSafeAccountId).
    QString account(const QString& userId) const;
    QString nodeRoot() const;
    QString nodeExecutable() const;
    QString payload() const;
    QString launcher() const;
    QString tools() const;
    QString checkout() const;
    QString cache() const;
    QString logs() const;
    QString manifest() const;
    QString join(const QString& a, const QString& b, const QString& c = {}) const;

    // The stored folders: nothing without a pointer file; a pointer that is not an object with
    // text "runtime" and "data" raises FormatException.
    static std::optional<LocalLocation> load(const LocalSystem& system);
    static LocalLocation defaults(const LocalSystem& system);
    // Writes the pointer file (its folder created with parents).
    void save(const LocalSystem& system) const;
    // The finished installer steps: the manifest's "done" when it records this runtime version,
    // else none.
    QStringList completed() const;
    // Writes the manifest with these finished steps.
    void record(const QStringList& done) const;

    static QString pointerPath(const LocalSystem& system);
    // The byte-exact documents of the pointer, the manifest and the markers.
    QByteArray pointerDocument() const;
    static QByteArray manifestDocument(const QStringList& done);

private:
    QString runtime_;
    QString data_;
    LocalPlatform platform_;
    RuntimeLayout layout_;
};

// Whether an account id can name a folder: 1 to 64 ASCII letters, digits, "-" and "_".
bool isSafeAccountId(const QString& userId);

enum class FolderKind { runtime, data };
QString toString(FolderKind kind);

// Where each kind's folder must have room, in bytes (defaults: 6 GiB and 1 GiB).
struct FolderSpace {
    int64_t runtime = int64_t(6) << 30;
    int64_t data = int64_t(1) << 30;
    int64_t need(FolderKind kind) const { return kind == FolderKind::runtime ? runtime : data; }
};

QString markerName(FolderKind kind);
QByteArray markerDocument(FolderKind kind);

// The result of checking a folder before use. Problems: "relative", "install-dir", "not-fixed",
// "not-empty", "space"; none = usable.
struct FolderCheck {
    QString path;
    std::optional<int64_t> freeBytes;
    std::optional<QString> problem;
    bool existing = false;

    bool operator==(const FolderCheck&) const = default;
};

FolderCheck checkFolder(const LocalSystem& system, const QString& path, FolderKind kind, const FolderSpace& space = {});
// Creates the folder when needed, restricts a fresh one to the user and writes the kind's marker;
// a folder that holds its marker is left as it is.
QCoro::Task<void> prepareFolder(LocalSystem& system, QString path, FolderKind kind);

} // namespace vudozor
