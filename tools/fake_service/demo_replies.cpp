/*
 * Plays a scripted answer to each message that reaches the node's onMessage hook, which the
 * constructor fills. The whole reply text is computed up front, and a repeating timer then hands
 * it out in steps: an empty message with status "streaming", one delta per word, and last the full
 * message with status "done". Each run has its own timer and counters, so several replies can
 * stream at the same time without mixing.
 */
#include "tools/fake_service/demo_replies.h"

#include <QStringList>

#include <memory>

namespace vudozor::fake {

DemoReplies::DemoReplies(DeliveryNode& node, QString botId) : QObject(&node), node_(node), botId_(std::move(botId)) {
    node_.onMessage = [this](const Json& message) { start(message); };
}

QString DemoReplies::replyTo(const QString& text) {
    const QString asked = text.trimmed().isEmpty() ? QStringLiteral("your files") : text.trimmed();
    return QStringLiteral("You wrote: **%1**\n\nThis reply comes from the simulated node, streamed a few words at a time "
                          "so the timeline shows it growing.")
        .arg(asked);
}

void DemoReplies::start(const Json& message) {
    const QString conversationId = str(message["conversationId"]);
    const Json& content = field(message, "content");
    // A message without a text string becomes an empty string here, which replyTo() answers as if
    // "your files" had been asked.
    const QString text = replyTo(field(content, "text").is_string() ? str(content["text"]) : QString());
    const QString runId = QStringLiteral("run-demo-%1").arg(++runs_);
    // The run number starts at 1 with every start of the stand-in: the id carries this run's mark.
    const QString messageId = QStringLiteral("reply-%1-%2").arg(runId, runMark_);
    // The words arrive one step apart; the state lives as long as the timer that plays it.
    QStringList pieces;
    // Each piece but the first keeps its leading space, so the pieces joined in order give back
    // the exact text: "You wrote:" becomes "You" and " wrote:".
    for (const QString& word : text.split(QLatin1Char(' '))) pieces << (pieces.isEmpty() ? word : QLatin1Char(' ') + word);
    // The reply message as the node holds it at one step.
    const auto reply = [=, this](const QString& status, const QString& shown) {
        Json out = Json::object();
        out["messageId"] = messageId.toStdString();
        out["conversationId"] = conversationId.toStdString();
        out["kind"] = "text";
        out["status"] = status.toStdString();
        out["author"] = Json{{"type", "bot"}, {"id", botId_.toStdString()}};
        out["content"] = Json{{"text", shown.toStdString()}};
        return out;
    };
    auto* timer = new QTimer(this);
    // The timer's lambda holds const copies of its captures, so the counters sit behind shared
    // pointers to keep their changes from tick to tick.
    auto step = std::make_shared<int>(0);
    auto sent = std::make_shared<qsizetype>(0);
    timer->setInterval(kStepMs);
    connect(timer, &QTimer::timeout, this, [=, this] {
        SimulatedNode& node = node_.simulated();
        const int at = (*step)++;
        if (at == 0) {
            node_.setActivity(conversationId, QStringLiteral("thinking"), runId, botId_);
            node.upsertMessage(reply(QStringLiteral("streaming"), QString()));
            return;
        }
        // Tick 0 went to the opening message, so tick n carries piece n-1. The offset is the
        // length already sent, in QString units: "You" goes out at 0 and " wrote:" at 3.
        if (at <= pieces.size()) {
            const QString piece = pieces[at - 1];
            node.emitLive(Json{{"kind", "delta"},
                               {"conversationId", conversationId.toStdString()},
                               {"messageId", messageId.toStdString()},
                               {"offset", *sent},
                               {"text", piece.toStdString()}});
            *sent += piece.size();
            return;
        }
        node.upsertMessage(reply(QStringLiteral("done"), text));
        node_.setActivity(conversationId, QStringLiteral("idle"));
        timer->stop();
        timer->deleteLater();
    });
    timer->start();
}

} // namespace vudozor::fake
