#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace vudozor {

// A streaming microphone: linear PCM, signed 16-bit little-endian, 16,000 samples a second, one
// channel, no automatic gain, echo cancellation or noise suppression. While started it reports
// the captured audio in chunks, in order.
class VoiceRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the microphone may be used (the platform may ask the user).
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Starts the stream; a failure to open the microphone throws.
    virtual QCoro::Task<void> start() = 0;
    // Stops the stream; nothing more is reported after it.
    virtual QCoro::Task<void> stop() = 0;
    virtual bool running() const = 0;

Q_SIGNALS:
    void chunk(const QByteArray& pcm);
    // The stream broke, with the platform's text.
    void failed(const QString& text);
};

// A recorder where there is no microphone: its permission is refused.
class UnavailableVoiceRecorder final : public VoiceRecorder {
    Q_OBJECT
public:
    using VoiceRecorder::VoiceRecorder;

    QCoro::Task<bool> requestPermission() override { co_return false; }
    QCoro::Task<void> start() override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    bool running() const override { return false; }
};

} // namespace vudozor
