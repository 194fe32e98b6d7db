/*
 * Tests the voice controller, the WAV framing with its file recorder, and the look of the voice
 * page's transcript field. Time comes from a virtual clock and relay calls stay open until a test
 * answers them, so a test steps through a flow by starting a task, flushing, checking the recorded
 * calls and answering the latest one. Audio enters through a fake recorder, and sent messages land
 * in a list instead of a conversation. The flush after each step matters: without it, resumed
 * coroutines may not have reached the state being checked.
 */
#include "app/data/errors.h"
#include "app/features/automation/voice_controller.h"
#include "app/features/automation/voice_page.h"
#include "app/platform/voice_recorder.h"
#include "app/platform/wav_file_recorder.h"
#include "app/ui/app_theme.h"
#include "app/ui/text_field.h"
#include "tests/app/features/automation/automation_fixture.h"
#include "tests/app/features/page_service_fakes.h"

#include <QCoreApplication>
#include <QTemporaryFile>
#include <QtEndian>
#include <gtest/gtest.h>

namespace vudozor {
namespace {

using test::VirtualClock;

// A microphone under the test's control: it counts starts and stops, and produces audio only when
// the test calls `say`.
class FakeRecorder final : public VoiceRecorder {
public:
    QCoro::Task<bool> requestPermission() override { co_return allowed; }
    QCoro::Task<void> start() override {
        ++starts;
        running_ = true;
        co_return;
    }
    QCoro::Task<void> stop() override {
        ++stops;
        running_ = false;
        co_return;
    }
    bool running() const override { return running_; }
    // Emits whether or not the recorder is running. The text ends at its first NUL, so "ab" is a
    // chunk of two bytes.
    void say(const char* bytes) { Q_EMIT chunk(QByteArray(bytes)); }

    // Read at each permission request, so a test can withdraw the permission between two
    // recordings.
    bool allowed = true;
    int starts = 0;
    int stops = 0;

private:
    bool running_ = false;
};

class VoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Answered ahead of time, so flows that stop a listener run on without the test completing
        // that call.
        fakes.relay.answers[QStringLiteral("voice.stop")] = {Json::object()};
        // The group conversation comes first and carries no bot, so a message that reaches "c-dm"
        // shows the conversation was chosen by its kind and bot, not by its position.
        fakes.node()->snapshot(
            Json{{"bots", Json::array({Json{{"botId", "b1"}, {"displayName", "Mia"}}})},
                 {"groups", Json::array()},
                 {"conversations", Json::array({Json{{"conversationId", "c-group"}, {"kind", "group"}},
                                                Json{{"conversationId", "c-dm"}, {"kind", "dm"}, {"botId", "b1"}}})},
                 {"latest", Json::array()},
                 {"headSeq", 1}});
    }
    void TearDown() override { VirtualClock::flush(); }

    // The controller owns the recorder and the fixture keeps only a plain pointer, valid as long
    // as that controller lives. A second call replaces both. The three texts are distinct, so a
    // check of `error()` tells which failure happened.
    VoiceController* make(std::function<void(QString)> onTranscript = {}) {
        auto owned = std::make_unique<FakeRecorder>();
        recorder = owned.get();
        auto* c = new VoiceController(
            fakes.relay, fakes.nodes, clock, std::move(owned), fakes.nodes.selectedId(), QStringLiteral("b1"),
            [this](QString node, QString conversation, QString text) -> QCoro::Task<void> {
                sent.emplace_back(std::move(node), std::move(conversation), std::move(text));
                co_return;
            },
            std::move(onTranscript),
            VoiceTexts{QStringLiteral("permission"), QStringLiteral("nothing"), QStringLiteral("no text")});
        controller.reset(c);
        return c;
    }
    std::vector<std::shared_ptr<test::FakeRelayCalls::Call>> calls(const char* method) {
        return fakes.relay.of(QString::fromLatin1(method));
    }
    void answer(const char* method, Json value) {
        // Completes the newest call of that method, so one must already have been made: `back()`
        // on an empty list is undefined.
        calls(method).back()->answer.complete(std::move(value));
        VirtualClock::flush();
    }
    // Starts the listener with id "l1" and runs its capture.
    void listen(VoiceController* c) {
        test::start(c->startWake());
        VirtualClock::flush();
        answer("voice.start", Json{{"started", true}, {"listenerId", "l1"}});
    }

