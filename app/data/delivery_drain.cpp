// The sending half of the delivery queue: the drain per key, the already-delivered and
// already-applied checks, command polling, the session rule after "/new" and "/resume", and the
// resumable upload of staged files.

#include "app/data/delivery_queue.h"
#include "app/data/import_uploads.h"

#include "app/data/account_session.h"
#include "app/data/detach.h"
#include "app/data/errors.h"
#include "app/data/node_data.h"
#include "app/data/trim.h"

#include <QFile>
#include <QPointer>

namespace vudozor {

namespace {

// Worded by the environment while the queue lives; once it is gone only the code's name is
// left, since nothing of the queue may be touched then.
RelayError sessionEnded(const DeliveryEnvironment* env) {
    if (!env) return RelayError(ClientCode::sessionEnded, nullptr);
    return RelayError(ClientCode::sessionEnded,
                      [env](ClientCode code, int status) { return env->describe(code, status); });
}

// Deep equality as the checks need it: maps equal whatever their key order, lists in order,
// numbers by value across integer and real kinds.
bool deepEqual(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) return a == b;
    if (a.type() != b.type()) return false;
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !deepEqual(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!deepEqual(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// "/new" or "/resume" followed by white space or the end of the text, case-sensitive: the
// commands that open or switch the bot's session.
bool opensSession(const QString& command) {
    for (const QLatin1String word : {QLatin1String("/new"), QLatin1String("/resume")}) {
        if (!command.startsWith(word)) continue;
        if (command.size() == word.size()) return true;
        const char16_t next = command.at(word.size()).unicode();
        // The white space of the system's patterns: the trim set without U+0085.
        if (next != 0x0085 && isRtSpace(next)) return true;
    }
    return false;
}

Json objectWith(const char* key, const Json& value) {
    Json out = Json::object();
    out[key] = value;
    return out;
}

} // namespace

QCoro::Task<void> DeliveryQueue::drain() {
    ++drains_;
    if (disposed_ || !env_.relayReady() || !env_.sessionToken()) co_return;
    QStringList keys;
    for (const auto& item : items_) {
        if (!view(item).pending()) continue;
        const QString k = key(*item);
        if (!keys.contains(k)) keys << k;
    }
    // All keys at once; the drain completes when every one of them has.
    std::vector<QCoro::Task<void>> running;
    running.reserve(size_t(keys.size()));
    for (const auto& k : keys) running.push_back(drainConversation(k));
    for (auto& task : running) co_await std::move(task);
}

QCoro::Task<void> DeliveryQueue::drainConversation(QString conversationKey) {
    if (draining_.contains(conversationKey)) co_return;
    draining_.insert(conversationKey);
    const QPointer<DeliveryQueue> self(this);
    const int64_t generation = generation_;
    while (!stale(generation)) {
        if (!env_.relayReady()) break;
        Item next;
        for (const auto& item : items_) {
            if (key(*item) != conversationKey) continue;
            const DeliveryItem candidate = view(item);
            if (candidate.pending() || candidate.is(DeliveryState::failed)) {
                next = item;
                break;
            }
        }
        // A failed item holds back every later item of its key until it is cancelled.
        if (!next || view(next).is(DeliveryState::failed)) break;
        const Json& nodeId = json::at(*next, "nodeId");
        const auto node = nodeId.is_string() ? env_.findNode(qs(nodeId)) : nullptr;
        if (!node || !node->online()) break;
        const bool goOn = co_await deliver(next, generation);
        if (!self) co_return;
        if (!goOn) break;
    }
    draining_.remove(conversationKey);
}

QCoro::Task<bool> DeliveryQueue::deliver(Item item, int64_t generation) {
    const QPointer<DeliveryQueue> self(this);
    std::exception_ptr failure;
    try {
        co_return co_await attempt(item, generation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || stale(generation)) co_return false;

    DeliveryItem delivery = view(item);
    const Failure kind = classifyFailure(failure);
    // The node never took the call: the user may cancel it again.
    if (kind.code == QLatin1String("node_offline")) delivery.markNotSubmitted();
    const QString id = delivery.id();
    if (kind.kind == FailureKind::transient) {
        // A connection failure never fails queued work.
        delivery.requeue();
    } else {
        delivery.fail(kind.text);
        if (delivery.isAction() && !waiters_.contains(id)) env_.reportError(kind.text);
        failWaiter(id, failure);
    }
    try {
        co_await save();
    } catch (...) {
        // The item's state in memory is what counts now; the next save writes it.
    }
    if (!self || stale(generation)) co_return false;
    if (kind.kind == FailureKind::transient) scheduleRetry();
    co_return false;
}

QCoro::Task<bool> DeliveryQueue::attempt(Item item, int64_t generation) {
    const QPointer<DeliveryQueue> self(this);
    DeliveryItem delivery = view(item);
    const QString id = delivery.id();
    const QString nodeId = delivery.nodeId();
    const QString method = delivery.method();
    Json params = delivery.params();
    std::optional<Json> result = delivery.result();

    // An item with a stored result is a command whose call was answered: it is followed, never
    // sent again.
    if (!result) {
        delivery.startSending();
        co_await save();
        if (!self || stale(generation)) co_return false;

        // Uploads, each file resuming where it stood.
        Json files = json::objects(json::at(*item, "files"));
        (*item)["files"] = files;
        const QString conversationId = json::text(json::at(params, "conversationId"));
        Json fileIds = Json::array();
        for (size_t i = 0; i < files.size(); ++i) {
            EntryHandle entry{item, Json::json_pointer("/files/" + std::to_string(i))};
            const QString fileId = co_await upload(entry, nodeId, conversationId);
            if (!self || stale(generation)) co_return false;
            fileIds.push_back(fileId.toStdString());
            co_await save();
            if (!self || stale(generation)) co_return false;
        }
        if (!fileIds.empty()) params["files"] = std::move(fileIds);

        // Already delivered: a message whose answer was lost may be in the open list already.
        if (method == QLatin1String("messages.send")) {
            if (const auto node = env_.findNode(nodeId)) {
                if (const auto list = node->messages(conversationId)) {
                    for (const auto& message : list->items()) {
                        if (message.clientMsgId != id) continue;
                        removeItem(item);
                        co_await save();
                        co_return self && !stale(generation);
                    }
                }
            }
        }

        // Already applied: the node holds the value the call would set.
        result = co_await alreadyApplied(method, params, nodeId);
        if (!self || stale(generation)) co_return false;

        delivery.markSubmitted();
        co_await save();
        if (!self || stale(generation)) co_return false;
        if (!result) {
            Json answer = co_await env_.call(method, params, nodeId);
            if (!self || stale(generation)) co_return false;
            result = std::move(answer);
            if (method == QLatin1String("commands.execute")) {
                delivery.recordResult(*result, true);
                co_await save();
                if (!self || stale(generation)) co_return false;
            }
        }
    }

    if (method == QLatin1String("commands.execute")) {
        // A long operation is followed every 500 ms until it ends.
        while (json::at(*result, "status") == "running") {
            co_await env_.clock().sleep(kCommandPollMs);
            if (!self || stale(generation)) co_return false;
            Json poll = Json::object();
            poll["operationId"] = json::at(*result, "operationId");
            Json answer = co_await env_.awaitOperation(std::move(poll), nodeId);
            if (!self || stale(generation)) co_return false;
            result = std::move(answer);
        }
        delivery.recordResult(*result, false);
        if (json::at(*result, "status") != "done") {
            const QString detail = json::text(json::at(*result, "detail"));
            delivery.fail(detail);
            failWaiter(id, std::make_exception_ptr(RelayError(detail, QString(), 0)));
            co_await save();
            co_return false;
        }
        co_await applySessionRule(item, params, nodeId);
        if (!self || stale(generation)) co_return false;
        delivery.complete();
        // Nobody waits: the item stays "completed" for the composer to show its outcome.
        if (waiters_.contains(id)) removeItem(item);
    } else {
        removeItem(item);
    }

    completeWaiter(id, *result);
    co_await save();
    if (!self || stale(generation)) co_return false;

    const Json& conversationId = json::at(params, "conversationId");
    if (conversationId.is_string()) {
        // The conversation shows the delivered message or the command's outcome; a failed reload
        // changes nothing here but is logged.
        detach(this, "reloading a conversation", [&] { return env_.reloadConversation(qs(conversationId), nodeId); });
    }
    co_return true;
}

QCoro::Task<std::optional<Json>> DeliveryQueue::alreadyApplied(QString method, Json params, QString nodeId) {
    // Every call below waits; the queue (and with it the environment) may be gone after it.
    const QPointer<DeliveryQueue> self(this);
    const Json botId = objectWith("botId", json::at(params, "botId"));

    if (method == QLatin1String("hermes.settings.set")) {
        const Json settings = co_await env_.call(QStringLiteral("hermes.settings.get"), botId, nodeId);
        if (!self) co_return std::nullopt;
        const Json& wanted = json::at(params, "key");
        for (const auto& field : json::at(settings, "fields")) {
            if (!field.is_object() || !deepEqual(json::at(field, "key"), wanted)) continue;
            if (!deepEqual(json::at(field, "value"), json::at(params, "value"))) co_return std::nullopt;
            Json saved = Json::object();
            saved["key"] = wanted;
            saved["saved"] = true;
            co_return saved;
        }
        co_return std::nullopt;
    }

    if (method == QLatin1String("bots.update") || method == QLatin1String("groups.update")) {
        const bool bot = method == QLatin1String("bots.update");
        const char* idKey = bot ? "botId" : "groupId";
        const Json snapshot = co_await env_.call(QStringLiteral("sync.snapshot"), Json::object(), nodeId);
        if (!self) co_return std::nullopt;
        const Json& list = json::at(snapshot, bot ? "bots" : "groups");
        std::optional<Json> record;
        if (list.is_array()) {
            for (const auto& entry : list) {
                if (entry.is_object() && deepEqual(json::at(entry, idKey), json::at(params, idKey))) {
                    record = entry;
                    break;
                }
            }
        }
        if (!record) co_return std::nullopt;
        Json compared = *record;
        if (params.contains("approvalMode")) {
            // The record's approval mode may lag behind the bot's permissions.
            const Json permissions = co_await env_.call(QStringLiteral("bots.permissions.get"), botId, nodeId);
            if (!self) co_return std::nullopt;
            compared["approvalMode"] = json::at(permissions, "mode");
        }
        for (auto it = params.begin(); it != params.end(); ++it)
            if (!deepEqual(json::at(compared, it.key()), it.value())) co_return std::nullopt;
        co_return objectWith(bot ? "bot" : "group", *record);
    }

    if (method == QLatin1String("models.assign")) {
        const Json settings = co_await env_.call(QStringLiteral("hermes.settings.get"), botId, nodeId);
        if (!self) co_return std::nullopt;
        Json values = Json::object();
        for (const auto& field : json::at(settings, "fields"))
            if (const Json& key = json::at(field, "key"); key.is_string())
                values[key.get<std::string>()] = json::at(field, "value");
        const Json sources = co_await env_.call(QStringLiteral("providers.list"), Json::object(), nodeId);
        if (!self) co_return std::nullopt;
        const Json* source = nullptr;
        for (const auto& entry : json::at(sources, "sources")) {
            if (entry.is_object() && deepEqual(json::at(entry, "sourceId"), json::at(params, "sourceId"))) {
                source = &entry;
                break;
            }
        }
        const QString key = json::text(json::at(params, "key"));
        QString providerKey = key;
        if (key == QLatin1String("cron.model"))
            providerKey = QStringLiteral("cron.model_provider");
        else if (key.endsWith(QLatin1String(".model")))
            providerKey = key.chopped(6) + QStringLiteral(".provider");
        if (source && deepEqual(json::at(values, key.toStdString()), json::at(params, "model")) &&
            deepEqual(json::at(values, providerKey.toStdString()), json::at(*source, "provider")))
            co_return objectWith("saved", true);
        co_return std::nullopt;
    }

    if (method == QLatin1String("models.reasoning.set")) {
        Json reasoning = co_await env_.call(QStringLiteral("models.reasoning.get"), botId, nodeId);
        if (!self) co_return std::nullopt;
        if (deepEqual(json::at(reasoning, "sessionId"), json::at(params, "sessionId")) &&
            deepEqual(json::at(reasoning, "effort"), json::at(params, "effort")))
            co_return reasoning;
        co_return std::nullopt;
    }

    co_return std::nullopt;
}

QCoro::Task<void> DeliveryQueue::applySessionRule(Item item, Json params, QString nodeId) {
    const Json& command = json::at(params, "command");
    if (!opensSession(command.is_null() ? QString() : json::text(command))) co_return;
    const QPointer<DeliveryQueue> self(this);
    const int64_t generation = generation_;
    // Asked of the node itself: an answer held from before the command would name the old session.
    const Json sessions =
        co_await env_.call(QStringLiteral("sessions.list"), objectWith("botId", json::at(params, "botId")), nodeId);
    if (!self || stale(generation)) co_return;
    const Json& current = json::at(sessions, "currentSessionId");
    const Json& conversationId = json::at(params, "conversationId");
    const Json& sessionId = json::at(params, "sessionId");
    // Messages queued behind the command go to the session it opened.
    auto at = std::find(items_.begin(), items_.end(), item);
    if (at == items_.end()) co_return;
    for (++at; at != items_.end(); ++at) {
        Json& later = **at;
        if (!deepEqual(json::at(later, "nodeId"), json::at(*item, "nodeId"))) continue;
        const auto laterParams = later.find("params");
        if (laterParams == later.end() || !laterParams->is_object()) continue;
        if (deepEqual(json::at(*laterParams, "conversationId"), conversationId) &&
            deepEqual(json::at(*laterParams, "sessionId"), sessionId))
            (*laterParams)["sessionId"] = current;
    }
}

QCoro::Task<QString> DeliveryQueue::upload(EntryHandle entry, QString nodeId, QString conversationId) {
    const QPointer<DeliveryQueue> self(this);
    const int64_t generation = generation_;
    const std::optional<QString> token = env_.sessionToken();

    // Already uploaded and received.
    if (const Json& fileId = json::at(entry.get(), "fileId"); fileId.is_string()) co_return qs(fileId);

    if (!json::at(entry.get(), "importId").is_string()) {
        const Json created = co_await env_.call(QStringLiteral("imports.create"), Json::object(), nodeId);
        if (!self || stale(generation)) throw sessionEnded(self ? &env_ : nullptr);
        entry.get()["importId"] = json::requireString(created, "importId").toStdString();
        co_await save();
        if (!self || stale(generation)) throw sessionEnded(self ? &env_ : nullptr);
    }
    const QString importId = json::requireString(entry.get(), "importId");
    const QString name = json::requireString(entry.get(), "name");
    const QString localPath = json::requireString(entry.get(), "localPath");

    qint64 position = 0;
    bool sentBefore = false;
    if (const Json& offset = json::at(entry.get(), "offset"); !offset.is_null()) {
        const auto value = json::asInt64(offset);
        if (!value || *value < 0) throw TypeError(QStringLiteral("expected a byte count for 'offset'"));
        position = *value;
        sentBefore = true;
    }

    {
        // Random access to the staged copy: each chunk is read where the upload stands, and the
        // length is read again after every chunk, never cached.
        QFile file(localPath);
        if (!file.open(QIODevice::ReadOnly))
            throw StateError(QStringLiteral("Cannot read %1: %2").arg(localPath, file.errorString()));
        for (;;) {
            const qint64 length = file.size();
            if (position >= length) {
                // An empty file still goes as one empty chunk, once.
                if (length > 0 || sentBefore) break;
            }
            if (stale(generation)) throw sessionEnded(&env_);
            QByteArray chunk;
            if (position < length) {
                if (!file.seek(position))
                    throw StateError(QStringLiteral("Cannot read %1: %2").arg(localPath, file.errorString()));
                chunk = file.read(std::min(kChunkBytes, length - position));
                if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
                    throw StateError(QStringLiteral("Cannot read %1: %2").arg(localPath, file.errorString()));
            }
            std::vector<std::pair<QString, QString>> query = importChunkQuery(name, position);
            const QString path = importChunkPath(nodeId, importId);
            const int status = co_await env_.putBytes(path, std::move(query), chunk, token, kUploadTimeoutMs);
            if (!self || stale(generation)) throw sessionEnded(self ? &env_ : nullptr);
            if (status != 200)
                throw RelayError(
                    ClientCode::uploadRefused, [this](ClientCode code, int held) { return env_.describe(code, held); },
                    status);
            position += chunk.size();
            sentBefore = true;
            entry.get()["offset"] = position;
            co_await save();
            if (!self || stale(generation)) throw sessionEnded(self ? &env_ : nullptr);
            if (chunk.isEmpty()) break;
        }
    }

    Json receive = Json::object();
    receive["conversationId"] = conversationId.toStdString();
    receive["importId"] = importId.toStdString();
    receive["path"] = name.toStdString();
    const Json received = co_await env_.call(QStringLiteral("files.receive"), receive, nodeId);
    if (!self || stale(generation)) throw sessionEnded(self ? &env_ : nullptr);
    const QString fileId = json::requireString(received, "fileId");
    entry.get()["fileId"] = fileId.toStdString();
    co_return fileId;
}

} // namespace vudozor
