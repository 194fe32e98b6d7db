/*
 * Records speech, has the node turn it into text or listen for a wake word, and sends the
 * resulting text. Audio pieces from the recorder collect in buffer_, which transcribe() takes as a
 * whole and tick() takes in portions for feed(). stop() is the shared way out of recording and
 * listening; it raises generation_, by which work still waiting learns that it has been overtaken.
 * The controller can be destroyed during a wait, so coroutines check a QPointer before using
 * members again. Failures are kept in error_ and announced through changed().
 */
#include "app/features/automation/voice_controller.h"

#include "app/data/clock.h"
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/node_registry.h"
#include "app/data/relay_calls.h"
#include "app/platform/voice_recorder.h"

#include <QPointer>
#include <QtEndian>

namespace vudozor {

namespace {

// The bytes come out low end first on any host, as WAV requires: 16000 is 0x3E80 and is written as
// 80 3E 00 00.
void putU32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void putU16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

// The failure text of an answer's key ("" when absent).
QString textOf(const Json& answer, const char* key) {
    const Json& value = json::at(answer, key);
    return value.is_null() ? QString() : json::text(value);
}

} // namespace

VoiceController::VoiceController(RelayCalls& relay, NodeRegistry& nodes, Clock& clock,
                                 std::unique_ptr<VoiceRecorder> recorder, QString nodeId, QString botId, SendText send,
                                 std::function<void(QString)> onTranscript, VoiceTexts texts, QObject* parent)
    : QObject(parent),
      relay_(relay),
      nodes_(nodes),
      nodeId_(std::move(nodeId)),
      clock_(clock),
      recorder_(std::move(recorder)),
      botId_(std::move(botId)),
      send_(std::move(send)),
      onTranscript_(std::move(onTranscript)),
      texts_(std::move(texts)) {}

// Defined here, where VoiceRecorder is a complete type, as deleting it through the unique_ptr
// requires.
VoiceController::~VoiceController() = default;

// Puts a 44-byte header before the samples and converts nothing, so the recorder must deliver mono
// 16-bit PCM at 16000 Hz. One second is 16000 samples of 2 bytes, the 32000 bytes per second given
// in the header.
QByteArray VoiceController::wavFile(const QByteArray& pcm) {
    QByteArray out;
    out.reserve(44 + pcm.size());
    out += "RIFF";
    // The RIFF size leaves out its own 8 bytes: 4 for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36. For 32000 bytes of audio the field is 32036 and the file is 32044
    // bytes long.
    putU32(out, quint32(pcm.size() + 36));
    out += "WAVEfmt ";
    putU32(out, 16);
    putU16(out, 1);
    putU16(out, 1);
    putU32(out, 16000);
    putU32(out, 32000);
    putU16(out, 2);
    putU16(out, 16);
    out += "data";
    putU32(out, quint32(pcm.size()));
    out += pcm;
    return out;
}

bool VoiceController::feedTimerActive() const {
    return feedTimer_ && feedTimer_->isActive();
}

qsizetype VoiceController::bufferedBytes() const {
    qsizetype n = 0;
    for (const QByteArray& piece : buffer_) n += piece.size();
    return n;
}

void VoiceController::setTranscript(const QString& text) {
    // Equal text gives no signal, so a view that writes back the text it was just given does not
    // start a loop.
    if (text == transcript_) return;
    transcript_ = text;
    Q_EMIT changed();
}

bool VoiceController::online() const {
    return relay_.online();
}

bool VoiceController::wakeEnabled() const {
    return !busy_ && online() && json::isTrue(json::at(status_, "available"));
}

// Empties the buffer as it returns the audio, so a piece is handed out once. A single piece needs
// no joining; an empty buffer gives an empty array.
QByteArray VoiceController::takeBuffer() {
    QByteArray out = buffer_.size() == 1 ? buffer_.front() : buffer_.join();
    buffer_.clear();
    return out;
}

// Leaves busy_ alone; callers that set it must clear it themselves.
void VoiceController::fail(std::exception_ptr error) {
    if (!shown()) return;
    error_ = errorText(error);
    Q_EMIT changed();
}

QCoro::Task<void> VoiceController::refresh() {
    const QPointer<VoiceController> self(this);
    Json params = Json::object();
    params["botId"] = js(botId_);
    try {
        Json answer = co_await relay_.rpc(QStringLiteral("voice.status"), std::move(params), nodeId_);
        if (!self || !shown()) co_return;
        // An answer that is not an object is stored as an empty one, which makes voice
        // unavailable. A failed call leaves the previous status in place.
        status_ = answer.is_object() ? std::move(answer) : Json::object();
    } catch (...) {
        if (self) fail(std::current_exception());
        co_return;
    }
    Q_EMIT changed();
}

// Gives true once the recorder is running and connected, and false if the start was overtaken; a
// refused permission is thrown. Call it after any stop() of one's own, since a stop() during its
// waits changes generation_ and makes it give up.
QCoro::Task<bool> VoiceController::capture() {
    const QPointer<VoiceController> self(this);
    const uint64_t generation = generation_;
    // The test of self must stay first: the other conditions read members, which are gone once the
    // controller is destroyed.
    const auto abandoned = [&] { return !self || !shown() || !foreground_ || generation != generation_; };
    const bool allowed = co_await recorder_->requestPermission();
    if (!self) co_return false;
    if (!allowed) throw RelayError(texts_.permission);
    if (abandoned()) co_return false;
    buffer_.clear();
    co_await recorder_->start();
    if (abandoned()) {
        // The recorder has already started by now, so giving up must also switch it off.
        if (self) co_await recorder_->stop();
        co_return false;
    }
    chunks_ = connect(recorder_.get(), &VoiceRecorder::chunk, this, [this](const QByteArray& pcm) { buffer_ << pcm; });
    // The text is set before the stop begins and stop() does not clear it, so the reason stays
    // visible after recording ends.
    failures_ = connect(recorder_.get(), &VoiceRecorder::failed, this, [this](const QString& text) {
        if (shown()) {
            error_ = text;
            Q_EMIT changed();
        }
        detach(this, "voice stop", [this] { return stop(); });
    });
    co_return true;
}

QCoro::Task<void> VoiceController::stop() {
    const QPointer<VoiceController> self(this);
    // Raised before the first wait, so that a capture() or startWake() still waiting sees the
    // change when it continues.
    ++generation_;
    if (feedTimer_) feedTimer_->stop();
    // Taking the id out of the member at once means that two overlapping stops send one voice.stop
    // between them.
    const std::optional<QString> listener = std::exchange(listenerId_, std::nullopt);
    // What the request below needs is taken before the wait, because the node's listener must be
    // ended even if the controller is destroyed meanwhile.
    RelayCalls& relay = relay_;
    const QString botId = botId_;
    const QString nodeId = nodeId_;
    // Ends the intake of audio but keeps what is in buffer_; transcribe() relies on that, as it
    // stops first and takes the audio afterwards.
    disconnect(chunks_);
    disconnect(failures_);
    co_await recorder_->stop();
    if (listener && relay.online()) {
        Json params = Json::object();
        params["botId"] = js(botId);
        params["listenerId"] = js(*listener);
        co_await relay.rpc(QStringLiteral("voice.stop"), std::move(params), nodeId);
    }
    if (!self || !shown()) co_return;
    recording_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> VoiceController::startRecording() {
    const QPointer<VoiceController> self(this);
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    // C++ does not allow co_await inside a catch handler, so the exception is carried out of it
    // and handled below. The other coroutines here do the same.
    std::exception_ptr failure;
    try {
        co_await stop();
        if (!self) co_return;
        // Must follow the stop(): capture() notes generation_ on entry, and a stop after that
        // would cancel it.
        const bool started = co_await capture();
        if (started && self && shown()) recording_ = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        const bool alive = co_await stopAndFail(failure);
        if (!alive) co_return;
    }
    busy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> VoiceController::transcribe() {
    const QPointer<VoiceController> self(this);
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await stop();
        if (!self) co_return;
        const QByteArray pcm = takeBuffer();
        if (pcm.isEmpty()) throw RelayError(texts_.nothingRecorded);
        Json params = Json::object();
        params["botId"] = js(botId_);
        params["audio"] = js(QStringLiteral("data:audio/wav;base64,") + QString::fromLatin1(wavFile(pcm).toBase64()));
        Json answer = co_await relay_.rpc(QStringLiteral("voice.transcribe"), std::move(params), nodeId_);
        // A long transcription answers "running" with an operation id. The loop waits kPollMs,
        // asks for that operation and puts the reply in place of the answer, until the status
        // changes or the page is no longer shown.
        while (self && shown() && json::at(answer, "status") == "running") {
            co_await clock_.sleep(kPollMs);
            if (!self || !shown()) co_return;
            Json poll = Json::object();
            poll["operationId"] = json::at(answer, "operationId");
            answer = co_await relay_.rpc(QStringLiteral("operations.get"), std::move(poll), nodeId_);
        }
        if (!self || !shown()) co_return;
        // Any end other than "done" becomes an error with the node's detail as its text.
        if (json::at(answer, "status") != "done") throw RelayError(json::text(json::at(answer, "detail")));
        const Json& results = json::at(answer, "results");
        if (!results.is_array() || results.empty()) throw RelayError(texts_.noTranscript);
        const Json& text = json::at(json::at(results.front(), "native"), "transcript");
        // The first result's transcript is used. A null one gives empty text without an error,
        // unlike an empty result list, which throws.
        transcript_ = text.is_null() ? QString() : json::text(text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) fail(failure);
    busy_ = false;
    Q_EMIT changed();
}

QCoro::Task<void> VoiceController::startWake() {
    const QPointer<VoiceController> self(this);
    RelayCalls& relay = relay_;
    const QString botId = botId_;
    const QString nodeId = nodeId_;
    busy_ = true;
    error_.clear();
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        // Listening replaces a recording under way: its audio is not kept.
        if (recording_) co_await stop();
        if (!self) co_return;
        // Read after the stop() above, which raises the counter itself; read earlier, it would
        // make this start look overtaken.
        const uint64_t generation = generation_;
        Json params = Json::object();
        params["botId"] = js(botId);
        const Json answer = co_await relay.rpc(QStringLiteral("voice.start"), std::move(params), nodeId);
        const bool started = json::isTrue(json::at(answer, "started"));
        if (self && shown() && foreground_ && generation == generation_) {
            if (!started) {
                const QString hint = textOf(answer, "hint");
                throw RelayError(hint.isEmpty() ? textOf(answer, "reason") : hint);
            }
            // Stored before capture() so that a stop() from now on, also the one after a failed
            // capture, can end the listener on the node.
            listenerId_ = json::text(json::at(answer, "listenerId"));
            Q_EMIT changed();
            if (co_await capture()) {
                // Created at the first use and restarted afterwards; stop() halts it without
                // discarding it.
                if (!feedTimer_) feedTimer_ = clock_.createTimer(false, [this] { tick(); });
                feedTimer_->start(kFeedIntervalMs);
            }
        } else if (started && relay.online()) {
            // The page closed, the application left the foreground or a stop came in between: no
            // listener may be left running on the node.
            Json stopParams = Json::object();
            stopParams["botId"] = js(botId);
            stopParams["listenerId"] = js(json::text(json::at(answer, "listenerId")));
            co_await relay.rpc(QStringLiteral("voice.stop"), std::move(stopParams), nodeId);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        const bool alive = co_await stopAndFail(failure);
        if (!alive) co_return;
    }
    busy_ = false;
    Q_EMIT changed();
}

void VoiceController::tick() {
    // One feed is under way at a time, which keeps the portions in order. Audio that arrives
    // meanwhile stays in buffer_ and goes out together at a later tick.
    if (feeding_ || !listenerId_ || buffer_.isEmpty()) return;
    feeding_ = true;
    const QString listener = *listenerId_;
    QByteArray pcm = takeBuffer();
    // The lambda borrows both locals, so detach() has to call it before tick() returns. feed()
    // takes them by value, and from then on its coroutine owns them.
    detach(this, "voice feed", [&] { return feed(listener, std::move(pcm)); });
}

QCoro::Task<void> VoiceController::feed(QString listenerId, QByteArray pcm) {
    const QPointer<VoiceController> self(this);
    std::exception_ptr failure;
    try {
        Json params = Json::object();
        params["botId"] = js(botId_);
        params["listenerId"] = js(listenerId);
        params["pcm"] = js(QString::fromLatin1(pcm.toBase64()));
        const Json answer = co_await relay_.rpc(QStringLiteral("voice.feed"), std::move(params), nodeId_);
        if (!self) co_return;
        // The answer belongs to a listener that has since been stopped or replaced, so it is
        // dropped; feeding_ is cleared to let a newer listener feed.
        if (!shown() || !foreground_ || listenerId_ != listenerId) {
            feeding_ = false;
            co_return;
        }
        if (!json::isTrue(json::at(answer, "fed"))) throw RelayError(textOf(answer, "reason"));
        if (!json::at(answer, "detected").is_null()) {
            // The wake word was heard: listening ends and recording begins. startRecording() stops
            // once more, but listenerId_ is empty by then, so no second voice.stop is sent.
            co_await stop();
            if (!self) co_return;
            // Cleared before the wait on startRecording(), because this feed is over and the flag
            // would hold up a later listener.
            feeding_ = false;
            co_await startRecording();
            co_return;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // A single failed feed ends listening altogether; there is no retry.
        const bool alive = co_await stopAndFail(failure);
        if (!alive) co_return;
    }
    feeding_ = false;
}

QCoro::Task<void> VoiceController::send() {
    // A trimmed copy is taken now, so edits made while the message is being sent do not change it.
    // Text of spaces alone sends nothing.
    const QString text = transcript_.trimmed();
    if (text.isEmpty()) co_return;
    // With a callback the text goes to its owner and no message is sent from here.
    if (onTranscript_) {
        onTranscript_(text);
        Q_EMIT closeRequested();
        co_return;
    }
    // The bot's conversation on the page's computer, whichever is selected by now.
    std::optional<QString> conversationId;
    const std::shared_ptr<NodeData> node = nodes_.findNode(nodeId_);
    if (node)
        for (const auto& conversation : node->conversations()) {
            if (conversation.isDirect() && conversation.botId() == botId_) {
                conversationId = conversation.conversationId();
                break;
            }
        }
    if (!conversationId) co_return;
    const QPointer<VoiceController> self(this);
    busy_ = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        co_await send_(nodeId_, *conversationId, text);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        // Cleared before fail(), whose changed() makes views read the state. On success busy_
        // stays set while the page is asked to close.
        busy_ = false;
        fail(failure);
        co_return;
    }
    Q_EMIT closeRequested();
}

void VoiceController::setForeground(bool foreground) {
    if (foreground) {
        // Coming back restarts nothing; recording or listening has to be started again.
        foreground_ = true;
        return;
    }
    // Set before the stop so that a capture() waiting for permission or for the recorder gives up
    // when it continues.
    foreground_ = false;
    detach(this, "voice stop", [this] { return stop(); });
}

void VoiceController::close() {
    if (closed_) return;
    closed_ = true;
    detach(this, "voice close", [this] { return closeAfterStop(); });
}

QCoro::Task<bool> VoiceController::stopAndFail(std::exception_ptr failure) {
    const QPointer<VoiceController> self(this);
    try {
        co_await stop();
    } catch (...) {}
    // False tells the caller that the controller is gone and that it must return without touching
    // a member.
    if (!self) co_return false;
    fail(failure);
    co_return true;
}

QCoro::Task<void> VoiceController::closeAfterStop() {
    const QPointer<VoiceController> self(this);
    std::exception_ptr failure;
    try {
        co_await stop();
    } catch (...) {
        failure = std::current_exception();
    }
    // The recorder goes with the controller, once its stop has finished.
    if (self) deleteLater();
    // The failure is a local, so it can still be passed on to the detached task when the
    // controller no longer exists.
    if (failure) std::rethrow_exception(failure);
}

} // namespace vudozor
