/*
 * Answers the RPC calls and chunk uploads with which clients hand things to a simulated node, and
 * keeps what arrived for its accessors to show. The constructor registers a compute function per
 * method through install(), whose wrapper tries queued failures first, then holds, then the real
 * answer. An attachment crosses three entry points that share imports_: "imports.create" opens an
 * import, put() fills it with bytes, and "files.receive" turns it into an entry of files_, whose
 * id sendMessage() then accepts. Messages, bots, groups and operations go to the SimulatedNode;
 * settings, permissions, current sessions and command scripts stay here.
 */
#include "tools/fake_service/delivery_node.h"


#include <QDateTime>
#include <QUrl>

namespace vudozor::fake {

namespace {

// A node id as one segment of an address: every byte outside the unreserved set percent-encoded.
QString encodedSegment(const QString& id) {
    // The id "a/b" becomes "a%2Fb", so a slash in an id cannot split it into two segments of the
    // address.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace


namespace {

// A field that is not a string reads as empty: {"botId": 7} gives "". Callers therefore test for
// emptiness and need no type check of their own.
QString text(const Json& params, const char* key) {
    const Json& value = field(params, key);
    return value.is_string() ? str(value) : QString();
}

// Starts from an explicit object, so an empty list gives {} and not null, and a pair is always
// taken as key and value.
Json object(std::initializer_list<std::pair<const char*, Json>> entries) {
    Json out = Json::object();
    for (const auto& [key, value] : entries) out[key] = value;
    return out;
}

// The blank is part of the test: "/new" and "/new topic" match "/new", while "/newer" does not.
bool startsCommand(const QString& command, const QString& word) {
    return command == word || command.startsWith(word + QLatin1Char(' '));
}

} // namespace

DeliveryNode::DeliveryNode(FakeService& service, SimulatedNode& node)
    : QObject(&node), simulated_(node), service_(service), nodeId_(node.nodeId()) {
    install("messages.send", [this](const Json& p) { return sendMessage(p); });
    install("commands.execute", [this](const Json& p) { return executeCommand(p); });
    install("sessions.list", [this](const Json& p) {
        const QString botId = text(p, "botId");
        Json sessions = field(sessions_[botId], "list").is_array() ? sessions_[botId]["list"] : Json::array();
        return RpcAnswer::ok(object({{"sessions", sessions}, {"currentSessionId", currentSession(botId).toStdString()}}));
    });
    install("hermes.settings.get", [this](const Json& p) {
        Json fields = Json::array();
        for (const auto& [key, value] : settings(text(p, "botId")).items())
            fields.push_back(object({{"key", key}, {"type", "string"}, {"value", value}, {"editable", true},
                                     {"sensitive", false}, {"configured", true}}));
        return RpcAnswer::ok(object({{"fields", fields}, {"categories", Json::array()}}));
    });
    install("hermes.settings.set", [this](const Json& p) {
        settings(text(p, "botId"))[text(p, "key").toStdString()] = field(p, "value");
        return RpcAnswer::ok();
    });
    install("bots.permissions.get", [this](const Json& p) {
        // Looked up with find, so asking for the mode leaves no entry behind; a bot without one
        // reports "manual".
        const auto it = permissions_.find(text(p, "botId"));
        const QString mode = it == permissions_.end() ? QStringLiteral("manual") : it->second;
        return RpcAnswer::ok(object({{"mode", mode.toStdString()}}));
    });
    install("bots.update", [this](const Json& p) { return updateRecord(true, p); });
    install("groups.update", [this](const Json& p) { return updateRecord(false, p); });
    install("providers.list", [this](const Json&) {
        return RpcAnswer::ok(object({{"oauth", Json::array()}, {"sources", sources_}}));
    });
    install("models.assign", [this](const Json& p) {
        const Json* source = nullptr;
        for (const auto& entry : sources_)
            if (field(entry, "sourceId") == field(p, "sourceId")) source = &entry;
        if (!source) return RpcAnswer::error(QStringLiteral("Unknown source"), QStringLiteral("not_found"));
        // The provider is stored beside the model under a key derived from the model's:
        // "cron.model" pairs with "cron.model_provider", and another key such as "x.model" loses
        // its last 6 characters and becomes "x.provider".
        const QString key = text(p, "key");
        const QString providerKey = key == QLatin1String("cron.model") ? QStringLiteral("cron.model_provider")
                                    : key.endsWith(QLatin1String(".model")) ? key.chopped(6) + QStringLiteral(".provider")
                                                                            : key;
        Json& values = settings(text(p, "botId"));
        values[key.toStdString()] = field(p, "model");
        values[providerKey.toStdString()] = field(*source, "provider");
        return RpcAnswer::ok();
    });
    install("models.reasoning.get", [this](const Json& p) { return RpcAnswer::ok(reasoning(text(p, "botId"))); });
    install("models.reasoning.set", [this](const Json& p) {
        Json& held = reasoning(text(p, "botId"));
        held["effort"] = field(p, "effort");
        return RpcAnswer::ok(held);
    });
    install("runs.stop", [](const Json&) { return RpcAnswer::ok(); });
    install("commands.list", [this](const Json& p) {
        const auto it = commands_.find(text(p, "botId"));
        return RpcAnswer::ok(object({{"commands", it == commands_.end() ? Json::array() : it->second}}));
    });
    install("imports.create", [this](const Json&) {
        // The counter is raised before use, so with the default prefix the first import is
        // "import-1". An import must be made here first, because put() answers 404 for an id that
        // is not in imports_.
        const QString importId = importPrefix + QString::number(++importCount_);
        imports_[importId] = Import{};
        return RpcAnswer::ok(object({{"importId", importId.toStdString()}}));
    });
    install("files.receive", [this](const Json& p) {
        const auto it = imports_.find(text(p, "importId"));
        if (it == imports_.end()) return RpcAnswer::error(QStringLiteral("Unknown import"), QStringLiteral("not_found"));
        // A file whose chunks went under another name is not this file.
        if (!it->second.path.isEmpty() && it->second.path != text(p, "path"))
            return RpcAnswer::error(QStringLiteral("Path does not match the import"), QStringLiteral("bad_request"));
        // From here on put() refuses further chunks for this import, so the bytes cannot change
        // after the size below was recorded. An import that got no chunk still has an empty path,
        // passes the check above and makes a file of size 0.
        it->second.received = true;
        // Numbering by the vector's size stays unique because entries are only ever appended to
        // files_.
        const QString fileId = QStringLiteral("file-%1").arg(files_.size() + 1);
        files_.push_back(object({{"fileId", fileId.toStdString()},
                                 {"importId", it->first.toStdString()},
                                 {"path", field(p, "path")},
                                 {"conversationId", field(p, "conversationId")},
                                 {"size", it->second.data.size()}}));
        return RpcAnswer::ok(object({{"fileId", fileId.toStdString()}}));
    });
    install("secrets.submit", [this](const Json& p) {
        const Json& envelope = field(p, "envelope");
        if (!envelope.is_object())
            return RpcAnswer::error(QStringLiteral("An envelope is required"), QStringLiteral("bad_request"));
        // The entry is recorded only after open() has returned, so an envelope that fails to open
        // leaves nothing in secrets_ and the caller gets an error answer instead of an exception.
        try {
            Json fields = keys_.open(envelope, nodeId_, text(p, "botId"), text(p, "requestId"));
            secrets_.push_back(object({{"botId", field(p, "botId")},
                                       {"requestId", field(p, "requestId")},
                                       {"fields", std::move(fields)},
                                       {"save", field(p, "save")}}));
        } catch (const std::exception&) {
            return RpcAnswer::error(QStringLiteral("The envelope cannot be opened"), QStringLiteral("invalid_envelope"));
        }
        return RpcAnswer::ok();
    });
    // The id is encoded here exactly as in put(), which strips the same prefix to find the import
    // id. Change both together, or put() will cut the path at the wrong place.
    service_.route(QStringLiteral("PUT"),
                   QStringLiteral("/api/nodes/%1/imports/*").arg(encodedSegment(nodeId_)),
                   [this](const HttpRequest& request) { return put(request); });
}

DeliveryNode& DeliveryNode::add(FakeService& service, const QString& nodeId, const QString& name,
                                const QString& userId) {
    // No delete belongs to this new: the constructor passes the SimulatedNode as QObject parent,
    // which destroys this object with itself.
    return *new DeliveryNode(service, SimulatedNode::add(service, nodeId, name, userId));
}

// The wrapper captures the method's name and looks the function up in computes_ on each call, so a
// direct answer and one given later by release() run the same code.
void DeliveryNode::install(const std::string& method, std::function<RpcAnswer(const Json&)> compute) {
    const QString name = QString::fromStdString(method);
    computes_[name] = std::move(compute);
    node().on(method, [this, name](const Json& params) {
        // Each queued failure serves one call, oldest first. It is checked before the hold, so a
        // call that is set to fail gets its error at once even while its method is held.
        if (auto it = failures_.find(name); it != failures_.end() && !it->second.empty()) {
            const auto [message, code] = it->second.front();
            it->second.pop_front();
            return RpcAnswer::error(message, code);
        }
        if (holds_.count(name)) {
            // Takes the id from the newest recorded call, so this must run while the call being
            // handled is still the last one in the service's list. The params are copied because
            // the answer is computed after this handler has returned.
            held_.push_back({name, service_.calls().back().callId, params});
            return RpcAnswer::none();
        }
        return computes_[name](params);
    });
}

// Answers the oldest held call of the method and returns false when none waits. Calls of other
// methods keep their place, and the hold itself stays on until stopHolding().
bool DeliveryNode::release(const QString& method) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->method != method) continue;
        // Copied before the erase, which would leave a reference into the vector dangling. The
        // answer is computed only now, so it reflects the state at release and not at the time of
        // the call.
        const Held held = *it;
        held_.erase(it);
        service_.answerCall(held.callId, computes_[method](held.params).payload());
        return true;
    }
    return false;
}

