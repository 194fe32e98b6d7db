#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace vudozor {

// The host program's file-actions channel: hand a local file to the operating system.
// Methods: "open" (the default application), "openWith" (the user picks the application) and
// "reveal" (show the file selected in its folder). A refusal is a PlatformException; its code
// "blocked_type" means the file is a program or script, which is never opened from here.
class FileActions : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QCoro::Task<void> invoke(QString method, QString path) = 0;
};

// Whether a file must not be opened or offered to another application: Windows programs and
// scripts by extension (also with the trailing dots and spaces that Windows ignores), shell
// scripts and desktop entries, and files the user may execute. Symbolic links are judged by
// both their own name and their target.
bool isBlockedFileType(const QString& path);

// Opens a local file with its default application, or lets the user choose one.
QCoro::Task<void> openAttachment(FileActions& files, QString path, bool openWith);

// The file actions of Linux desktops: xdg-open through QDesktopServices, the desktop portal's
// application chooser and the file manager's ShowItems on the session bus.
class DesktopFileActions final : public FileActions {
    Q_OBJECT
public:
    using FileActions::FileActions;
    QCoro::Task<void> invoke(QString method, QString path) override;

private:
    QCoro::Task<void> openWith(QString path);
    QCoro::Task<void> reveal(QString path);
};

} // namespace vudozor
