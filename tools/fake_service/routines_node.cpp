/*
 * Simulates a bot's chat sessions and its routines, and can fill both with demo data. The
 * constructor registers the handlers; most of those for routines go through held(), which finds
 * the record by routine and bot and refuses the call otherwise. Records, secrets, receipts and
 * executions sit in separate tables joined by the routine id, so a routine's record can be sent
 * out without its secret. Transcripts are keyed by session id, and the current session is asked of
 * the DeliveryNode on each listing.
 */
#include "tools/fake_service/routines_node.h"

#include "tools/fake_service/delivery_node.h"
#include "tools/fake_service/simulated_node.h"

#include <QDateTime>

namespace vudozor::fake {

namespace {

// A number or an object under the key reads as an empty string, which then matches no seeded id.
QString text(const Json& params, const char* key) {
    const Json& value = field(params, key);
    return value.is_string() ? str(value) : QString();
}

[[noreturn]] void refuse(const QString& message, const char* code) {
    throw SimulatedNode::Refusal{message, QString::fromLatin1(code)};
}

// Checks the type alone; whether a routine belongs to that bot is settled in held().
void requireBot(const Json& params) {
    if (!field(params, "botId").is_string()) refuse(QStringLiteral("botId is required"), "bad_request");
}

// A record may name its session under session_id or, like sess-legacy-7f3a in the demo, under id.
// session_id wins when it is a string.
QString idOf(const Json& session) {
    const Json& id = field(session, "session_id");
    return id.is_string() ? str(id) : text(session, "id");
}

// UTC with milliseconds, ending in Z, so receipts made here sort with the demo's timestamps down
// to the second.
std::string stamp() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

} // namespace

RoutinesNode::RoutinesNode(DeliveryNode& node) : QObject(&node), delivery_(node) {
    SimulatedNode& simulated = node.simulated();
    simulated.respond(QStringLiteral("sessions.list"), [this](const Json& p) { return listSessions(p); });
    simulated.respond(QStringLiteral("sessions.history"), [this](const Json& p) {
        requireBot(p);
        // history() makes an empty transcript for an id it has not seen, so an unknown session is
        // answered with no messages instead of a refusal.
        return Json{{"messages", history(text(p, "sessionId"))}};
    });
    simulated.respond(QStringLiteral("routines.list"), [this](const Json& p) {
        requireBot(p);
        Json list = Json::array();
        // Filtering keeps the order of routines_, so a bot sees its routines in the order they
        // were made.
        for (const Json& routine : routines_)
            if (field(routine, "botId") == field(p, "botId")) list.push_back(routine);
        return Json{{"routines", list}};
    });
    simulated.respond(QStringLiteral("routines.get"), [this](const Json& p) { return get(p); });
    simulated.respond(QStringLiteral("routines.create"), [this](const Json& p) { return create(p); });
    simulated.respond(QStringLiteral("routines.update"), [this](const Json& p) { return update(p); });
    simulated.respond(QStringLiteral("routines.credentials"), [this](const Json& p) {
        // held() comes first so that an unknown routine is refused before operator[] could add an
        // empty secret for it.
        const Json& routine = held(p);
        return Json{{"secret", secrets_[str(routine["routineId"])].toStdString()}};
    });
    simulated.respond(QStringLiteral("routines.grant"), [this](const Json& p) {
        held(p)["granted"] = true;
        return Json::object();
    });
    simulated.respond(QStringLiteral("routines.enable"), [this](const Json& p) {
        // The type is checked before anything is stored because test() compares the flag with
        // true; another type would read there as paused.
        if (!field(p, "enabled").is_boolean()) refuse(QStringLiteral("enabled must be a boolean"), "bad_request");
        held(p)["enabled"] = field(p, "enabled");
        return Json::object();
    });
    simulated.respond(QStringLiteral("routines.test"), [this](const Json& p) { return test(p); });
    simulated.respond(QStringLiteral("routines.rotate"), [this](const Json& p) {
        // The old secret is overwritten and the answer is empty, so the caller has to ask
        // routines.credentials for the new one.
        secrets_[str(held(p)["routineId"])] = newId();
        return Json::object();
    });
}

// operator[] makes a null value for a new bot, and the type check turns it into an empty array, so
// callers can loop and insert at once. A std::map keeps its elements in place, so the reference
// survives the adding of other bots.
Json& RoutinesNode::sessions(const QString& botId) {
    Json& list = sessions_[botId];
    if (!list.is_array()) list = Json::array();
    return list;
}

// Works as sessions() does: the first access makes an empty transcript, and the reference can be
// assigned to in order to replace it.
Json& RoutinesNode::history(const QString& sessionId) {
    Json& list = histories_[sessionId];
    if (!list.is_array()) list = Json::array();
    return list;
}

Json RoutinesNode::listSessions(const Json& params) {
    requireBot(params);
    const QString botId = text(params, "botId");
    const QString current = delivery_.currentSession(botId);
    Json& list = sessions(botId);
    // A session "/new" made is listed from then on, first.
    bool listed = false;
    // Goes through idOf(), so a current session recorded under id alone is recognised and not
    // added a second time.
    for (const Json& session : list) listed = listed || idOf(session) == current;
    // Inserted into the stored list, not into a copy. If the current session is s-9 and is
    // missing, this call puts it first; the next call finds it and adds nothing, and it stays
    // listed after the bot moves to another session.
    if (!listed) list.insert(list.begin(), Json{{"session_id", current.toStdString()}, {"title", ""}, {"message_count", 0}});
    return Json{{"sessions", list}, {"currentSessionId", current.toStdString()}};
}

// Both ids must match, so one bot asking for another's routine gets not_found. The reference leads
// into routines_, and adding a routine can move the elements, so it must not be used after
// putRoutine() appends.
Json& RoutinesNode::held(const Json& params) {
    requireBot(params);
    for (Json& routine : routines_)
        if (field(routine, "routineId") == field(params, "routineId") && field(routine, "botId") == field(params, "botId"))
            return routine;
    refuse(QStringLiteral("Unknown routine"), "not_found");
}

// Returns a copy, so changes to it do not reach the stored record; putRoutine() writes one back.
Json RoutinesNode::routine(const QString& routineId) const {
    for (const Json& routine : routines_)
        if (text(routine, "routineId") == routineId) return routine;
    return nullptr;
}

void RoutinesNode::putRoutine(Json routine) {
    const QString routineId = text(routine, "routineId");
    // Made before the record is stored and left alone if present, so replacing a routine does not
    // change its secret.
    if (secrets_.find(routineId) == secrets_.end()) secrets_[routineId] = newId();
    // A known id is replaced in place and keeps its position; the append below is reached for a
    // new id.
    for (Json& held : routines_)
        if (text(held, "routineId") == routineId) {
            held = std::move(routine);
            return;
        }
    routines_.push_back(std::move(routine));
}

Json RoutinesNode::get(const Json& params) {
    Json& routine = held(params);
    const QString routineId = text(routine, "routineId");
    // Looks up with find() so that reading adds no entries. The array check is needed because
    // receipts() and executions() leave a null value behind when they are called for a new id; it
    // is answered as an empty list.
    auto listOf = [&](const std::map<QString, Json>& map) {
        const auto it = map.find(routineId);
        return it == map.end() || !it->second.is_array() ? Json::array() : it->second;
    };
    return Json{{"routine", routine}, {"receipts", listOf(receipts_)}, {"executions", listOf(executions_)}};
}

// Builds the record from the caller's texts plus fixed starting values: enabled, but not yet
// granted. The counter gives routine-new-1, then routine-new-2.
Json RoutinesNode::create(const Json& params) {
    requireBot(params);
    const QString routineId = QStringLiteral("routine-new-%1").arg(++created_);
    // A string cronJobId means the webhook joins an existing schedule, so the trigger becomes both
    // and the job id is carried over. Without one the trigger is webhook and the record has no
    // native part.
    const bool onSchedule = field(params, "cronJobId").is_string();
    Json routine = Json::object();
    routine["routineId"] = routineId.toStdString();
    routine["botId"] = field(params, "botId");
    for (const char* key : {"name", "description", "prompt", "events", "skills"}) routine[key] = field(params, key);
    routine["permissions"] = "webhook";
    routine["trigger"] = onSchedule ? "both" : "webhook";
    routine["enabled"] = true;
    routine["granted"] = false;
    routine["url"] = ("https://hooks.vudozor.test/r/" + routineId).toStdString();
    if (onSchedule) {
        routine["cronJobId"] = field(params, "cronJobId");
        routine["native"] = Json{{"schedule", Json{{"enabled", true}, {"schedule_display", "Every day at 09:00"}}},
                                 {"runs", Json::array()}};
    }
    // Stores a copy, which also makes the secret, and leaves the local record whole for the
    // answer.
    putRoutine(routine);
    return routine;
}

// Changes the stored record through the reference from held() and answers with a copy of the
// result.
Json RoutinesNode::update(const Json& params) {
    Json& routine = held(params);
    // Just these five keys can change, and a key that is absent keeps its value. With {"name":
    // "Digest"} the prompt stays; a key sent as null is present and overwrites with null.
    for (const char* key : {"name", "description", "prompt", "events", "skills"})
        if (params.contains(key)) routine[key] = field(params, key);
    return routine;
}

// The checks run in order: routine, payload, then paused state. A refused delivery leaves no
// receipt.
Json RoutinesNode::test(const Json& params) {
    Json& routine = held(params);
    if (!field(params, "payload").is_object()) refuse(QStringLiteral("payload must be an object"), "bad_request");
    if (field(routine, "enabled") != true) refuse(QStringLiteral("The webhook is paused"), "paused");
    Json& list = receipts(text(routine, "routineId"));
    // receipts() hands back a null value for a routine without any, and the insert below needs an
    // array.
    if (!list.is_array()) list = Json::array();
    // Newest first, in line with the demo's receipts. The receipt and the answer take the same
    // testStatus and testBody, so setting testStatus to 500 shows in both. No execution is added.
    list.insert(list.begin(), Json{{"status", testStatus},
                                   {"receivedAt", stamp()},
                                   {"requestId", field(params, "requestId")},
                                   {"body", testBody}});
    return Json{{"status", testStatus}, {"body", testBody}};
}

void installRoutinesDemo(DeliveryNode& node, const QString& botId, const QString& conversationId) {
    // Not deleted here: the constructor makes it a child of node, which owns it from then on.
    auto* routines = new RoutinesNode(node);
    const std::string bot = botId.toStdString();
    // The same id heads the list below, so the first listing finds the current session and inserts
    // nothing.
    node.setCurrentSession(botId, QStringLiteral("sess-today"));
    routines->sessions(botId) = Json::parse(R"([
      {"session_id":"sess-today","title":"Today's questions","message_count":6},
      {"session_id":"sess-report","title":"Quarterly report draft","message_count":42,"running":true},
      {"session_id":"cron-daily-1","title":"Daily digest run","message_count":3,"source":"cron"},
      {"id":"sess-legacy-7f3a","message_count":12},
      {"session_id":"sess-trip","title":"Trip planning: Kyoto in April"}
    ])");
    routines->history(QStringLiteral("sess-today")) = Json::parse(R"([
      {"role":"system","text":"Session context restored.","hidden":true},
      {"role":"user","text":"What is on my calendar today?"},
      {"role":"assistant","text":"Three meetings:\n\n- **09:30** stand-up\n- **13:00** design review\n- **16:00** one-on-one"},
      {"role":"tool","text":"calendar.list → 3 events","hidden":true}
    ])");
    routines->history(QStringLiteral("sess-report")) = Json::parse(R"([
      {"role":"user","text":"Draft the quarterly report from the sales sheet."},
      {"role":"assistant","text":"Working on it: revenue grew **12%** over the last quarter."}
    ])");
    // The digest routine's run-31 names this session, which links the run to a transcript.
    routines->history(QStringLiteral("cron-daily-1")) = Json::parse(R"([
      {"role":"user","text":"Summarise yesterday's mail."},
      {"role":"assistant","text":"Four threads need an answer; two invoices arrived."}
    ])");
    // Its one message is hidden, which gives a transcript that is not empty yet has nothing
    // visible.
    routines->history(QStringLiteral("sess-legacy-7f3a")) = Json::parse(R"([
      {"role":"system","text":"hidden setup","hidden":true}
    ])");

    Json schedule = Json::parse(R"({"routineId":"routine-digest","name":"Daily digest","description":"Summarises yesterday's mail every morning.","prompt":"Summarise yesterday's mail and list what needs an answer.","permissions":"mail.read","trigger":"schedule","enabled":true,"granted":false,"url":"","events":[],"skills":["mail"],"cronJobId":"cron-7","native":{"schedule_display":"Every day at 08:00","next_run_at":"2026-12-16T08:00:00Z","last_status":"ok","runs":[{"cron_status":"ok","id":"run-31","session_id":"cron-daily-1","started_at":"2026-12-15T08:00:02Z"}]}})");
    // The literals carry no botId, and without it held() and routines.list would not match the
    // routine to this bot.
    schedule["botId"] = bot;
    routines->putRoutine(schedule);
    // Starts out disabled, so routines.test refuses it as paused until routines.enable turns it
    // on.
    Json webhook = Json::parse(R"({"routineId":"routine-deploy","name":"Deploy watcher","description":"Reads deploy events from CI and reports failures.","prompt":"External event: {__raw__}","permissions":{"tools":["web"]},"trigger":"webhook","enabled":false,"granted":true,"url":"https://hooks.vudozor.test/r/routine-deploy","events":["deploy.finished"],"skills":[],"native":{"schedule_display":"unused"}})");
    webhook["botId"] = bot;
    routines->putRoutine(webhook);
    // Here the schedule is nested under native.schedule, while the digest routine keeps those
    // fields directly in native; readers meet both shapes. The later runs leave out fields such as
    // id and cron_status.
    Json both = Json::parse(R"({"routineId":"routine-orders","name":"Order follow-up","description":"Answers new shop orders and checks open ones every hour.","prompt":"A new order arrived: {__raw__}. Confirm it and note anything unusual.","permissions":"shop.orders, mail.send","trigger":"both","enabled":true,"granted":true,"url":"https://hooks.vudozor.test/r/routine-orders","events":["order.created","order.updated"],"skills":["shop","mail"],"cronJobId":"cron-12","native":{"schedule":{"enabled":false,"schedule_display":"Every hour","next_run_at":null,"last_status":"error","last_error":"Shop API timed out"},"runs":[{"cron_status":"error","id":"run-88","session_id":"cron-orders-88","started_at":"2026-12-15T10:00:00Z","duration_ms":30000},{"is_active":true,"session_id":"cron-orders-89"},{"started_at":"2026-12-15T08:00:00Z"}]}})");
    both["botId"] = bot;
    routines->putRoutine(both);
    // Receipts and executions are joined by ids: order-1042 was accepted with 202 and names
    // exec-4, which is the running execution in the next list.
    routines->receipts(QStringLiteral("routine-orders")) = Json::parse(R"([
      {"status":202,"receivedAt":"2026-12-15T11:02:10Z","requestId":"order-1042","body":{"ok":true,"executionId":"exec-4"}},
      {"status":409,"receivedAt":"2026-12-15T10:40:00Z","requestId":"order-1041","body":{"ok":false,"error":"duplicate request id"}}
    ])");
    // exec-1 has no requestId; its session cron-orders-88 is that of the failed run-88 above.
    routines->executions(QStringLiteral("routine-orders")) = Json::parse(R"([
      {"executionId":"exec-4","state":"running","updatedAt":"2026-12-15T11:02:11Z","requestId":"order-1042","sessionId":"cron-orders-89","text":""},
      {"executionId":"exec-3","state":"waiting_approval","updatedAt":"2026-12-15T10:55:00Z","requestId":"order-1040","sessionId":"cron-orders-87","text":"Refund of **€40** needs approval.","reason":"Refunds need the owner's approval"},
      {"executionId":"exec-2","state":"done","updatedAt":"2026-12-15T10:20:00Z","requestId":"order-1039","sessionId":"cron-orders-86","text":"Order **#1039** confirmed; the customer was told the parcel leaves tomorrow."},
      {"executionId":"exec-1","state":"failed","updatedAt":"2026-12-15T10:00:30Z","sessionId":"cron-orders-88","text":"","reason":"Shop API timed out"}
    ])");

    SimulatedNode& simulated = node.simulated();
    Json card = Json::object();
    card["conversationId"] = conversationId.toStdString();
    card["kind"] = "routine";
    card["author"] = Json{{"type", "bot"}, {"id", bot}};
    card["content"] = Json{{"action", "created"}, {"name", "Order follow-up"}, {"trigger", "both"},
                           {"botId", bot}, {"routineId", "routine-orders"}};
    simulated.upsertMessage(std::move(card));
    // Refers to exec-2, the execution in state done for order-1039, so the message and the
    // execution agree.
    Json result = Json::object();
    result["conversationId"] = conversationId.toStdString();
    result["author"] = Json{{"type", "bot"}, {"id", bot}};
    result["content"] = Json{{"text", "Order **#1039** is confirmed."},
                             {"routine", Json{{"routineId", "routine-orders"}, {"executionId", "exec-2"}}}};
    simulated.upsertMessage(std::move(result));
}

} // namespace vudozor::fake