int DeliveryNode::heldCount(const QString& method) const {
    int n = 0;
    for (const auto& held : held_) n += held.method == method ? 1 : 0;
    return n;
}

void DeliveryNode::failNext(const QString& method, const QString& message, const QString& code) {
    failures_[method].emplace_back(message, code);
}

RpcAnswer DeliveryNode::sendMessage(const Json& params) {
    const QString clientMsgId = text(params, "clientMsgId");
    // Without an id a resend could not be told from a new message, so the call is refused before
    // anything is made.
    if (clientMsgId.isEmpty()) return RpcAnswer::error(QStringLiteral("clientMsgId is required"), QStringLiteral("bad_request"));
    // A resend after a lost answer carries the same id: the node answers again and makes nothing.
    if (auto it = sentByClientId_.find(clientMsgId); it != sentByClientId_.end()) {
        ++duplicateSends_;
        return RpcAnswer::ok(object({{"message", it->second}}));
    }
    // Every listed id must be in files_, that is, must have come from "files.receive". One unknown
    // id refuses the whole message, and since its clientMsgId is not stored yet, a later send with
    // the same id is handled as new.
    const Json& files = field(params, "files");
    if (files.is_array()) {
        for (const auto& fileId : files) {
            bool known = false;
            for (const auto& file : files_) known = known || file["fileId"] == fileId;
            if (!known) return RpcAnswer::error(QStringLiteral("Unknown file"), QStringLiteral("not_found"));
        }
    }
    Json content = object({{"text", field(params, "text")}});
    if (files.is_array()) content["files"] = files;
    Json message = object({{"conversationId", field(params, "conversationId")},
                           {"clientMsgId", clientMsgId.toStdString()},
                           {"kind", "text"},
                           {"status", "done"},
                           {"author", object({{"type", "user"}})},
                           {"content", content}});
    // The message is replaced by the "data" of what upsertMessage returns, so the copies kept
    // below and the answer carry the node's version of it, not the bare one built above.
    message = simulated_.upsertMessage(std::move(message))["data"];
    messages_.push_back(message);
    sentByClientId_[clientMsgId] = message;
    // Called after the id is stored and before the answer is returned, so a callback that emits a
    // reply does so ahead of the sender's own answer.
    if (onMessage) onMessage(message);
    return RpcAnswer::ok(object({{"message", message}}));
}

