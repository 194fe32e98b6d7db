#pragma once

#include "app/data/json.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vudozor {

class Clock;
class NodeRegistry;
class RelayCalls;
class Timer;
class VoiceRecorder;

// The words of the voice page's own failures, given by the page.
struct VoiceTexts {
    QString permission;
    QString nothingRecorded;
    QString noTranscript;
};

// The voice page without its views: one spoken message recorded, transcribed by the bot's node
// and sent, and the wake-phrase listener that streams the microphone to the node every 160 ms
// until the node hears the phrase. Audio is captured only while the page is open and the
// application in the foreground; every stop raises the generation, which abandons a capture or a
// listener start still waiting.
class VoiceController : public QObject {
    Q_OBJECT
public:
    static constexpr int64_t kFeedIntervalMs = 160;
    static constexpr int64_t kPollMs = 1000;

    using SendText = std::function<QCoro::Task<void>(QString nodeId, QString conversationId, QString text)>;

    VoiceController(RelayCalls& relay, NodeRegistry& nodes, Clock& clock, std::unique_ptr<VoiceRecorder> recorder,
                    QString nodeId, QString botId, SendText send, std::function<void(QString)> onTranscript,
                    VoiceTexts texts, QObject* parent = nullptr);
    ~VoiceController() override;

    // A WAV file of 16 kHz mono 16-bit PCM: the 44-byte header, then the bytes.
    static QByteArray wavFile(const QByteArray& pcm);

    const Json& status() const { return status_; }
    const std::optional<QString>& listenerId() const { return listenerId_; }
    const QString& error() const { return error_; }
    bool busy() const { return busy_; }
    bool recording() const { return recording_; }
    bool feeding() const { return feeding_; }
    bool foreground() const { return foreground_; }
    bool closed() const { return closed_; }
    uint64_t generation() const { return generation_; }
    bool feedTimerActive() const;
    qsizetype bufferedBytes() const;
    VoiceRecorder& recorder() const { return *recorder_; }
    const QString& transcript() const { return transcript_; }
    void setTranscript(const QString& text);

    bool online() const;
    bool wakeEnabled() const;
    bool recordEnabled() const { return !busy_ && online(); }
    bool sendEnabled() const { return !busy_ && online() && !transcript_.trimmed().isEmpty(); }

    QCoro::Task<void> refresh();
    QCoro::Task<void> startRecording();
    QCoro::Task<bool> capture();
    QCoro::Task<void> transcribe();
    QCoro::Task<void> startWake();
    QCoro::Task<void> stop();
    QCoro::Task<void> send();
    // One tick of the feed timer.
    void tick();

    // The application came to the foreground (true) or left it (false, which stops).
    void setForeground(bool foreground);
    // The page closes: stop, then the controller deletes itself once the stop has finished.
    void close();

Q_SIGNALS:
    void changed();
    // The page should close (the transcript went to the bot or to the composer).
    void closeRequested();

private:
    QCoro::Task<void> feed(QString listenerId, QByteArray pcm);
    QCoro::Task<void> closeAfterStop();
    QByteArray takeBuffer();
    bool shown() const { return !closed_; }
    void fail(std::exception_ptr error);
    // After a failed step: stops the recorder and any listener (a failure of that stop is dropped:
    // the first failure is the one shown), then shows the failure. False when the controller went
    // away meanwhile.
    QCoro::Task<bool> stopAndFail(std::exception_ptr failure);

    RelayCalls& relay_;
    NodeRegistry& nodes_;
    // The page's computer: the bot's status, transcriptions and listener are there, and so every
    // voice call goes there.
    const QString nodeId_;
    Clock& clock_;
    std::unique_ptr<VoiceRecorder> recorder_;
    QString botId_;
    SendText send_;
    std::function<void(QString)> onTranscript_;
    VoiceTexts texts_;
    QString transcript_;
    QByteArrayList buffer_;
    QMetaObject::Connection chunks_;
    QMetaObject::Connection failures_;
    std::unique_ptr<Timer> feedTimer_;
    Json status_ = Json::object();
    std::optional<QString> listenerId_;
    QString error_;
    bool busy_ = false;
    bool recording_ = false;
    bool feeding_ = false;
    bool foreground_ = true;
    bool closed_ = false;
    uint64_t generation_ = 0;
};

} // namespace vudozor
