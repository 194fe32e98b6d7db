#include "app/data/atomic_file.h"

#include "app/data/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vudozor {

namespace {

void writePending(const QString& path, const QString& pending, const QByteArray& data, bool sync) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(pending);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(pending, file.errorString()));
    if (file.write(data) != data.size() || !file.flush())
        throw StorageError(QStringLiteral("cannot write %1: %2").arg(pending, file.errorString()));
    if (!sync) return;
#ifdef Q_OS_WIN
    _commit(file.handle());
#else
    ::fsync(file.handle());
#endif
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

void atomicWriteFiles(const std::vector<FileReplacement>& files) {
    if (files.empty()) return;
#ifdef Q_OS_LINUX
    for (const auto& file : files) writePending(file.path, pendingOf(file), file.data, false);
    // One sync of the file system that holds them, instead of one per file.
    const QByteArray folder = QFile::encodeName(QFileInfo(files.front().path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        if (fd >= 0) ::close(fd);
        // Without a file-system sync, each file is synced on its own.
        for (const auto& file : files) writePending(file.path, pendingOf(file), file.data, true);
    } else {
        ::close(fd);
    }
#else
    for (const auto& file : files) writePending(file.path, pendingOf(file), file.data, true);
#endif
    for (const auto& file : files) replace(pendingOf(file), file.path);
}

void atomicWriteFile(const QString& path, const QByteArray& data, const QString& pendingPath) {
    const QString pending = pendingPath.isEmpty() ? path + QStringLiteral(".pending") : pendingPath;
    writePending(path, pending, data, true);
    replace(pending, path);
}

} // namespace vudozor
