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
#include <unistd.h>
#endif

namespace vudozor {

void atomicWriteFile(const QString& path, const QByteArray& data, const QString& pendingPath) {
    const QString pending = pendingPath.isEmpty() ? path + QStringLiteral(".pending") : pendingPath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(pending);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw StorageError(QStringLiteral("cannot write %1: %2").arg(pending, file.errorString()));
        if (file.write(data) != data.size() || !file.flush())
            throw StorageError(QStringLiteral("cannot write %1: %2").arg(pending, file.errorString()));
#ifdef Q_OS_WIN
        _commit(file.handle());
#else
        ::fsync(file.handle());
#endif
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing target on POSIX and Windows alike.
    std::filesystem::rename(std::filesystem::path(pending.toStdU16String()),
                            std::filesystem::path(path.toStdU16String()), ec);
    if (ec) throw StorageError(QStringLiteral("cannot replace %1: %2").arg(path, QString::fromStdString(ec.message())));
}

} // namespace vudozor
