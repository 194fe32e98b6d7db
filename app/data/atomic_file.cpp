#include "app/data/atomic_file.h"

#include "app/data/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vudozor {

namespace {

// The file's data (and the size that reaches it) on the disk; the file's times may follow later.
bool syncData(int handle) {
#ifdef Q_OS_WIN
    return _commit(handle) == 0;
#elif defined(Q_OS_LINUX)
    // EINVAL: a special file that cannot be synced.
    return ::fdatasync(handle) == 0 || errno == EINVAL;
#else
    return ::fsync(handle) == 0 || errno == EINVAL;
#endif
}

void writeFile(const QString& pending, const QByteArray& data, QIODevice::OpenMode mode, const FolderSynced& synced) {
    makeFolders(QFileInfo(pending).absolutePath(), synced);
    QFile file(pending);
    if (!file.open(QIODevice::WriteOnly | mode))
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(pending, file.errorString()));
    if (file.write(data) != data.size() || !file.flush())
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(pending, file.errorString()));
    if (!syncData(file.handle())) throw StorageError(QStringLiteral("cannot sync %1").arg(pending));
}

void replace(const QString& pending, const QString& path) {
    std::error_code ec;
    // std::filesystem::rename replaces an existing target on POSIX and Windows alike.
    std::filesystem::rename(std::filesystem::path(pending.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), ec);
    if (ec) throw StorageError(QStringLiteral("cannot replace %1: %2").arg(path, QString::fromStdString(ec.message())));
}

QString pendingOf(const FileReplacement& file) {
    return file.pendingPath.isEmpty() ? file.path + QStringLiteral(".pending") : file.pendingPath;
}

} // namespace

void syncFolder(const QString& folder, const FolderSynced& synced) {
#ifdef Q_OS_WIN
    // Windows makes a rename durable with the file system's own journal; a folder has no handle to sync.
#else
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw StorageError(QStringLiteral("cannot open %1").arg(folder));
    // Some file systems refuse to sync a folder (EINVAL): their renames are durable on their own.
    const bool done = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    if (!done) throw StorageError(QStringLiteral("cannot sync %1").arg(folder));
#endif
    if (synced) synced(folder);
}

void makeFolders(const QString& folder, const FolderSynced& synced) {
    // The usual case, a folder made earlier, costs this one look.
    if (QFileInfo(folder).isDir()) return;
    // The missing levels, innermost first. Each step takes one level off the path, so the walk
    // ends at the root at the latest.
    std::vector<QString> missing;
    QString level = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    for (;;) {
        const QFileInfo info(level);
        if (info.exists()) {
            if (!info.isDir()) throw StorageError(QStringLiteral("cannot create %1: a file stands there").arg(level));
            break;
        }
        missing.push_back(level);
        const QString parent = info.path();
        if (parent == level) break;
        level = parent;
    }
    // The levels made here, outermost first.
    std::vector<QString> made;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (QDir().mkdir(*it)) {
            made.push_back(*it);
        } else if (!QFileInfo(*it).isDir()) {
            throw StorageError(QStringLiteral("cannot create %1").arg(*it));
        }
        // A folder someone else made meanwhile is theirs to sync.
    }
    for (size_t i = 0; i < made.size(); ++i) {
        try {
            syncFolder(QFileInfo(made[i]).path(), synced);
        } catch (...) {
            // The name of this level, and with it every level made below it, may not be on the
            // disk. A folder that stood would be taken as made by the next write and never synced,
            // so they go, innermost first (each is empty but for the next), and the next write
            // into them makes them and syncs their parents again. One that cannot be removed
            // (another writer put a name in it meanwhile) stays unsynced.
            for (size_t j = made.size(); j-- > i;) QDir().rmdir(made[j]);
            throw;
        }
    }
}

void atomicWriteFiles(const std::vector<FileReplacement>& files, const FolderSynced& synced) {
    if (files.empty()) return;
    for (const auto& file : files) writeFile(pendingOf(file), file.data, QIODevice::Truncate, synced);
    std::set<QString> folders;
    for (const auto& file : files) {
        replace(pendingOf(file), file.path);
        folders.insert(QFileInfo(file.path).absolutePath());
    }
    for (const auto& folder : folders) syncFolder(folder, synced);
}

void atomicWriteFile(const QString& path, const QByteArray& data, const QString& pendingPath,
                     const FolderSynced& synced) {
    atomicWriteFiles({FileReplacement{path, pendingPath, data}}, synced);
}

void appendToFile(const QString& path, const QByteArray& data, const FolderSynced& synced) {
    const bool made = !QFileInfo::exists(path);
    writeFile(path, data, QIODevice::Append, synced);
    if (made) syncFolder(QFileInfo(path).absolutePath(), synced);
}

} // namespace vudozor
