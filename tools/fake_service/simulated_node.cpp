/*
 * Plays one node behind a FakeService: it keeps bots, groups, conversations, messages and flows as
 * JSON and answers the calls made to it. A change to that state ends in append(), which gives it
 * the next seq, logs it and, if asked, sends it to the clients. A client starts from sync.snapshot
 * with its headSeq and catches up from the log through sync.since. Answers pass through answer(),
 * where failures and holds prepared by a test take effect. Forged and live events skip the log, so
 * they can't be fetched later.
 */
#include "tools/fake_service/simulated_node.h"

#include <algorithm>

namespace vudozor::fake {

namespace {

// The read-only calls whose answers clients keep as read views.
const char* const kCachedReads[] = {
    "routines.list",   "routines.get",          "routines.executions", "routines.execution", "sessions.list",
    "sessions.history", "commands.list",        "files.get",           "files.list",         "models.describe",
    "models.reasoning.get", "providers.list",   "models.options",      "models.info",        "bots.permissions.get",
    "hermes.settings.get", "hermes.shared.get", "extensions.list",     "extensions.content", "memory.get",
    "memory.user.get", "learning.list",         "learning.get",        "operations.list",
};

std::string text(const QString& value) {
    return value.toStdString();
}

// Replaces the whole element at its old place, so the order of the list stays and fields absent
// from the new object are gone, not merged.
void upsertBy(Json& list, const Json& object, const char* key) {
    for (auto& element : list) {
        if (field(element, key) == field(object, key)) {
            element = object;
            return;
        }
    }
    list.push_back(object);
}

// Thrown by the parameter readers and handlers here; answer() reports it as "invalid_params".
// Refusal differs in that it brings its own code.
struct BadParams {
    QString message;
};

// Null gives the fallback, but a value of another type is an error: neither "5" nor 5.0 passes as
// an integer.
int64_t intParam(const Json& params, const char* key, int64_t fallback) {
    const Json& value = field(params, key);
    if (value.is_null()) return fallback;
    if (!value.is_number_integer()) throw BadParams{QStringLiteral("%1 must be an integer").arg(QLatin1String(key))};
    return value.get<int64_t>();
}

// Has no fallback, so a call without the text is refused.
QString textParam(const Json& params, const char* key) {
    const Json& value = field(params, key);
    if (!value.is_string()) throw BadParams{QStringLiteral("%1 must be text").arg(QLatin1String(key))};
    return str(value);
}

} // namespace

// The service has to know the node id already, because install() looks the node up. The service is
// also the QObject parent and deletes this object.
SimulatedNode::SimulatedNode(FakeService& service, const QString& nodeId)
    : QObject(&service), service_(service), nodeId_(nodeId) {
    install("sync.snapshot", [this](const Json&) { return snapshot(); });
    install("sync.since", [this](const Json& params) { return since(params); });
    install("messages.list", [this](const Json& params) { return listMessages(params); });
    install("flow.get", [this](const Json& params) { return flow(params); });
    install("operations.get", [this](const Json& params) { return operation(params); });
    for (const char* method : kCachedReads) {
        const QString name = QString::fromLatin1(method);
        install(method, [this, name](const Json& params) {
            // Looked up at each call, so canned() also works long after construction.
            if (auto it = canned_.find(name); it != canned_.end()) return it->second;
            Json result = Json::object();
            result["method"] = text(name);
            result["params"] = params;
            // Rises with each answer made up here, 1, 2, 3, so a client's kept answer can be told
            // from a fresh one. Canned answers don't count.
            result["call"] = ++cachedCalls_[name];
            return result;
        });
    }
}

// Registers the node before constructing, as the constructor needs it. The bare new is owned by
// the service, its parent.
SimulatedNode& SimulatedNode::add(FakeService& service, const QString& nodeId, const QString& name,
                                  const QString& userId) {
    service.addNode(nodeId, name, userId);
    return *new SimulatedNode(service, nodeId);
}

// Looks the node up each time and dereferences the result, so the id has to stay registered with
// the service.
FakeNode& SimulatedNode::node() const {
    return *service_.node(nodeId_);
}

void SimulatedNode::install(const std::string& method, std::function<Json(const Json&)> compute) {
    node().on(method, [this, method, compute = std::move(compute)](const Json& params) {
        return answer(method, params, compute);
    });
}

// The order matters: a prepared failure comes first, then the computation, then a hold. A call
// that fails either way leaves the hold in place for the next one that succeeds.
RpcAnswer SimulatedNode::answer(const std::string& method, const Json& params,
                                const std::function<Json(const Json&)>& compute) {
    const QString name = QString::fromStdString(method);
    if (auto it = failures_.find(name); it != failures_.end()) {
        // Copies the pair, because the erase below destroys the entry. The failure serves one
        // call, and compute does not run for it, so nothing changes on the node.
        auto [message, code] = it->second;
        failures_.erase(it);
        return RpcAnswer::error(message, code);
    }
    Json result;
    try {
        result = compute(params);
    } catch (const BadParams& bad) {
        return RpcAnswer::error(bad.message, QStringLiteral("invalid_params"));
    } catch (const Refusal& refusal) {
        return RpcAnswer::error(refusal.message, refusal.code);
    }
    // The hold is used up here, so the next call is answered again. The result is already computed
    // and keeps the state at the time of the call, whatever changes before release().
    if (holds_.erase(name) > 0) {
        // The call being answered is the one the service recorded last.
        Json payload = Json::object();
        payload["ok"] = true;
        payload["result"] = std::move(result);
        held_.push_back({name, service_.calls().back().callId, std::move(payload)});
        // Leaves the call open; release() answers it later by the stored call id.
        return RpcAnswer::none();
    }
    return RpcAnswer::ok(std::move(result));
}

// ---- state ----

const std::vector<Json>& SimulatedNode::messages(const QString& conversationId) const {
    // Lets an unknown conversation be answered with a reference without adding an entry to the
    // map, which would be impossible in a const method.
    static const std::vector<Json> none;
    auto it = messages_.find(conversationId);
    return it == messages_.end() ? none : it->second;
}

// Searches from the end, so it finds the newest text or commentary even if other kinds follow it.
// Null means there is none, and snapshot() then leaves the conversation out of "latest".
Json SimulatedNode::latest(const QString& conversationId) const {
    const auto& list = messages(conversationId);
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        const Json& kind = field(*it, "kind");
        if (kind == "text" || kind == "commentary") return *it;
    }
    return Json();
}

