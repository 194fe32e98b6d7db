/*
 * Holds one recording at a time as a source and the device it delivers bytes through.
 */
#pragma once

#include "app/platform/voice_recorder.h"

#include <QPointer>

class QAudioSource;
class QIODevice;

namespace vudozor {

// The default input device through Qt Multimedia's audio source.
class QtVoiceRecorder final : public VoiceRecorder {
    Q_OBJECT
public:
    explicit QtVoiceRecorder(QObject* parent = nullptr);
    ~QtVoiceRecorder() override;

    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> start() override;
    QCoro::Task<void> stop() override;
    bool running() const override { return source_ != nullptr; }

private:
    void halt();

    // Not null exactly while recording, which is what running() reports.
    QAudioSource* source_ = nullptr;
    // Belongs to the source, so the guarded pointer turns null if it is deleted with it.
    QPointer<QIODevice> device_;
};

} // namespace vudozor
