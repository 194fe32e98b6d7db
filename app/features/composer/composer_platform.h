#pragma once

#include <QByteArray>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

class AppLifecycle;
class VoiceRecorder;

// What the composer and its commands need of the computer it runs on: the clipboard, the file
// dialogs and the battery. The chat page makes the desktop one; tests pass a small fake.
class ComposerPlatform {
public:
    virtual ~ComposerPlatform() = default;

    virtual void setClipboardText(const QString& text) = 0;
    // The clipboard's picture as encoded bytes, or none when it holds no picture.
    virtual std::optional<QByteArray> clipboardImage() = 0;
    // The open-file dialog for one file (pictures only when asked); none when cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFile(bool imageOnly) = 0;
    // The save dialog for bytes under a suggested name; whether the user chose a file and it was
    // written.
    virtual QCoro::Task<bool> saveFile(QByteArray content, QString title, QString suggestedName) = 0;
    // The device's battery level in percent; none when the device has no battery.
    virtual std::optional<int> batteryLevel() = 0;
    // Quits the program the way its window's quit does (local work stopped first).
    virtual void quit() = 0;
    // A new microphone recorder for the voice page; the default records nothing (its permission
    // is refused).
    virtual std::unique_ptr<VoiceRecorder> voiceRecorder();
    // The application's lifecycle, which stops recording in the background; none by default.
    virtual AppLifecycle* lifecycle() { return nullptr; }
};

// The desktop's clipboard, dialogs and power supply. Quitting goes through the given operation,
// which the host program supplies; without one it does nothing.
class DesktopComposerPlatform final : public ComposerPlatform {
public:
    using RecorderFactory = std::function<std::unique_ptr<VoiceRecorder>()>;

    explicit DesktopComposerPlatform(std::function<void()> quit = {}, RecorderFactory recorders = {},
                                     AppLifecycle* lifecycle = nullptr)
        : quit_(std::move(quit)), recorders_(std::move(recorders)), lifecycle_(lifecycle) {}

    void setClipboardText(const QString& text) override;
    std::optional<QByteArray> clipboardImage() override;
    QCoro::Task<std::optional<QString>> pickFile(bool imageOnly) override;
    QCoro::Task<bool> saveFile(QByteArray content, QString title, QString suggestedName) override;
    std::optional<int> batteryLevel() override;
    void quit() override;
    std::unique_ptr<VoiceRecorder> voiceRecorder() override;
    AppLifecycle* lifecycle() override { return lifecycle_; }

private:
    std::function<void()> quit_;
    RecorderFactory recorders_;
    AppLifecycle* lifecycle_;
};

} // namespace vudozor
