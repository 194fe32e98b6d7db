#pragma once

#include "app/platform/voice_recorder.h"

#include <memory>

namespace vudozor {

class Clock;
class Timer;

// A recorder that plays a WAV file (16 kHz mono 16-bit PCM) instead of a microphone: while
// started it reports 160 ms of the file's audio every 160 ms of the clock, starting again at the
// beginning after the end. For tests and machines without a microphone (the environment variable
// kEnvironmentKey names the file).
class WavFileRecorder final : public VoiceRecorder {
    Q_OBJECT
public:
    static constexpr const char* kEnvironmentKey = "VUDOZOR_VOICE_WAV";
    // Bytes of 160 ms of audio.
    static constexpr qsizetype kChunkBytes = 5120;
    // The largest file read: five minutes of audio.
    static constexpr qint64 kMaxBytes = 16000LL * 2 * 300;

    WavFileRecorder(Clock& clock, QString path, QObject* parent = nullptr);
    ~WavFileRecorder() override;

    // The PCM bytes of a WAV file's "data" chunk; empty when it is no 16 kHz mono 16-bit file.
    static QByteArray pcmOf(const QByteArray& file);

    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    bool running() const override;

private:
    void tick();

    Clock& clock_;
    QString path_;
    QByteArray pcm_;
    qsizetype offset_ = 0;
    std::unique_ptr<Timer> timer_;
};

} // namespace vudozor
