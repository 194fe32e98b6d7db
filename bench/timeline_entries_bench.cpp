#include "app/data/node_data.h"
#include "app/data/preferences_store.h"
#include "app/data/secret_store.h"
#include "app/data/vudozor_client.h"
#include "app/features/chat/chat_presentation.h"
#include "app/features/chat/chat_timeline.h"
#include "app/features/chat/timeline_entries.h"
#include "app/features/files/file_helpers.h"
#include "app/platform/url_opener.h"
#include "app/shell/feature_services.h"
#include "app/ui/app_theme.h"
#include "app/ui/platform_look.h"
#include "app/ui/translate.h"
#include "bench/ratio_reporter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

#include <string>

// A chat page rebuilds its presentation and timeline entries on every change of the conversation
// (each streamed piece of a reply), so the cost with a long conversation decides whether the
// page keeps up. Timed with 500 and 5,000 held messages of every common kind:
//   - open: the presentation, the grouping and the entries of one screen at the latest end;
//   - scroll: the same and then every entry from the oldest to the latest, as a scroll through
//     the whole conversation asks for them;
// against the plain pass that only reads every message's text once. Printed: 5,000 against 500
// (about 10 when linear), and ours against the plain pass at 5,000.
// The widget list itself: a timeline of 5,000 messages in a 900 × 760 window scrolled from the
// oldest to the latest end in steps of two wheel notches (120 px), each step with the events the
// loop would handle before the next one (layout, painting, deletions); the counters are the mean
// and the slowest step in milliseconds. A step well under a frame (16 ms) scrolls smoothly.

using vudozor::ChatMessage;
using vudozor::Json;
using vudozor::NodeData;

namespace {

Json message(int i) {
    const std::string n = std::to_string(i);
    const int minute = i + (i / 40) * 60;
    char time[32];
    std::snprintf(time, sizeof time, "2026-03-%02dT%02d:%02d:00Z", 1 + minute / 1440, minute / 60 % 24, minute % 60);
    Json m{{"messageId", "m" + n}, {"conversationId", "c1"}, {"status", "done"}, {"createdAt", time}, {"seq", i + 1}};
    switch (i % 8) {
    case 0:
        m["kind"] = "text";
        m["author"] = Json{{"type", "user"}};
        m["content"] = Json{{"text", "Question " + n}};
        break;
    case 1:
        m["kind"] = "commentary";
        m["author"] = Json{{"type", "bot"}, {"id", "b1"}};
        m["content"] = Json{{"text", "**Reading file " + n + "…**"}};
        break;
    case 2:
    case 3:
        m["kind"] = "tool";
        m["author"] = Json{{"type", "bot"}, {"id", "b1"}};
        m["content"] = Json{{"tool", "terminal"}};
        break;
    case 4:
        m["kind"] = "approval";
        m["author"] = Json{{"type", "bot"}, {"id", "b1"}};
        m["content"] = Json{{"command", "make"}, {"choice", "once"}};
        break;
    default:
        m["kind"] = "text";
        m["author"] = Json{{"type", "bot"}, {"id", "b1"}};
        m["content"] = Json{{"text", "Answer " + n + " with **Markdown** and a [link](https://example.com)"}};
        break;
    }
    return m;
}

struct Conversation {
    NodeData node;
    vudozor::ConversationRecord conversation{Json{{"conversationId", "c1"}, {"kind", "dm"}, {"botId", "b1"}}};

