/*
 * Opens a real ChatPage on in-memory stores and measures single changes from the moment they are
 * made to the next paint. OpenChat fills the node with history, shows the page and keeps the
 * sequence number that arriving events continue from. Each step sets up a fresh PaintWatch, makes
 * its change and has untilPainted run the event loop until the watch sees a paint. message() makes
 * the history and the arrivals alike, so both have the same shape.
 */
#include "app/data/node_data.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/chat/chat_page.h"
#include "app/features/chat/chat_timeline.h"
#include "app/features/composer/chat_composer.h"
#include "app/features/composer/composer_platform.h"
#include "app/platform/url_opener.h"
#include "app/shell/feature_services.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "bench/ratio_reporter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <benchmark/benchmark.h>

#include <string>

// The chat page of a conversation holding 5,000 messages, open in a 900 × 800 window at its latest
// end, timed for what the user feels:
//   - incoming: one reply arrives from the node (a "message.upserted" event folded into the node's
//     data) until the window has painted it; the counters are the mean and the slowest arrival in
//     milliseconds.
//   - keystroke: one character typed into the composer until the window has painted it.
// A step well under a frame (16 ms) keeps up. Printed: the incoming message against a keystroke.

using vudozor::ChatMessage;
using vudozor::Json;

namespace {

Json message(int i) {
    const std::string n = std::to_string(i);
    // Messages are a minute apart, with an extra hour after every 40: message 39 falls at 00:39
    // and message 40 at 01:40.
    const int minute = i + (i / 40) * 60;
    char time[32];
    // The day stays within 1 to 28, so the date is valid for any index from 0 up. Message 4999 is
    // at minute 12439, which gives 2026-03-09T15:19:00Z.
    std::snprintf(time, sizeof time, "2026-03-%02dT%02d:%02d:00Z", 1 + minute / 1440 % 28, minute / 60 % 24,
                  minute % 60);
    // Sequence numbers start at 1, so the last of 5,000 messages has seq 5000, equal to the
    // headSeq in the snapshot.
    Json m{{"messageId", "m" + n}, {"conversationId", "c1"}, {"status", "done"}, {"createdAt", time}, {"seq", i + 1}};
    if (i % 2 == 0) {
        m["kind"] = "text";
        m["author"] = Json{{"type", "user"}};
        m["content"] = Json{{"text", "Question " + n}};
    } else {
        m["kind"] = "text";
        m["author"] = Json{{"type", "bot"}, {"id", "b1"}};
        m["content"] = Json{{"text", "Answer " + n + " with **Markdown** and a [link](https://example.com)"}};
    }
    return m;
}

// A composer platform that has no clipboard, dialogs or battery.
class QuietPlatform final : public vudozor::ComposerPlatform {
public:
    void setClipboardText(const QString&) override {}
    std::optional<QByteArray> clipboardImage() override { return std::nullopt; }
    // Both file tasks finish without suspending, so nothing waits for a dialog.
    QCoro::Task<std::optional<QString>> pickFile(bool) override { co_return std::nullopt; }
    QCoro::Task<bool> saveFile(QByteArray, QString, QString) override { co_return false; }
    std::optional<int> batteryLevel() override { return std::nullopt; }
    void quit() override {}
};

// Counts paint events inside one widget tree, so a step can wait for the frame that shows it.
class PaintWatch : public QObject {
public:
    // A filter on the application sees the events of all its widgets, including ones created
    // later, which a filter on the root alone would miss.
    explicit PaintWatch(QWidget* root) : root_(root) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    // Goes from false to true once and is never reset, which is why each step makes a new watch.
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // isAncestorOf doesn't count the root itself, hence the separate comparison. The widget
        // check must come before the cast.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == root_ || root_->isAncestorOf(static_cast<QWidget*>(watched))))
            painted = true;
        // Returning false lets the paint event go on to its widget; the watch only observes.
        return false;
    }

private:
    QWidget* root_;
};

// The stores come before client because it is constructed from them, and so they also outlive it.
struct OpenChat {
    vudozor::MemoryPreferencesStore preferences;
    vudozor::MemorySecretStore secrets;
    vudozor::VudozorClient client{vudozor::ClientServices{QUrl(QStringLiteral("http://127.0.0.1:9")), preferences,
                                                          secrets, vudozor::systemClock()}};
    vudozor::DesktopUrlOpener urls;
    vudozor::PlatformLook look;
    QuietPlatform platform;
    std::shared_ptr<vudozor::NodeData> node;
    std::unique_ptr<QWidget> window;
    vudozor::ChatPage* page = nullptr;
    int64_t seq = 0;

