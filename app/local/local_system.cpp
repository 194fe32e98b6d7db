/*
 * Answers questions about paths, folders, disks and ports, and restricts or links folders. The
 * path functions work on text alone under a given PathStyle, so Windows rules can be applied on
 * any system. existingAncestor joins them to the virtual exists and absolutePath, and the Linux
 * disk queries go through it. The Windows part builds argument lists and parses output, and its
 * makePrivate runs them through a CommandRunner. Failures to restrict or link a folder are thrown
 * as LocalFileError.
 */
#include "app/local/local_system.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>

#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vudozor {

QString toString(LocalPlatform platform) {
    switch (platform) {
    case LocalPlatform::windows: return QStringLiteral("LocalPlatform.windows");
    case LocalPlatform::macos: return QStringLiteral("LocalPlatform.macos");
    case LocalPlatform::linux: return QStringLiteral("LocalPlatform.linux");
    }
    return {};
}

namespace {

QChar separator(PathStyle style) {
    return style == PathStyle::windows ? QLatin1Char('\\') : QLatin1Char('/');
}

bool isSeparator(PathStyle style, QChar c) {
    return c == QLatin1Char('/') || (style == PathStyle::windows && c == QLatin1Char('\\'));
}

} // namespace

// Nothing is trimmed, so a part ending in a separator gives a doubled one: POSIX "/a/" and "b"
// become "/a//b". An empty c adds nothing.
QString joinPath(PathStyle style, const QString& a, const QString& b, const QString& c) {
    QString out = a + separator(style) + b;
    if (!c.isEmpty()) out += separator(style) + c;
    return out;
}

bool isAbsolutePath(PathStyle style, const QString& path) {
    if (style == PathStyle::posix) return path.startsWith(QLatin1Char('/'));
    if (!windows_system::driveRoot(path).isEmpty()) return true;
    return path.startsWith(QLatin1String("\\\\"));
}

bool isSameOrInside(PathStyle style, const QString& path, const QString& folder) {
    const Qt::CaseSensitivity cs = style == PathStyle::windows ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString base = folder;
    while (base.size() > 1 && isSeparator(style, base.back())) base.chop(1);
    if (path.compare(base, cs) == 0) return true;
    // The root "/" holds every absolute path.
    if (base.size() == 1 && isSeparator(style, base[0])) return path.startsWith(base);
    // The character after the prefix must be a separator, or "/data2" would count as inside
    // "/data". The size test comes first to keep that index in range.
    return path.size() > base.size() && path.startsWith(base, cs) && isSeparator(style, path[base.size()]);
}

// Trailing separators are skipped before the last part is cut off: "/a/b/" gives "/a". For "D:\"
// the skipping leaves "D:", where no separator is found, so the path comes back unchanged.
QString parentPath(PathStyle style, const QString& path) {
    qsizetype end = path.size();
    while (end > 1 && isSeparator(style, path[end - 1])) --end;
    qsizetype cut = end - 1;
    while (cut >= 0 && !isSeparator(style, path[cut])) --cut;
    if (cut < 0) return path;
    QString parent = path.left(cut);
    // The root keeps its separator: "/" on POSIX, "D:\" on Windows.
    if (style == PathStyle::posix && parent.isEmpty()) return QStringLiteral("/");
    if (style == PathStyle::windows && parent.size() == 2 && parent[1] == QLatin1Char(':')) return parent + '\\';
    if (style == PathStyle::windows && parent.size() < 2) return path;
    return parent;
}

QString LocalSystem::existingAncestor(const QString& path) const {
    const PathStyle style = pathStyle();
    QString current = absolutePath(path);
    while (!exists(current)) {
        const QString parent = parentPath(style, current);
        // A root is its own parent, so this ends the loop even when nothing on the way up exists.
        if (parent == current) break;
        current = parent;
    }
    return current;
}

