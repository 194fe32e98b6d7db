/*
 * Replays a WAV file in place of a microphone. start() reads and parses the file into pcm_, then
 * runs a timer whose tick() emits the next piece at offset_. stop() halts the timer but keeps the
 * audio, so a later start() skips the file and begins again at the first sample.
 */
#include "app/platform/wav_file_recorder.h"

#include "app/data/clock.h"
#include "app/data/errors.h"

#include <QFile>
#include <QtEndian>

namespace vudozor {

WavFileRecorder::WavFileRecorder(Clock& clock, QString path, QObject* parent)
    : VoiceRecorder(parent), clock_(clock), path_(std::move(path)) {}

WavFileRecorder::~WavFileRecorder() = default;

QByteArray WavFileRecorder::pcmOf(const QByteArray& file) {
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") return {};
    bool formatOk = false;
    qsizetype at = 12;
    // Chunks: id, 32-bit size, body padded to an even length.
    while (at + 8 <= file.size()) {
        const QByteArray id = file.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + at + 4);
        const qsizetype body = at + 8;
        // Compared in 64 bits with the bytes left, so a length larger than the file is refused
        // before the position moves.
        if (qint64(size) > file.size() - body) return {};
        if (id == "fmt " && size >= 16) {
            const char* f = file.constData() + body;
            // In order: encoding 1 (PCM), one channel, the sample rate, and the bits of a sample.
            formatOk = qFromLittleEndian<quint16>(f) == 1 && qFromLittleEndian<quint16>(f + 2) == 1 &&
                       qFromLittleEndian<quint32>(f + 4) == 16000 && qFromLittleEndian<quint16>(f + 14) == 16;
        } else if (id == "data") {
            // The format must have been accepted before the audio: a "data" chunk that comes first
            // gives an empty result.
            return formatOk ? file.mid(body, qsizetype(size)) : QByteArray();
        }
        // An odd body has one pad byte: 5 bytes at 20 put the next chunk at 26.
        at = body + qsizetype(size) + (size & 1);
    }
    return {};
}

QCoro::Task<bool> WavFileRecorder::requestPermission() {
    co_return QFile::exists(path_);
}

QCoro::Task<void> WavFileRecorder::start() {
    if (pcm_.isEmpty()) {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxBytes + 1024)
            throw RelayError(QStringLiteral("The audio file cannot be read"));
        pcm_ = pcmOf(file.readAll());
        if (pcm_.isEmpty()) throw RelayError(QStringLiteral("The audio file is no 16 kHz mono WAV file"));
    }
    offset_ = 0;
    if (!timer_) timer_ = clock_.createTimer(false, [this] { tick(); });
    timer_->start(160);
    co_return;
}

QCoro::Task<void> WavFileRecorder::stop() {
    if (timer_) timer_->stop();
    co_return;
}

bool WavFileRecorder::running() const {
    return timer_ && timer_->isActive();
}

void WavFileRecorder::tick() {
    if (pcm_.isEmpty()) return;
    if (offset_ >= pcm_.size()) offset_ = 0;
    // The last piece may be short: 6,000 bytes go out as 5,120, then 880, then from the start
    // again.
    const QByteArray piece = pcm_.mid(offset_, kChunkBytes);
    offset_ += piece.size();
    Q_EMIT chunk(piece);
}

} // namespace vudozor
