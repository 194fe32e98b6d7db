#include "app/platform/copies_folder.h"

#include "app/data/errors.h"
#include "app/platform/private_folder.h"

#include <QDir>
#include <QFile>

#ifndef Q_OS_WIN
#include <stdlib.h>
#endif

namespace vudozor {

namespace {

[[noreturn]] void refuseCopiesFolder(const QString& path, PrivateFolder::Fault fault) {
    throw StorageError(
        QStringLiteral("The folder %1 %2").arg(QDir::toNativeSeparators(path), PrivateFolder::describe(fault)));
}

} // namespace

CopiesFolder::CopiesFolder(QString temporaryFolder) : temporaryFolder_(std::move(temporaryFolder)) {}

QString CopiesFolder::path() {
    if (temporaryFolder_.isEmpty()) throw StorageError(QStringLiteral("There is no private folder for copies here"));
    const QString root = QDir::cleanPath(temporaryFolder_ + QStringLiteral("/vudozor-files"));
#ifdef Q_OS_WIN
    const PrivateFolder::Fault fault = PrivateFolder::make(root, true);
    if (fault != PrivateFolder::Fault::none) refuseCopiesFolder(root, fault);
    return root;
#else
    const unsigned me = PrivateFolder::currentUser();
    PrivateFolder::Fault fault = made_.isEmpty() ? PrivateFolder::Fault::notMade : PrivateFolder::check(made_, me);
    if (fault == PrivateFolder::Fault::notMade) {
        // mkdtemp draws the name and makes the folder with mkdir, owner-only, failing rather than
        // taking a folder that is already there: what it returns is a folder it made itself.
        QByteArray name = QFile::encodeName(root + QStringLiteral("-XXXXXX"));
        if (!::mkdtemp(name.data()))
            refuseCopiesFolder(root + QStringLiteral("-XXXXXX"), PrivateFolder::Fault::notMade);
        made_ = QFile::decodeName(name);
        fault = PrivateFolder::check(made_, me);
    }
    if (fault != PrivateFolder::Fault::none) refuseCopiesFolder(made_, fault);
    return made_;
#endif
}

} // namespace vudozor