namespace windows_system {

// The result has a backslash whichever separator was given and keeps the letter's case: "d:/x"
// gives "d:\".
QString driveRoot(const QString& path) {
    if (path.size() < 3) return {};
    const QChar letter = path[0];
    const bool isLetter = (letter >= QLatin1Char('A') && letter <= QLatin1Char('Z')) ||
                          (letter >= QLatin1Char('a') && letter <= QLatin1Char('z'));
    if (!isLetter || path[1] != QLatin1Char(':') || (path[2] != QLatin1Char('\\') && path[2] != QLatin1Char('/')))
        return {};
    return QString(letter) + QStringLiteral(":\\");
}

QString system32(const QString& systemRoot, const QString& name) {
    return systemRoot + QStringLiteral("\\System32\\") + name;
}

QStringList whoamiArguments() {
    return {QStringLiteral("/user"), QStringLiteral("/fo"), QStringLiteral("csv"), QStringLiteral("/nh")};
}

QString parseSid(const QString& output) {
    // The quotes are part of the match, so the SID is taken as a whole CSV field and not from a
    // piece of the account name.
    static const QRegularExpression sid(QStringLiteral("\"(S-1-[0-9-]+)\""));
    const QRegularExpressionMatch match = sid.match(output);
    return match.hasMatch() ? match.captured(1) : QString();
}

// /inheritance:r drops inherited entries and /grant:r replaces earlier explicit grants of the
// accounts it names. The asterisk marks a SID, which works whatever language Windows names its
// accounts in. (OI)(CI) passes the entry on to files and subfolders, and F is full access.
QStringList icaclsArguments(const QString& folder, const QString& sid) {
    return {folder,
            QStringLiteral("/inheritance:r"),
            QStringLiteral("/grant:r"),
            QLatin1Char('*') + sid + QStringLiteral(":(OI)(CI)F"),
            QStringLiteral("*S-1-5-18:(OI)(CI)F"),
            QStringLiteral("*S-1-5-32-544:(OI)(CI)F")};
}

QString powerShellQuote(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

// Both paths are quoted because they land inside one command string that PowerShell parses; it's
// becomes 'it''s'.
QStringList junctionArguments(const QString& link, const QString& target) {
    return {QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
            QStringLiteral("New-Item -ItemType Junction -Path ") + powerShellQuote(link) + QStringLiteral(" -Target ") +
                powerShellQuote(target) + QStringLiteral(" | Out-Null")};
}

QCoro::Task<void> makePrivate(CommandRunner& runner, QString systemRoot, QString folder) {
    const OwnedResult who = co_await runner.run(system32(systemRoot, QStringLiteral("whoami.exe")), whoamiArguments());
    // Output of a failed whoami is not parsed. An empty SID stops here, before icacls has touched
    // the folder's access list.
    const QString sid = who.exitCode == 0 ? parseSid(who.output()) : QString();
    if (sid.isEmpty()) throw LocalFileError(QStringLiteral("Cannot read the user SID"), QString());
    const OwnedResult restricted =
        co_await runner.run(system32(systemRoot, QStringLiteral("icacls.exe")), icaclsArguments(folder, sid));
    if (restricted.exitCode != 0) throw LocalFileError(QStringLiteral("Cannot restrict folder access"), folder);
}

} // namespace windows_system

LocalSupport LinuxLocalSystem::support() const {
    return {LocalPlatform::linux};
}

QString LinuxLocalSystem::appSupportDirectory() const {
    // The XDG data folder ($XDG_DATA_HOME, else ~/.local/share) with the application's name.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is treated as unset, as the XDG specification requires.
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/'))) base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/app.vudozor.client");
}

QString LinuxLocalSystem::installFolder() const {
    return QDir(QCoreApplication::applicationDirPath()).absolutePath();
}

bool LinuxLocalSystem::isFixedDisk(const QString& path) const {
    struct statfs info {};
    // The folder may not exist yet, so its nearest existing parent is asked. When the query fails
    // the disk counts as not fixed.
    if (::statfs(QFile::encodeName(existingAncestor(path)).constData(), &info) != 0) return false;
    // File systems whose data lives on another computer: a folder there is not this computer's.
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x564CUL:     // NCP
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
    case 0x00C36400UL: // Ceph
    case 0x01021997UL: // 9P
    case 0x65735546UL: // FUSE (sshfs and other remote mounts)
        return false;
    default: return true;
    }
}

std::optional<int64_t> LinuxLocalSystem::freeBytes(const QString& path) const {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(existingAncestor(path)).constData(), &info) != 0) return std::nullopt;
    // Blocks available to an unprivileged user, as Windows reports the caller's free bytes.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) * info.f_frsize;
    // The product is formed in 128 bits so that it cannot wrap, and a value above INT64_MAX is
    // capped. 1,000,000 blocks of 4,096 bytes give 4,096,000,000.
    if (bytes > static_cast<unsigned __int128>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(bytes);
}

bool LinuxLocalSystem::exists(const QString& path) const {
    return QFileInfo::exists(path);
}

bool LinuxLocalSystem::hasEntries(const QString& path) const {
    const QDir dir(path);
    // Hidden and System make dot files and broken links count, so a folder holding only those is
    // not taken for empty. A missing folder gives false.
    return dir.exists() && !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QString LinuxLocalSystem::absolutePath(const QString& path) const {
    return QFileInfo(path).absoluteFilePath();
}

QString LinuxLocalSystem::hostName() const {
    return QHostInfo::localHostName();
}

bool LinuxLocalSystem::portFree(int port) const {
    QTcpServer probe;
    // Binding is the test itself, and the port is released at once, so the answer holds only for
    // that moment. The port must lie in 1 to 65535, since 0 asks the system to pick one.
    const bool bound = probe.listen(QHostAddress::LocalHost, quint16(port));
    probe.close();
    return bound;
}

OwnedEnvironment LinuxLocalSystem::environment() const {
    OwnedEnvironment out;
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    for (const QString& name : system.keys()) out.insertOrAssign(name, system.value(name));
    return out;
}

QCoro::Task<void> LinuxLocalSystem::makePrivate(QString folder) {
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw LocalFileError(QStringLiteral("Cannot restrict folder access"), folder);
    // co_return makes this a coroutine, so the exception above reaches the caller when the task is
    // awaited, not from the call.
    co_return;
}

QCoro::Task<void> LinuxLocalSystem::linkFolder(QString link, QString target) {
    // symlink takes the target first. It does not require the target to exist, but fails when
    // something already lies at the link's path.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
        throw LocalFileError(QStringLiteral("Cannot link the shared cache"), link);
    co_return;
}

QString LinuxLocalSystem::tarProgram() const {
    for (const char* candidate : {"/usr/bin/tar", "/bin/tar"})
        if (QFileInfo(QString::fromLatin1(candidate)).isExecutable()) return QString::fromLatin1(candidate);
    return QStringLiteral("tar");
}

QCoro::Task<OwnedResult> OwnedCommandRunner::run(QString executable, QStringList arguments,
                                                 std::optional<OwnedEnvironment> environment, QString workingDirectory,
                                                 QString input, Cancellation* cancel) {
    // The runner holds native_ by reference and cancel is a plain pointer, so both must live until
    // the task ends.
    co_return co_await runOwned(native_, std::move(executable), std::move(arguments), std::move(environment),
                                std::move(workingDirectory), std::move(input), cancel);
}

} // namespace vudozor