    VirtualClock clock;
    // Declared after the clock it is built with and before the controller. Members are destroyed
    // in reverse, so the controller goes while the relay, nodes and clock it was given still
    // exist.
    test::PageServiceFakes fakes{clock};
    FakeRecorder* recorder = nullptr;
    std::unique_ptr<VoiceController> controller;
    using Sent = std::vector<std::tuple<QString, QString, QString>>;
    Sent sent;
};

TEST(VoiceWav, HeaderOfTheRecordedBytes) {
    const QByteArray pcm(10, '\x01');
    const QByteArray wav = VoiceController::wavFile(pcm);
    // A 44-byte header plus 10 bytes of samples. The RIFF size at offset 4 leaves out its own 8
    // leading bytes, hence 54 - 8 = 46.
    ASSERT_EQ(wav.size(), 54);
    const char* d = wav.constData();
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 4), 46u);
    EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 16), 16u);
    // Format 1 is plain PCM, followed by one channel. At 16000 samples a second and 2 bytes each
    // that makes 32000 bytes a second, a frame of 2 bytes and 16 bits a sample.
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 20), 1);
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 22), 1);
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 24), 16000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 28), 32000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 32), 2);
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 34), 16);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(d + 40), 10u);
    EXPECT_EQ(wav.mid(44), pcm);
    // The file recorder reads back what the page frames.
    EXPECT_EQ(WavFileRecorder::pcmOf(wav), pcm);
    // Forty bytes end inside the header, before the data size, and must yield no samples.
    EXPECT_TRUE(WavFileRecorder::pcmOf(wav.left(40)).isEmpty());
}

TEST(VoiceWav, FileRecorderStreamsEvery160Ms) {
    VirtualClock clock;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    // Two full chunks and 10 bytes over, so the last chunk must come out short rather than padded
    // or dropped.
    file.write(VoiceController::wavFile(QByteArray(WavFileRecorder::kChunkBytes * 2 + 10, '\x02')));
    file.flush();
    WavFileRecorder recorder(clock, file.fileName());
    std::vector<qsizetype> chunks;
    QObject::connect(&recorder, &VoiceRecorder::chunk, [&](const QByteArray& pcm) { chunks.push_back(pcm.size()); });
    EXPECT_TRUE(test::runTask(recorder.requestPermission()));
    test::runTask(recorder.start());
    // Nothing may come before a full period. The next millisecond brings the first chunk at 160,
    // and the 320 after it bring the others at 320 and 480.
    clock.advance(159);
    EXPECT_TRUE(chunks.empty());
    clock.advance(1);
    clock.advance(320);
    EXPECT_EQ(chunks, (std::vector<qsizetype>{WavFileRecorder::kChunkBytes, WavFileRecorder::kChunkBytes, 10}));
    test::runTask(recorder.stop());
    // After the end of the data and a stop, more time must bring no further chunk.
    clock.advance(1000);
    EXPECT_EQ(chunks.size(), 3u);
}