    explicit Conversation(int count) {
        node.snapshot(Json{{"bots", Json::array({Json{{"botId", "b1"}, {"displayName", "Mia"}, {"archived", false}}})},
                           {"groups", Json::array()},
                           {"conversations", Json::array({conversation.json()})},
                           {"latest", Json::array()},
                           {"headSeq", count}});
        node.retainMessages(QStringLiteral("c1"));
        std::vector<ChatMessage> messages;
        for (int i = 0; i < count; ++i) messages.push_back(ChatMessage::fromJson(message(i)));
        node.messages(QStringLiteral("c1"))->assign(std::move(messages));
    }
};

void BM_TimelineOpen(benchmark::State& state) {
    Conversation c(int(state.range(0)));
    for (auto _ : state) {
        const vudozor::ChatPresentation presentation(c.node, c.conversation, false);
        const vudozor::TimelineEntries entries(presentation.messages(), std::nullopt, presentation.working());
        for (int i = std::max(0, entries.count() - 20); i < entries.count(); ++i)
            benchmark::DoNotOptimize(entries.entry(i).continued);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimelineOpen)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_TimelineScrollThrough(benchmark::State& state) {
    Conversation c(int(state.range(0)));
    for (auto _ : state) {
        const vudozor::ChatPresentation presentation(c.node, c.conversation, false);
        const vudozor::TimelineEntries entries(presentation.messages(), std::nullopt, presentation.working());
        for (int i = 0; i < entries.count(); ++i) benchmark::DoNotOptimize(entries.entry(i).divider.has_value());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimelineScrollThrough)->Arg(500)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_TimelineScrollSteps(benchmark::State& state) {
    Conversation c(int(state.range(0)));
    vudozor::MemoryPreferencesStore preferences;
    vudozor::MemorySecretStore secrets;
    vudozor::VudozorClient client(vudozor::ClientServices{QUrl(QStringLiteral("http://127.0.0.1:9")), preferences,
                                                          secrets, vudozor::systemClock()});
    vudozor::DesktopUrlOpener urls;
    vudozor::PlatformLook look;
    look.forceReducedMotion(true);
    const vudozor::ChatPresentation presentation(c.node, c.conversation, false);
    double mean = 0;
    double worst = 0;
    for (auto _ : state) {
        vudozor::ChatTimeline timeline(
            vudozor::MessageTile::Context{vudozor::translateIn(client), client, client, client.nodeRegistry(),
                                          client.preferences(), client.clock(),
                                          [access = vudozor::fileAccess(client)](QString fileId) {
                                              return vudozor::downloadFile(access, std::move(fileId));
                                          },
                                          vudozor::MotionContext{client.clock(), look}, urls},
            QStringLiteral("c1"), {});
        timeline.resize(900, 760);
        timeline.show();
        timeline.setPresentation(presentation, std::nullopt);
        timeline.scrollBy(1e9);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        int steps = 0;
        double total = 0;
        worst = 0;
        QElapsedTimer timer;
        while (timeline.distanceFromLatest() > 0 && steps < 100000) {
            timer.start();
            timeline.scrollBy(-120);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            total += ms;
            worst = std::max(worst, ms);
            ++steps;
        }
        mean = steps ? total / steps : 0;
        state.counters["steps"] = steps;
    }
    state.counters["mean_step_ms"] = mean;
    state.counters["worst_step_ms"] = worst;
}
BENCHMARK(BM_TimelineScrollSteps)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The plain pass: every held message's text read once.
void BM_PlainTextPass(benchmark::State& state) {
    Conversation c(int(state.range(0)));
    for (auto _ : state) {
        qsizetype total = 0;
        for (const ChatMessage& m : c.node.messages(QStringLiteral("c1"))->items()) total += m.text().size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainTextPass)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    vudozor::setApplicationTheme(vudozor::appTheme(vudozor::Brightness::light));
    return bench::runWithRatios(
        argc, argv,
        {{"open 5,000 / 500 messages", {"BM_TimelineOpen/5000", "BM_TimelineOpen/500"}},
         {"scroll through 5,000 / 500", {"BM_TimelineScrollThrough/5000", "BM_TimelineScrollThrough/500"}},
         {"open 5,000 / plain text pass", {"BM_TimelineOpen/5000", "BM_PlainTextPass/5000"}},
         {"scroll through 5,000 / plain text pass", {"BM_TimelineScrollThrough/5000", "BM_PlainTextPass/5000"}}});
}