void DeliveryNode::scriptCommand(const QString& command, std::vector<Json> answers) {
    scripts_[command] = std::move(answers);
}

RpcAnswer DeliveryNode::executeCommand(const Json& params) {
    const QString command = text(params, "command");
    const QString botId = text(params, "botId");
    // The session switch comes before the script lookup, so it takes effect whether or not the
    // command is scripted. The first "/new" makes "session-new-1".
    if (startsCommand(command, QStringLiteral("/new"))) {
        setCurrentSession(botId, QStringLiteral("session-new-%1").arg(++sessionCount_));
    } else if (startsCommand(command, QStringLiteral("/resume"))) {
        // Skips the 7 characters of "/resume" and the blank after them: "/resume session-1"
        // switches to "session-1".
        setCurrentSession(botId, command.mid(8).trimmed());
    }
    // A script for the exact text wins; else one for the command's name, whose actions get the
    // typed argument where they carry none.
    auto it = scripts_.find(command);
    const qsizetype blank = command.indexOf(QLatin1Char(' '));
    const QString argument = blank < 0 ? QString() : command.mid(blank + 1).trimmed();
    // Example: for "/model abc" with a script only for "/model", blank is 6, the script is found
    // by the text left of it, and each native action without an argument gets "abc". With an exact
    // match the answer is left as scripted.
    bool byName = false;
    if (it == scripts_.end() && blank > 0) {
        it = scripts_.find(command.left(blank));
        byName = true;
    }
    if (it == scripts_.end() || it->second.empty())
        return RpcAnswer::ok(object({{"status", "done"}, {"detail", "ok"}, {"results", Json::array()}}));
    // A copy, so an argument added below does not stay in the script and show up in the next run
    // of the command.
    Json first = it->second.front();
    if (byName && field(first, "results").is_array())
        for (auto& result : first["results"])
            if (result.contains("native") && result["native"].is_object() && !result["native"].contains("argument"))
                result["native"]["argument"] = argument.toStdString();
    // The answers after the first are handed to the node under the operation's id, so polling that
    // operation continues the script where this call's own answer ends.
    if (field(first, "status") == "running" && field(first, "operationId").is_string())
        simulated_.addOperation(str(first["operationId"]), std::vector<Json>(it->second.begin() + 1, it->second.end()));
    return RpcAnswer::ok(first);
}