TEST_F(VoiceTest, RecordTranscribeAndSend) {
    auto* c = make();
    // Availability is asked for first; the rest of the flow runs with the node reporting voice as
    // available.
    test::start(c->refresh());
    VirtualClock::flush();
    answer("voice.status", Json{{"available", true}});
    test::start(c->startRecording());
    VirtualClock::flush();
    EXPECT_TRUE(c->recording());
    EXPECT_FALSE(c->busy());
    recorder->say("ab");
    recorder->say("cd");
    // Transcribing ends the recording itself; the test never stops the recorder.
    test::start(c->transcribe());
    VirtualClock::flush();
    EXPECT_FALSE(recorder->running());
    const auto transcribe = calls("voice.transcribe");
    ASSERT_EQ(transcribe.size(), 1u);
    // The two chunks are joined in order and framed as one WAV file, sent as a base64 data URL.
    EXPECT_EQ(
        json::at(transcribe[0]->params, "audio"),
        (QStringLiteral("data:audio/wav;base64,") + QString::fromLatin1(VoiceController::wavFile("abcd").toBase64()))
            .toStdString());
    // A running operation is not a result yet: the controller waits, and after 1000 ms asks for
    // the operation by `operations.get`.
    answer("voice.transcribe", Json{{"status", "running"}, {"operationId", "op1"}});
    clock.advance(1000);
    VirtualClock::flush();
    ASSERT_EQ(calls("operations.get").size(), 1u);
    answer("operations.get",
           Json{{"status", "done"}, {"results", Json::array({Json{{"native", Json{{"transcript", " hi there "}}}}})}});
    // The field keeps the transcript as it came, with its spaces. Only sending trims it, as the
    // message "hi there" below shows.
    EXPECT_EQ(c->transcript(), QStringLiteral(" hi there "));
    EXPECT_TRUE(c->sendEnabled());
    bool closed = false;
    QObject::connect(c, &VoiceController::closeRequested, [&] { closed = true; });
    test::start(c->send());
    VirtualClock::flush();
    EXPECT_EQ(sent, (Sent{{QStringLiteral("n1"), QStringLiteral("c-dm"), QStringLiteral("hi there")}}));
    EXPECT_TRUE(closed);

    // Nothing recorded, a failed transcription and an empty result keep the field.
    test::start(c->transcribe());
    VirtualClock::flush();
    // The first transcription used up the recorded chunks, so a second one without a new recording
    // has nothing to send.
    EXPECT_EQ(c->error(), QStringLiteral("nothing"));
    test::start(c->startRecording());
    VirtualClock::flush();
    recorder->say("x");
    test::start(c->transcribe());
    VirtualClock::flush();
    // An operation may also be done in its first answer, with no follow-up. Without results it
    // reports an error and leaves the earlier transcript in place.
    answer("voice.transcribe", Json{{"status", "done"}, {"results", Json::array()}});
    EXPECT_EQ(c->error(), QStringLiteral("no text"));
    EXPECT_EQ(c->transcript(), QStringLiteral(" hi there "));
}

TEST_F(VoiceTest, TheComposersCallbackTakesTheTranscript) {
    QString taken;
    // With a callback the trimmed text goes to it alone: nothing is sent to a conversation and no
    // relay call is made.
    auto* c = make([&](QString text) { taken = text; });
    c->setTranscript(QStringLiteral("  note  "));
    test::start(c->send());
    VirtualClock::flush();
    EXPECT_EQ(taken, QStringLiteral("note"));
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(fakes.relay.calls.empty());
    // Text of spaces only would be empty once trimmed, so it must not enable sending.
    c->setTranscript(QStringLiteral("   "));
    EXPECT_FALSE(c->sendEnabled());
}

TEST_F(VoiceTest, FeedsOneAtATimeUntilTheWakePhrase) {
    auto* c = make();
    listen(c);
    EXPECT_EQ(c->listenerId(), QStringLiteral("l1"));
    EXPECT_TRUE(c->feedTimerActive());
    // Nothing captured: ticks do nothing.
    clock.advance(160);
    VirtualClock::flush();
    EXPECT_TRUE(calls("voice.feed").empty());
    recorder->say("aa");
    clock.advance(160);
    VirtualClock::flush();
    ASSERT_EQ(calls("voice.feed").size(), 1u);
    // The captured bytes travel as base64: "aa" becomes "YWE=".
    EXPECT_EQ(json::dump(calls("voice.feed")[0]->params), R"({"botId":"b1","listenerId":"l1","pcm":"YWE="})");
    // While it is in flight no second feed goes out.
    recorder->say("bb");
    // Three feed periods pass, yet the open feed holds the next one back. The "bb" captured
    // meanwhile must be kept, not lost, and goes out on the first tick after the answer.
    clock.advance(480);
    VirtualClock::flush();
    EXPECT_EQ(calls("voice.feed").size(), 1u);
    answer("voice.feed", Json{{"fed", true}, {"detected", nullptr}});
    clock.advance(160);
    VirtualClock::flush();
    ASSERT_EQ(calls("voice.feed").size(), 2u);
    EXPECT_EQ(json::at(calls("voice.feed")[1]->params, "pcm"), "YmI=");
    // The phrase: the listener stops on the node, then recording begins.
    answer("voice.feed", Json{{"fed", true}, {"detected", Json{{"phrase", "Hey"}}}});
    ASSERT_EQ(calls("voice.stop").size(), 1u);
    EXPECT_EQ(json::dump(calls("voice.stop")[0]->params), R"({"botId":"b1","listenerId":"l1"})");
    // The listener id and the feed timer are both cleared, so no later tick can feed a listener
    // that has been stopped.
    EXPECT_FALSE(c->listenerId());
    EXPECT_FALSE(c->feedTimerActive());
    EXPECT_TRUE(c->recording());
    EXPECT_TRUE(recorder->running());
}

