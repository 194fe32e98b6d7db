#pragma once

#include "tools/fake_service/wire_json.h"
#include "tools/fake_service/fake_secrets.h"
#include "tools/fake_service/fake_service.h"
#include "tools/fake_service/simulated_node.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vudozor::fake {

// The receiving side of a simulated node for what clients deliver: messages (deduplicated by
// clientMsgId, each added to the node's messages and emitted as a "message.upserted" event),
// commands with their long operations and session switches, agent settings, bot and group
// updates, models, reasoning effort, run stops, and chunked imports of attachments (the relay
// calls plus the HTTP PUT route). It also holds the node's key pair for secret deliveries.
//
// Built on the node's SimulatedNode (its state, event log, snapshot and operations) and owned by
// it; its own answers reflect its live state, so they replace the node's canned ones.
class DeliveryNode : public QObject {
    Q_OBJECT
public:
    // One PUT of a chunk as the service saw it.
    struct Put {
        QString importId;
        QString path;
        qint64 offset = 0;
        qint64 size = 0;
        int status = 0;
    };
    struct Import {
        QByteArray data;
        QString path;
        bool received = false;
    };

    DeliveryNode(FakeService& service, SimulatedNode& node);
    // Adds a simulated node to the service (owned by the first account unless userId is given)
    // with its delivery side.
    static DeliveryNode& add(FakeService& service, const QString& nodeId, const QString& name,
                             const QString& userId = {});

    SimulatedNode& simulated() const { return simulated_; }
    FakeNode& node() const { return simulated_.node(); }
    const QString& nodeId() const { return nodeId_; }
    const NodeKeyPair& keys() const { return keys_; }

    // ---- messages ----
    // The messages made by "messages.send", in order (ChatMessage objects).
    const std::vector<Json>& messages() const { return messages_; }
    // Calls whose clientMsgId was already known: answered again, nothing new made.
    int duplicateSends() const { return duplicateSends_; }

    // ---- commands ----
    // How "commands.execute" answers a command text: the first answer is the call's own; when it
    // is {status: "running", operationId}, "operations.get" of that id gives the rest in turn,
    // the last repeating. Without a script a command answers {status: "done", detail: "ok"}.
    void scriptCommand(const QString& command, std::vector<Json> answers);
    // The native commands "commands.list" gives for a bot ({name, description, availability,
    // unavailableReason?} each); a bot without a list has none.
    void setCommands(const QString& botId, Json commands) { commands_[botId] = std::move(commands); }
    // A live activity of a conversation: its state ("thinking", "waiting_approval", "unknown",
    // "idle", …), with a run id and a bot when given.
    void setActivity(const QString& conversationId, const QString& state, const std::optional<QString>& runId = std::nullopt,
                     const std::optional<QString>& botId = std::nullopt);
    // Called with each message that "messages.send" made (not with repeated sends), so a demo
    // node can answer it.
    std::function<void(const Json& message)> onMessage;

    // ---- sessions ("/new" makes a new current session, "/resume <id>" switches to id) ----
    QString currentSession(const QString& botId) const;
    void setCurrentSession(const QString& botId, const QString& sessionId);

    // ---- agent settings, bots, groups, models ----
    // A bot's setting values by key, as "hermes.settings.get" lists them.
    Json& settings(const QString& botId) { return settings_[botId]; }
    void setPermission(const QString& botId, const QString& mode) { permissions_[botId] = mode; }
    // The "sources" of "providers.list".
    Json& sources() { return sources_; }
    Json& reasoning(const QString& botId);

    // ---- secrets ----
    // The fields of every "secrets.submit" whose envelope this node opened, in order:
    // {botId, requestId, fields, save}.
    const std::vector<Json>& secrets() const { return secrets_; }

    // ---- uploads ----
    // Import ids are this prefix and a number.
    QString importPrefix = QStringLiteral("import-");
    const std::map<QString, Import>& imports() const { return imports_; }
    const std::vector<Put>& puts() const { return puts_; }
    // The "files.receive" calls that made a file: {fileId, importId, path, conversationId, size}.
    const std::vector<Json>& files() const { return files_; }
    // Every PUT answers this status (200 accepts); failNextPuts answers the next ones instead.
    int putStatus = 200;
    void failNextPuts(std::vector<int> statuses) { nextPutStatuses_.insert(nextPutStatuses_.end(), statuses.begin(), statuses.end()); }
    // The next PUT at this offset gets no answer (held by the service), as if the process ended
    // while the chunk was in flight.
    std::optional<qint64> holdPutAt;
    // Larger chunks are refused (413).
    qint64 maxChunkBytes = 196'608;

    // ---- answers ----
    // The next calls of method stay unanswered until release(); the answer is computed then.
    void hold(const QString& method) { holds_.insert(method); }
    void stopHolding(const QString& method) { holds_.erase(method); }
    bool release(const QString& method);
    int heldCount(const QString& method) const;
    // The next call of method fails with this error.
    void failNext(const QString& method, const QString& message, const QString& code);
    // The params of every call of method that reached this node, in order.
    std::vector<Json> callParams(const QString& method) const { return simulated_.callParams(method); }

private:
    struct Held {
        QString method;
        QString callId;
        Json params;
    };

    void install(const std::string& method, std::function<RpcAnswer(const Json&)> compute);
    RpcAnswer sendMessage(const Json& params);
    RpcAnswer executeCommand(const Json& params);
    RpcAnswer updateRecord(bool bot, const Json& params);
    HttpResponse put(const HttpRequest& request);

    SimulatedNode& simulated_;
    FakeService& service_;
    QString nodeId_;
    NodeKeyPair keys_;
    std::vector<Json> messages_;
    std::map<QString, Json> sentByClientId_;
    int duplicateSends_ = 0;
    std::map<QString, std::vector<Json>> scripts_;
    std::map<QString, Json> commands_;
    std::map<QString, QString> currentSessions_;
    std::map<QString, Json> sessions_;
    int sessionCount_ = 0;
    std::map<QString, Json> settings_;
    std::map<QString, QString> permissions_;
    Json sources_ = Json::array();
    std::map<QString, Json> reasoning_;
    std::map<QString, Import> imports_;
    int importCount_ = 0;
    std::vector<Put> puts_;
    std::deque<int> nextPutStatuses_;
    std::vector<Json> files_;
    std::vector<Json> secrets_;
    std::set<QString> holds_;
    std::vector<Held> held_;
    std::map<QString, std::deque<std::pair<QString, QString>>> failures_;
    std::map<QString, std::function<RpcAnswer(const Json&)>> computes_;
};

} // namespace vudozor::fake
