/*
 * Records 16 kHz mono 16-bit audio and passes it on as chunk() signals while the event loop runs.
 * start() opens the device and wires it, and each way of ending, whether stop(), a failed start, a
 * device error or destruction, goes through halt().
 */
#include "app/platform/qt_voice_recorder.h"

#include "app/data/errors.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

namespace vudozor {

QtVoiceRecorder::QtVoiceRecorder(QObject* parent) : VoiceRecorder(parent) {}

QtVoiceRecorder::~QtVoiceRecorder() {
    halt();
}

QCoro::Task<bool> QtVoiceRecorder::requestPermission() {
    // Desktop systems grant the microphone per device; without an input device there is none to
    // use.
    co_return !QMediaDevices::defaultAudioInput().isNull();
}

QCoro::Task<void> QtVoiceRecorder::start() {
    // A second start() replaces the running recording instead of adding another source.
    halt();
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice input = QMediaDevices::defaultAudioInput();
    if (input.isNull() || !input.isFormatSupported(format))
        throw RelayError(QStringLiteral("The microphone does not record 16 kHz mono audio"));
    source_ = new QAudioSource(input, format, this);
    device_ = source_->start();
    if (!device_ || source_->error() != QAudio::NoError) {
        halt();
        throw RelayError(QStringLiteral("The microphone could not be opened"));
    }
    connect(device_, &QIODevice::readyRead, this, [this] {
        if (!device_) return;
        const QByteArray bytes = device_->readAll();
        if (!bytes.isEmpty()) Q_EMIT chunk(bytes);
    });
    connect(source_, &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && source_ && source_->error() != QAudio::NoError) {
            // Halted before the signal, so that a listener sees running() as false and may call
            // start() again.
            halt();
            Q_EMIT failed(QStringLiteral("The microphone stopped"));
        }
    });
    co_return;
}

QCoro::Task<void> QtVoiceRecorder::stop() {
    halt();
    co_return;
}

// Does nothing when no recording runs. source_ is cleared first and the signals are cut before
// stop(), so stopping cannot come back here as a failure. Deletion is deferred because the call
// may come from the source's own stateChanged.
void QtVoiceRecorder::halt() {
    if (!source_) return;
    QAudioSource* source = std::exchange(source_, nullptr);
    source->disconnect(this);
    if (device_) device_->disconnect(this);
    source->stop();
    source->deleteLater();
    device_ = nullptr;
}

} // namespace vudozor
