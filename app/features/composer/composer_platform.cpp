/*
 * Connects the composer to the desktop through Qt's clipboard and file dialogs and the Linux power
 * supply directory. Clipboard and battery are read afresh on each call, so no state here can go
 * stale. A missing picture, a cancelled dialog or an unreadable battery comes back as an empty
 * optional or false. Quitting and recording are handed to the callables given at construction, and
 * either may be empty.
 */
#include "app/features/composer/composer_platform.h"

#include "app/platform/voice_recorder.h"

#include "app/data/atomic_file.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMimeData>

namespace vudozor {

void DesktopComposerPlatform::setClipboardText(const QString& text) {
    QApplication::clipboard()->setText(text);
}

std::optional<QByteArray> DesktopComposerPlatform::clipboardImage() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data) return std::nullopt;
    // Encoded bytes as the clipboard holds them, so the caller decodes them under its own limits.
    for (const char* format : {"image/png", "image/jpeg", "image/gif", "image/bmp", "image/webp"})
        if (data->hasFormat(QString::fromLatin1(format))) return data->data(QString::fromLatin1(format));
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> DesktopComposerPlatform::pickFile(bool imageOnly) {
    const QString filter =
        imageOnly ? QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.svg)") : QString();
    // The dialog returns only once the user has answered it, so nothing is awaited here; the task
    // type is what the interface asks for.
    const QString path =
        QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), QDir::homePath(), filter);
    if (path.isEmpty()) co_return std::nullopt;
    co_return path;
}

QCoro::Task<bool> DesktopComposerPlatform::saveFile(QByteArray content, QString title, QString suggestedName) {
    const QString path =
        QFileDialog::getSaveFileName(QApplication::activeWindow(), title, QDir::home().filePath(suggestedName));
    if (path.isEmpty()) co_return false;
    atomicWriteFile(path, content);
    co_return true;
}

std::optional<int> DesktopComposerPlatform::batteryLevel() {
    const QDir supplies(QStringLiteral("/sys/class/power_supply"));
    // Supplies also include mains adapters, so the type file decides which entries count. These
    // files end in a line break, hence the trimming: "87\n" gives 87.
    for (const QString& name : supplies.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile type(supplies.filePath(name + QStringLiteral("/type")));
        if (!type.open(QIODevice::ReadOnly) || type.read(64).trimmed() != "Battery") continue;
        QFile capacity(supplies.filePath(name + QStringLiteral("/capacity")));
        if (!capacity.open(QIODevice::ReadOnly)) continue;
        bool ok = false;
        const int level = capacity.read(16).trimmed().toInt(&ok);
        // An unparsable or out-of-range value moves on to the next supply; with several batteries,
        // the first usable one is reported and they are not averaged.
        if (ok && level >= 0 && level <= 100) return level;
    }
    return std::nullopt;
}

void DesktopComposerPlatform::quit() {
    if (quit_) quit_();
}

std::unique_ptr<VoiceRecorder> ComposerPlatform::voiceRecorder() {
    return std::make_unique<UnavailableVoiceRecorder>();
}

std::unique_ptr<VoiceRecorder> DesktopComposerPlatform::voiceRecorder() {
    // An empty factory must not be called, as an empty std::function throws, so the base class's
    // recorder stands in.
    return recorders_ ? recorders_() : ComposerPlatform::voiceRecorder();
}

} // namespace vudozor