// The local setup selects its own computer when it finishes, maybe while the voice page waits for
// a transcription or streams to a listener: the follow-up, the feeds and the stop of the listener
// go to the bot's computer, where the operation and the listener are.
TEST_F(VoiceTest, AComputerSelectedMeanwhileTakesNoneOfTheVoiceCalls) {
    auto* c = make();
    test::start(c->startRecording());
    VirtualClock::flush();
    recorder->say("ab");
    test::start(c->transcribe());
    VirtualClock::flush();
    // The selection changes while the transcription is still open, so the follow-up request is the
    // first call made under the other computer.
    fakes.nodes.select(QStringLiteral("n2"));
    answer("voice.transcribe", Json{{"status", "running"}, {"operationId", "op1"}});
    clock.advance(1000);
    VirtualClock::flush();
    answer("operations.get",
           Json{{"status", "done"}, {"results", Json::array({Json{{"native", Json{{"transcript", "hi"}}}}})}});
    EXPECT_EQ(c->transcript(), QStringLiteral("hi"));

    // The selection returns for the start of the listener and changes again before the answer, so
    // feed and stop both happen with "n2" selected.
    fakes.nodes.select(QStringLiteral("n1"));
    test::start(c->startWake());
    VirtualClock::flush();
    fakes.nodes.select(QStringLiteral("n2"));
    answer("voice.start", Json{{"started", true}, {"listenerId", "l1"}});
    recorder->say("aa");
    clock.advance(160);
    VirtualClock::flush();
    answer("voice.feed", Json{{"fed", true}, {"detected", Json{{"phrase", "Hey"}}}});
    EXPECT_EQ(calls("voice.stop").size(), 1u);
    for (const auto& call : fakes.relay.calls)
        EXPECT_EQ(call->nodeId, QStringLiteral("n1")) << call->method.toStdString();
    // One each of `voice.transcribe`, `operations.get`, `voice.start`, `voice.feed` and
    // `voice.stop`. The count keeps the loop above from passing on missing calls.
    EXPECT_EQ(fakes.relay.calls.size(), 5u);

    // The transcript goes to the bot's conversation there.
    test::start(c->send());
    VirtualClock::flush();
    EXPECT_EQ(sent, (Sent{{QStringLiteral("n1"), QStringLiteral("c-dm"), QStringLiteral("hi")}}));
}

TEST_F(VoiceTest, RecordingEndsTheListenerAndTheBackgroundStopsAll) {
    auto* c = make();
    listen(c);
    test::start(c->startRecording());
    VirtualClock::flush();
    // Recording by hand first stops the listener on the node, since both take their audio from the
    // same recorder.
    EXPECT_EQ(calls("voice.stop").size(), 1u);
    EXPECT_TRUE(c->recording());
    // Leaving the foreground ends the recording and stops the recorder, not just the controller's
    // own flag.
    c->setForeground(false);
    VirtualClock::flush();
    EXPECT_FALSE(c->recording());
    EXPECT_FALSE(recorder->running());
    // Back in the foreground nothing restarts by itself.
    c->setForeground(true);
    VirtualClock::flush();
    EXPECT_FALSE(recorder->running());

    // A refused microphone records nothing.
    recorder->allowed = false;
    test::start(c->startRecording());
    VirtualClock::flush();
    EXPECT_EQ(c->error(), QStringLiteral("permission"));
    EXPECT_FALSE(c->recording());
}