Json SimulatedNode::snapshot() const {
    Json out = Json::object();
    out["bots"] = bots_;
    out["groups"] = groups_;
    out["conversations"] = conversations_;
    Json latestList = Json::array();
    for (const auto& [conversationId, list] : messages_) {
        Json message = latest(conversationId);
        if (!message.is_null()) latestList.push_back(std::move(message));
    }
    out["latest"] = std::move(latestList);
    // The cursor a client passes to sync.since to go on from this snapshot without a gap.
    out["headSeq"] = headSeq_;
    Json node = Json::object();
    // Needs this->, since the local Json hides the method of the same name.
    node["name"] = text(this->node().name);
    node["host"] = "desktop";
    out["node"] = std::move(node);
    Json flows = Json::array();
    for (const auto& [conversationId, flow] : flows_) flows.push_back(flow);
    out["flows"] = std::move(flows);
    return out;
}

// Answers with the events after a cursor or tells the client to start over. The one-time flag is
// tested first, so this call uses it up whatever the cursor is. With the log forgotten up to 5,
// cursor 5 still works, as event 6 is there, but 4 needs a resync.
Json SimulatedNode::since(const Json& params) {
    const int64_t seq = intParam(params, "seq", -1);
    // The fallback of -1 makes a missing seq fail just like a negative one.
    if (seq < 0) throw BadParams{QStringLiteral("seq must be an integer")};
    Json out = Json::object();
    // A cursor past the head belongs to an earlier life of the node (its log started afresh):
    // nothing it holds can be trusted, as after a log too old to answer from.
    if (std::exchange(resyncOnce_, false) || seq < forgottenUpTo_ || seq > std::max(headSeq_, sentUpTo_)) {
        out["resyncRequired"] = true;
        out["events"] = Json::array();
        return out;
    }
    out["resyncRequired"] = false;
    Json events = Json::array();
    // Strictly greater, as the cursor names the last event seen: with events up to 9, cursor 7
    // gives 8 and 9, and cursor 9 an empty list.
    for (const auto& event : log_)
        if (event["seq"].get<int64_t>() > seq) events.push_back(event);
    out["events"] = std::move(events);
    return out;
}

