/*
 * Extends a simulated node with canned extension and learning calls and with flows that play
 * themselves. The constructor fills in-memory tables, registers handlers on the SimulatedNode
 * behind the DeliveryNode, and leaves a group conversation with a flow still running. Install and
 * toggle answer with a running operation whose end is read through "operations.get". The
 * constructor also wraps the delivery node's onMessage, so a message naming a conversation starts
 * playFlow, which first stores two tool messages and then sends a series of flow snapshots on a
 * timer. The handlers and timers use this object's members, so they depend on it staying alive.
 */
#include "tools/fake_service/tools_node.h"

#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/simulated_node.h"

#include <QTimer>

#include <memory>
#include <tuple>
#include <vector>

namespace vudozor::fake {

namespace {

// A value that is not a string reads as an empty string, so handlers can compare or look it up
// without checking its type first.
QString text(const Json& params, const char* key) {
    const Json& value = field(params, key);
    return value.is_string() ? str(value) : QString();
}

// Leaves a handler by throwing, which SimulatedNode turns into a failed call with this message and
// code. Being noreturn, it serves as a guard: the code after it can rely on the condition it
// checked.
[[noreturn]] void refuse(const QString& message, const char* code) {
    throw SimulatedNode::Refusal{message, QString::fromLatin1(code)};
}

// A small blue square as an SVG data address.
constexpr char kSvgIcon[] =
    "data:image/svg+xml;base64,"
    "PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciIHZpZXdCb3g9IjAgMCAyNCAyNCI+PHJlY3QgeD0iMyIgeT0iMyIg"
    "d2lkdGg9IjE4IiBoZWlnaHQ9IjE4IiByeD0iNSIgZmlsbD0iIzIzNzVENCIvPjwvc3ZnPg==";

// Builds one catalogue entry. A null repository, identifier or icon leaves its key out altogether
// instead of sending null, so the entries also show clients what absent keys look like. states is
// an array with one {botId, installed} object per bot.
Json extension(const char* id, const char* name, const char* description, const char* category, Json icon,
               Json states, const char* repository = nullptr, const char* identifier = nullptr) {
    Json out = Json::object();
    out["id"] = id;
    out["name"] = name;
    out["description"] = description;
    out["source"] = "hermes-hub";
    out["category"] = category;
    if (repository) out["repository"] = repository;
    if (identifier) out["identifier"] = identifier;
    if (!icon.is_null()) out["icon"] = std::move(icon);
    out["states"] = std::move(states);
    return out;
}

// One step of a played flow.
Json step(const char* id, const char* kind, const char* state, Json after, const char* parent = nullptr,
          const char* tool = nullptr, const char* title = nullptr) {
    Json out = Json::object();
    out["stepId"] = id;
    out["runId"] = "run-flow";
    out["sessionId"] = "session-demo";
    out["botId"] = "bot-demo";
    out["kind"] = kind;
    out["state"] = state;
    out["after"] = std::move(after);
    if (tool) out["tool"] = tool;
    if (title) out["title"] = title;
    if (parent) out["parentStepId"] = parent;
    return out;
}

} // namespace

// Becomes a QObject child of node and is therefore destroyed along with it. The reference kept in
// delivery_ relies on that.
ToolsNode::ToolsNode(DeliveryNode& node, QString botId) : QObject(&node), delivery_(node), botId_(std::move(botId)) {
    const std::string bot = botId_.toStdString();
    const Json installed = Json::array({Json{{"botId", bot}, {"installed", true}}});
    const Json absent = Json::array({Json{{"botId", bot}, {"installed", false}}});
    // The three entries cover the three icon cases: a data address, an emoji and none.
    extensions_[QStringLiteral("skills")] = Json::array({
        extension("web-research", "Web research", "Search the web, read pages and cite what was found.", "research",
                  kSvgIcon, installed, "https://github.com/hermes-hub/web-research"),
        extension("code-review", "Code review", "Reads a diff and comments on risky changes.", "development",
                  "🧪", absent, "https://github.com/hermes-hub/code-review", "hermes-hub/code-review"),
        extension("notes", "Meeting notes", "Turns a transcript into notes with decisions and owners.", "writing",
                  Json(), absent),
    });
    extensions_[QStringLiteral("plugins")] = Json::array({
        extension("calendar", "Calendar", "Reads and plans events in the user's calendar.", "productivity", "📅",
                  installed, "https://github.com/hermes-hub/calendar"),
        extension("shell-tools", "Shell tools", "Extra terminal commands for the agent.", "development", Json(), absent,
                  nullptr, "hermes-hub/shell-tools"),
    });
    // The part of an id before the first colon matters: "learning.list" files "memory:" ids under
    // memories and everything else under skills.
    learning_ = Json::object();
    learning_["memory:profile:user"] = Json{{"label", "About the user"},
                                           {"content", "- Prefers short answers\n- Works in **Asia/Shanghai**"}};
    learning_["memory:bot:projects"] = Json{{"label", "Projects"},
                                           {"content", "The quarterly review is due on Friday.\n\nSee [the plan](https://example.com/plan)."}};
    learning_["skill:summaries"] = Json{{"label", "Summaries"}, {"content", "# Summaries\n\nStart with the decision, then the reasons."}};

    SimulatedNode& sim = delivery_.simulated();
    sim.respond(QStringLiteral("extensions.list"), [this](const Json& p) {
        const QString kind = text(p, "kind");
        // Checked before the lookup because operator[] would otherwise be reached with a key that
        // has no list behind it.
        if (kind != QLatin1String("skills") && kind != QLatin1String("plugins")) refuse(QStringLiteral("Unknown kind"), "bad_params");
        return Json{{"entries", extensions_[kind]}};
    });
    sim.respond(QStringLiteral("extensions.content"), [this](const Json& p) {
        const QString name = text(p, "name");
        Json out = Json::object();
        // Both %1 markers take the same name: "notes" gives the heading "# notes" and a link
        // ending in "/notes". The name is not looked up in extensions_, so any name gets a page.
        out["content"] = QStringLiteral("# %1\n\nWhat the skill does, how to call it and what it needs.\n\n"
                                        "- Works offline\n- Links: [docs](https://example.com/%1)")
                             .arg(name)
                             .toStdString();
        out["files"] = Json::array({"SKILL.md", "scripts/run.py", "README.md"});
        return out;
    });
    sim.respond(QStringLiteral("extensions.install"), [this](const Json& p) {
        // Refusing before operationFor means a rejected call uses up no operation number.
        if (field(p, "botIds").empty()) refuse(QStringLiteral("No bot was chosen"), "bad_params");
        // An importId wins over an identifier when both are given. The result only names the
        // source in the operation's text; extensions_ is left alone, so a later "extensions.list"
        // shows the same states as before.
        const QString source = field(p, "importId").is_string() ? text(p, "importId") : text(p, "identifier");
        return operationFor(QStringLiteral("Installed %1").arg(source));
    });
    sim.respond(QStringLiteral("extensions.toggle"), [this](const Json& p) {
        // Only a JSON true counts as enabling; a missing value or the string "true" reads as
        // "Disabled".
        return operationFor(QStringLiteral("%1 %2").arg(field(p, "enabled") == true ? QStringLiteral("Enabled")
                                                                                     : QStringLiteral("Disabled"),
                                                         text(p, "name")));
    });
    sim.respond(QStringLiteral("learning.list"), [this](const Json&) {
        Json memories = Json::array();
        Json skills = Json::array();
        for (const auto& [id, entry] : learning_.items()) {
            Json row = Json{{"id", id}, {"label", entry["label"]}};
            // rfind with start position 0 can match only at the beginning, which makes this a
            // prefix test.
            if (id.rfind("memory:", 0) == 0) {
                row["meta"] = "Memory";
                memories.push_back(std::move(row));
            } else {
                row["fullLabel"] = "Skill · " + entry["label"].get<std::string>();
                skills.push_back(std::move(row));
            }
        }
        Json out = Json::object();
        out["summary"] = Json::array({"2 memories, 1 learned skill", "Last change: today"});
        // Counted from the rows, 2 + 1 = 3 with the seeded entries, whereas the summary above is
        // fixed text and must be edited by hand when the seeds change.
        out["count"] = memories.size() + skills.size();
        out["buckets"] = Json::array({Json{{"label", "Memories"}, {"nodes", memories}},
                                      Json{{"label", "Learned skills"}, {"nodes", skills}}});
        return out;
    });
    sim.respond(QStringLiteral("learning.get"), [this](const Json& p) {
        const std::string id = text(p, "id").toStdString();
        // Needed because operator[] on a JSON object inserts a null entry for an unknown key,
        // which would then turn up in "learning.list".
        if (!learning_.contains(id)) refuse(QStringLiteral("No such entry"), "not_found");
        return learning_[id];
    });
    sim.respond(QStringLiteral("learning.save"), [this](const Json& p) {
        const std::string id = text(p, "id").toStdString();
        if (!learning_.contains(id)) refuse(QStringLiteral("No such entry"), "not_found");
        // Replaces the content alone, so the label survives and the next "learning.get" returns
        // the edited text. Unknown ids were refused above, so saving cannot create an entry.
        learning_[id]["content"] = field(p, "content");
        return Json{{"saved", true}};
    });
    // The command's one answer is already done, and its result names a native page for this bot
    // instead of carrying text.
    delivery_.scriptCommand(
        QStringLiteral("/journey"),
        {Json{{"status", "done"},
              {"detail", "Opening the learning journey"},
              {"results", Json::array({Json{{"botId", bot}, {"native", Json{{"page", "journey"}}}}})}}});

    // A group whose lead works while two more bots wait their turn.
    sim.upsertBot(Json::parse(R"({"botId":"bot-helper","displayName":"Helper","avatar":{"shape":"bear","color":"#3C8CE8"},"archived":false})"));
    sim.upsertBot(Json::parse(R"({"botId":"bot-critic","displayName":"Critic","avatar":{"shape":"ghost","color":"#8A5CE0"},"archived":false})"));
    // The order follows the references: bots before the group that lists them, the group before
    // its conversation, the conversation before its flow. Each call sends its own event at once,
    // so a connected client meets an id after the thing it names.
    sim.upsertGroup(Json::parse(R"({"groupId":"group-demo","name":"Review group","botIds":["bot-demo","bot-helper","bot-critic"],"leadBotId":"bot-demo"})"));
    sim.upsertConversation(Json::parse(R"({"conversationId":"conv-group","kind":"group","groupId":"group-demo"})"));
    Json group = Json::object();
    group["flowId"] = "flow-group";
    group["conversationId"] = "conv-group";
    group["state"] = "running";
    // The two members other than the lead wait here, while the steps below carry the lead's id
    // through step().
    group["queuedBotIds"] = Json::array({"bot-helper", "bot-critic"});
    group["steps"] = Json::array({step("g1", "bot", "running", Json::array()),
                                  step("g2", "thinking", "running", Json::array({"g1"}))});
    // Nothing here advances this flow afterwards, so the group stays in the running state for as
    // long as the node is used.
    sim.changeFlow(std::move(group));

    // Every message the node takes starts a turn's flow beside the demo bot's reply.
    auto previous = delivery_.onMessage;
    // The earlier handler is captured by value before being replaced, so it still runs, and runs
    // first. Without the copy, its work on incoming messages would be lost.
    delivery_.onMessage = [this, previous](const Json& message) {
        if (previous) previous(message);
        const Json& conversation = field(message, "conversationId");
        if (conversation.is_string()) playFlow(str(conversation), QString());
    };
}

// Registers the two answers of an operation and returns the first as the call's own result.
// Toggling "notes" on as the first operation gives "ext-op-1" with "Enabled notes…".
Json ToolsNode::operationFor(const QString& what) {
    const QString operationId = QStringLiteral("ext-op-%1").arg(++operations_);
    Json running = Json{{"operationId", operationId.toStdString()},
                        {"status", "running"},
                        {"detail", (what + QStringLiteral("…")).toStdString()}};
    Json done = Json{{"operationId", operationId.toStdString()},
                     {"status", "done"},
                     {"detail", what.toStdString()},
                     {"results", Json::array({Json{{"botId", botId_.toStdString()}, {"ok", true}}})}};
    // "operations.get" hands these out one per call and repeats the last: the first poll still
    // says running, the second and later ones say done.
    delivery_.simulated().addOperation(operationId, {running, done});
    return running;
}

// Plays one turn as seven snapshots. With the two tool messages stored beforehand, a turn adds
// nine events to the node's log.
void ToolsNode::playFlow(const QString& conversationId, const QString& replyMessageId) {
    Q_UNUSED(replyMessageId);
    // The counter separates the turns of this object; the characters from newId() help separate
    // them from those of another run, where counting starts over.
    const QString flowId = QStringLiteral("flow-%1-%2").arg(++flows_).arg(newId().left(6));
    const std::string conv = conversationId.toStdString();
    // The frames of the turn: each one the whole flow as the node holds it then.
    struct Frame {
        Json steps;
        // Points at string literals, so it remains valid when the timer reads it after this
        // function has returned.
        const char* state;
    };
    // Both tools follow s2 and sit inside p1, which makes them parallel branches; s3 joins them by
    // following t1 and t2.
    const auto tool = [&](const char* id, const char* name, const char* state, const char* message) {
        Json s = step(id, "tool", state, Json::array({"s2"}), "p1", name);
        if (message) s["messageId"] = message;
        return s;
    };
    // Makes the tool message ids differ between turns. With a repeated id, upsertMessage would
    // replace the earlier turn's message instead of adding one.
    const QString mark = newId().left(6);
    // Serves as the messageId of step t1 and as the id of the message stored below; the two must
    // match for a client to link them.
    const std::string toolA = ("tool-a-" + mark).toStdString();
    const std::string toolB = ("tool-b-" + mark).toStdString();
    std::vector<Frame> frames;
    const auto s1 = [](const char* state) { return step("s1", "bot", state, Json::array()); };
    const auto s2 = [](const char* state) { return step("s2", "thinking", state, Json::array({"s1"})); };
    const auto p1 = [](const char* state) {
        return step("p1", "plan", state, Json::array(), nullptr, nullptr, "Look things up");
    };
    const auto s3 = [](const char* state) { return step("s3", "read", state, Json::array({"t1", "t2"}), "p1"); };
    const auto p2 = [](const char* state) {
        return step("p2", "plan", state, Json::array(), nullptr, nullptr, "Write the answer");
    };
    const auto s4 = [](const char* state) { return step("s4", "reply", state, Json::array({"s3"}), "p2"); };
    frames.push_back({Json::array({s1("running")}), "running"});
    frames.push_back({Json::array({s1("running"), s2("running")}), "running"});
    // The tools start staggered: t1 runs while t2 is pending, and t2 runs in the next frame once
    // t1 is done.
    frames.push_back({Json::array({s1("running"), s2("done"), p1("running"),
                                   tool("t1", "web_search", "running", toolA.c_str()),
                                   tool("t2", "read_file", "pending", toolB.c_str())}),
                      "running"});
    frames.push_back({Json::array({s1("running"), s2("done"), p1("running"),
                                   tool("t1", "web_search", "done", toolA.c_str()),
                                   tool("t2", "read_file", "running", toolB.c_str())}),
                      "running"});
    // Shows the join with both branches finished and s3 still waiting.
    frames.push_back({Json::array({s1("running"), s2("done"), p1("running"),
                                   tool("t1", "web_search", "done", toolA.c_str()),
                                   tool("t2", "read_file", "done", toolB.c_str()), s3("waiting")}),
                      "running"});
    frames.push_back({Json::array({s1("running"), s2("done"), p1("done"), tool("t1", "web_search", "done", toolA.c_str()),
                                   tool("t2", "read_file", "done", toolB.c_str()), s3("done"), p2("running"),
                                   s4("running")}),
                      "running"});
    // The bot step s1 spans the turn, so it turns done only here, together with the flow's own
    // state.
    frames.push_back({Json::array({s1("done"), s2("done"), p1("done"), tool("t1", "web_search", "done", toolA.c_str()),
                                   tool("t2", "read_file", "done", toolB.c_str()), s3("done"), p2("done"),
                                   s4("done")}),
                      "done"});

    SimulatedNode& sim = delivery_.simulated();
    // The tool steps' messages, as the conversation shows them.
    for (const auto& [id, name, preview] :
         {std::tuple{toolA, "web_search", "query: \"quarterly review checklist\""},
          std::tuple{toolB, "read_file", "path: notes/review.md"}}) {
        // Stored before the timer starts, so the messages exist by the time the third frame refers
        // to them. Status, seq and createdAt are left for upsertMessage to fill in.
        Json message = Json::object();
        message["messageId"] = id;
        message["conversationId"] = conv;
        message["kind"] = "tool";
        message["author"] = Json{{"type", "bot"}, {"id", botId_.toStdString()}};
        message["content"] = Json{{"tool", name},
                                  {"preview", preview},
                                  {"resultPreview", "3 results, 2 read"},
                                  {"durationMs", 900}};
        sim.upsertMessage(std::move(message));
    }

    // Each call has its own timer, so turns that overlap play side by side. Its parent removes it
    // if this object goes before the last frame.
    auto* timer = new QTimer(this);
    // The callback holds copies of its captures and cannot change them, so the position lives
    // behind a shared pointer and carries over from tick to tick.
    auto at = std::make_shared<size_t>(0);
    auto played = std::make_shared<std::vector<Frame>>(std::move(frames));
    connect(timer, &QTimer::timeout, this, [=, this] {
        const Frame& frame = (*played)[*at];
        Json flow = Json::object();
        flow["flowId"] = flowId.toStdString();
        flow["conversationId"] = conv;
        flow["state"] = frame.state;
        flow["queuedBotIds"] = Json::array();
        flow["steps"] = frame.steps;
        delivery_.simulated().changeFlow(std::move(flow));
        // The increment comes first: after the seventh frame the index goes from 6 to 7, equals
        // the size and ends playback before a read past the end.
        if (++*at >= played->size()) {
            timer->stop();
            // Deferred because this runs inside the timer's own signal; deleting it directly would
            // destroy the callback while it executes.
            timer->deleteLater();
        }
    });
    // The first frame goes out one interval from now, not at once, and the last after seven
    // intervals.
    timer->start(kFlowStepMs);
}

} // namespace vudozor::fake