    explicit OpenChat(int count) {
        // Animation frames would be paints too, and the watch could take one for the frame that a
        // step is waiting for.
        look.forceReducedMotion(true);
        node = client.nodeRegistry().nodeData(QString());
        node->snapshot(
            Json{{"bots", Json::array({Json{{"botId", "b1"}, {"displayName", "Mia"}, {"archived", false}}})},
                 {"groups", Json::array()},
                 {"conversations", Json::array({Json{{"conversationId", "c1"}, {"kind", "dm"}, {"botId", "b1"}}})},
                 {"latest", Json::array()},
                 {"headSeq", count}});
        // Paired with releaseMessages in the destructor; the messages are retained before the
        // history is assigned to them.
        node->retainMessages(QStringLiteral("c1"));
        std::vector<ChatMessage> messages;
        for (int i = 0; i < count; ++i) messages.push_back(ChatMessage::fromJson(message(i)));
        node->messages(QStringLiteral("c1"))->assign(std::move(messages));
        // The first arrival thus gets seq count + 1, directly after the history.
        seq = count;
        window = std::make_unique<QWidget>();
        window->resize(900, 800);
        vudozor::ChatPage::Options options;
        options.conversationId = QStringLiteral("c1");
        options.embedded = true;
        options.windowButtonsRoom = false;
        page = new vudozor::ChatPage(
            vudozor::chatPageServices(client, vudozor::MotionContext{client.clock(), look}, urls, platform),
            std::move(options));
        // The window owns the page from here on, and page is only a borrowed pointer. The parent
        // has to be set before the window is shown, so that the page appears along with it.
        page->setParent(window.get());
        page->setGeometry(0, 0, 900, 800);
        window->show();
        settle();
    }
    ~OpenChat() {
        // The page goes first, while the node and client it uses are still alive. Only then are
        // the messages released and the client disposed, and the last settle runs the deletions
        // this has posted.
        window.reset();
        node->releaseMessages(QStringLiteral("c1"));
        client.dispose();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            // Deferred deletions are sent explicitly, because processEvents alone doesn't carry
            // them out here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Runs the loop until the page has painted, at most a bounded number of rounds.
    double untilPainted(PaintWatch& watch, QElapsedTimer& timer) {
        // If no paint comes within 1,000 rounds the elapsed time is returned all the same, and
        // painted stays false.
        for (int round = 0; round < 1000 && !watch.painted; ++round) QCoreApplication::processEvents();
        return double(timer.nsecsElapsed()) / 1e6;
    }
    Json incoming() {
        ++seq;
        // Twice seq plus one is always odd, so each arrival is a bot's Markdown reply: seq 5001
        // uses message(10003). Its id and seq are then replaced, giving "in5001" and 5001.
        Json data = message(int(seq) * 2 + 1);
        data["messageId"] = "in" + std::to_string(seq);
        data["seq"] = seq;
        return Json{{"type", "event"}, {"payload", Json{{"seq", seq}, {"kind", "message.upserted"}, {"data", data}}}};
    }
};

void report(benchmark::State& state, double total, double worst, int steps) {
    // The check avoids dividing by zero when no step ran.
    state.counters["mean_ms"] = steps ? total / steps : 0;
    state.counters["worst_ms"] = worst;
}

void BM_ChatPageIncoming(benchmark::State& state) {
    OpenChat chat(int(state.range(0)));
    double total = 0, worst = 0;
    int steps = 0;
    for (auto _ : state) {
        PaintWatch watch(chat.window.get());
        // Built before the timer starts, so that making the JSON isn't counted as part of the
        // arrival.
        const Json envelope = chat.incoming();
        QElapsedTimer timer;
        timer.start();
        chat.node->update(envelope);
        const double ms = chat.untilPainted(watch, timer);
        total += ms;
        worst = std::max(worst, ms);
        ++steps;
        state.SetIterationTime(ms / 1e3);
    }
    report(state, total, worst, steps);
}
BENCHMARK(BM_ChatPageIncoming)->Arg(5000)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ChatPageKeystroke(benchmark::State& state) {
    OpenChat chat(int(state.range(0)));
    QWidget* input = chat.page->composer()->input();
    // Focus is taken once before the loop, so the steps time only the typing.
    input->setFocus();
    double total = 0, worst = 0;
    int steps = 0;
    for (auto _ : state) {
        PaintWatch watch(chat.window.get());
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        // Delivered directly, so the input has handled the key when this returns, and the event
        // may live on the stack. Nothing clears the input between steps.
        QCoreApplication::sendEvent(input, &press);
        const double ms = chat.untilPainted(watch, timer);
        total += ms;
        worst = std::max(worst, ms);
        ++steps;
        state.SetIterationTime(ms / 1e3);
    }
    report(state, total, worst, steps);
}
BENCHMARK(BM_ChatPageKeystroke)->Arg(5000)->Iterations(100)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which chooses the platform as it starts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vudozor::setApplicationTheme(vudozor::appTheme(vudozor::Brightness::light));
    // The names carry the Arg value, the iteration count and the manual-time suffix, so a change
    // to a registration above must be repeated here.
    return bench::runWithRatios(argc, argv,
                                {{"incoming message / keystroke, 5,000 messages",
                                  {"BM_ChatPageIncoming/5000/iterations:50/manual_time",
                                   "BM_ChatPageKeystroke/5000/iterations:100/manual_time"}}});
}
