/*
 * Fills a fake service with one node holding two bots, a group and three conversations, so that a
 * chat view has many message kinds and states to show. Messages get fixed ids and times counted
 * from one fixed morning, which makes each run alike. install() builds it all and adds an answer
 * for retrying a message; addMany() and delta() take any node, to lengthen a conversation or send
 * a piece of streamed text.
 */
#include "tools/fake_service/chat_scenario.h"

#include <QDateTime>
#include <QTimeZone>

namespace vudozor::fake {

namespace {

Json bot(const char* id, const char* name, const char* shape, const char* color) {
    return Json{{"botId", id}, {"displayName", name}, {"avatar", {{"shape", shape}, {"color", color}}}, {"archived", false}};
}

// Counts minutes from 08:00 UTC on a fixed day: 44 gives 08:44 and 100 gives 09:40. The cast comes
// before the multiplication so that a large minute does not overflow int.
std::string at(int minute) {
    return QDateTime(QDate(2026, 3, 10), QTime(8, 0), QTimeZone::utc()).addSecs(qint64(minute) * 60)
        .toString(Qt::ISODate)
        .toStdString();
}

// Leaves out "messageId", which callers must add. A null authorId drops the author's "id"
// altogether; the user's messages are made that way.
Json message(const char* conversationId, const char* kind, const char* authorType, const char* authorId, Json content,
             int minute, const char* status = "done") {
    Json out = Json::object();
    out["conversationId"] = conversationId;
    out["kind"] = kind;
    out["status"] = status;
    out["author"] = authorId ? Json{{"type", authorType}, {"id", authorId}} : Json{{"type", authorType}};
    out["content"] = std::move(content);
    out["createdAt"] = at(minute);
    return out;
}

} // namespace

ChatScenario ChatScenario::install(FakeService& service, int longCount) {
    ChatScenario scenario;
    SimulatedNode& studio = SimulatedNode::add(service, QStringLiteral("studio"), QStringLiteral("Studio"));
    scenario.studio = &studio;
    studio.upsertBot(bot("mia", "Mia", "bunny", "#E25C4B"));
    studio.upsertBot(bot("leo", "Leo", "bear", "#3C7DD9"));
    studio.upsertGroup(Json{{"groupId", "team"}, {"name", "Launch team"}, {"botIds", {"mia", "leo"}},
                            {"leadBotId", "mia"}, {"archived", false}});
    studio.upsertConversation(Json{{"conversationId", "c-mia"}, {"kind", "dm"}, {"botId", "mia"}});
    studio.upsertConversation(Json{{"conversationId", "c-long"}, {"kind", "dm"}, {"botId", "mia"}});
    studio.upsertConversation(Json{{"conversationId", "c-team"}, {"kind", "group"}, {"groupId", "team"}});

    // The chosen id lets later code address a message by name. An id used twice would stand for
    // the same message, so keep them distinct.
    auto put = [&](Json m, const char* id) {
        m["messageId"] = id;
        studio.upsertMessage(std::move(m));
    };
    // Starts out failed, which gives "bots.welcome.retry" below a message to bring back.
    put(message("c-mia", "text", "bot", "mia", {{"text", "Hello, I am Mia."}, {"welcome", true}}, 0, "failed"), "welcome");
    put(message("c-mia", "system", "bot", "mia", {{"text", "/new"}}, 1), "sys-new");
    put(message("c-mia", "text", "user", nullptr, {{"text", "Summarise the **report**, please"}}, 40), "ask");
    // Shares minute 41 with the tool message after it, as "tool-2" and "appr-1" share 42, so
    // "createdAt" alone does not give the order; keep the order of these calls.
    put(message("c-mia", "commentary", "bot", "mia", {{"text", "**Reading report.docx…**"}}, 41), "progress");
    put(message("c-mia", "tool", "bot", "mia", {{"tool", "read_file"}, {"context", "report.docx"}}, 41), "tool-1");
    put(message("c-mia", "tool", "bot", "mia", {{"tool", "terminal"}}, 42), "tool-2");
    put(message("c-mia", "approval", "bot", "mia", {{"command", "rm -rf build"}, {"choice", "once"}}, 42), "appr-1");
    put(message("c-mia", "tool", "bot", "mia", {{"tool", "terminal"}}, 43), "tool-3");
    put(message("c-mia", "text", "bot", "mia",
                {{"text", "The report says three things:\n\n1. Sales rose\n2. Costs fell\n3. **Ship it**"}}, 44),
        "reply");
    put(message("c-mia", "system", "bot", "mia",
                {{"text", "/compress Context compressed from 48k to 12k tokens.\nKept: goals, files."}}, 45),
        "sys-compress");
    put(message("c-mia", "system", "bot", "mia", {{"text", "Model changed"}, {"retryText", "Try again with Opus"}}, 46),
        "sys-retry");
    put(message("c-mia", "text", "bot", "mia", {{"text", "Starting…"}, {"failureCode", "timeout"}}, 47, "failed"),
        "failed");
    put(message("c-mia", "text", "bot", "mia", {{"text", "Half a thought"}}, 48, "cancelled"), "cancelled");
    // Being queued is told by the content; the status is still the default "done".
    put(message("c-mia", "text", "user", nullptr, {{"text", "Queue this"}, {"queue", "queued"}}, 49), "queued");
    put(message("c-mia", "text", "bot", "mia", {{"text", "Here is the chart"}, {"files", {"f-chart"}}}, 50), "files");
    put(message("c-mia", "question", "bot", "mia", {{"text", "Which format do you want?"}}, 51), "question");
    put(message("c-mia", "text", "bot", "mia", {{"text", "Here is the summary so far"}}, 52, "streaming"), "streaming");

    put(message("c-team", "text", "user", nullptr, {{"text", "Ship it on **Friday**"}}, 0), "team-1");
    // Two messages in a row from Mia, then one from Leo, cover both a run by one author and a
    // change of author.
    put(message("c-team", "text", "bot", "mia", {{"text", "Friday works."}}, 1), "team-2");
    put(message("c-team", "text", "bot", "mia", {{"text", "I'll draft the notes."}}, 2), "team-3");
    put(message("c-team", "text", "bot", "leo", {{"text", "I'll run the migration."}}, 3), "team-4");

    addMany(studio, QStringLiteral("c-long"), longCount);

    // The capture refers to the node itself, not to a local of install(), so it holds after the
    // return for as long as the node lives. A missing "messageId" becomes null, matches nothing
    // and ends in "not_found".
    studio.node().on("bots.welcome.retry", [&studio](const Json& params) {
        const Json& id = params.contains("messageId") ? params["messageId"] : Json();
        for (const QString& conversation : {QStringLiteral("c-mia"), QStringLiteral("c-team"), QStringLiteral("c-long")})
            for (const Json& held : studio.messages(conversation))
                if (held["messageId"] == id) {
                    // Works on a copy under the same id, with the text emptied and the old "seq"
                    // dropped so that it is not sent back. The message is left streaming; its new
                    // text has to come from elsewhere, for instance through delta().
                    Json again = held;
                    again["status"] = "streaming";
                    again["content"] = Json{{"text", ""}, {"welcome", true}};
                    again.erase("seq");
                    studio.upsertMessage(std::move(again));
                    return RpcAnswer::ok();
                }
        return RpcAnswer::error(QStringLiteral("Unknown message"), QStringLiteral("not_found"));
    });
    return scenario;
}

// Alternates questions from the user with answers from Mia: "Question 1", "Answer 2" and so on.
// Ids also count from 1, so a second call for the same conversation reuses them instead of
// continuing. A count of zero or less adds nothing.
void ChatScenario::addMany(SimulatedNode& node, const QString& conversationId, int count) {
    const std::string conversation = conversationId.toStdString();
    for (int i = 0; i < count; ++i) {
        const bool user = i % 2 == 0;
        // The time moves one minute per message, plus an extra hour after each 40: index 39 is
        // minute 39, index 40 is 40 + 60 = 100 and index 80 is 200. A long conversation thus has
        // gaps in it.
        Json m = message(conversation.c_str(), "text", user ? "user" : "bot", user ? nullptr : "mia",
                         Json{{"text", QStringLiteral("%1 %2").arg(user ? QStringLiteral("Question") : QStringLiteral("Answer")).arg(i + 1)
                                           .toStdString()}},
                         i + (i / 40) * 60);
        m["messageId"] = QStringLiteral("%1-%2").arg(conversationId).arg(i + 1).toStdString();
        node.upsertMessage(std::move(m));
    }
}

// The offset is sent as given and not compared with the message, so the caller has to keep it in
// step with the text already sent.
void ChatScenario::delta(SimulatedNode& node, const QString& conversationId, const QString& messageId, int64_t offset,
                         const QString& text) {
    node.emitLive(Json{{"kind", "delta"},
                       {"conversationId", conversationId.toStdString()},
                       {"messageId", messageId.toStdString()},
                       {"offset", offset},
                       {"text", text.toStdString()}});
}

} // namespace vudozor::fake