// Returns one page, oldest first. beforeSeq wins if aroundMessageId is given too; with neither,
// the page is the newest one.
Json SimulatedNode::listMessages(const Json& params) const {
    const QString conversationId = textParam(params, "conversationId");
    // A limit of 0 becomes 1 and 500 becomes 200.
    const int64_t limit = std::clamp<int64_t>(intParam(params, "limit", 50), 1, 200);
    const auto& all = messages(conversationId);
    size_t begin = 0;
    size_t end = all.size();
    const Json& around = field(params, "aroundMessageId");
    if (!field(params, "beforeSeq").is_null()) {
        const int64_t before = intParam(params, "beforeSeq", 0);
        // Finds the first message at or past the seq and leaves it out, which relies on the list
        // rising by seq. With seqs 1 to 10, beforeSeq 8 and limit 3, end is 7 and begin 4, giving
        // 5, 6 and 7.
        end = size_t(std::find_if(all.begin(), all.end(), [&](const Json& m) { return m["seq"].get<int64_t>() >= before; }) -
                     all.begin());
        // Compared before subtracting, because a size_t would wrap round below zero.
        begin = end > size_t(limit) ? end - size_t(limit) : 0;
    } else if (around.is_string()) {
        const auto it = std::find_if(all.begin(), all.end(), [&](const Json& m) { return m["messageId"] == around; });
        // An unknown id counts as a place past the end, which leads to the newest page and not to
        // an error.
        const size_t at = it == all.end() ? all.size() : size_t(it - all.begin());
        // A window of limit messages centred on the message, moved inwards at either end.
        begin = at > size_t(limit / 2) ? at - size_t(limit / 2) : 0;
        end = std::min(all.size(), begin + size_t(limit));
        // Refills a window cut short at the end. With ten messages, limit 4 and index 9, begin is
        // first 7 and end 10; begin then drops to 6, for four messages.
        begin = end > size_t(limit) ? end - size_t(limit) : 0;
    } else {
        begin = end > size_t(limit) ? end - size_t(limit) : 0;
    }
    Json out = Json::object();
    out["messages"] = Json::array();
    for (size_t i = begin; i < end; ++i) out["messages"].push_back(all[i]);
    return out;
}

// A conversation without a flow gets a null flow, not an error.
Json SimulatedNode::flow(const Json& params) const {
    const QString conversationId = textParam(params, "conversationId");
    Json out = Json::object();
    auto it = flows_.find(conversationId);
    out["flow"] = it == flows_.end() ? Json() : it->second;
    return out;
}

Json SimulatedNode::operation(const Json& params) {
    const QString operationId = textParam(params, "operationId");
    auto it = operations_.find(operationId);
    if (it == operations_.end()) {
        // A canned answer steps in for ids that were not added; without one the call fails.
        if (auto canned = canned_.find(QStringLiteral("operations.get")); canned != canned_.end()) return canned->second;
        throw BadParams{QStringLiteral("Unknown operation %1").arg(operationId)};
    }
    // Bound by reference, so that the step below is remembered for the next poll.
    auto& [answers, next] = it->second;
    // Stops at the last answer: with two, polls one, two and three read index 0, 1 and 1. The list
    // must not be empty, which addOperation() ensures.
    const Json& out = answers[std::min(next, answers.size() - 1)];
    ++next;
    return out;
}

// ---- changes ----

Json SimulatedNode::append(const QString& kind, Json data, const QString& conversationId, Emit emit) {
    Json payload = Json::object();
    payload["kind"] = text(kind);
    // Raised for each event, sent or not. The first event has seq 1.
    payload["seq"] = ++headSeq_;
    payload["data"] = std::move(data);
    if (!conversationId.isEmpty()) payload["conversationId"] = text(conversationId);
    // Logged even when it is not sent. A client then misses it until it asks sync.since or a test
    // calls emitEvents().
    log_.push_back(payload);
    if (emit == Emit::Now) sendEvent(payload);
    return payload;
}