void DeliveryNode::setActivity(const QString& conversationId, const QString& state, const std::optional<QString>& runId,
                               const std::optional<QString>& botId) {
    // A run or bot that was not given is left out of the payload rather than sent as null or
    // empty.
    Json payload = object({{"kind", "activity"}, {"conversationId", conversationId.toStdString()}, {"state", state.toStdString()}});
    if (runId) payload["runId"] = runId->toStdString();
    if (botId) payload["botId"] = botId->toStdString();
    simulated_.emitLive(std::move(payload));
}

QString DeliveryNode::currentSession(const QString& botId) const {
    auto it = currentSessions_.find(botId);
    return it == currentSessions_.end() ? QStringLiteral("session-1") : it->second;
}

void DeliveryNode::setCurrentSession(const QString& botId, const QString& sessionId) {
    currentSessions_[botId] = sessionId;
}

Json& DeliveryNode::reasoning(const QString& botId) {
    auto it = reasoning_.find(botId);
    if (it == reasoning_.end())
        it = reasoning_.emplace(botId, object({{"levels", Json::array({"low", "medium", "high"})}, {"effort", "medium"}}))
                 .first;
    // Refreshed on every access, because the session may have changed since the entry was made.
    // The caller gets a reference to the stored value, so writing through it, as
    // "models.reasoning.set" does, changes the bot's state.
    it->second["sessionId"] = currentSession(botId).toStdString();
    return it->second;
}

