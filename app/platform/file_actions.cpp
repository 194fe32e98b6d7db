/*
 * Hands local files to the desktop after vetting the path. invoke() picks the action by name, and
 * checkedPath() runs before each of them; opening also passes refuseBlocked(), while revealing
 * does not, since it only shows the file. The two D-Bus actions wait for a reply and fall back to
 * QDesktopServices when an error comes back. Refusals and failures leave as PlatformException,
 * which reaches the caller when it awaits the task.
 */
#include "app/platform/file_actions.h"

#include "app/platform/platform_exception.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <qcoro/qcorodbuspendingcall.h>

namespace vudozor {

namespace {

bool blockedName(QString name) {
    // Windows resolves "setup.exe." and "setup.exe " to setup.exe, so those count as the program.
    while (!name.isEmpty() && (name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))) name.chop(1);
    // Only the last extension counts: "notes.exe.txt" gives "txt" and passes, while "setup.EXE. "
    // is cut to "setup.EXE" and gives "exe". A name made of dots and spaces ends up empty and
    // passes here.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    static const QStringList blocked = {QStringLiteral("exe"), QStringLiteral("msi"),    QStringLiteral("bat"),
                                        QStringLiteral("cmd"), QStringLiteral("com"),    QStringLiteral("ps1"),
                                        QStringLiteral("vbs"), QStringLiteral("js"),     QStringLiteral("jse"),
                                        QStringLiteral("wsf"), QStringLiteral("hta"),    QStringLiteral("scr"),
                                        QStringLiteral("lnk"), QStringLiteral("cpl"),    QStringLiteral("reg"),
                                        QStringLiteral("sh"),  QStringLiteral("desktop")};
    return blocked.contains(name.mid(dot + 1).toLower());
}

// A path from a page must name an existing local file or folder; anything else is refused
// before the operating system sees it.
QFileInfo checkedPath(const QString& path) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        throw PlatformException(QStringLiteral("invalid_path"), QStringLiteral("Not an absolute path"));
    for (QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw PlatformException(QStringLiteral("invalid_path"),
                                    QStringLiteral("The path holds control characters"));
    QFileInfo info(path);
    // exists() follows links, so a link with a missing target is reported as not_found.
    if (!info.exists()) throw PlatformException(QStringLiteral("not_found"), QStringLiteral("File not found"));
    return info;
}

void refuseBlocked(const QString& path) {
    if (isBlockedFileType(path))
        throw PlatformException(QStringLiteral("blocked_type"),
                                QStringLiteral("Programs and scripts can't be opened directly"));
}

void openWithDefault(const QFileInfo& info) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
        throw PlatformException(QStringLiteral("open_failed"), QStringLiteral("No application could open the file"));
}

} // namespace

bool isBlockedFileType(const QString& path) {
    QFileInfo info(path);
    if (blockedName(info.fileName())) return true;
    const QString target = info.canonicalFilePath();
    // A link "report.pdf" to "run.sh" is caught by its target's name. A target that can't be
    // resolved gives an empty path and counts as blocked, because there is nothing to judge.
    if (info.isSymLink() && (target.isEmpty() || blockedName(QFileInfo(target).fileName()))) return true;
#ifndef Q_OS_WIN
    // Execute permission blocks a file whatever its extension. isFile() keeps folders out of this,
    // as their execute bit only means that they can be entered.
    QFileInfo real(target.isEmpty() ? path : target);
    if (real.isFile() && real.isExecutable()) return true;
#endif
    return false;
}

// The task keeps a reference to files across the wait, so that object must outlive it.
QCoro::Task<void> openAttachment(FileActions& files, QString path, bool openWith) {
    co_await files.invoke(openWith ? QStringLiteral("openWith") : QStringLiteral("open"), std::move(path));
}

QCoro::Task<void> DesktopFileActions::invoke(QString method, QString path) {
    if (method == QLatin1String("open")) {
        const QFileInfo info = checkedPath(path);
        refuseBlocked(path);
        openWithDefault(info);
        co_return;
    }
    if (method == QLatin1String("openWith")) {
        checkedPath(path);
        refuseBlocked(path);
        co_await openWith(path);
        co_return;
    }
    if (method == QLatin1String("reveal")) {
        checkedPath(path);
        co_await reveal(path);
        co_return;
    }
    throw PlatformException(QStringLiteral("unknown_method"), QStringLiteral("Unknown file action: ") + method);
}

QCoro::Task<void> DesktopFileActions::openWith(QString path) {
    // The object may be destroyed while the reply is pending; the guard is checked after the wait,
    // before anything more is opened.
    QPointer<DesktopFileActions> self(this);
    QFile file(path);
    // A folder, or a file that can't be read, skips the portal and goes straight to the default
    // application.
    if (QFileInfo(path).isFile() && file.open(QIODevice::ReadOnly)) {
        // The desktop portal's OpenFile with "ask" shows the system's application chooser. The
        // file goes over as a descriptor, so the portal never resolves the path itself.
        auto call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"));
        QVariantMap options;
        options.insert(QStringLiteral("ask"), true);
        // The message holds its own duplicate of the descriptor; file closes the first one when
        // the coroutine ends.
        call << QString() << QVariant::fromValue(QDBusUnixFileDescriptor(file.handle())) << options;
        const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call);
        if (!self) co_return;
        // A reply only says that the portal took the request, not that the user chose an
        // application. An error reply falls through to the default.
        if (reply.type() == QDBusMessage::ReplyMessage) co_return;
    }
    // Without the portal the default application is the closest this desktop offers.
    openWithDefault(QFileInfo(path));
}

QCoro::Task<void> DesktopFileActions::reveal(QString path) {
    QPointer<DesktopFileActions> self(this);
    const QFileInfo info(path);
    auto call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    const QDBusMessage reply = co_await QDBusConnection::sessionBus().asyncCall(call);
    if (!self) co_return;
    if (reply.type() == QDBusMessage::ReplyMessage) co_return;
    // No file manager on the bus: open the folder that holds the file.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath())))
        throw PlatformException(QStringLiteral("open_failed"), QStringLiteral("The folder could not be shown"));
}

} // namespace vudozor