Json SimulatedNode::upsertBot(Json bot, Emit emit) {
    // Stores a copy first, since the next line moves the object into the event; the other order
    // would store an emptied one.
    upsertBy(bots_, bot, "botId");
    return append(QStringLiteral("bot.upserted"), std::move(bot), {}, emit);
}

Json SimulatedNode::upsertGroup(Json group, Emit emit) {
    upsertBy(groups_, group, "groupId");
    return append(QStringLiteral("group.upserted"), std::move(group), {}, emit);
}

Json SimulatedNode::upsertConversation(Json conversation, Emit emit) {
    upsertBy(conversations_, conversation, "conversationId");
    return append(QStringLiteral("conversation.upserted"), std::move(conversation), {}, emit);
}

// Logs the event even if no bot has the id. Groups and conversations that name the bot stay as
// they are.
Json SimulatedNode::archiveBot(const QString& botId, Emit emit) {
    Json kept = Json::array();
    for (auto& bot : bots_)
        if (field(bot, "botId") != text(botId)) kept.push_back(bot);
    bots_ = std::move(kept);
    Json data = Json::object();
    data["botId"] = text(botId);
    return append(QStringLiteral("bot.archived"), std::move(data), {}, emit);
}

Json SimulatedNode::upsertMessage(Json message, Emit emit) {
    // Must equal the seq that append() gives out at the end, so nothing in between may add an
    // event.
    const int64_t seq = headSeq_ + 1;
    // Rebuilt from the fields handled below; others are dropped. An update is not merged with the
    // held message, so what it leaves out falls back to the default.
    Json m = Json::object();
    m["messageId"] = message.contains("messageId") ? message["messageId"] : Json((idPrefix_ + QString::number(seq)).toStdString());
    m["conversationId"] = message["conversationId"];
    if (message.contains("clientMsgId")) m["clientMsgId"] = message["clientMsgId"];
    m["kind"] = message.contains("kind") ? message["kind"] : Json("text");
    m["status"] = message.contains("status") ? message["status"] : Json("done");
    // Without a clock the seconds come from the seq, so runs are repeatable: seq 7 and seq 67 both
    // give second 07.
    const QString stamp = now_ ? now_().toUTC().toString(Qt::ISODateWithMs)
                               : QStringLiteral("2024-01-01T00:00:%1.000Z").arg(seq % 60, 2, 10, QLatin1Char('0'));
    m["createdAt"] = message.contains("createdAt") ? message["createdAt"] : Json(stamp.toStdString());
    m["seq"] = seq;
    m["author"] = message.contains("author") ? message["author"] : Json::parse(R"({"type":"bot","id":"b1"})");
    m["content"] = message.contains("content") ? message["content"] : Json::object();
    const QString conversationId = str(m["conversationId"]);
    auto& list = messages_[conversationId];
    // A string id not held yet replaces nothing; any other id is looked for in the list.
    const Json& id = m["messageId"];
    // The set of ids spares a new message the search through the list; insert() reports false for
    // one already held.
    if (!id.is_string() || !messageIds_[conversationId].insert(id.get<std::string>()).second)
        std::erase_if(list, [&](const Json& held) { return held["messageId"] == id; });
    // An updated message goes to the end, not to its old place, because it now has the highest
    // seq. latest() and listMessages() count on that order.
    list.push_back(m);
    return append(QStringLiteral("message.upserted"), std::move(m), conversationId, emit);
}

Json SimulatedNode::say(const QString& conversationId, const QString& words, const QString& authorType, Emit emit) {
    Json message = Json::object();
    message["conversationId"] = text(conversationId);
    message["author"] = Json::object();
    message["author"]["type"] = text(authorType);
    // A user's message has no author id; other types are given "b1".
    if (authorType != QLatin1String("user")) message["author"]["id"] = "b1";
    message["content"] = Json::object();
    message["content"]["text"] = text(words);
    return upsertMessage(std::move(message), emit);
}