RpcAnswer DeliveryNode::updateRecord(bool bot, const Json& params) {
    const char* idKey = bot ? "botId" : "groupId";
    for (const auto& held : bot ? simulated_.bots() : simulated_.groups()) {
        if (field(held, idKey) != field(params, idKey)) continue;
        // Params are laid over a copy of the held record key by key: keys not sent keep their
        // value, and a nested object that is sent replaces the old one whole.
        Json record = held;
        for (auto it = params.begin(); it != params.end(); ++it) record[it.key()] = it.value();
        // The mode is also kept in permissions_, since "bots.permissions.get" reads from there and
        // not from the bot's record.
        if (bot && field(params, "approvalMode").is_string())
            permissions_[text(params, "botId")] = text(params, "approvalMode");
        if (bot)
            simulated_.upsertBot(std::move(record));
        else
            simulated_.upsertGroup(std::move(record));
        return RpcAnswer::ok();
    }
    return RpcAnswer::error(QStringLiteral("Unknown record"), QStringLiteral("not_found"));
}

HttpResponse DeliveryNode::put(const HttpRequest& request) {
    // Only the account that owns the node may upload. A refused request returns before the record
    // exists, so it does not appear in puts().
    const FakeAccount* account = service_.accountByToken(request.bearer());
    if (!account || account->userId != node().ownerUserId)
        return HttpResponse::error(401, QStringLiteral("Unauthorized"), QStringLiteral("unauthorized"));
    const QString prefix = QStringLiteral("/api/nodes/%1/imports/").arg(encodedSegment(nodeId_));
    const QString importId = QUrl::fromPercentEncoding(request.path.mid(prefix.size()).toUtf8());
    const QString path = request.query.queryItemValue(QStringLiteral("path"), QUrl::FullyDecoded);
    const QString offsetText = request.query.queryItemValue(QStringLiteral("offset"), QUrl::FullyDecoded);
    Put record{importId, path, -1, request.body.size(), 0};
    // Answers go through this helper so that puts_ gets the final status along with the chunk's
    // details.
    auto answer = [&](HttpResponse response) {
        record.status = response.status;
        puts_.push_back(record);
        return response;
    };
    // Forced statuses are used up one per PUT and win over putStatus. Both come before the offset
    // is read, so such a PUT is recorded with offset -1.
    if (!nextPutStatuses_.empty()) {
        const int status = nextPutStatuses_.front();
        nextPutStatuses_.pop_front();
        return answer(HttpResponse::error(status, QStringLiteral("Upload refused"), QString()));
    }
    if (putStatus != 200) return answer(HttpResponse::error(putStatus, QStringLiteral("Upload refused"), QString()));
    // Only ASCII digits pass, which keeps out "-1" and "+5" that toLongLong would accept. An empty
    // text fails as well, and toLongLong clears ok when the number exceeds 64 bits.
    bool ok = !offsetText.isEmpty();
    for (const QChar c : offsetText) ok = ok && c.isDigit() && c.unicode() < 0x80;
    record.offset = ok ? offsetText.toLongLong(&ok) : -1;
    if (!ok) return answer(HttpResponse::error(400, QStringLiteral("Bad offset"), QStringLiteral("bad_request")));
    // Works once: the offset is cleared first, so the client's resend goes through. The held chunk
    // is neither stored nor added to puts_.
    if (holdPutAt && *holdPutAt == record.offset) {
        holdPutAt.reset();
        HttpResponse held;
        held.hold = true;
        return held;
    }
    auto it = imports_.find(importId);
    if (it == imports_.end() || it->second.received)
        return answer(HttpResponse::error(404, QStringLiteral("Unknown import"), QStringLiteral("not_found")));
    if (request.body.size() > maxChunkBytes)
        return answer(HttpResponse::error(413, QStringLiteral("Chunk too large"), QStringLiteral("too_large")));
    // The offset may be at most the number of bytes held. With 300 held, a chunk at 300 is
    // appended, one of 100 bytes at 200 rewrites the tail and leaves 300, and one at 301 gets 409.
    // Bytes past the offset are dropped before the new ones are added.
    Import& import = it->second;
    // A chunk may repeat (its answer was lost) but never leave a gap.
    if (record.offset > import.data.size())
        return answer(HttpResponse::error(409, QStringLiteral("Offset beyond the received bytes"), QStringLiteral("offset")));
    import.data.truncate(qsizetype(record.offset));
    import.data.append(request.body);
    import.path = path;
    return answer(HttpResponse::json(Json::object()));
}

} // namespace vudozor::fake