TEST_F(VoiceTest, AStartAnsweredAfterClosingIsStopped) {
    auto* c = make();
    test::start(c->startWake());
    VirtualClock::flush();
    QPointer<VoiceController> guard(c);
    // Closing makes the controller delete itself later, so the fixture must give up ownership
    // first or it would be deleted twice. `guard` turns null when that deletion happens.
    controller.release();
    c->close();
    VirtualClock::flush();
    // The listener id is known only now, after the close. The controller has to live long enough
    // to stop that listener, or it would keep running on the node.
    answer("voice.start", Json{{"started", true}, {"listenerId", "late"}});
    ASSERT_EQ(calls("voice.stop").size(), 1u);
    EXPECT_EQ(json::at(calls("voice.stop")[0]->params, "listenerId"), "late");
    // The controller owns the recorder, so `guard` is tested before the recorder is touched.
    EXPECT_FALSE(recorder && guard && recorder->running());
    // The controller goes once its stop has finished.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);

    // A refused start shows its hint.
    auto* d = make();
    test::start(d->startWake());
    VirtualClock::flush();
    // A refusal carries the node's own hint, which becomes the error, and the controller is free
    // for another try.
    answer("voice.start", Json{{"started", false}, {"hint", "No wake model"}});
    EXPECT_EQ(d->error(), QStringLiteral("No wake model"));
    EXPECT_FALSE(d->busy());
}

// The page itself, in a navigator window over the automation pages' fakes.
class VoicePageTest : public test::AutomationFixture {
protected:
    void openPage() {
        // The page gets a factory rather than a recorder, so every page opened makes a fake of its
        // own.
        const ModelPageServices models{fakes.relay, fakes.session,           fakes.nodes, clock, motion(),
                                       links,       fakes.nodes.selectedId()};
        showRoot(new VoicePage(VoicePageServices{models, [] { return std::make_unique<FakeRecorder>(); }, nullptr, {}},
                               QStringLiteral("b1")));
    }
};

// The transcript is a labelled field like the design system's others: it shows the text field's
// box (fill and hairline edge) on the page, in both palettes.
TEST_F(VoicePageTest, TheTranscriptFieldShowsTheTextFieldsBox) {
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        SCOPED_TRACE(brightness == Brightness::light ? "light" : "dark");
        // Set before the page is built, so page and reference field are both drawn in the palette
        // under test.
        setApplicationTheme(appTheme(brightness));
        openPage();
        QWidget* transcript = find(QStringLiteral("voice-transcript"));
        ASSERT_TRUE(transcript);
        // A real text field drawn alone gives the expected colours, so the test follows the design
        // system instead of fixed values. Its width does not matter, as only pixels near the left
        // edge are read.
        TextField reference(motion());
        reference.resize(300, reference.sizeHint().height());
        const QImage field = reference.grab().toImage();
        const int fieldMiddle = int(reference.boxRect().center().y());
        const QImage page = frame->window->grab().toImage();
        const QPoint at = transcript->mapTo(frame->window.get(), QPoint(0, 0));
        const int middle = at.y() + transcript->height() / 2;
        // Three pixels on one row: 4 outside the field, on its left edge, and 4 inside. Widget
        // positions serve directly as image pixels, which needs a device pixel ratio of 1.
        const QRgb beside = page.pixel(at.x() - 4, middle);
        const QRgb edge = page.pixel(at.x(), middle);
        const QRgb inside = page.pixel(at.x() + 4, middle);
        // The edge must also differ from the page beside it; otherwise a field without a visible
        // box could match by chance.
        EXPECT_NE(edge, beside);
        EXPECT_EQ(edge, field.pixel(0, fieldMiddle));
        EXPECT_EQ(inside, field.pixel(4, fieldMiddle));
        EXPECT_EQ(QColor(inside).rgb(), toneOf(transcript).surface.rgb());
        // Takes down this palette's window before the next one is set and a new page opened.
        frame.reset();
    }
}

} // namespace
} // namespace vudozor
