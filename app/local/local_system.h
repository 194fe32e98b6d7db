#pragma once

#include "app/data/errors.h"
#include "app/local/owned_process.h"

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

// GNU C++ predefines `linux` as 1, which would turn the platform's name below into a number; the
// project tests for __linux__ instead.
#ifdef linux
#undef linux
#endif

namespace vudozor {

// The operating systems a local agent could run on, in this order.
enum class LocalPlatform { windows, macos, linux };
QString toString(LocalPlatform platform);

// Whether this computer can run a local agent: absent platform = not supported.
struct LocalSupport {
    std::optional<LocalPlatform> platform;
};

// A failure of the local file system or of a system command acting on it, with the path concerned
// ("" when none). Printed as its message, then ", path = '<path>'" when it names one.
class LocalFileError : public ClientError {
public:
    LocalFileError(QString message, QString path)
        : ClientError(path.isEmpty() ? message : message + QStringLiteral(", path = '") + path + QLatin1Char('\'')),
          path_(std::move(path)) {}
    QString className() const override { return QStringLiteral("FileSystemException"); }
    const QString& path() const { return path_; }

private:
    QString path_;
};

// How paths of a platform are spelled: Windows paths (drive letters, "\\" between parts, letter
// case not significant) or POSIX paths ("/" between parts, case significant).
enum class PathStyle { windows, posix };

// The parts joined with the style's separator, without any normalisation.
QString joinPath(PathStyle style, const QString& a, const QString& b, const QString& c = {});
// Windows: a drive letter with a separator, or a leading double backslash. POSIX: a leading "/".
bool isAbsolutePath(PathStyle style, const QString& path);
// Whether `path` is `folder` or lies inside it (Windows: compared without letter case).
bool isSameOrInside(PathStyle style, const QString& path, const QString& folder);
// The parent of a path ("" for a root); a root is its own parent.
QString parentPath(PathStyle style, const QString& path);

// Runs a child to its end (runOwned over the native library in the program; a recorder in tests).
// `input`, when not empty, is written to the child's standard input, which is then closed. A
// cancelled `cancel` ends the child.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    virtual QCoro::Task<OwnedResult> run(QString executable, QStringList arguments,
                                         std::optional<OwnedEnvironment> environment = std::nullopt,
                                         QString workingDirectory = {}, QString input = {},
                                         Cancellation* cancel = nullptr) = 0;
};

// What the local runtime asks of the operating system. The program's form answers for the
// computer it runs on; tests use a fake with another platform's rules.
class LocalSystem {
public:
    virtual ~LocalSystem() = default;

    // localSupport: the platform when this system can run a local agent.
    virtual LocalSupport support() const = 0;
    virtual PathStyle pathStyle() const = 0;
    // The application's support folder (not created here).
    virtual QString appSupportDirectory() const = 0;
    // The folder of the running executable, absolute.
    virtual QString installFolder() const = 0;
    // Whether the path lies on a fixed local disk (not a network share or removable drive).
    virtual bool isFixedDisk(const QString& path) const = 0;
    // Free bytes for this user on the volume of existingAncestor(path); nothing when unknown.
    virtual std::optional<int64_t> freeBytes(const QString& path) const = 0;
    // Whether a file or folder exists at the path, and whether a folder holds any entry.
    virtual bool exists(const QString& path) const = 0;
    virtual bool hasEntries(const QString& path) const = 0;
    // The absolute form of a path, or its nearest existing parent; stops at the root.
    QString existingAncestor(const QString& path) const;
    // The absolute form of a path (relative ones against the working folder).
    virtual QString absolutePath(const QString& path) const = 0;
    // This computer's host name.
    virtual QString hostName() const = 0;
    // Whether a listening TCP socket can be bound on 127.0.0.1:port right now.
    virtual bool portFree(int port) const = 0;
    // The environment of this process, in its order.
    virtual OwnedEnvironment environment() const = 0;
    // Restricts the folder to this user (and the system's own administrators where that is the rule).
    virtual QCoro::Task<void> makePrivate(QString folder) = 0;
    // Makes `link` a folder link to `target` (Windows: a junction; elsewhere a symbolic link).
    virtual QCoro::Task<void> linkFolder(QString link, QString target) = 0;
    // The system's tar program.
    virtual QString tarProgram() const = 0;
};

// Windows' forms of the system queries, as pure functions (the Windows form of LocalSystem runs them).
namespace windows_system {
// "<letter>:\" for a path that begins with a drive letter, a colon and a separator; else "".
QString driveRoot(const QString& path);
// GetDriveTypeW's answer for a fixed drive.
inline constexpr int kDriveFixed = 3;
// `%SystemRoot%\System32\<name>`.
QString system32(const QString& systemRoot, const QString& name);
// whoami's arguments, and the user's security identifier in its output ("" when none).
QStringList whoamiArguments();
QString parseSid(const QString& output);
// icacls' arguments restricting `folder` to the user, the local system and the administrators.
QStringList icaclsArguments(const QString& folder, const QString& sid);
// A text inside single quotes for PowerShell: every single quote doubled.
QString powerShellQuote(const QString& text);
// PowerShell's arguments making `link` a junction to `target`.
QStringList junctionArguments(const QString& link, const QString& target);
// makePrivate on Windows: whoami for the user's identifier, then icacls, through `runner`.
QCoro::Task<void> makePrivate(CommandRunner& runner, QString systemRoot, QString folder);
} // namespace windows_system

// The system this program runs on (Linux): the XDG data folder as its support folder, statvfs for
// free space, network file systems not fixed, mode 0700 for private folders, symbolic links,
// the system's tar.
class LinuxLocalSystem : public LocalSystem {
public:
    LocalSupport support() const override;
    PathStyle pathStyle() const override { return PathStyle::posix; }
    QString appSupportDirectory() const override;
    QString installFolder() const override;
    bool isFixedDisk(const QString& path) const override;
    std::optional<int64_t> freeBytes(const QString& path) const override;
    bool exists(const QString& path) const override;
    bool hasEntries(const QString& path) const override;
    QString absolutePath(const QString& path) const override;
    QString hostName() const override;
    bool portFree(int port) const override;
    OwnedEnvironment environment() const override;
    QCoro::Task<void> makePrivate(QString folder) override;
    QCoro::Task<void> linkFolder(QString link, QString target) override;
    QString tarProgram() const override;
};

// runOwned over the native library.
class OwnedCommandRunner : public CommandRunner {
public:
    explicit OwnedCommandRunner(NativeLib& native) : native_(native) {}
    QCoro::Task<OwnedResult> run(QString executable, QStringList arguments, std::optional<OwnedEnvironment> environment,
                                 QString workingDirectory, QString input, Cancellation* cancel) override;

private:
    NativeLib& native_;
};

} // namespace vudozor