Json SimulatedNode::changeFlow(Json flow, Emit emit) {
    // The flow carries the same seq as its event, so it is set before append() raises the head.
    flow["seq"] = headSeq_ + 1;
    const QString conversationId = str(flow["conversationId"]);
    flows_[conversationId] = flow;
    return append(QStringLiteral("flow.changed"), std::move(flow), conversationId, emit);
}

Json SimulatedNode::other(const QString& kind, Emit emit) {
    return append(kind, Json::object(), {}, emit);
}

// Sends the payload unchanged, without logging it or moving headSeq_. With the head at 5 and a
// forged seq of 9, a client's cursor of 9 gets an empty list from since() instead of a resync.
void SimulatedNode::emitForged(const Json& payload) {
    const Json& seq = field(payload, "seq");
    if (seq.is_number_integer()) sentUpTo_ = std::max(sentUpTo_, seq.get<int64_t>());
    sendEvent(payload);
}

// Sends in the order given, so a test can repeat or swap events. A seq no longer in the log sends
// nothing.
void SimulatedNode::emitEvents(const std::vector<int64_t>& seqs) {
    for (int64_t seq : seqs)
        for (const auto& event : log_)
            if (event["seq"] == seq) sendEvent(event);
}

void SimulatedNode::sendEvent(const Json& payload) {
    service_.sendToClients(envelope(QStringLiteral("event"), payload, nodeId_));
}

// Has no seq and no log entry, so a client that misses it can't catch up on it.
void SimulatedNode::emitLive(Json payload) {
    service_.sendToClients(envelope(QStringLiteral("live"), std::move(payload), nodeId_));
}

void SimulatedNode::setOnline(bool online) {
    // Set before the message goes out, so a client that reacts at once meets the new state.
    node().online = online;
    Json payload = Json::object();
    payload["online"] = online;
    service_.sendToClients(envelope(QStringLiteral("node.status"), std::move(payload), nodeId_));
}

// Bots, messages and headSeq_ stay, so a snapshot is still complete. The mark only rises; a later
// call with a smaller seq does not lower it.
void SimulatedNode::forgetLogUpTo(int64_t seq) {
    std::erase_if(log_, [&](const Json& event) { return event["seq"].get<int64_t>() <= seq; });
    forgottenUpTo_ = std::max(forgottenUpTo_, seq);
}

// ---- answers ----

bool SimulatedNode::release(const QString& method) {
    // Takes the oldest held call of the method, one per release.
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->method != method) continue;
        Held held = std::move(*it);
        // Removed before it is answered, so it can't be released twice if the answer leads to
        // another call.
        held_.erase(it);
        service_.answerCall(held.callId, held.payload);
        return true;
    }
    return false;
}

int SimulatedNode::heldCount(const QString& method) const {
    return int(std::count_if(held_.begin(), held_.end(), [&](const Held& h) { return h.method == method; }));
}

// Keeps one failure per method: a second call before the first is used replaces it.
void SimulatedNode::failNext(const QString& method, const QString& message, const QString& code) {
    failures_[method] = {message, code};
}

// Stays until replaced, unlike failNext(), which serves one call.
void SimulatedNode::canned(const QString& method, Json result) {
    canned_[method] = std::move(result);
}

void SimulatedNode::addOperation(const QString& operationId, std::vector<Json> answers) {
    // Keeps operation() from taking the size of an empty list minus one.
    if (answers.empty()) answers.push_back(Json::object());
    // Adding an id again starts its polls from the first answer.
    operations_[operationId] = {std::move(answers), 0};
}

// The service's record covers all its nodes, hence the test for the node id. Held and failed calls
// count too, as they are recorded before they are answered.
int SimulatedNode::calls(const QString& method) const {
    int n = 0;
    for (const auto& call : service_.calls()) n += (call.nodeId == nodeId_ && call.method == method) ? 1 : 0;
    return n;
}

std::vector<Json> SimulatedNode::callParams(const QString& method) const {
    std::vector<Json> out;
    for (const auto& call : service_.calls())
        if (call.nodeId == nodeId_ && call.method == method) out.push_back(call.params);
    return out;
}

} // namespace vudozor::fake
