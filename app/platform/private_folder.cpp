#include "app/platform/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace vudozor {

namespace {

struct PrivateFolderFaultText {
    PrivateFolder::Fault fault;
    const char* words;
};

// The one table of the faults and their words.
constexpr PrivateFolderFaultText kPrivateFolderFaults[] = {
    {PrivateFolder::Fault::none, "is private"},
    {PrivateFolder::Fault::notMade, "could not be made"},
    {PrivateFolder::Fault::notAFolder, "is a link or not a folder"},
    {PrivateFolder::Fault::otherOwner, "belongs to another user"},
    {PrivateFolder::Fault::openToOthers, "can be entered by other users"},
};

#ifndef Q_OS_WIN
// Closes a folder of `owner`'s to everyone else. The folder is opened without following a link and
// changed through that handle, so what is changed is the folder that was looked at.
bool closeToOthers(const QByteArray& native, unsigned owner) {
    const int handle = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) return false;
    struct stat info {};
    const bool closed = ::fstat(handle, &info) == 0 && info.st_uid == owner && ::fchmod(handle, S_IRWXU) == 0;
    ::close(handle);
    return closed;
}
#endif

} // namespace

QString PrivateFolder::describe(Fault fault) {
    for (const PrivateFolderFaultText& entry : kPrivateFolderFaults)
        if (entry.fault == fault) return QString::fromLatin1(entry.words);
    return {};
}

unsigned PrivateFolder::currentUser() {
#ifdef Q_OS_WIN
    return 0;
#else
    return unsigned(::geteuid());
#endif
}

PrivateFolder::Fault PrivateFolder::check(const QString& path, unsigned owner) {
#ifdef Q_OS_WIN
    // The folders handed in lie in the user's own profile, which other users cannot enter.
    Q_UNUSED(owner);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return Fault::notMade;
    return info.isDir() && !info.isSymLink() && !info.isJunction() ? Fault::none : Fault::notAFolder;
#else
    const QByteArray native = QFile::encodeName(QDir::cleanPath(path));
    struct stat info {};
    // lstat: a link in the folder's place is judged itself, not what it points to.
    if (::lstat(native.constData(), &info) != 0) return Fault::notMade;
    if (!S_ISDIR(info.st_mode)) return Fault::notAFolder;
    if (info.st_uid != owner) return Fault::otherOwner;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return Fault::openToOthers;
    return Fault::none;
#endif
}

PrivateFolder::Fault PrivateFolder::make(const QString& path, bool tighten, unsigned owner) {
    const QString clean = QDir::cleanPath(path);
    QDir().mkpath(QFileInfo(clean).absolutePath());
#ifdef Q_OS_WIN
    Q_UNUSED(tighten);
    QDir().mkdir(clean);
    return check(clean, owner);
#else
    const QByteArray native = QFile::encodeName(clean);
    // Made in one step with its final rights: there is no moment in which others may enter it.
    if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST) return Fault::notMade;
    Fault fault = check(clean, owner);
    if (fault == Fault::openToOthers && tighten && closeToOthers(native, owner)) fault = check(clean, owner);
    return fault;
#endif
}

} // namespace vudozor
